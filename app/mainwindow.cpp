#include "app/mainwindow.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/captionedcombo.h"
#include "app/core/folders.h"
#include "app/detail/detailsupport.h"
#include "app/entrylistview.h"
#include "data/globals.h"
#include "data/labels.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/characterlimit.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/pictures.h"

namespace tv {
namespace {

// ---- The window description: positions and sizes in dialog units.

// The client area the description is drawn for (the tab sheet ends at 420,
// 252); narrower than the 429 units above which the enlarged layout applies
// (commands.cpp, startUp).
constexpr int kClientWidth = 424;
constexpr int kClientHeight = 256;

struct ToolButtonDesc {
    const char* name;
    int x;
    const char* tip;
    const char* icon;
    const char* captionName;
    int captionX;
    const char* caption;
};
constexpr int kToolButtonY = 20;
constexpr int kToolButtonSize = 25;
constexpr int kCaptionY = 45;
const ToolButtonDesc kToolButtons[] = {
    {"New", 205, "Add New Coin", "coinstackall.ICO", "AddPic", 207, "ADD"},
    {"Duplicate", 230, "Create Duplicate Coin", "coincopy3.ICO", "CopyPic", 230, "COPY"},
    {"Delete", 255, "Delete Coin", "cancel.ICO", "DeletePic", 255, "DELETE"},
    {"Save", 280, "Save Coin Contents", "save.ICO", "SavePic", 280, "SAVE"},
    {"Undo", 305, "Undo Last Operation", "undo.ICO", "UndoPic", 305, "UNDO"},
    {"Find", 330, "Find Matching Coin", "gFind.ICO", "FindPic", 330, "FIND"},
    {"Comment", 355, "Coin History", "AAbook.ico", "ReviewPic", 352, "HISTORY"},
    {"SongsWindow", 380, "Detailed Description", "write.ico", "CastPic", 380, "DETAIL"},
};

enum class EditKind { Entry, Combo, Money, Date };
struct EditDesc {
    int field;
    int label;  // FC number
    int x, y, w, h;
    EditKind kind;
    int width;  // input width in characters
};
// Caption x for the left and the right column; captions sit 2 units below
// their field and are 12 high, reaching to their field.
constexpr int kLeftCaptionX = 203;
constexpr int kRightCaptionX = 317;
constexpr int kMoneyWidth = 12;  // "-$99,999.99" and a little room
constexpr int kDateWidth = 10;   // mm/dd/yyyy
const EditDesc kEdits[] = {
    {F::Title, 1, 239, 63, 150, 12, EditKind::Entry, 100},
    {F::Category, 2, 239, 80, 100, 12, EditKind::Combo, 80},
    {F::Artist, 3, 239, 96, 70, 12, EditKind::Combo, 80},
    {F::Rating, 6, 355, 96, 50, 12, EditKind::Entry, 15},
    {F::Location, 4, 239, 113, 70, 12, EditKind::Entry, 80},
    {F::Length, 7, 355, 113, 50, 12, EditKind::Entry, 25},
    {F::Media, 5, 239, 130, 70, 12, EditKind::Entry, 80},
    {F::Value, 8, 355, 130, 50, 12, EditKind::Money, kMoneyWidth},
    {F::Label, 9, 239, 147, 70, 12, EditKind::Entry, 50},
    {F::CopyDate, 10, 375, 147, 30, 12, EditKind::Entry, 50},
    {F::Engineer, 11, 239, 164, 70, 12, EditKind::Entry, 50},
    {F::Custom1, 17, 355, 164, 50, 12, EditKind::Entry, 50},
    {F::Producer, 12, 239, 181, 70, 12, EditKind::Entry, 80},
    {F::Custom2, 18, 355, 181, 50, 12, EditKind::Entry, 50},
    {F::Condition, 13, 239, 197, 70, 12, EditKind::Entry, 80},
    {F::BuyPrice, 14, 355, 197, 50, 12, EditKind::Money, kMoneyWidth},
    {F::LentTo, 15, 239, 214, 70, 12, EditKind::Entry, 50},
    {F::LendDate, 16, 355, 214, 50, 12, EditKind::Date, kDateWidth},
};

const char kFieldProperty[] = "tvField";

QString letterName(int i) {
    const QChar c(QLatin1Char(char('A' + i)));
    return c == QLatin1Char('K') ? QStringLiteral("KA") : QString(c);
}
QString letterIcon(int i) {
    return i == 0 ? QStringLiteral("LA.ICO") : QString(QLatin1Char(char('A' + i))) + ".ICO";
}

QList<QPointer<QStatusBar>>& statusLines() {
    static QList<QPointer<QStatusBar>> lines;
    return lines;
}

QLabel* makeText(QWidget* parent, const char* name, const QString& text, const QFont& font,
                 const QColor& color = {}) {
    return detailText(parent, QString::fromLatin1(name), text, font, color);
}

}  // namespace

// ---- Construction

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Trovella"));
    setFont(namedFont(QStringLiteral("MS Sans Serif"), 8));
    buildControls();
    buildMenus();
    buildStatusLine();
    connectDispatch();
    connectBrowser();
    connectBackups();
    const DialogUnitScale s = dialogUnitScale(font());
    resize(unitsToPixelsX(kClientWidth, s), unitsToPixelsY(kClientHeight, s) + chromeHeight());
}

