// Collection files: the start-up choice, opening and loading, new files and
// copies, and the two information windows about files.
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>

#include "app/core/browser.h"
#include "app/core/folders.h"
#include "app/following.h"
#include "app/mainwindow.h"
#include "data/places.h"
#include "exchange/ui/catalogueprocedures.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/pictures.h"

namespace tv {

void showPlace(MainWindow& w, const Browser& b);  // browse.cpp

namespace {

const QString kFilter = QStringLiteral("Trovella|*.tvl|ALL|*.*");

// A modal window of text lines and an OK button, in dialog units.
void infoWindow(const QString& name, const QString& title, int width, int height, const QFont& font,
                const QList<std::pair<QString, QFont>>& lines, const QColor& firstColor = {}) {
    InfoWindows::shown << name;
    if (InfoWindows::scripted) return;
    QDialog box;
    box.setObjectName(name);
    box.setWindowTitle(title);
    box.setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    box.setFont(font);
    int y = 6;
    bool first = true;
    for (const auto& [text, lineFont] : lines) {
        auto* label = new QLabel(text, &box);
        label->setFont(lineFont);
        label->setAccessibleName(text);
        if (first && firstColor.isValid()) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, firstColor);
            label->setPalette(p);
        }
        const int h = first && firstColor.isValid() ? 16 : 9;
        placeInUnits(label, QRect(8, y, width - 16, h), font);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        y += h;
        first = false;
    }
    auto* ok = new QPushButton(QStringLiteral("&OK"), &box);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    placeInUnits(ok, QRect(width / 2 - 20, height - 20, 40, 14), font);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    const DialogUnitScale s = dialogUnitScale(font);
    box.setFixedSize(unitsToPixelsX(width, s), unitsToPixelsY(height, s));
    box.exec();
}

}  // namespace

void PressAdd() {
    const QFont f = namedFont(QStringLiteral("MS Sans Serif"), 8);
    infoWindow(QStringLiteral("PressAdd"), QStringLiteral("How to Add Coin Entries"), 155, 65, f,
               {{QString(), f}, {QStringLiteral("Please press ADD to enter a new Coin."), f}});
}

void MainWindow::NewFileOpened() {
    const QFont f = namedFont(QStringLiteral("MS Sans Serif"), 8, true);
    QList<std::pair<QString, QFont>> lines = {
        {QStringLiteral("First Time User"), namedFont(QStringLiteral("Ariel"), 14, true)}};
    for (const char* line :
         {"A New Trovella File was opened using the name", "'NewFile.tvl'.  ", "",
          "If you would like to rename this file, use the",
          "File Menu command 'Save Trovella File As..'", "and give the file a different name.", "",
          "If you would like to open an existing file, use the",
          "File Menu command 'Open Trovella File'.", "",
          "When you open this program in the future, it will",
          "automatically open the last Trovella file you used."})
        lines.append({QString::fromLatin1(line), f});
    infoWindow(QStringLiteral("NewFileOpened"), QStringLiteral("New File Opened"), 202, 180, f,
               lines, Qt::red);
}

void MainWindow::FindCollectionFile() {
    Following f(following_);
    NewFile = browser_->findCollectionFile(startFile);
}

void MainWindow::OpenCollection() {
    Following f(following_);
    browser_->OpenCollection();
    showPlace(*this, *browser_);
}

void MainWindow::FileNew() {
    if (!commitTyping()) return;
    // New collections start in the documents folder, unless the open one is
    // in a folder of the user's.
    QString name = userFileTarget(resolveCollectionName(CollectionFileName));
    if (!FileDialog::choose(QStringLiteral("Create a New Trovella File"), kFilter, name,
                            FileDialog::Save))
        return;
    Following f(following_);
    browser_->fileNew(name);
    showPlace(*this, *browser_);
}

void MainWindow::FileOpen() {
    if (!commitTyping()) return;
    QString name = resolveCollectionName(CollectionFileName);
    if (!FileDialog::choose(QStringLiteral("Open a Different Trovella File"), kFilter, name,
                            FileDialog::Open))
        return;
    Following f(following_);
    browser_->fileOpen(name);
    showPlace(*this, *browser_);
}

// The new collection is opened as File > Open opens one, when the user asks.
void MainWindow::ImportFromCatalogueAccepted() {
    const QString made = ImportFromCatalogue();
    if (made.isEmpty()) return;
    Following f(following_);
    browser_->fileOpen(made);
    showPlace(*this, *browser_);
}

void MainWindow::FileSaveAs() {
    if (!commitTyping()) return;
    QString name = !ChangeFile.isEmpty()
                       ? ChangeFile
                       : userFileTarget(resolveCollectionName(CollectionFileName));
    if (!FileDialog::choose(QStringLiteral("Save Trovella File As ..."), kFilter, name,
                            FileDialog::Save))
        return;
    Following f(following_);
    browser_->fileSaveAs(name);
    showPlace(*this, *browser_);
}

}  // namespace tv
