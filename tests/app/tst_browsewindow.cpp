// Whole stories driven through the real main window (offscreen): first
// starts, saving and undoing, new and duplicate entries, deleting, category
// tabs, letters and the sort switch, Save As, and the amount field's check.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/core/folders.h"
#include "app/mainwindow.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/filedialog.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

namespace {

const QList<Coin> kCoins = {
    {QStringLiteral("Morgan Dollar"), QStringLiteral("1921"), QStringLiteral("United States")},
    {QStringLiteral("Athens Tetradrachm"), QStringLiteral("c. 450 BC"), QStringLiteral("Ancient")},
    {QStringLiteral("Buffalo Nickel"), QStringLiteral("1937"), QStringLiteral("United States")},
    {QStringLiteral("Zurich Taler"), QStringLiteral("1512"), QStringLiteral("Swiss")},
    {QStringLiteral("Old version"), QStringLiteral("1900"), {}, 1},
};

}  // namespace

class TestBrowseWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<tv::MainWindow> w_;
    std::unique_ptr<ScriptedMessages> messages_;
    int files_ = 0;
    int beeps_ = 0;

    // Starts the program on `coins` (written as the current collection), or
    // on the first-start path when `coins` is null.
    void start(const QList<Coin>* coins, QString* pathOut = nullptr) {
        if (coins) {
            const QString path = home_->file(QStringLiteral("w%1.tvl").arg(++files_));
            QVERIFY(test::writeCollection(path, *coins));
            PutIni("CurrentFile", "MarlwoodFile", path, IniFile);
            if (pathOut) *pathOut = path;
        } else {
            PutIni("CurrentFile", "MarlwoodFile", "", IniFile);
        }
        w_ = std::make_unique<tv::MainWindow>();
        w_->browser()->copyShippedExample = false;
        w_->startUp();
        // The records the load does not list leave the file on idle time:
        // the stories start once they have.
        QTRY_VERIFY(!w_->browser()->purgePending());
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    }
    Browser& b() { return *w_->browser(); }
    QListView* list() { return w_->ui.EntryList; }
    QStringList lines() {
        QStringList out;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            out << list()->model()->index(i, 0).data().toString();
        return out;
    }
    int currentLine() { return list()->currentIndex().row() + 1; }
    QString shownTitle() { return w_->lineEdit(F::Title)->text(); }
    QStringList tabs() {
        QStringList out;
        for (int i = 0; i < w_->ui.Sheet->count(); ++i) out << w_->ui.Sheet->tabText(i);
        return out;
    }
    void clickLine(int line) {
        const QRect r = list()->visualRect(list()->model()->index(line - 1, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickTab(int tab) {
        QTabBar* bar = w_->ui.Sheet->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab - 1).center());
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Clicks into a field and types over its text.
    void type(int field, const QString& text) {
        QLineEdit* e = w_->lineEdit(field);
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    bool enabled(const char* name) {
        if (QAction* a = w_->action(QString::fromLatin1(name))) return a->isEnabled();
        return w_->findChild<QAbstractButton*>(QString::fromLatin1(name))->isEnabled();
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        tv::MainWindow::splashEnabled = false;
        InfoWindows::scripted = true;
        installBeep([this] { ++beeps_; });
    }
    void init() {
        InfoWindows::shown.clear();
        messages_ = std::make_unique<ScriptedMessages>();
        FileDialog::clearQueue();
    }
    void cleanup() {
        w_.reset();
        messages_.reset();
        CollectionFile().close();
        clearError();
    }

    void firstStartWithoutExample() {
        QFile::remove(resolveCollectionName(ExampleFileName));
        QFile::remove(resolveCollectionName(NewFileName));
        start(nullptr);
        QCOMPARE(InfoWindows::shown, QStringList({"NewFileOpened"}));
        QCOMPARE(list()->model()->rowCount(), 0);
        QCOMPARE(w_->ui.TotalEntries->text(), QStringLiteral("0"));
        QVERIFY(w_->windowTitle().endsWith(" (Newfile.tvl)"));
        QVERIFY(w_->windowTitle().startsWith(windowTitlePrefix()));
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), NewFileName);
        QCOMPARE(tabs(), QStringList({"ALL"}));
        // Clicking into a field of the empty collection asks to press ADD.
        QTest::mouseClick(w_->lineEdit(F::Media), Qt::LeftButton);
        QCOMPARE(InfoWindows::shown, QStringList({"NewFileOpened", "PressAdd"}));
        // ADD starts the first entry, and Save keeps it.
        click(w_->ui.New);
        QCOMPARE(list()->model()->rowCount(), 1);
        QTest::keyClicks(w_->lineEdit(F::Title), "Walking Liberty Half");
        click(w_->ui.Save);
        QCOMPARE(lines(), QStringList({"Walking Liberty Half ()"}));
        QCOMPARE(w_->ui.TotalEntries->text(), QStringLiteral("1"));
        QVERIFY(messages_->shown.isEmpty());
    }

    void firstStartWithExample() {
        QVERIFY(test::writeCollection(resolveCollectionName(ExampleFileName), kCoins));
        start(nullptr);
        QVERIFY(InfoWindows::shown.isEmpty());
        QCOMPARE(lines().size(), 4);
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), ExampleFileName);
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "Swiss", "United States"}));
        QCOMPARE(w_->ui.TotalEntries->text(), QStringLiteral("4"));
        QCOMPARE(currentLine(), 1);
        QCOMPARE(shownTitle(), QStringLiteral("Athens Tetradrachm"));
        QVERIFY(!enabled("Undo") && !enabled("CoinUndo"));
        QVERIFY(enabled("New") && enabled("CoinNew"));
        QVERIFY(w_->ui.LetterButtons->button(1)->isChecked());
        cleanup();
        QFile::remove(resolveCollectionName(ExampleFileName));
    }

    void saveThenUndo() {
        start(&kCoins);
        clickLine(2);
        QCOMPARE(shownTitle(), QStringLiteral("Buffalo Nickel"));
        QVERIFY(!enabled("Save"));
        type(F::Title, "Buffalo Nickel, 3-Legged");
        QVERIFY(enabled("Save") && enabled("CoinSave"));
        // The edit is in the record buffer at once.
        QCOMPARE(Collection().text(F::Title), QStringLiteral("Buffalo Nickel, 3-Legged"));
        click(w_->ui.Save);
        QCOMPARE(lines()[1], QStringLiteral("Buffalo Nickel, 3-Legged (1937)"));
        QCOMPARE(currentLine(), 2);
        QVERIFY(enabled("Undo") && enabled("CoinUndo"));
        QVERIFY(!enabled("Save"));
        click(w_->ui.Undo);
        QCOMPARE(lines()[1], QStringLiteral("Buffalo Nickel (1937)"));
        QCOMPARE(shownTitle(), QStringLiteral("Buffalo Nickel"));
        QVERIFY(!enabled("Undo") && !enabled("CoinUndo"));
        QCOMPARE(test::liveTitles().count("Buffalo Nickel"), 1);
    }

    void threeSavesThreeUndos() {
        start(&kCoins);
        clickLine(4);
        QCOMPARE(shownTitle(), QStringLiteral("Zurich Taler"));
        for (const char* value : {"First", "Second", "Third"}) {
            type(F::Media, value);
            w_->action("CoinSave")->trigger();
        }
        QCOMPARE(w_->lineEdit(F::Media)->text(), QStringLiteral("Third"));
        for (int i = 0; i < 3; ++i) w_->action("CoinUndo")->trigger();
        QCOMPARE(w_->lineEdit(F::Media)->text(), QString());
        QCOMPARE(shownTitle(), QStringLiteral("Zurich Taler"));
        QVERIFY(!enabled("Undo"));
        QVERIFY(!w_->action("CoinUndo")->isEnabled());
        QCOMPARE(test::liveTitles().size(), 4);
    }

    void newThenAnotherLineWithoutTitle() {
        start(&kCoins);
        click(w_->ui.New);
        QCOMPARE(lines().size(), 5);
        QCOMPARE(lines().last(), QString());
        QCOMPARE(currentLine(), 5);
        QCOMPARE(QApplication::focusWidget(), w_->lineEdit(F::Title));
        QVERIFY(!enabled("New") && !enabled("Duplicate"));
        QVERIFY(!w_->action("CoinNew")->isEnabled());
        type(F::Media, "Copper");  // a field, but no title
        clickLine(3);
        QCOMPARE(lines().size(), 4);
        QCOMPARE(shownTitle(), QStringLiteral("Morgan Dollar"));
        QCOMPARE(test::fileRecords().size(), 5);  // the opening record and four entries
        QVERIFY(messages_->shown.isEmpty());      // the discarded add is not an error
        QVERIFY(enabled("New") && enabled("Duplicate"));
        // The discarded add leaves nothing to undo.
        QVERIFY(!enabled("Undo"));
    }

    void newWithTitleThenAnotherLineSaves() {
        start(&kCoins);
        click(w_->ui.New);
        // The title field has the focus already: typing marks the entry changed.
        QTest::keyClicks(w_->lineEdit(F::Title), "Indian Head Cent");
        clickLine(1);
        QCOMPARE(lines(), QStringList({"Athens Tetradrachm (c. 450 BC)", "Buffalo Nickel (1937)",
                                       "Indian Head Cent ()", "Morgan Dollar (1921)",
                                       "Zurich Taler (1512)"}));
        QCOMPARE(shownTitle(), QStringLiteral("Athens Tetradrachm"));
        QCOMPARE(w_->ui.TotalEntries->text(), QStringLiteral("5"));
    }

    void duplicateThenAnotherLine() {
        start(&kCoins);
        clickLine(3);
        click(w_->ui.Duplicate);
        QCOMPARE(shownTitle(), QStringLiteral("Morgan Dollar"));
        QVERIFY(!enabled("New") && !enabled("Duplicate"));
        QVERIFY(w_->action("CoinNew")->isEnabled() && w_->action("CoinDuplicate")->isEnabled());
        QCOMPARE(lines().size(), 5);
        clickLine(1);
        // The copy was not saved; its blank line stays until the next load.
        QCOMPARE(lines().size(), 5);
        QCOMPARE(test::liveTitles().count("Morgan Dollar"), 1);
        // Duplicate and save: two entries with the same texts.
        clickLine(3);
        click(w_->ui.Duplicate);
        type(F::Media, "Silver");
        click(w_->ui.Save);
        QCOMPARE(test::liveTitles().count("Morgan Dollar"), 2);
        w_->OpenCollection();
        QCOMPARE(lines().count("Morgan Dollar (1921)"), 2);
        QCOMPARE(lines().size(), 5);
    }

    void deleteKeyThenUndo() {
        start(&kCoins);
        clickLine(2);
        type(F::Media, "typed before the delete");
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Delete);
        QTRY_COMPARE(lines().size(), 3);
        QVERIFY(!lines().contains("Buffalo Nickel (1937)"));
        QCOMPARE(currentLine(), 2);
        QCOMPARE(shownTitle(), QStringLiteral("Morgan Dollar"));
        QCOMPARE(w_->ui.TotalEntries->text(), QStringLiteral("3"));
        w_->action("CoinUndo")->trigger();
        QCOMPARE(lines().size(), 4);
        QCOMPARE(shownTitle(), QStringLiteral("Buffalo Nickel"));
        QCOMPARE(w_->lineEdit(F::Media)->text(), QStringLiteral("typed before the delete"));
        QCOMPARE(currentLine(), 2);
        // Insert in the list acts as New.
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Insert);
        QTRY_COMPARE(lines().size(), 5);
        QVERIFY(b().PendingAdd != 0);
    }

    void categoryTabThatEmptiesDisappears() {
        start(&kCoins);
        clickTab(3);  // Swiss
        QCOMPARE(lines(), QStringList({"Zurich Taler (1512)"}));
        QCOMPARE(shownTitle(), QStringLiteral("Zurich Taler"));
        // Moving its only entry elsewhere on its own tab empties it: it goes.
        type(F::Category, "Ancient");
        click(w_->ui.Save);
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "United States"}));
        QCOMPARE(w_->ui.Sheet->currentIndex(), 0);
        QCOMPARE(lines().size(), 4);
        QCOMPARE(currentLine(), 1);
        // Moved from the ALL tab instead, the emptied category waits until chosen.
        clickLine(1);
        type(F::Category, "Greek");
        click(w_->ui.Save);
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "Greek", "United States"}));
        clickTab(3);  // Greek
        QCOMPARE(lines().size(), 1);
        clickTab(2);  // Ancient: still has Zurich Taler
        QCOMPARE(lines(), QStringList({"Zurich Taler (1512)"}));
        clickLine(1);
        type(F::Category, "Swiss");
        click(w_->ui.Save);
        QCOMPARE(tabs(), QStringList({"ALL", "Greek", "Swiss", "United States"}));
        QCOMPARE(w_->ui.Sheet->currentIndex(), 0);
        QVERIFY(messages_->shown.isEmpty());
        // The drop-down list offers the categories in order.
        QCOMPARE(w_->ui.Category->count(), 3);
        QCOMPARE(w_->ui.Category->itemText(0), QStringLiteral("Greek"));
    }

    void lettersAndSortSwitch() {
        start(&kCoins);
        click(w_->ui.LetterButtons->button(13));  // M
        QCOMPARE(shownTitle(), QStringLiteral("Morgan Dollar"));
        QVERIFY(w_->ui.LetterButtons->button(13)->isChecked());
        click(w_->ui.LetterButtons->button(26));  // Z
        QCOMPARE(currentLine(), 4);
        click(w_->ui.ListByStars);
        QVERIFY(w_->ui.ListByStars->isChecked());
        QCOMPARE(lines(), QStringList({"1512 (Zurich Taler)", "1921 (Morgan Dollar)",
                                       "1937 (Buffalo Nickel)", "c. 450 BC (Athens Tetradrachm)"}));
        QCOMPARE(currentLine(), 1);
        QCOMPARE(shownTitle(), QStringLiteral("Zurich Taler"));
        // A digit never reaches a letter: the last line.
        click(w_->ui.LetterButtons->button(2));
        QCOMPARE(currentLine(), 4);
        click(w_->ui.ListByStars);
        QCOMPARE(lines()[0], QStringLiteral("Athens Tetradrachm (c. 450 BC)"));
        // A reload resets the switch.
        click(w_->ui.ListByStars);
        w_->OpenCollection();
        QVERIFY(!w_->ui.ListByStars->isChecked());
        QCOMPARE(lines()[0], QStringLiteral("Athens Tetradrachm (c. 450 BC)"));
    }

    void saveAsKeepsNonLiveRecords() {
        QString original;
        start(&kCoins, &original);
        clickLine(3);
        type(F::Title, "Morgan Silver Dollar");
        click(w_->ui.Save);
        const int onDisk = int(test::fileRecords().size());  // old version still there
        const QString copy = home_->file("copy.tvl");
        FileDialog::queueAnswer(copy);
        w_->action("FileSaveAs")->trigger();
        QCOMPARE(FileDialog::requests.size(), 1);
        QCOMPARE(FileDialog::requests[0].title, QStringLiteral("Save Trovella File As ..."));
        QCOMPARE(FileDialog::requests[0].filterText, QStringLiteral("Trovella|*.tvl|ALL|*.*"));
        QVERIFY(w_->windowTitle().endsWith(" (" + copy + ")"));
        QCOMPARE(lines().size(), 4);
        QVERIFY(!enabled("Undo"));
        // The copy, before its own load, held the superseded version too: the
        // original, never loaded since, still does.
        w_.reset();
        CollectionFile().close();
        kf::KeyedFile f(collectionLayout(), "Check");
        f.setName(original);
        QVERIFY(f.open());
        QCOMPARE(int(f.records()), onDisk);
        f.close();
        // A cancelled dialog changes nothing.
        start(&kCoins);
        const QString title = w_->windowTitle();
        FileDialog::queueCancel();
        w_->action("FileOpen")->trigger();
        QCOMPARE(w_->windowTitle(), title);
        QCOMPARE(lines().size(), 4);
    }

    void fileNewAndOpen() {
        QString first;
        start(&kCoins, &first);
        const QString fresh = home_->file("brand-new.tvl");
        FileDialog::queueAnswer(fresh);
        w_->action("FileNew")->trigger();
        QCOMPARE(FileDialog::requests.last().title, QStringLiteral("Create a New Trovella File"));
        QCOMPARE(FileDialog::requests.last().mode, FileDialog::Save);
        QCOMPARE(lines().size(), 0);
        QCOMPARE(tabs(), QStringList({"ALL"}));
        QCOMPARE(test::fileRecords().size(), 1);
        FileDialog::queueAnswer(first);
        w_->action("FileOpen")->trigger();
        QCOMPARE(FileDialog::requests.last().title,
                 QStringLiteral("Open a Different Trovella File"));
        QCOMPARE(FileDialog::requests.last().mode, FileDialog::Open);
        QCOMPARE(lines().size(), 4);
        QCOMPARE(tabs().size(), 4);
    }

    void thumbnailOrFallback() {
        const QString picture = home_->file("thumb.png");
        QImage img(30, 40, QImage::Format_RGB32);
        img.fill(Qt::darkYellow);
        QVERIFY(img.save(picture));
        const QList<Coin> coins = {{"Alpha", {}, {}, 0, picture}, {"Beta", {}, {}, 0, "gone.png"}};
        start(&coins);
        QTRY_COMPARE(w_->ui.Image->property("pictureFile").toString(), picture);
        QVERIFY(!w_->ui.Image->pixmap().isNull());
        clickLine(2);
        QTRY_COMPARE(w_->ui.Image->property("pictureFile").toString(), Browser::fallbackPicture());
        QCOMPARE(w_->ui.Image->property("pictureState").toString(), QStringLiteral("refused"));
        QVERIFY(!w_->ui.Image->pixmap().isNull());  // the shipped noimage.gif
    }

    void amountFieldRefusesLetters() {
        start(&kCoins);
        clickLine(3);
        type(F::Value, "$1,234.50");
        QTest::keyClick(w_->lineEdit(F::Value), Qt::Key_Tab);
        QCOMPARE(Collection().number(F::Value), qint64(123450));
        QCOMPARE(w_->lineEdit(F::Value)->text(), QStringLiteral("$1,234.50"));
        const int beeps = beeps_;
        type(F::Value, "12a");
        QTest::keyClick(w_->lineEdit(F::Value), Qt::Key_Tab);
        QCOMPARE(beeps_, beeps + 1);
        QTRY_COMPARE(QApplication::focusWidget(), w_->lineEdit(F::Value));
        QCOMPARE(Collection().number(F::Value), qint64(123450));
        // Save by its shortcut while the field still holds the refused text:
        // refused again, nothing saved.
        const int records = int(test::fileRecords().size());
        w_->action("CoinSave")->trigger();
        QCOMPARE(int(test::fileRecords().size()), records);
        type(F::Value, "99.5");
        type(F::LendDate, "13/45/2020");
        QTest::keyClick(w_->lineEdit(F::LendDate), Qt::Key_Tab);
        QCOMPARE(beeps_, beeps + 3);
        type(F::LendDate, "7/4/1976");
        w_->action("CoinSave")->trigger();
        QCOMPARE(w_->lineEdit(F::Value)->text(), QStringLiteral("$99.50"));
        QCOMPARE(w_->lineEdit(F::LendDate)->text(), QStringLiteral("07/04/1976"));
        QCOMPARE(int(test::fileRecords().size()), records + 1);
    }
};

QTEST_MAIN(TestBrowseWindow)
#include "tst_browsewindow.moc"
