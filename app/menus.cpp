// The main window's menus, the lookup of their items, and the dispatch of
// every menu item and button to its routine.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "app/mainwindow.h"

namespace tv {
namespace {

// The Labels menu: item text and the procedure it starts.
struct LabelItem {
    // The item's caption as the user reads it in the Labels menu; no code looks an item up by it,
    // so it can be reworded freely.
    const char* text;
    // Used three times: as the action's object name, as the key connectDispatch finds it by, and
    // as the argument LabelAccepted receives. It must differ from every other action's name, since
    // action() stops at the first match.
    const char* procedure;
};
// The order here is the menu's order, and buildMenus sets the first row apart with a separator. A
// new row needs no further wiring, because buildMenus and connectDispatch both loop over this
// table.
const LabelItem kLabelItems[] = {
    {"Print Audio Cassette (1.67\" x 3.5\")", "AudioCassette5198"},
    {"Print Address Labels (1\" x 2.63\")", "Avery5160"},
    {"Print Business Cards (2\" x 3.5\")", "BusinessCards5371"},
    {"Print Diskette Labels (2.75\" x 2.75\")", "Diskette5196"},
    {"Print Note Cards (3.75\" x 5\")", "NoteCard5315"},
    {"Print Return Address Labels (.5\" x 1.75\")", "ReturnAddress5167"},
    {"Print File Folder Labels (.5\" x 3\")", "FileFolder5066"},
};

// The Reports menu below "Custom Report": groups separated in the menu, with
// the texts the description holds until the field labels replace them.
struct ReportItem {
    // Object name of the action and argument of ReportAccepted, so it follows the same uniqueness
    // rule as a label's procedure.
    const char* procedure;
    const char* text;
};
// Each inner list is one group, and buildMenus puts a separator before it. Moving a row to another
// group changes only where it stands in the menu; its dispatch stays the same.
const QList<QList<ReportItem>> kReportGroups = {
    {{"PrintTitleList", "Print Title List"}},
    {{"JustTitleReport", "Print Sorted by Title - Short Report"},
     {"JustArtistReport", "Print Sorted by Artist - Short Report"},
     {"JustCategoryReport", "Print Sorted by Category - Short Report"},
     {"JustRatingReport", "Print Sorted by Rating - Short Report"},
     {"JustLocationReport", "Print Sorted by Location - Short Report"},
     {"JustDateReport", "Print Sorted by Date - Short Report"},
     {"JustMediaReport", "Print Sorted by Media - Short Report"},
     {"JustLabelReport", "Print Sorted by Label - Short Report"},
     {"JustCustom1Report", "Print Sorted by Custom1 - Short Report"},
     {"JustCustom2Report", "Print Sorted by Custom2 - Short Report"}},
    {{"JustValueReport", "Print Sorted by Value - Short Report"}},
    {{"TitleReport", "Print Sorted by Title - All Fields Included"},
     {"TitleReviewReport", "Print Sorted by Title - History Included"}},
    {{"JustLentToReport", "Print Sorted by Lent To - Short Report"},
     {"JustLendDateReport", "Print Sorted by Lend Date - Short Report"}},
};

}  // namespace

// ---- The menus

QAction* MainWindow::addAction(QMenu* menu, const QString& name, const QString& text,
                               const QString& shortcut) {
    // The item's text is its name alone; the menu shows the shortcut beside
    // it, and a screen reader reads it as the item's shortcut.
    auto* a = new QAction(text, this);
    // This name is what action() compares, exactly and with case, so a change here must be made in
    // connectDispatch too.
    a->setObjectName(name);
    if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
    menu->addAction(a);
    // The list feeds action(), isMenuShortcut() and the tool tip loop. An item put into a menu
    // without passing through here would be missed by all three.
    actions_.append(a);
    return a;
}

// Has to run before connectDispatch, which finds the items by name in actions_.
void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setFont(QApplication::font());
    // The texts are read as UTF-8 because some, such as "Backup Settings…", hold a character
    // outside ASCII.
    auto S = [](const char* s) { return QString::fromUtf8(s); };

    QMenu* file = bar->addMenu(S("&File"));
    file->setObjectName(S("FileMenu"));
    file->setSeparatorsCollapsible(false);  // Exit stands apart by two
    addAction(file, S("FileNew"), S("&New Trovella File..."), S("Ctrl+B"));
    addAction(file, S("FileOpen"), S("&Open Trovella File ..."), S("Ctrl+O"));
    addAction(file, S("FileSaveAs"), S("&Save Trovella File As ..."), S("Ctrl+A"));
    addAction(file, S("RestoreFromBackup"), S("Restore From Backup…"));
    addAction(file, S("FileBackupSettings"), S("Backup Settings…"));
    file->addSeparator();
    addAction(file, S("ConvertToCsv"), S("Convert To .CSV (comma-delimited) File..."));
    addAction(file, S("ConvertFromCsv"), S("Convert From .CSV (comma-delimited) File..."));
    addAction(file, S("ImportFromCatalogue"), S("Import From Another Catalogue…"));
    addAction(file, S("ExportForSpreadsheet"), S("Export For Spreadsheet…"));
    // With collapsing switched off for this menu, both of these separators are drawn; otherwise Qt
    // would show two in a row as one.
    file->addSeparator();
    file->addSeparator();
    addAction(file, S("FileExit"), S("E&xit"));