MainWindow::~MainWindow() {
    statusLines().removeAll(ui.StatusLine);
    if (statusLines().isEmpty()) setStatusSink({});
}

int MainWindow::chromeHeight() const {
    return menuBar()->sizeHint().height() + ui.StatusLine->sizeHint().height();
}

void MainWindow::buildStatusLine() {
    // The notices of widget-free code (conversions, printing to a file,
    // refused input) stay until the next one. A screen reader reads the
    // line by its name and the notice as its description; the notice is
    // also the bar's current message.
    ui.StatusLine = new QStatusBar(this);
    ui.StatusLine->setObjectName(QStringLiteral("StatusLine"));
    ui.StatusLine->setAccessibleName(QStringLiteral("Status line"));
    ui.StatusLine->setSizeGripEnabled(false);
    setStatusBar(ui.StatusLine);
    connect(ui.StatusLine, &QStatusBar::messageChanged, ui.StatusLine,
            [bar = ui.StatusLine](const QString& text) { bar->setAccessibleDescription(text); });
    // The newest main window still open shows the notices.
    statusLines().append(ui.StatusLine);
    setStatusSink([](const QString& text) {
        for (auto it = statusLines().crbegin(); it != statusLines().crend(); ++it)
            if (*it) {
                (*it)->showMessage(text);
                return;
            }
    });
}

