#include "runtime/ui/helpviewer.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "runtime/ui/pictures.h"

namespace tv {
namespace {

QString& registeredPath() {
    static QString path;
    return path;
}
QPointer<HelpViewer>& viewer() {
    static QPointer<HelpViewer> v;
    return v;
}

QString plainText(const QString& html) {
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString s = html;
    s.remove(tags);
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return s.simplified();
}

HelpViewer* openViewer() {
    if (!viewer()) {
        if (registeredPath().isEmpty()) return nullptr;
        viewer() = new HelpViewer(registeredPath());
        viewer()->setAttribute(Qt::WA_DeleteOnClose);
    }
    return viewer();
}

constexpr int AnchorRole = Qt::UserRole;

}  // namespace

QList<HelpTopic> helpTopics(const QString& html) {
    static const QRegularExpression heading(
        QStringLiteral("<h2[^>]*>\\s*<a\\s+name=\"([^\"]+)\"[^>]*>(.*?)</a>(.*?)</h2>"
                       "(\\s*<!--\\s*keywords:(.*?)-->)?"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QList<HelpTopic> topics;
    auto it = heading.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        HelpTopic t;
        t.anchor = m.captured(1);
        t.title = plainText(m.captured(2) + m.captured(3));
        for (const QString& k : m.captured(5).split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!k.trimmed().isEmpty()) t.keywords << k.trimmed();
        topics << t;
    }
    return topics;
}

QList<HelpMatch> searchHelp(const QList<HelpTopic>& topics, const QString& text) {
    const QString wanted = text.trimmed();
    QList<HelpMatch> found;
    for (const HelpTopic& t : topics) {
        QStringList words = t.keywords;
        words.prepend(t.title);
        for (const QString& w : words)
            if (wanted.isEmpty() || w.contains(wanted, Qt::CaseInsensitive))
                found.append({w, t.anchor, t.title});
    }
    std::stable_sort(found.begin(), found.end(), [](const HelpMatch& a, const HelpMatch& b) {
        return a.keyword.compare(b.keyword, Qt::CaseInsensitive) < 0;
    });
    return found;
}

bool registerHelpFile(const QString& bareName) {
    const QString path = shippedFile(bareName);
    registeredPath() = path;
    if (viewer()) viewer()->close();
    return !path.isEmpty();
}

void showHelpContents() {
    if (HelpViewer* v = openViewer()) v->showContents();
}

void showHelpSearch(const QString& keyword) {
    if (HelpViewer* v = openViewer()) v->showSearch(keyword);
}

HelpViewer* HelpViewer::instance() {
    return viewer();
}

HelpViewer::HelpViewer(const QString& resourcePath, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Trovella Help"));
    setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));

    QFile file(resourcePath);
    QString html;
    if (file.open(QIODevice::ReadOnly)) html = QString::fromUtf8(file.readAll());
    topics_ = helpTopics(html);

    tabs_ = new QTabWidget;
    contents_ = new QListWidget;
    contents_->setObjectName(QStringLiteral("HelpContents"));
    for (const HelpTopic& t : topics_) {
        auto* item = new QListWidgetItem(t.title, contents_);
        item->setData(AnchorRole, t.anchor);
    }
    tabs_->addTab(contents_, QStringLiteral("Contents"));

    auto* search = new QWidget;
    auto* searchLayout = new QVBoxLayout(search);
    auto* prompt = new QLabel(QStringLiteral("&Type a word to look for:"));
    searchBox_ = new QLineEdit;
    searchBox_->setObjectName(QStringLiteral("HelpSearchBox"));
    searchBox_->setClearButtonEnabled(true);
    prompt->setBuddy(searchBox_);
    matches_ = new QListWidget;
    matches_->setObjectName(QStringLiteral("HelpMatches"));
    matches_->setAccessibleName(QStringLiteral("Matching topics"));
    searchLayout->addWidget(prompt);
    searchLayout->addWidget(searchBox_);
    searchLayout->addWidget(matches_);
    tabs_->addTab(search, QStringLiteral("Search"));

    page_ = new QTextBrowser;
    page_->setObjectName(QStringLiteral("HelpPage"));
    page_->setOpenExternalLinks(true);
    // Loaded by its address, so the contents' links to "#topic" stay in it.
    page_->setSource(QUrl(QStringLiteral("qrc") + resourcePath), QTextDocument::HtmlResource);

    auto* splitter = new QSplitter;
    splitter->addWidget(tabs_);
    splitter->addWidget(page_);
    splitter->setStretchFactor(1, 1);
    // Closed by its button or by Escape, as any window of the program.
    auto* close = new QPushButton(QStringLiteral("&Close"));
    close->setObjectName(QStringLiteral("HelpClose"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(860, 600);
    splitter->setSizes({240, 620});

    auto open = [this](QListWidgetItem* item) {
        if (item) showTopic(item->data(AnchorRole).toString());
    };
    connect(contents_, &QListWidget::itemActivated, this, open);
    connect(contents_, &QListWidget::itemClicked, this, open);
    connect(matches_, &QListWidget::itemActivated, this, open);
    connect(matches_, &QListWidget::itemClicked, this, open);
    connect(searchBox_, &QLineEdit::textChanged, this, &HelpViewer::fillSearch);
    connect(searchBox_, &QLineEdit::returnPressed, this, [this] {
        if (matches_->count() > 0) {
            matches_->setCurrentRow(0);
            showTopic(matches_->item(0)->data(AnchorRole).toString());
        }
    });
    fillSearch({});
}

void HelpViewer::keyPressEvent(QKeyEvent* event) {
    // Escape, which no part of the viewer takes for itself, closes it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpViewer::fillSearch(const QString& text) {
    matches_->clear();
    for (const HelpMatch& m : searchHelp(topics_, text)) {
        const QString line = m.keyword == m.title
                                 ? m.keyword
                                 : QStringLiteral("%1 \u2013 %2").arg(m.keyword, m.title);
        auto* item = new QListWidgetItem(line, matches_);
        item->setData(AnchorRole, m.anchor);
    }
}

void HelpViewer::showContents() {
    tabs_->setCurrentIndex(0);
    page_->moveCursor(QTextCursor::Start);
    show();
    raise();
    activateWindow();
    contents_->setFocus();
}

void HelpViewer::showSearch(const QString& keyword) {
    tabs_->setCurrentIndex(1);
    searchBox_->setText(keyword);
    fillSearch(keyword);
    show();
    raise();
    activateWindow();
    searchBox_->setFocus();
}

void HelpViewer::showTopic(const QString& anchor) {
    page_->scrollToAnchor(anchor);
    for (int i = 0; i < contents_->count(); ++i)
        if (contents_->item(i)->data(AnchorRole).toString() == anchor) contents_->setCurrentRow(i);
}

}  // namespace tv