    QMenu* coin = bar->addMenu(S("&Coin"));
    coin->setObjectName(S("CoinMenu"));
    addAction(coin, S("CoinNew"), S("&New"), S("Ctrl+N"));
    addAction(coin, S("CoinDuplicate"), S("Duplicate"), S("Ctrl+M"));
    addAction(coin, S("CoinDelete"), S("&Delete"), S("Ctrl+D"));
    addAction(coin, S("CoinSave"), S("&Save"), S("Ctrl+S"));
    addAction(coin, S("CoinUndo"), S("&Undo"), S("Ctrl+U"));
    addAction(coin, S("CoinFind"), S("&Find"), S("Ctrl+F"));

    QMenu* graphics = bar->addMenu(S("&Graphics"));
    graphics->setObjectName(S("GraphicsMenu"));
    addAction(graphics, S("GraphicView"), S("View Graphic"), S("Ctrl+I"));
    graphics->addSeparator();
    addAction(graphics, S("GraphicNew"), S("New G&raphic"), S("Ctrl+G"));

    QMenu* labels = bar->addMenu(S("&Labels"));
    labels->setObjectName(S("LabelsMenu"));
    // True only for the first pass, so a single separator falls between the cassette item and the
    // six label items after it.
    bool first = true;
    for (const LabelItem& item : kLabelItems) {
        addAction(labels, S(item.procedure), S(item.text));
        if (first) labels->addSeparator();
        first = false;
    }

    QMenu* reports = bar->addMenu(S("&Reports"));
    reports->setObjectName(S("ReportsMenu"));
    addAction(reports, S("CustomReport"), S("Custom Report"));
    // The separator comes before the group, not after it, so Custom Report stands alone at the top
    // and no separator trails at the end. The five groups give five separators.
    for (const auto& group : kReportGroups) {
        reports->addSeparator();
        for (const ReportItem& item : group) addAction(reports, S(item.procedure), S(item.text));
    }

    QMenu* custom = bar->addMenu(S("&Custom Fields"));
    custom->setObjectName(S("CustomFieldsMenu"));
    addAction(custom, S("CustomFields"), S("Set up Custom Field Names"));

    QMenu* help = bar->addMenu(S("&Help"));
    help->setObjectName(S("HelpMenu"));
    // The platform's standard help key is set on the returned action, since addAction takes a
    // shortcut only as text.
    addAction(help, S("HelpContents"), S("&How to Use Trovella..."))
        ->setShortcut(QKeySequence::HelpContents);
    addAction(help, S("HelpSearch"), S("&Search Trovella Help..."));
    help->addSeparator();
    addAction(help, S("HelpHomePage"), S("&Go to Trovella Home Page..."));
    help->addSeparator();
    addAction(help, S("HelpMakerPage"), S("&Go to Pellmarsh Software..."));
    help->addSeparator();
    addAction(help, S("HelpAbout"), S("&About Trovella ..."));

    // Gives each item a plain tool tip, so "&New Trovella File..." becomes "New Trovella File...".
    // It runs after all menus are filled, or later items would be left out. A tip set explicitly
    // no longer follows the text: code that changes an item's text afterwards must set the tip as
    // well.
    for (QAction* a : actions_) {
        // Keeps what stands before a tab, where a menu text may carry a shortcut; a text without a
        // tab comes through whole.
        QString plain = a->text().section(QLatin1Char('\t'), 0, 0);
        plain.remove(QLatin1Char('&'));
        a->setToolTip(plain);
    }
}

// Returns the first item with exactly this name, or nullptr when there is none, so a caller with
// an uncertain name must test the result.
QAction* MainWindow::action(const QString& name) const {
    for (QAction* a : actions_)
        if (a->objectName() == name) return a;
    return nullptr;
}

// ---- The dispatch table

