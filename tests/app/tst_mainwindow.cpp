// The main window shell: its controls where the description puts them, its
// menus, the field labels on the window, the start-up state, the keys of the
// entry list and the end of the run.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/mainentry.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/characterlimit.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/modalwindow.h"
#include "runtime/ui/pictures.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

struct Control {
    const char* name;
    int x, y, w, h;  // w, h -1: the control's natural size
};

// The control table of the window description, in dialog units.
QList<Control> controlTable() {
    QList<Control> t = {
        {"Sheet", 3, 3, 417, 249},       {"Letter", 9, 14, 347, 22},
        {"EntryList", 9, 21, 185, 192},  {"ListByStars", 9, 217, -1, -1},
        {"TotMov", 96, 217, -1, -1},     {"TotalEntries", 165, 219, -1, -1},
        {"New", 205, 20, 25, 25},        {"Duplicate", 230, 20, 25, 25},
        {"Delete", 255, 20, 25, 25},     {"Save", 280, 20, 25, 25},
        {"Undo", 305, 20, 25, 25},       {"Find", 330, 20, 25, 25},
        {"Comment", 355, 20, 25, 25},    {"SongsWindow", 380, 20, 25, 25},
        {"AddPic", 207, 45, -1, -1},     {"CopyPic", 230, 45, -1, -1},
        {"DeletePic", 255, 45, -1, -1},  {"SavePic", 280, 45, -1, -1},
        {"UndoPic", 305, 45, -1, -1},    {"FindPic", 330, 45, -1, -1},
        {"ReviewPic", 352, 45, -1, -1},  {"CastPic", 380, 45, -1, -1},
        {"Image", 0, 0, -1, -1},         {"ImageButton", 0, 0, -1, -1},
        {"AddButton", 0, 0, -1, -1},     {"PanelUse", 199, 58, 213, 173},
        {"Title", 239, 63, 150, 12},     {"Category", 239, 80, 100, 12},
        {"Artist", 239, 96, 70, 12},     {"Rating", 355, 96, 50, 12},
        {"Location", 239, 113, 70, 12},  {"Length", 355, 113, 50, 12},
        {"Media", 239, 130, 70, 12},     {"Value", 355, 130, 50, 12},
        {"Label", 239, 147, 70, 12},     {"CopyDate", 375, 147, 30, 12},
        {"Engineer", 239, 164, 70, 12},  {"Custom1", 355, 164, 50, 12},
        {"Producer", 239, 181, 70, 12},  {"Custom2", 355, 181, 50, 12},
        {"Condition", 239, 197, 70, 12}, {"BuyPrice", 355, 197, 50, 12},
        {"LentTo", 239, 214, 70, 12},    {"LendDate", 355, 214, 50, 12},
    };
    static const char* const letters[26] = {"A", "B",  "C", "D", "E", "F", "G", "H", "I",
                                            "J", "KA", "L", "M", "N", "O", "P", "Q", "R",
                                            "S", "T",  "U", "V", "W", "X", "Y", "Z"};
    for (int i = 0; i < 26; ++i) t.append({letters[i], 9 + 13 * i, 235, 13, 13});
    return t;
}

// Edit field, its caption, its kind and input width.
struct Edit {
    const char* name;
    const char* caption;  // FC name
    int captionX;
    bool combo;
    int maxLength;
};
const Edit kEdits[] = {
    {"Title", "FC1", 203, false, 100},    {"Category", "FC2", 203, true, 80},
    {"Artist", "FC3", 203, true, 80},     {"Rating", "FC6", 317, false, 15},
    {"Location", "FC4", 203, false, 80},  {"Length", "FC7", 317, false, 25},
    {"Media", "FC5", 203, false, 80},     {"Label", "FC9", 203, false, 50},
    {"CopyDate", "FC10", 317, false, 50}, {"Engineer", "FC11", 203, false, 50},
    {"Custom1", "FC17", 317, false, 50},  {"Producer", "FC12", 203, false, 80},
    {"Custom2", "FC18", 317, false, 50},  {"Condition", "FC13", 203, false, 80},
    {"LentTo", "FC15", 203, false, 50},   {"Value", "FC8", 317, false, -1},
    {"BuyPrice", "FC14", 317, false, -1}, {"LendDate", "FC16", 317, false, 10},
};