void MainWindow::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);
    const QFont windowFont = font();
    auto place = [&](QWidget* w, int x, int y, int wd = -1, int ht = -1) {
        placeInUnits(w, QRect(x, y, wd, ht), windowFont);
    };

    // The tab sheet, under everything else.
    ui.Sheet = new QTabWidget(client);
    ui.Sheet->setObjectName(QStringLiteral("Sheet"));
    ui.Sheet->setAccessibleName(QStringLiteral("Categories"));
    ui.All = new QWidget;
    ui.All->setObjectName(QStringLiteral("All"));
    ui.Sheet->addTab(ui.All, QStringLiteral("ALL"));
    place(ui.Sheet, 3, 3, 417, 249);

    ui.PanelUse = new QFrame(client);
    ui.PanelUse->setObjectName(QStringLiteral("PanelUse"));
    ui.PanelUse->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ui.PanelUse->setLineWidth(2);
    ui.PanelUse->setAccessibleName(QStringLiteral("Coin details"));
    place(ui.PanelUse, 199, 58, 213, 173);

    // The letter buttons: an option group whose frame the description puts
    // at the top of the list; the buttons themselves sit under the list.
    ui.Letter = new QWidget(client);
    ui.Letter->setObjectName(QStringLiteral("Letter"));
    ui.Letter->setAccessibleName(QStringLiteral("Letter"));
    place(ui.Letter, 9, 14, 347, 22);
    ui.Letter->hide();
    ui.LetterButtons = new QButtonGroup(ui.Letter);
    ui.LetterButtons->setExclusive(true);
    for (int i = 0; i < 26; ++i) {
        auto* b = new QToolButton(client);
        b->setObjectName(letterName(i));
        const QString letter(QLatin1Char(char('A' + i)));
        b->setAccessibleName(letter);
        b->setToolTip(letter);
        b->setIcon(shippedIcon(letterIcon(i)));
        b->setCheckable(true);
        b->setAutoRaise(false);
        place(b, 9 + 13 * i, 235, 13, 13);
        b->setIconSize(b->size() - QSize(4, 4));
        ui.LetterButtons->addButton(b, i + 1);
    }

    ui.EntryList = new EntryListView(client);
    ui.EntryList->setObjectName(QStringLiteral("EntryList"));
    ui.EntryList->setAccessibleName(QStringLiteral("Coins"));
    ui.EntryList->setUniformItemSizes(true);
    ui.EntryList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.EntryList->setSelectionMode(QAbstractItemView::SingleSelection);
    ui.EntryList->setSpacing(0);
    ui.EntryList->setStyleSheet(QStringLiteral("QListView::item { padding-left: 2px; }"));
    place(ui.EntryList, 9, 21, 185, 192);
    placeholderModel_ = new QStringListModel(this);
    setEntryModel(placeholderModel_);
    ui.EntryList->installEventFilter(this);

    ui.ListByStars = new QCheckBox(QStringLiteral("Sort by Issue Date:"), client);
    ui.ListByStars->setObjectName(QStringLiteral("ListByStars"));
    ui.ListByStars->setAccessibleName(QStringLiteral("Sort by Issue Date:"));
    place(ui.ListByStars, 9, 217);

    ui.TotMov = makeText(client, "TotMov", QStringLiteral("Total Coins:"),
                         namedFont(QStringLiteral("Ariel"), 12, true), navyColor());
    place(ui.TotMov, 96, 217);
    ui.TotalEntries = makeText(client, "TotalEntries", QStringLiteral("0"),
                               namedFont(QStringLiteral("Ariel"), 10, true));
    ui.TotalEntries->setAccessibleName(QStringLiteral("Total Coins: 0"));  // and the count
    ui.TotalEntries->setMinimumWidth(
        QFontMetrics(ui.TotalEntries->font()).horizontalAdvance(QStringLiteral("0000000")));
    place(ui.TotalEntries, 165, 219);

    // Toolbar buttons and the captions under them.
    // Condensed where the face allows it: the captions are about as wide as
    // their buttons, and the desktop face is often wider than the named one.
    QFont captionFont = namedFont(QStringLiteral("Ariel"), 9, true);
    captionFont.setStretch(QFont::Condensed);
    QToolButton** buttons[] = {&ui.New,  &ui.Duplicate, &ui.Delete,  &ui.Save,
                               &ui.Undo, &ui.Find,      &ui.Comment, &ui.SongsWindow};
    for (int i = 0; i < 8; ++i) {
        const ToolButtonDesc& d = kToolButtons[i];
        auto* b = new QToolButton(client);
        b->setObjectName(QString::fromLatin1(d.name));
        b->setToolTip(QString::fromLatin1(d.tip));
        b->setAccessibleName(QString::fromLatin1(d.tip));
        b->setIcon(shippedIcon(QString::fromLatin1(d.icon)));
        b->setFocusPolicy(Qt::StrongFocus);
        place(b, d.x, kToolButtonY, kToolButtonSize, kToolButtonSize);
        const int side = qMin(b->width(), b->height()) - 8;
        b->setIconSize(QSize(side, side));
        *buttons[i] = b;
        QLabel* caption = makeText(client, d.captionName, QString::fromLatin1(d.caption),
                                   captionFont, navyColor());
        place(caption, d.captionX, kCaptionY);
    }

    // The entry's picture and its two buttons; the description puts them at
    // the window's origin, where the design layout has no room for them:
    // they stay hidden there and Resolution gives them their place.
    ui.Image = new QLabel(client);
    ui.Image->setObjectName(QStringLiteral("Image"));
    ui.Image->setAccessibleName(QStringLiteral("Picture"));
    ui.Image->setPixmap(shippedPicture(QStringLiteral("noimage.gif")));
    ui.Image->setAlignment(Qt::AlignCenter);
    place(ui.Image, 0, 0);
    ui.ImageButton = new QPushButton(QStringLiteral("View Graphic"), client);
    ui.ImageButton->setObjectName(QStringLiteral("ImageButton"));
    ui.ImageButton->setToolTip(QStringLiteral("View Full Size Image"));
    ui.ImageButton->setAccessibleName(QStringLiteral("View Graphic"));
    place(ui.ImageButton, 0, 0);
    ui.AddButton = new QPushButton(QStringLiteral("Add Graphic"), client);
    ui.AddButton->setObjectName(QStringLiteral("AddButton"));
    ui.AddButton->setToolTip(QStringLiteral("Add Graphic"));
    ui.AddButton->setAccessibleName(QStringLiteral("Add Graphic"));
    place(ui.AddButton, 0, 0);
    for (QWidget* w : {static_cast<QWidget*>(ui.Image), static_cast<QWidget*>(ui.ImageButton),
                       static_cast<QWidget*>(ui.AddButton)})
        w->hide();

    // The edit fields and their captions.
    for (const EditDesc& d : kEdits) {
        const QString name = collectionLayout().fields[d.field].name;
        QWidget* control;
        QLineEdit* entry;
        if (d.kind == EditKind::Combo) {
            auto* combo = new QComboBox(client);
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setMaxVisibleItems(20);
            entry = combo->lineEdit();
            control = combo;
            if (d.field == F::Category) ui.Category = combo;
            if (d.field == F::Artist) ui.Artist = combo;
        } else {
            entry = new QLineEdit(client);
            control = entry;
        }
        control->setObjectName(name);
        if (d.kind == EditKind::Money || d.kind == EditKind::Date)
            entry->setMaxLength(d.width);
        else
            limitCharacters(entry, d.width);
        if (d.kind == EditKind::Money) entry->setAlignment(Qt::AlignRight);
        if (d.kind == EditKind::Date) entry->setPlaceholderText(QStringLiteral("mm/dd/yyyy"));
        control->setProperty(kFieldProperty, d.field);
        control->installEventFilter(this);
        place(control, d.x, d.y, d.w, d.h);
        ui.field[d.field] = control;

        const bool left = d.x < kRightCaptionX;
        const int captionX = left ? kLeftCaptionX : kRightCaptionX;
        auto* caption = new QLabel(client);
        caption->setObjectName(QStringLiteral("FC%1").arg(d.label));
        caption->setBuddy(control);
        place(caption, captionX, d.y + 2, d.x - captionX, 12);
        ui.FC[d.label] = caption;
    }
    // Tab order: the edit panel top to bottom, left column before right.
    QWidget* previous = nullptr;
    for (int n = 1; n <= 18; ++n) {
        QWidget* w = ui.field[fieldOfLabel(n)];
        if (previous) setTabOrder(previous, w);
        previous = w;
    }
}

QLineEdit* MainWindow::lineEdit(int field) const {
    QWidget* w = field >= 0 && field < F::Count ? ui.field[field] : nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(w);
}

void MainWindow::setEntryModel(QAbstractItemModel* model) {
    if (QItemSelectionModel* old = ui.EntryList->selectionModel()) old->disconnect(this);
    entryModel_ = model ? model : placeholderModel_;
    ui.EntryList->setModel(entryModel_);
    connect(ui.EntryList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { EntryListNewSelection(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui.EntryList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            const char* post = key->key() == Qt::Key_Insert   ? "CoinNew"
                               : key->key() == Qt::Key_Delete ? "CoinDelete"
                                                              : nullptr;
            if (post) {
                QAction* a = action(QString::fromLatin1(post));
                QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
                return true;
            }
        }
    } else if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
               watched->property(kFieldProperty).isValid() &&
               isMenuShortcut(*static_cast<QKeyEvent*>(event))) {
        // The menu's keys belong to the menu, never to an edit field's own
        // bindings (Ctrl+U deletes the line on X11, Ctrl+A selects all):
        // the override is refused, so the shortcut reaches its item; the key
        // itself only arrives when the item is disabled, and is dropped.
        event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace tv