void MainWindow::connectDispatch() {
    // Links a menu item to a routine without arguments. The name is checked only at run time: for
    // an unknown one action() gives nullptr, and Qt prints a warning and makes no connection,
    // leaving the item without effect.
    auto on = [this](const char* name, void (MainWindow::*handler)()) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this,
                [this, handler] { (this->*handler)(); });
    };
    // Takes the button itself rather than a name, so the controls must have been built before
    // connectDispatch runs.
    auto onButton = [this](QAbstractButton* b, void (MainWindow::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };

    onButton(ui.ImageButton, &MainWindow::ImageButtonAccepted);
    onButton(ui.AddButton, &MainWindow::GraphicNewAccepted);
    on("GraphicNew", &MainWindow::GraphicNewAccepted);
    on("GraphicView", &MainWindow::GraphicViewAccepted);
    onButton(ui.Comment, &MainWindow::CommentAccepted);
    onButton(ui.SongsWindow, &MainWindow::SongsWindowAccepted);
    on("CustomReport", &MainWindow::CustomReportAccepted);
    on("CustomFields", &MainWindow::CustomFieldsAccepted);
    // One routine serves all label items. The lambda holds its own copy of the procedure name,
    // because the local variable is gone by the time the item is chosen.
    for (const LabelItem& item : kLabelItems) {
        const QString procedure = QString::fromLatin1(item.procedure);
        connect(action(procedure), &QAction::triggered, this,
                [this, procedure] { LabelAccepted(procedure); });
    }
    for (const auto& group : kReportGroups)
        for (const ReportItem& item : group) {
            // Copied into the lambda for the same reason as the label procedures.
            const QString procedure = QString::fromLatin1(item.procedure);
            connect(action(procedure), &QAction::triggered, this,
                    [this, procedure] { ReportAccepted(procedure); });
        }
    on("ConvertToCsv", &MainWindow::ConvertToCsvAccepted);
    on("ConvertFromCsv", &MainWindow::ConvertFromCsvAccepted);
    on("ImportFromCatalogue", &MainWindow::ImportFromCatalogueAccepted);
    on("ExportForSpreadsheet", &MainWindow::ExportForSpreadsheetAccepted);
    on("HelpHomePage", &MainWindow::HelpHomePage);
    on("HelpMakerPage", &MainWindow::HelpMakerPage);
    on("HelpContents", &MainWindow::HelpContents);
    on("HelpSearch", &MainWindow::HelpSearch);
    on("HelpAbout", &MainWindow::HelpAbout);

    // clicked comes from the user's action and not from setChecked, so code can set the box
    // without starting the routine.
    connect(ui.ListByStars, &QCheckBox::clicked, this, [this] { ListByStarsAccepted(); });
    // Unlike clicked, currentChanged is also emitted when code switches the tab, so
    // setCurrentIndex runs SheetNewSelection too.
    connect(ui.Sheet, &QTabWidget::currentChanged, this, [this] { SheetNewSelection(); });
    connect(ui.LetterButtons, &QButtonGroup::idClicked, this, [this](int id) {
        // Stored before the call because LetterAccepted takes no argument. The ids start at 1, so
        // the button C stores 3.
        Letter = id;
        LetterAccepted();
    });
    // EntryList's selection: see setEntryModel. Its keys: eventFilter.

    on("FileNew", &MainWindow::FileNew);
    on("FileOpen", &MainWindow::FileOpen);
    on("FileSaveAs", &MainWindow::FileSaveAs);
    on("RestoreFromBackup", &MainWindow::RestoreFromBackup);
    on("FileBackupSettings", &MainWindow::FileBackupSettings);
    on("FileExit", &MainWindow::FileExit);

    // From here on a command's menu item and its toolbar button are tied to the same routine, so
    // both ways behave alike.
    on("CoinNew", &MainWindow::CoinNew);
    onButton(ui.New, &MainWindow::CoinNew);
    on("CoinDuplicate", &MainWindow::CoinDuplicate);
    onButton(ui.Duplicate, &MainWindow::CoinDuplicate);
    on("CoinDelete", &MainWindow::CoinDelete);
    onButton(ui.Delete, &MainWindow::CoinDelete);
    on("CoinSave", &MainWindow::CoinSave);
    onButton(ui.Save, &MainWindow::CoinSave);
    on("CoinUndo", &MainWindow::CoinUndo);
    onButton(ui.Undo, &MainWindow::CoinUndo);
    on("CoinFind", &MainWindow::CoinFind);
    onButton(ui.Find, &MainWindow::CoinFind);
    // The edit fields' focus: editing.cpp.
}

// Tells whether a key press, with its modifiers, equals the shortcut of some menu item. Ctrl+S
// matches CoinSave and gives true, while S alone gives false. Whether the item is enabled plays no
// part.
bool MainWindow::isMenuShortcut(const QKeyEvent& key) const {
    // Such an event names no key, so there is nothing to compare with a shortcut.
    if (key.key() == Qt::Key_unknown || key.key() == 0) return false;
    const QKeySequence pressed(key.keyCombination());
    // Only an exact match counts; a press that merely begins a longer key sequence would be a
    // partial match and is passed over.
    for (const QAction* a : actions_)
        for (const QKeySequence& s : a->shortcuts())
            if (s.matches(pressed) == QKeySequence::ExactMatch) return true;
    return false;
}

}  // namespace tv