struct Item {
    const char* name;  // "-" for a separator
    const char* text;
    const char* hint;
    const char* shortcut;
};
struct Menu {
    const char* title;
    QList<Item> items;
};
// The menu bar as the description gives it; the report texts as the default
// labels make them.
QList<Menu> menuTable() {
    return {
        {"&File",
         {{"FileNew", "&New Trovella File...", "", "Ctrl+B"},
          {"FileOpen", "&Open Trovella File ...", "", "Ctrl+O"},
          {"FileSaveAs", "&Save Trovella File As ...", "", "Ctrl+A"},
          {"RestoreFromBackup", "Restore From Backup…", "", ""},
          {"FileBackupSettings", "Backup Settings…", "", ""},
          {"-", "", "", ""},
          {"ConvertToCsv", "Convert To .CSV (comma-delimited) File...", "", ""},
          {"ConvertFromCsv", "Convert From .CSV (comma-delimited) File...", "", ""},
          {"ImportFromCatalogue", "Import From Another Catalogue…", "", ""},
          {"ExportForSpreadsheet", "Export For Spreadsheet…", "", ""},
          {"-", "", "", ""},
          {"-", "", "", ""},
          {"FileExit", "E&xit", "", ""}}},
        {"&Coin",
         {{"CoinNew", "&New", "Ctrl N", "Ctrl+N"},
          {"CoinDuplicate", "Duplicate", "Ctrl M", "Ctrl+M"},
          {"CoinDelete", "&Delete", "Ctrl D", "Ctrl+D"},
          {"CoinSave", "&Save", "Ctrl S", "Ctrl+S"},
          {"CoinUndo", "&Undo", "Ctrl U", "Ctrl+U"},
          {"CoinFind", "&Find", "Ctrl F", "Ctrl+F"}}},
        {"&Graphics",
         {{"GraphicView", "View Graphic", "Ctrl I", "Ctrl+I"},
          {"-", "", "", ""},
          {"GraphicNew", "New G&raphic", "Ctrl G", "Ctrl+G"}}},
        {"&Labels",
         {{"AudioCassette5198", "Print Audio Cassette (1.67\" x 3.5\")", "", ""},
          {"-", "", "", ""},
          {"Avery5160", "Print Address Labels (1\" x 2.63\")", "", ""},
          {"BusinessCards5371", "Print Business Cards (2\" x 3.5\")", "", ""},
          {"Diskette5196", "Print Diskette Labels (2.75\" x 2.75\")", "", ""},
          {"NoteCard5315", "Print Note Cards (3.75\" x 5\")", "", ""},
          {"ReturnAddress5167", "Print Return Address Labels (.5\" x 1.75\")", "", ""},
          {"FileFolder5066", "Print File Folder Labels (.5\" x 3\")", "", ""}}},
        {"&Reports",
         {{"CustomReport", "Custom Report", "", ""},
          {"-", "", "", ""},
          {"PrintTitleList", "Print Coin List", "", ""},
          {"-", "", "", ""},
          {"JustTitleReport", "Print Sorted by Coin - Short Report", "", ""},
          {"JustArtistReport", "Print Sorted by Date - Short Report", "", ""},
          {"JustCategoryReport", "Print Sorted by Category - Short Report", "", ""},
          {"JustRatingReport", "Print Sorted by Mint - Short Report", "", ""},
          {"JustLocationReport", "Print Sorted by Grade - Short Report", "", ""},
          {"JustDateReport", "Print Sorted by Weight - Short Report", "", ""},
          {"JustMediaReport", "Print Sorted by Denomin. - Short Report", "", ""},
          {"JustLabelReport", "Print Sorted by Material - Short Report", "", ""},
          {"JustCustom1Report", "Print Sorted by Custom1 - Short Report", "", ""},
          {"JustCustom2Report", "Print Sorted by Custom2 - Short Report", "", ""},
          {"-", "", "", ""},
          {"JustValueReport", "Print Sorted by Est Value - Short Report", "", ""},
          {"-", "", "", ""},
          {"TitleReport", "Print Sorted by Coin - All Fields Included", "", ""},
          {"TitleReviewReport", "Print Sorted by Coin - History Included", "", ""},
          {"-", "", "", ""},
          {"JustLentToReport", "Print Sorted by Location - Short Report", "", ""},
          {"JustLendDateReport", "Print Sorted by Buy Date - Short Report", "", ""}}},
        {"&Custom Fields", {{"CustomFields", "Set up Custom Field Names", "", ""}}},
        {"&Help",
         {{"HelpContents", "&How to Use Trovella...", "", "F1"},
          {"HelpSearch", "&Search Trovella Help...", "", ""},
          {"-", "", "", ""},
          {"HelpHomePage", "&Go to Trovella Home Page...", "", ""},
          {"-", "", "", ""},
          {"HelpMakerPage", "&Go to Pellmarsh Software...", "", ""},
          {"-", "", "", ""},
          {"HelpAbout", "&About Trovella ...", "", ""}}},
    };
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
  public slots:
    void openUrl(const QUrl& url) { opened << url; }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        messages_ = std::make_unique<ScriptedMessages>();
        tv::MainWindow::splashEnabled = false;
        installBeep([this] { ++beeps_; });
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");

        // A collection of one entry named in the settings, so that start-up
        // has a file to open and creates none.
        collection_ = home_->file("coins.tvl");
        CollectionFile().setName(collection_);
        QVERIFY(CollectionFile().create());
        QVERIFY(CollectionFile().open());
        kf::Record r(collectionLayout());
        makeOpeningRecord(r);
        BuildKeys(r);
        QVERIFY(CollectionFile().add(r));
        CollectionFile().close();
        PutIni(QStringLiteral("CurrentFile"), QStringLiteral("MarlwoodFile"), collection_, IniFile);
    }
    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        installBeep(nullptr);
        CollectionFile().close();
    }

    void controlsAtTheirPlaces() {
        auto w = open();
        const DialogUnitScale s = dialogUnitScale(w->font());
        for (const Control& c : controlTable()) {
            auto* control = w->findChild<QWidget*>(QString::fromLatin1(c.name));
            QVERIFY2(control, c.name);
            QCOMPARE(control->parentWidget(), w->centralWidget());
            const QRect px = unitsToPixels(QRect(c.x, c.y, qMax(c.w, 0), qMax(c.h, 0)), s);
            QVERIFY2(control->pos() == px.topLeft(), c.name);
            if (c.w >= 0) QVERIFY2(control->size() == px.size(), c.name);
            QVERIFY2(!control->accessibleName().isEmpty(), c.name);
        }
        for (const Edit& e : kEdits) {
            QWidget* field = w->findChild<QWidget*>(QString::fromLatin1(e.name));
            auto* caption = w->findChild<QLabel*>(QString::fromLatin1(e.caption));
            QVERIFY2(caption, e.caption);
            const QRect fieldUnits = pixelsToUnits(field->geometry(), s);
            const QRect px = unitsToPixels(QRect(e.captionX, fieldUnits.y() + 2, 1, 12), s);
            QVERIFY2(caption->pos() == px.topLeft(), e.caption);
            QVERIFY2(caption->height() == px.height(), e.caption);
            // The caption ends where its field begins.
            QVERIFY2(caption->geometry().right() < field->x(), e.caption);
        }
        // The window opens within the design width: no enlarged layout.
        QVERIFY(sizeInUnits(w->centralWidget()).width() <= 429);
    }

    void controlKinds() {
        auto w = open();
        auto* sheet = w->findChild<QTabWidget*>("Sheet");
        QVERIFY(sheet);
        QCOMPARE(sheet->count(), 1);
        QCOMPARE(sheet->widget(0)->objectName(), QStringLiteral("All"));
        QCOMPARE(sheet->tabText(0), QStringLiteral("ALL"));
        QCOMPARE(sheet->currentIndex(), 0);

        auto* list = w->findChild<QListView*>("EntryList");
        QVERIFY(list && list->model());
        QCOMPARE(list->model()->rowCount(), 0);

        for (const Edit& e : kEdits) {
            QWidget* field = w->findChild<QWidget*>(QString::fromLatin1(e.name));
            QVERIFY2(field, e.name);
            QLineEdit* entry = nullptr;
            if (e.combo) {
                auto* combo = qobject_cast<QComboBox*>(field);
                QVERIFY2(combo && combo->isEditable(), e.name);
                entry = combo->lineEdit();
            } else {
                entry = qobject_cast<QLineEdit*>(field);
            }
            QVERIFY2(entry, e.name);
            // Widths count characters, the date its ten ASCII ones.
            if (QByteArray(e.name) == "LendDate")
                QVERIFY2(entry->maxLength() == e.maxLength, e.name);
            else if (e.maxLength > 0)
                QVERIFY2(characterLimit(entry) == e.maxLength, e.name);
        }

        const QStringList tips = {
            "Add New Coin",        "Create Duplicate Coin", "Delete Coin",  "Save Coin Contents",
            "Undo Last Operation", "Find Matching Coin",    "Coin History", "Detailed Description"};
        const QStringList names = {"New",  "Duplicate", "Delete",  "Save",
                                   "Undo", "Find",      "Comment", "SongsWindow"};
        for (int i = 0; i < names.size(); ++i) {
            auto* b = w->findChild<QToolButton*>(names[i]);
            QVERIFY(b);
            QCOMPARE(b->toolTip(), tips[i]);
            QCOMPARE(b->accessibleName(), tips[i]);
            QVERIFY2(!b->icon().isNull(), qPrintable(names[i]));
        }
        const QStringList captions = {"ADD",  "COPY", "DELETE",  "SAVE",
                                      "UNDO", "FIND", "HISTORY", "DETAIL"};
        const QStringList captionNames = {"AddPic",  "CopyPic", "DeletePic", "SavePic",
                                          "UndoPic", "FindPic", "ReviewPic", "CastPic"};
        for (int i = 0; i < captions.size(); ++i)
            QCOMPARE(w->findChild<QLabel*>(captionNames[i])->text(), captions[i]);
        QCOMPARE(w->findChild<QLabel*>("TotMov")->text(), QStringLiteral("Total Coins:"));
        QCOMPARE(w->findChild<QAbstractButton*>("ListByStars")->text(),
                 QStringLiteral("Sort by Issue Date:"));
        QCOMPARE(w->findChild<QAbstractButton*>("ImageButton")->text(),
                 QStringLiteral("View Graphic"));
        QCOMPARE(w->findChild<QAbstractButton*>("ImageButton")->toolTip(),
                 QStringLiteral("View Full Size Image"));
        QCOMPARE(w->findChild<QAbstractButton*>("AddButton")->text(),
                 QStringLiteral("Add Graphic"));
        QCOMPARE(w->findChild<QAbstractButton*>("AddButton")->toolTip(),
                 QStringLiteral("Add Graphic"));
        QVERIFY(!w->findChild<QLabel*>("Image")->pixmap().isNull());
        QVERIFY(!w->windowIcon().isNull());
    }

    void shippedPicturesExist() {
        QStringList names = {"cstack.ico", "coinstackall.ICO", "coincopy3.ICO", "cancel.ICO",
                             "save.ICO",   "undo.ICO",         "gFind.ICO",     "AAbook.ico",
                             "write.ico",  "noimage.gif",      "LA.ICO"};
        for (char c = 'B'; c <= 'Z'; ++c) names << QString(QLatin1Char(c)) + ".ICO";
        for (const QString& n : names) {
            QVERIFY2(!shippedFile(n).isEmpty(), qPrintable(n));
            QVERIFY2(!shippedPicture(n).isNull(), qPrintable(n));
        }
    }

    void letterButtons() {
        auto w = open();
        QButtonGroup* group = w->ui.LetterButtons;
        QVERIFY(group->exclusive());
        QCOMPARE(group->buttons().size(), 26);
        for (int id = 1; id <= 26; ++id) {
            const QString letter(QLatin1Char(char('A' + id - 1)));
            QAbstractButton* b = group->button(id);
            QCOMPARE(b->objectName(), id == 11 ? QStringLiteral("KA") : letter);
            QCOMPARE(b->accessibleName(), letter);
            QVERIFY(!b->icon().isNull());
        }
        // A press is the letter's event, with its number.
        QSignalSpy accepted(group, &QButtonGroup::idClicked);
        QTest::mouseClick(w->findChild<QAbstractButton*>("KA"), Qt::LeftButton);
        QTest::mouseClick(w->findChild<QAbstractButton*>("Z"), Qt::LeftButton);
        QCOMPARE(accepted.size(), 2);
        QCOMPARE(accepted[0][0].toInt(), 11);
        QCOMPARE(accepted[1][0].toInt(), 26);
    }

    void menus() {
        auto w = open();
        const QList<QAction*> bar = w->menuBar()->actions();
        const QList<Menu> table = menuTable();
        QCOMPARE(bar.size(), table.size());
        for (int m = 0; m < table.size(); ++m) {
            QCOMPARE(bar[m]->text(), QString::fromUtf8(table[m].title));
            const QList<QAction*> items = bar[m]->menu()->actions();
            QCOMPARE(items.size(), table[m].items.size());
            for (int i = 0; i < items.size(); ++i) {
                const Item& expected = table[m].items[i];
                QAction* a = items[i];
                if (QByteArray(expected.name) == "-") {
                    QVERIFY2(a->isSeparator(), table[m].title);
                    continue;
                }
                QCOMPARE(a->objectName(), QString::fromLatin1(expected.name));
                // The hint beside the text is the menu's own showing of the
                // shortcut, never part of the item's text (its name).
                QCOMPARE(a->text(), QString::fromUtf8(expected.text));
                QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(expected.shortcut)));
                if (*expected.hint)
                    QCOMPARE(a->shortcut().toString().replace(QLatin1Char('+'), QLatin1Char(' ')),
                             QString::fromLatin1(expected.hint));
                QVERIFY(w->action(a->objectName()) == a);
            }
        }
    }

    void startUpState() {
        beeps_ = 0;
        auto w = open();
        QCOMPARE(beeps_, 1);  // once at start; the design width needs no second
        QVERIFY(w->isVisible());
        QVERIFY(!w->action("CoinUndo")->isEnabled());
        QVERIFY(!w->findChild<QWidget*>("Undo")->isEnabled());
        // The collection holds no coin: what works on a shown coin is off.
        const QStringList onAnEntry = {"CoinUndo", "CoinDuplicate", "CoinDelete",
                                       "CoinSave", "GraphicNew",    "GraphicView"};
        for (QAction* a : w->actions())
            QVERIFY2(a->isEnabled() != onAnEntry.contains(a->objectName()),
                     qPrintable(a->objectName()));
        for (const char* name : {"New", "Find"})
            QVERIFY2(w->findChild<QWidget*>(name)->isEnabled(), name);
        for (const char* name : {"Duplicate", "Delete", "Save", "Comment", "SongsWindow"})
            QVERIFY2(!w->findChild<QWidget*>(name)->isEnabled(), name);
        QVERIFY(!w->ended());
    }

    void defaultCaptions() {
        auto w = open();
        const QStringList expected = {
            "Coin:",     "Category:",  "Date:",     "Grade:",    "Denomin.:", "Mint:",
            "ID #:",     "Est Value:", "Material:", "Weight:",   "Size:",     "Edge:",
            "Designer:", "Buy Price:", "Location:", "Buy Date:", "Custom1:",  "Custom2:"};
        for (int n = 1; n <= 18; ++n) {
            auto* caption = w->findChild<QLabel*>(QStringLiteral("FC%1").arg(n));
            QCOMPARE(caption->text(), expected[n - 1]);
            QCOMPARE(caption->accessibleName(), expected[n - 1]);
            // The edit field is known by its label.
            QCOMPARE(w->ui.field[fieldOfLabel(n)]->accessibleName(), expected[n - 1]);
            QCOMPARE(caption->buddy(), w->ui.field[fieldOfLabel(n)]);
        }
        // FieldQueue: the labels in order.
        QCOMPARE(FieldQueue().records(), 18);
        QCOMPARE(FieldQueue().get(1).Field, QStringLiteral("Buy Date"));
        QCOMPARE(FieldQueue().get(18).Field, QStringLiteral("Weight"));
    }

    void renamedLabelsCutToTheirWidth() {
        PutIni("field3", "f3", "Year of Issue", IniFile);
        PutIni("field10", "f10", "Weight in grams, approx.", IniFile);
        auto w = open();
        PutIni("field3", "f3", "", IniFile);
        PutIni("field10", "f10", "", IniFile);

        QCOMPARE(w->findChild<QLabel*>("FC3")->text(), QStringLiteral("Year of I:"));
        QCOMPARE(w->ui.field[F::Artist]->accessibleName(), QStringLiteral("Year of I:"));
        QCOMPARE(w->findChild<QLabel*>("FC10")->text(), QStringLiteral("Weight in grams:"));
        QCOMPARE(w->action("JustArtistReport")->text(),
                 QStringLiteral("Print Sorted by Year of I - Short Report"));
        QCOMPARE(w->action("JustDateReport")->text(),
                 QStringLiteral("Print Sorted by Weight in grams - Short Report"));
        // A label of full width with its colon still fits beside its field.
        auto* caption = w->findChild<QLabel*>("FC10");
        QVERIFY(caption->sizeHint().width() <= caption->width() + 4);
    }

    void labelsAppliedAgainAfterTheNamesDialog() {
        auto w = open();
        Field[1] = QStringLiteral("Piece");
        modalWindowOpened = [](QDialog& names) { names.reject(); };  // Cancel
        w->CustomFieldsAccepted();
        modalWindowOpened = nullptr;
        QCOMPARE(w->findChild<QLabel*>("FC1")->text(), QStringLiteral("Piece:"));
        QCOMPARE(w->action("PrintTitleList")->text(), QStringLiteral("Print Piece List"));
        QCOMPARE(w->action("TitleReviewReport")->text(),
                 QStringLiteral("Print Sorted by Piece - History Included"));
        QCOMPARE(FieldQueue().find({QStringLiteral("Piece")}) > 0, true);
        QCOMPARE(w->action("CustomReport")->text(), QStringLiteral("Custom Report"));
    }

    void entryListKeys() {
        auto w = open();
        QSignalSpy coinNew(w->action("CoinNew"), &QAction::triggered);
        QSignalSpy coinDelete(w->action("CoinDelete"), &QAction::triggered);
        QListView* list = w->ui.EntryList;
        list->setFocus();

        QTest::keyClick(list, Qt::Key_Insert);
        QCOMPARE(coinNew.size(), 0);  // posted, not run inside the key event
        QTRY_COMPARE(coinNew.size(), 1);
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(coinDelete.size(), 1);

        QTest::keyClick(list, Qt::Key_Return);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(coinNew.size(), 1);
        QCOMPARE(coinDelete.size(), 1);
    }

    void goToItemsOpenTheirAddresses() {
        auto w = open();
        opened.clear();
        w->action("HelpHomePage")->trigger();
        w->action("HelpMakerPage")->trigger();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[0], QUrl(GetLink("HomePage")));
        QCOMPARE(opened[1], QUrl(GetLink("MakerPage")));
    }

    void exitEndsTheRunAndClosesTheFile() {
        for (const bool byMenu : {true, false}) {
            auto w = open();
            CollectionFile().setName(collection_);
            QVERIFY(CollectionFile().open());
            QSignalSpy ended(w.get(), &tv::MainWindow::runEnded);
            if (byMenu)
                w->action("FileExit")->trigger();
            else
                w->close();
            QCOMPARE(ended.size(), 1);
            QVERIFY(w->ended());
            QVERIFY(!CollectionFile().isOpen());
            QVERIFY(!w->isVisible());
        }
    }

    void procedureReturnsWhenTheUserLeaves() {
        QTimer::singleShot(50, [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* w = qobject_cast<tv::MainWindow*>(top); w && w->isVisible())
                    w->action("FileExit")->trigger();
        });
        ::MainWindow();  // returns once Exit is chosen
        QVERIFY(!CollectionFile().isOpen());
    }

  private:
    std::unique_ptr<tv::MainWindow> open() {
        auto w = std::make_unique<tv::MainWindow>();
        w->startUp();
        return w;
    }

    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<ScriptedMessages> messages_;
    QString collection_;
    int beeps_ = 0;
    QList<QUrl> opened;
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
