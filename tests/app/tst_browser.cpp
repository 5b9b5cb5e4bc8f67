// The main window's logic without a window: loading a collection, the lists,
// tabs and letters, editing and undo, and the File menu's commands.
#include <unistd.h>

#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/core/fieldformat.h"
#include "app/core/folders.h"
#include "app/core/listmodels.h"
#include "runtime/base/clock.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/profile/profile.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

namespace {

// Written out, this makes six records: the opening record, then these five. The fourth value of
// "Beta old" is stored as its Deleted mark, so the load lists only Zeta, alpha and Beta, and the
// purge brings the file from six records to four. The counts 6, 5 and 4 in the tests below all
// start from here. "alpha" is in lower case so that it sorts after "Zeta", and "Gold" and "gold"
// differ in case alone.
const QList<Coin> kCoins = {
    {QStringLiteral("Zeta"), QStringLiteral("1900"), QStringLiteral("Gold")},
    {QStringLiteral("alpha"), {}, QStringLiteral("gold")},
    {QStringLiteral("Beta"), QStringLiteral("1850"), {}},
    {QStringLiteral("Beta old"), QStringLiteral("1850"), {}, 1},
    {{}, {}, QStringLiteral("Silver")},  // live, but without a title
};

// Reads ActQueue, so the result depends on the tab that is chosen: the full list on ALL, a
// category's entries on its tab, the found rows on the find tab. The strings are indexed from 0,
// while selectedLine() and listSelected() count from 1.
QStringList lines(const Browser& b) {
    QStringList out;
    for (const EntryRow& row : b.ActQueue().rows()) out << b.displayedText(row);
    return out;
}

// Keeps the queue's own order, so a comparison with a list also checks how the names are sorted.
QStringList names(const Queue<NameRow>& q) {
    QStringList out;
    for (const NameRow& r : q.rows()) out << r.Name;
    return out;
}

// Records in a collection file that is not open.
int storedRecords(const QString& path) {
    // A handle of its own, apart from the shared CollectionFile(), so the count comes from what is
    // stored on disk. It includes the opening record and superseded versions; -1 means the file
    // could not be opened.
    kf::KeyedFile f(collectionLayout(), QStringLiteral("Check"));
    f.setName(path);
    if (!f.open()) return -1;
    const int n = int(f.records());
    f.close();
    return n;
}

// Taken from the shared Collection() record, not from the list, so it tells which entry is loaded
// for editing. After typing it holds the unsaved text while the list still shows the old one.
QString displayedTitle() {
    return Collection().text(F::Title);
}

}  // namespace

// Each test writes a small collection, drives a Browser as the window would, and checks the result
// from three sides: the list texts, the record in Collection() and the records in the file. The
// open file, its name, the current record and the settings are global, so one test's leftovers can
// reach the next; cleanup() resets the first two and the pending error, and the tests look after
// the rest themselves.
class TestBrowser : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    // Counts up through the whole run and is not reset between tests: the home folder is shared,
    // so a repeated number would bring back an earlier test's file.
    int files_ = 0;

    // A failed write gives only a warning, because QVERIFY leaves with a plain return, which a
    // function returning a value can't use. The test then fails at its first check of the
    // contents.
    QString fixture(const QList<Coin>& coins) {
        const QString path = home_->file(QStringLiteral("c%1.tvl").arg(++files_));
        if (!test::writeCollection(path, coins)) qWarning("fixture not written");
        return path;
    }
    // OpenCollection() takes its file from the global CollectionFileName, so the name has to be
    // set first. With waitForPurge on, the load's purge has finished on return, and record counts
    // in the file are settled; with it off, the records to be removed are still there.
    std::unique_ptr<Browser> load(const QList<Coin>& coins, QString* pathOut = nullptr) {
        const QString path = fixture(coins);
        if (pathOut) *pathOut = path;
        auto b = std::make_unique<Browser>();
        CollectionFileName = path;
        b->OpenCollection();
        if (waitForPurge) purge(*b);
        return b;
    }
    // One test object serves the whole run and cleanup() does not reset this, so a test that turns
    // it off turns it on again right after its load, before a failing check can end the test
    // early.
    bool waitForPurge = true;
    // The idle moments in which the load's purge runs.
    static void purge(Browser& b) {
        while (b.purgePending()) QCoreApplication::processEvents();
    }
    // Focus a field, type into it, and save.
    static void edit(Browser& b, int field, const QString& text) {
        // The focus has to come first: it is what sets RecordChanged and enables Save, as the real
        // window does when the user enters a field. Writing then changes the shared Collection()
        // record only; the file changes when the test calls coinSave() or leaves the line. A
        // refused text marks the test as failed but returns only from this helper.
        b.fieldFocused();
        QVERIFY(Browser::writeField(field, text));
    }

  private slots:
    // One home for the whole run, so collections and settings written by one test are still there
    // in the next. The tests of the first start therefore blank the setting and remove files
    // before they begin.
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    // Runs after each test and after each data row. By then the test's own Browser is gone, since
    // it is a local of the test, so a purge that its end still carries out finds the file open.
    void cleanup() {
        CollectionFile().close();
        CollectionFileName.clear();
        clearError();
    }

    // --- loading ---

    void loadPurgesAndBuildsEveryList() {
        ScriptedMessages messages;
        QString path;
        auto b = load(kCoins, &path);
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        // Letter case makes two categories, capitals first; the record without
        // a title is gone, and with it its category.
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "gold"}));
        // The untitled record was the only one in "Silver", so a category list without it shows
        // that names are gathered from listed entries and not from each record in the file.
        QCOMPARE(names(b->CategoryQueue), QStringList({"Gold", "gold"}));
        QCOMPARE(names(b->ArtistQueue), QStringList({"1850", "1900"}));
        QCOMPARE(b->TotalEntries, qint64(3));
        QCOMPARE(b->selectedLine(), 1);
        QCOMPARE(displayedTitle(), QStringLiteral("Beta"));
        QCOMPARE(b->Letter, 2);
        QCOMPARE(b->caption(), windowTitlePrefix() + " (" + path + ")");
        QCOMPARE(windowTitlePrefix().size(), 40);
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), path);
        // The purge: the superseded version and the untitled record are gone,
        // the opening record stays first.
        auto records = test::fileRecords();
        QCOMPARE(records.size(), 4);
        QVERIFY(records[0].text(F::Title).isEmpty());
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
        QVERIFY(messages.shown.isEmpty());

        // A second load keeps the opening record and every entry.
        b->OpenCollection();
        // The opening record has no title either, just like the record the purge removed. A second
        // load and purge shows that it is kept because of its place and not by luck of the first
        // pass.
        purge(*b);
        QCOMPARE(test::fileRecords().size(), 4);
        QCOMPARE(b->TotalEntries, qint64(3));
        QCOMPARE(b->listModel()->rowCount(), 3);
        QCOMPARE(b->listModel()->data(b->listModel()->index(2)).toString(),
                 QStringLiteral("alpha ()"));
    }

    // The list is shown before the records the load does not list leave
    // the file; saves and undos in between stay right, and what a run ends
    // without removing is removed by the next load.
    void listShownBeforeThePurge() {
        ScriptedMessages messages;
        waitForPurge = false;
        QString path;
        auto b = load(kCoins, &path);
        waitForPurge = true;
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        QVERIFY(b->purgePending());
        QCOMPARE(test::fileRecords().size(), 6);
        // A save and its undo before any idle moment.
        edit(*b, F::Title, "Beta Prime");
        // The save appends a seventh record and the undo leaves it in the file, unlisted. The
        // purge then takes only the two records its load had noted: 7 - 2 = 5.
        b->coinSave();
        b->coinUndo();
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        purge(*b);
        // The load's two records went; the version the undo took back stays
        // until the next load.
        QCOMPARE(test::fileRecords().size(), 5);
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Beta"));

        // The run ends before an idle moment (as in a crash): the next load
        // finds the record again and removes it.
        b->OpenCollection();
        QVERIFY(b->purgePending());
        // The file is closed before the Browser goes, so that the Browser's end has no open
        // collection to purge. That imitates a killed run, and the count stays at 5.
        CollectionFile().close();
        b.reset();
        QCOMPARE(storedRecords(path), 5);
        b = std::make_unique<Browser>();
        b->OpenCollection();
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        // Opening another file removes them first.
        b->fileOpen(fixture(kCoins));
        QCOMPARE(storedRecords(path), 4);
        QVERIFY(b->purgePending());
        // Kept now because the name is needed after the Browser is gone. This file goes from six
        // records to four without an idle moment having passed.
        const QString other = CollectionFileName;
        b.reset();  // and so does the end of the run
        CollectionFile().close();
        QCOMPARE(storedRecords(other), 4);
        QVERIFY(messages.shown.isEmpty());
    }

    // Closing a collection removes what it can in a bounded time; what is
    // left is found again by the next load, as after a run that was killed.
    void closeLeavesThePurgeRestForTheNextLoad() {
        ScriptedMessages messages;
        waitForPurge = false;
        QString path;
        auto b = load(kCoins, &path);
        waitForPurge = true;
        QVERIFY(b->purgePending());
        // Must be set before fileOpen(), which closes the old collection and spends at most this
        // time on its purge. With 0 the six records stay as they were written.
        b->closePurgeMs = 0;  // no time at all: nothing is removed
        b->fileOpen(fixture(kCoins));
        QCOMPARE(storedRecords(path), 6);
        // From here on leaving a collection may purge again. The limit concerns the file being
        // left; the one opened next still has its two unlisted records and gets its purge in idle
        // moments.
        b->closePurgeMs = 250;
        b->fileOpen(path);
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "gold"}));
        purge(*b);
        QCOMPARE(test::fileRecords().size(), 4);
        QVERIFY(messages.shown.isEmpty());
    }

    void onlyOpeningRecordIsAnEmptyCollection() {
        auto b = load({});
        QCOMPARE(b->AllQueue.records(), 0);
        QCOMPARE(b->tabs(), QStringList({"ALL"}));
        // Lines count from 1, so 0 means that no line is selected. Code that uses the selected
        // line as an index has to allow for it.
        QCOMPARE(b->selectedLine(), 0);
        QCOMPARE(b->pictureFile(), Browser::fallbackPicture());
        // Letters choose nothing; focusing a field asks to press ADD.
        QSignalSpy hint(b.get(), &Browser::pressAddRequested);
        b->letterChosen(3);
        QCOMPARE(b->selectedLine(), 0);
        b->fieldFocused();
        QCOMPARE(hint.count(), 1);
        QVERIFY(!b->RecordChanged);
        b->OpenCollection();
        // The opening record is the only one here and must outlast the reload: a file that lost it
        // would treat its first real entry as the opening record.
        QCOMPARE(test::fileRecords().size(), 1);
    }

    void unusableFiles_data() {
        QTest::addColumn<QByteArray>("contents");  // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("text file") << QByteArray("Not a collection\n");
        // The length is given because the text contains a zero byte, at which a plain C string
        // would end: 15 characters, the zero and 7 more make 23. The first 16 bytes are the header
        // of a real SQLite file, so a look at the header alone accepts it and the damage shows
        // only when more is read.
        QTest::newRow("damaged database") << QByteArray("SQLite format 3\0garbage", 23);
    }
    void unusableFiles() {
        QFETCH(QByteArray, contents);
        // The new number matters for the "missing" row as well: it relies on there being no file
        // of this name yet.
        const QString path = home_->file(QStringLiteral("unusable%1.tvl").arg(++files_));
        if (!contents.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        ScriptedMessages messages;
        Browser b;
        CollectionFileName = path;
        b.OpenCollection();
        QCOMPARE(b.AllQueue.records(), 0);
        QCOMPARE(b.tabs(), QStringList({"ALL"}));
        QVERIFY(messages.shown.isEmpty());
        // The name is stored in the settings even though nothing could be loaded, so the next
        // start tries the same file again.
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), path);
        // The first operation that needs the file says so; nothing is written.
        b.coinNew();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Can't Add Coin"));
        QCOMPARE(b.AllQueue.records(), 0);
        QVERIFY(b.UndoQueue.isEmpty());
        // With no entry loaded and no file to write to, these three must do nothing harmful. Their
        // effect is judged by the file below: a missing one must not come into being, and an
        // unusable one must keep its bytes.
        b.coinDelete();
        b.coinSave();
        b.coinUndo();
        QCOMPARE(QFileInfo::exists(path), !contents.isEmpty());
        if (!contents.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), contents);
        }
    }

    void readOnlyCollectionIsLeftAlone() {
        if (geteuid() == 0) QSKIP("file permissions do not bind the superuser");
        QString path;
        { auto b = load(kCoins, &path); }
        // The load above has already purged the file and its Browser is gone. Closing here makes
        // sure the bytes read next are the final ones; a later write by the first load would look
        // like a change made through the read-only file.
        CollectionFile().close();
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser);
        ScriptedMessages messages;
        Browser b;
        CollectionFileName = path;
        // This load finds nothing to purge, so a changed byte could only come from the load itself
        // or from the two commands after it. Their messages are caught and not checked.
        b.OpenCollection();
        b.coinNew();
        b.coinSave();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser);
    }

    // --- letters, sort switch, tabs ---

    void letters_data() {
        QTest::addColumn<int>("letter");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("shown");  // Letter afterwards: the chosen line's initial
        QTest::newRow("A: first line at or past A") << 1 << 2 << 2;
        QTest::newRow("B") << 2 << 2 << 2;
        QTest::newRow("C jumps to D") << 3 << 3 << 4;
        QTest::newRow("past the last initial: last line") << 5 << 4 << 1;
    }
    void letters() {
        QFETCH(int, letter);
        QFETCH(int, line);
        QFETCH(int, shown);
        auto b = load({{"Delta"}, {"1st Coin"}, {"alpha"}, {"Beta"}});
        QCOMPARE(lines(*b), QStringList({"1st Coin ()", "Beta ()", "Delta ()", "alpha ()"}));
        QVERIFY(b->Letter < 1);  // a digit chooses no letter button
        b->letterChosen(letter);
        QCOMPARE(b->selectedLine(), line);
        QCOMPARE(b->Letter, shown);
        // No entry in this fixture has a date, so a list text is the title followed by " ()". The
        // index is one less than the line because the string list counts from 0.
        QCOMPARE(displayedTitle() + " ()", lines(*b)[line - 1]);
    }

    void sortSwitchOrdersByDateFromTheLinesHeld() {
        auto b = load({{"Beta", "1850"}, {"Alpha", "Undated"}, {"Gamma"}, {"Delta", "1900"}});
        // A save leaves a superseded version behind, and an undo entry.
        b->letterChosen(4);
        edit(*b, F::Media, "Silver");
        b->coinSave();
        const qint64 saved = b->CurrentPointer;
        // The opening record, four entries and the new version of Delta: 1 + 4 + 1 = 6. The old
        // version of Delta is among the four.
        QCOMPARE(test::fileRecords().size(), 6);
        QVERIFY(b->isEnabled("Undo"));

        b->sortSwitched(true);
        purge(*b);
        QVERIFY(b->ListByStars);
        // No date: an empty line, first.
        QCOMPARE(lines(*b), QStringList({"", "1850 (Beta)", "1900 (Delta)", "Undated (Alpha)"}));
        QCOMPARE(b->AllQueue.get(3).Pointer, saved);
        // The file was not read again: the superseded version waits for
        // the next load.
        QCOMPARE(test::fileRecords().size(), 6);
        QCOMPARE(b->selectedLine(), 1);
        QCOMPARE(displayedTitle(), QStringLiteral("Gamma"));
        // The undo entries found their lines by the texts of the other order.
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo"));
        QVERIFY(!b->isEnabled("CoinUndo"));
        // Letters now go by the date text: a date starting with a digit never qualifies.
        b->letterChosen(1);
        QCOMPARE(displayedTitle(), QStringLiteral("Alpha"));

        b->sortSwitched(false);
        QCOMPARE(lines(*b),
                 QStringList({"Alpha (Undated)", "Beta (1850)", "Delta (1900)", "Gamma ()"}));
    }

    void categoryTabShowsItsEntries() {
        auto b = load({{"Zeta", "", "Gold"}, {"Beta", "", "Silver"}, {"Alpha", "", "Gold"}});
        // Tabs count from 1, and the first is ALL, so the categories begin at 2.
        b->tabSelected(2);
        QCOMPARE(b->CurrentText, QStringLiteral("Gold"));
        QVERIFY(b->tabActive());
        QCOMPARE(lines(*b), QStringList({"Alpha ()", "Zeta ()"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Alpha"));
        // A new entry made on a category tab belongs to it.
        b->coinNew();
        QCOMPARE(Collection().text(F::Category), QStringLiteral("Gold"));
        // The new blank line is added to the list shown, here Gold's two entries and the blank.
        // AllQueue stays at three until the entry is saved, so the two queues disagree for as long
        // as the add is pending.
        QCOMPARE(b->ActQueue().records(), 3);
        QCOMPARE(b->AllQueue.records(), 3);
        b->tabSelected(1);
        QVERIFY(!b->tabActive());
        QCOMPARE(b->PendingAdd, qint64(0));  // the tab change discarded the add
        QCOMPARE(lines(*b), QStringList({"Alpha ()", "Beta ()", "Zeta ()"}));
        // The opening record and the three entries: the provisional record left the file too, not
        // only the list.
        QCOMPARE(test::fileRecords().size(), 4);
    }

    // Each category's list, which its tab shows, is AllQueue's lines of
    // that category in AllQueue's order after every change made anywhere.
    void categoryListsFollowEveryChange_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");  // the lines shown at the end
        QTest::newRow("a save moves an entry to another category")
            << QStringList{"tab Gold", "line 1", "Category Silver", "save"}
            << QStringList{"Zeta (1900)"};
        QTest::newRow("the move undone")
            << QStringList{"tab Gold", "line 1", "Category Silver", "save", "undo"}
            << QStringList{"Alpha ()", "Zeta (1900)"};
        QTest::newRow("a retitled entry moves within its tab")
            << QStringList{"tab Gold", "line 1", "Title Zz", "save"}
            << QStringList{"Zeta (1900)", "Zz ()"};
        QTest::newRow("a category's only entry renamed: its tab goes, ALL shown")
            << QStringList{"tab Copper", "Category Bronze", "save", "tab Bronze"}
            << QStringList{"Penny (1900)"};
        QTest::newRow("renamed and undone on ALL")
            << QStringList{"line 3", "Category Bronze", "save", "undo", "tab Copper"}
            << QStringList{"Penny (1900)"};
        QTest::newRow("delete on a tab, undone") << QStringList{"tab Silver", "delete", "undo"}
                                                 << QStringList{"Beta (1850)", "Omega ()"};
        QTest::newRow("delete on ALL leaves the tab's list")
            << QStringList{"line 2", "delete", "tab Silver"} << QStringList{"Omega ()"};
        QTest::newRow("a new entry made on a tab and saved")
            << QStringList{"tab Gold", "new", "Title Mu", "save"}
            << QStringList{"Alpha ()", "Mu ()", "Zeta (1900)"};
        QTest::newRow("a new entry left blank goes")
            << QStringList{"tab Gold", "new", "line 1"} << QStringList{"Alpha ()", "Zeta (1900)"};
        QTest::newRow("a duplicate left unsaved goes with the next change")
            << QStringList{"tab Gold", "duplicate", "line 2", "line 1", "Title Ab", "line 2"}
            << QStringList{"Ab ()", "Zeta (1900)"};
        QTest::newRow("a duplicate left unsaved is not there when the tab comes back")
            << QStringList{"tab Gold", "duplicate", "line 2", "tab ALL", "tab Gold"}
            << QStringList{"Alpha ()", "Zeta (1900)"};
        QTest::newRow("sort switch on a tab")
            << QStringList{"tab Silver", "sort"} << QStringList{"", "1850 (Beta)"};
        QTest::newRow("a save under the date order")
            << QStringList{"sort", "tab Gold", "line 1", "Category Silver", "save", "tab Silver"}
            << QStringList{"", "", "1850 (Beta)"};
        QTest::newRow("a find, then a category tab")
            << QStringList{"find", "tab Silver"} << QStringList{"Beta (1850)", "Omega ()"};
    }
    void categoryListsFollowEveryChange() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        ScriptedMessages messages;
        auto b = load({{"Zeta", "1900", "Gold"},
                       {"Beta", "1850", "Silver"},
                       {"Alpha", "", "Gold"},
                       {"Penny", "1900", "Copper"},
                       {"Omega", "", "Silver"}});
        // Gives the fault as text, or an empty string if there is none, so that the loop below can
        // report it from the test function itself; a QVERIFY in here could not end the test.
        auto check = [&](const QString& step) {
            // (A new entry's line is only on its tab, until the next change:
            // the lines shown at the end tell.)
            QSet<qint64> listed;
            for (const EntryRow& row : b->AllQueue.rows()) listed.insert(row.Pointer);
            for (const NameRow& n : b->CategoryQueue.rows()) {
                // Lists and not sets, because the order counts: a category's list with the right
                // entries in the wrong order is a fault as well.
                QList<qint64> want, got;
                for (const EntryRow& row : b->AllQueue.rows())
                    if (b->categoryName(row.Category) == n.Name) want << row.Pointer;
                // A category may have no list. It then counts as empty, which passes only if no
                // line of AllQueue belongs to that category.
                if (const Queue<EntryRow>* list = b->categoryList(n.Name))
                    for (const EntryRow& row : list->rows())
                        if (listed.contains(row.Pointer)) got << row.Pointer;
                if (got != want)
                    return QStringLiteral("after '%1' the list of %2 is stale").arg(step, n.Name);
            }
            // The view asks the model for its rows, so a change of the queue that was not passed
            // on to the model shows up as a different count.
            if (b->listModel()->rowCount() != b->ActQueue().records())
                return QStringLiteral("after '%1' the view's rows differ").arg(step);
            return QString();
        };
        for (const QString& step : steps) {
            // All that follows the first space, or an empty string for a step without an argument.
            // Names with spaces in them stay whole.
            const QString arg = step.section(QLatin1Char(' '), 1);
            if (step.startsWith("tab ")) {
                // indexOf() gives -1 for a name without a tab, which becomes 0 here and fails the
                // check. Otherwise the sum is the tab's number counted from 1.
                const int tab = int(b->tabs().indexOf(arg)) + 1;
                QVERIFY2(tab > 0, qPrintable(step));
                b->tabSelected(tab);
            } else if (step.startsWith("line ")) {
                b->listSelected(arg.toInt());
            } else if (step.startsWith("Category ")) {
                edit(*b, F::Category, arg);
            } else if (step.startsWith("Title ")) {
                edit(*b, F::Title, arg);
            } else if (step == "save") {
                b->coinSave();
            } else if (step == "undo") {
                b->coinUndo();
            } else if (step == "delete") {
                b->coinDelete();
            } else if (step == "new") {
                b->coinNew();
            } else if (step == "duplicate") {
                b->coinDuplicate();
            } else if (step == "sort") {
                b->sortSwitched(!b->ListByStars);
            } else if (step == "find") {
                // Find rows are copies of the lines of AllQueue with the title text as their sort
                // text, so the find tab can show them by title without touching the originals.
                QList<EntryRow> found;
                for (const EntryRow& row : b->AllQueue.rows()) {
                    EntryRow r = row;
                    r.SortKey = r.TitleKey;
                    r.KeyType = 1;
                    found << r;
                }
                b->showFindResults("Has \"a\"", found);
            } else {
                QFAIL(qPrintable(step));
            }
            // Checked after each step and not just at the end: a later step may rebuild a stale
            // list and hide the fault, and the message names the step that caused it.
            const QString fault = check(step);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        QCOMPARE(lines(*b), shown);
        QVERIFY(messages.shown.isEmpty());
    }

    void categoryNamedAllShowsEverything() {
        auto b = load({{"Beta", "", "ALL"}, {"Alpha"}});
        QCOMPARE(b->tabs(), QStringList({"ALL", "ALL"}));
        // The second tab belongs to the category, whose only entry is Beta, yet choosing it counts
        // as choosing ALL and shows both entries. The tab's text decides, not its number.
        b->tabSelected(2);
        QVERIFY(!b->tabActive());
        QCOMPARE(lines(*b).size(), 2);
    }

    void emptiedCategoryTabGoesWhenChosen() {
        auto b = load({{"Zeta", "", "Gold"}, {"Beta", "", "Silver"}});
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "Silver"}));
        // Zeta moves from Gold to Silver: Gold keeps its tab for now.
        b->letterChosen(26);
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
        edit(*b, F::Category, "Silver");
        b->coinSave();
        // The save happened on ALL, and a tab that has lost its last entry stays until it is
        // chosen. The spy is made only after this, so it counts nothing but the removal caused by
        // the choice.
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "Silver"}));
        QSignalSpy removed(b.get(), &Browser::tabRemoved);
        b->tabSelected(2);
        QCOMPARE(b->tabs(), QStringList({"ALL", "Silver"}));
        QCOMPARE(names(b->CategoryQueue), QStringList({"Silver"}));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(b->sheetSelection(), 1);
        QCOMPARE(b->CurrentTab, 1);
        QCOMPARE(b->CurrentText, QStringLiteral("ALL"));
        QVERIFY(!b->tabActive());
        QCOMPARE(b->selectedLine(), 1);
    }

    void deletingMiddleCategoryLeavesOthersInOrder() {
        ScriptedMessages messages;
        auto b = load({{"A1", "", "Alpha"}, {"B1", "", "Beta"}, {"C1", "", "Gamma"}});
        b->tabSelected(3);
        QCOMPARE(b->CurrentText, QStringLiteral("Beta"));
        // Beta's tab is the one shown when its only entry goes, so it is removed at once and ALL
        // takes its place. An emptied tab that is not shown waits until it is chosen, as in the
        // test before.
        b->coinDelete();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Alpha", "Gamma"}));
        QCOMPARE(b->CurrentText, QStringLiteral("ALL"));
        QCOMPARE(lines(*b), QStringList({"A1 ()", "C1 ()"}));
        QVERIFY(messages.shown.isEmpty());
        // Undo brings the entry back and its category with it.
        b->coinUndo();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Alpha", "Beta", "Gamma"}));
        QCOMPARE(displayedTitle(), QStringLiteral("B1"));
    }

    void newCategoryAddsTabAtEndAndRelabels() {
        auto b = load({{"A1", "", "Alpha"}, {"G1", "", "Gamma"}});
        QSignalSpy inserted(b.get(), &Browser::tabInserted);
        QSignalSpy renamed(b.get(), &Browser::tabRenamed);
        edit(*b, F::Category, "Beta");
        b->coinSave();
        // The first line, A1, was Alpha's only entry and is now in Beta. Alpha keeps its tab,
        // since the save was made on ALL.
        QCOMPARE(b->tabs(), QStringList({"ALL", "Alpha", "Beta", "Gamma"}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][0].toInt(), 4);  // a new tab at the end, then relabelled
        // The tabs were ALL, Alpha, Gamma. A fourth is added at the end; then the third changes
        // from Gamma to Beta and the fourth gets the text Gamma. So a category in the middle costs
        // one insertion and one renaming for each tab from its place on.
        QCOMPARE(renamed.count(), 2);
        QCOMPARE(renamed[0][0].toInt(), 3);
        QCOMPARE(renamed[0][1].toString(), QStringLiteral("Beta"));
        // An existing category changes no tab; a blank one adds nothing.
        inserted.clear();
        renamed.clear();
        edit(*b, F::Category, "Gamma");
        b->coinSave();
        edit(*b, F::Category, "");
        edit(*b, F::Artist, "");
        b->coinSave();
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(renamed.count(), 0);
        // No entry in the fixture has a date, and the blank one just typed adds no name, so this
        // list stays empty throughout.
        QCOMPARE(names(b->ArtistQueue), QStringList());
    }

    void savingOnCategoryTabKeepsTheTabWhenTheCategoryMovesBefore() {
        auto b = load({{"M1", "", "Mint"}, {"Z1", "", "Zinc"}});
        b->tabSelected(3);  // Zinc
        edit(*b, F::Title, "Z2");
        b->coinSave();
        QCOMPARE(b->CurrentText, QStringLiteral("Zinc"));
        QCOMPARE(b->sheetSelection(), 3);
        QCOMPARE(lines(*b), QStringList({"Z2 ()"}));
        // A new category sorting before Zinc shifts Zinc one tab right.
        b->coinDuplicate();
        edit(*b, F::Title, "Z3");
        b->coinSave();
        // The copy stays in Zinc, so the tabs are as before; the new category comes only with the
        // next save.
        QCOMPARE(b->tabs(), QStringList({"ALL", "Mint", "Zinc"}));
        b->tabSelected(1);
        // 13 is M, and the first title at or past it is M1, the only entry in Mint. After the move
        // to Copper Mint is empty but keeps its tab, which is why four tabs are expected.
        b->letterChosen(13);
        edit(*b, F::Category, "Copper");
        b->coinSave();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Copper", "Mint", "Zinc"}));
    }

    void findResultsUnderTheirOwnTab() {
        auto b = load({{"Zeta", "", "Gold"}, {"Beta", "1850", "Silver"}, {"Alpha", "", "Gold"}});
        edit(*b, F::Media, "Copper");
        b->coinSave();  // something to undo
        QVERIFY(b->isEnabled("Undo"));
        QList<EntryRow> found;
        for (const EntryRow& row : b->AllQueue.rows()) {
            const QString title = row.TitleKey;
            if (title.startsWith("Alpha") || title.startsWith("Zeta")) {
                EntryRow r = row;
                r.SortKey = r.TitleKey;
                r.KeyType = 1;
                found << r;
            }
        }
        b->showFindResults("Has \"a\"", found);
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "Silver", "Has \"a\""}));
        // PendingFind holds the number of the find tab, here the last of four, and goes back to 0
        // when find mode ends.
        QCOMPARE(b->PendingFind, 4);
        QCOMPARE(b->sheetSelection(), 4);
        QCOMPARE(lines(*b), QStringList({"Alpha ()", "Zeta ()"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Alpha"));
        QVERIFY(!b->isEnabled("Save") && !b->isEnabled("Undo") && !b->isEnabled("CoinUndo"));
        b->fieldFocused();  // no saving from the find tab
        QVERIFY(!b->isEnabled("Save"));
        // Another tab ends find mode and gives Undo back.
        b->tabSelected(2);
        QCOMPARE(b->PendingFind, 0);
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "Silver"}));
        QCOMPARE(b->CurrentText, QStringLiteral("Gold"));
        QVERIFY(b->isEnabled("Undo"));
        // A save from the find tab (a picture chosen, say) with a new category:
        // the category gets its tab, and the list rebuilt by category for the
        // find tab's text matches nothing, so ALL is shown.
        b->showFindResults("Has \"a\"", found);
        // Set directly in the record, without fieldFocused() or writeField(), as a detail window
        // would change it. RecordChanged is not relied on here; saveAfterDetail() does the saving.
        // The entry shown is Alpha, the first line found, and Gold keeps its tab because Zeta is
        // still in it.
        Collection().setText(F::Category, "Bronze");
        b->saveAfterDetail();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Bronze", "Gold", "Silver"}));
        QCOMPARE(b->PendingFind, 0);
        QCOMPARE(b->CurrentText, QStringLiteral("ALL"));
        QCOMPARE(b->sheetSelection(), 1);

        // A search without results while find mode is on: the find tab goes,
        // the tab before it is shown, Undo stays disabled.
        b->showFindResults("Has \"e\"", found.mid(0, 1));
        // The find tab was the fifth. Once it goes, the fourth, Silver, is shown, and not the tab
        // chosen before the search.
        b->endFindWithoutResults();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Bronze", "Gold", "Silver"}));
        QCOMPARE(b->CurrentText, QStringLiteral("Silver"));
        QCOMPARE(b->sheetSelection(), 4);
        QVERIFY(!b->isEnabled("Undo"));
    }

    // --- editing and undo ---

    void focusingAFieldThenChoosingALineSaves() {
        auto b = load(kCoins);
        b->fieldFocused();
        QVERIFY(b->RecordChanged);
        QVERIFY(b->isEnabled("Save"));
        // Focus alone has set RecordChanged, so leaving the line saves: the four records left by
        // the purge become five. The line asked for is shown only after that save.
        b->listSelected(2);
        // A new version even though nothing was typed; the chosen line shown.
        QCOMPARE(test::fileRecords().size(), 5);
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
        QCOMPARE(b->selectedLine(), 2);
        QVERIFY(b->isEnabled("Undo"));
        QVERIFY(!b->isEnabled("Save"));
        QVERIFY(!b->RecordChanged);
    }

    void saveThenUndo() {
        auto b = load(kCoins);
        const qint64 before = Collection().position();
        edit(*b, F::Title, "Beta Prime");
        b->coinSave();
        QCOMPARE(lines(*b), QStringList({"Beta Prime (1850)", "Zeta (1900)", "alpha ()"}));
        QCOMPARE(b->selectedLine(), 1);
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta Prime"}));
        QVERIFY(b->isEnabled("Undo") && b->isEnabled("CoinUndo"));
        QCOMPARE(b->UndoQueue.size(), 1);
        QCOMPARE(b->UndoQueue[0].Action, UndoRow::Change);
        // The undo entry remembers the position of the version that was replaced. That version is
        // still in the file with its Deleted mark, which is what makes the undo possible without
        // keeping a copy of its values.
        QCOMPARE(b->UndoQueue[0].OldPointer, before);

        b->coinUndo();
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Beta"));
        // The undo makes the old record live again at its old position and does not append another
        // copy. Beta is therefore also back in its old place in file order.
        QCOMPARE(Collection().position(), before);
        QVERIFY(!b->isEnabled("Undo") && !b->isEnabled("CoinUndo"));
    }

    void threeSavesThreeUndos() {
        auto b = load(kCoins);
        b->letterChosen(26);
        for (const char* t : {"Zeta 1", "Zeta 2", "Zeta 3"}) {
            edit(*b, F::Title, t);
            b->coinSave();
        }
        // liveTitles() goes by file order. Each save appends a version, so Zeta has moved from
        // first to last; the three undos bring back the original record, and with it the first
        // place.
        QCOMPARE(test::liveTitles(), QStringList({"alpha", "Beta", "Zeta 3"}));
        QCOMPARE(b->UndoQueue.size(), 3);
        for (int i = 0; i < 3; ++i) b->coinUndo();
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
        QVERIFY(!b->isEnabled("Undo"));
        const int records = int(test::fileRecords().size());
        // With the queue empty this must not write at all, so the number of records is compared as
        // well as the titles.
        b->coinUndo();  // a fourth one does nothing
        QCOMPARE(int(test::fileRecords().size()), records);
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
    }

    void newThenAnotherLineWithoutTitle() {
        auto b = load(kCoins);
        b->listSelected(2);  // Zeta
        const int records = int(test::fileRecords().size());
        QSignalSpy focus(b.get(), &Browser::focusRequested);
        b->coinNew();
        // PendingAdd is the position of the provisional record, and 0 when no add is open. The
        // tests use it both as a flag and to fetch that record.
        QVERIFY(b->PendingAdd > 0);
        QCOMPARE(focus.count(), 1);
        QCOMPARE(focus[0][0].toString(), QStringLiteral("Title"));
        QCOMPARE(lines(*b).size(), 4);
        QCOMPARE(lines(*b).last(), QString());
        // The blank line goes to the end, out of the sort order, and stays there until the entry
        // is saved or dropped.
        QCOMPARE(b->selectedLine(), 4);
        QVERIFY(!b->isEnabled("New") && !b->isEnabled("CoinNew"));
        QVERIFY(!b->isEnabled("Duplicate") && !b->isEnabled("CoinDuplicate"));
        QCOMPARE(int(test::fileRecords().size()), records + 1);
        // The provisional record carries the Deleted mark from the start. Should the run end now,
        // the next load would take it for an unlisted record and remove it.
        QCOMPARE(test::fileRecords().last().number(F::Deleted), qint64(1));

        b->fieldFocused();
        b->listSelected(3);
        // The untitled add is gone from the file and the list, and so is its
        // undo entry (it would name a record that is no more).
        QCOMPARE(int(test::fileRecords().size()), records);
        QCOMPARE(lines(*b).size(), 3);
        QCOMPARE(displayedTitle(), QStringLiteral("alpha"));
        QCOMPARE(b->PendingAdd, qint64(0));
        QVERIFY(b->isEnabled("New") && b->isEnabled("Duplicate"));
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo"));
    }

    void newSavedThenUndoneTwice() {
        auto b = load(kCoins);
        b->coinNew();
        // Kept now, because the save sets PendingAdd back to 0 while the record itself stays in
        // the file for the undo.
        const qint64 provisional = b->PendingAdd;
        edit(*b, F::Title, "Gamma");
        b->coinSave();
        QCOMPARE(b->PendingAdd, qint64(0));
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Gamma ()", "Zeta (1900)", "alpha ()"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Gamma"));
        QCOMPARE(b->TotalEntries, qint64(4));
        b->coinUndo();
        // The provisional record is live again, blank as it was added.
        kf::Record r(collectionLayout());
        QVERIFY(CollectionFile().fetch(provisional, r));
        QCOMPARE(r.number(F::Deleted), qint64(0));
        QVERIFY(r.text(F::Title).isEmpty());
        // Two steps were recorded, the add and the save. The first undo took back the title, this
        // one takes back the add itself, so the entry shown is Beta again and nothing is left to
        // undo.
        b->coinUndo();
        QCOMPARE(displayedTitle(), QStringLiteral("Beta"));
        QVERIFY(!b->isEnabled("Undo"));
        // The next load removes the untitled entry.
        b->OpenCollection();
        purge(*b);
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
    }

    void saveOnUntitledAddSavesNothing() {
        auto b = load(kCoins);
        const int records = int(test::fileRecords().size());
        b->coinNew();
        b->fieldFocused();
        // An add without a title is dropped and not stored, even though the focus marked it as
        // changed: the provisional record leaves the file, and list and total go back to three.
        b->coinSave();
        QCOMPARE(int(test::fileRecords().size()), records);
        QCOMPARE(b->PendingAdd, qint64(0));
        QCOMPARE(b->TotalEntries, qint64(3));
        QCOMPARE(lines(*b).size(), 3);
    }

    void duplicateThenAnotherLineWithoutFocus() {
        auto b = load(kCoins);
        b->coinDuplicate();
        QVERIFY(b->PendingAdd > 0);
        const qint64 copy = b->PendingAdd;
        QCOMPARE(displayedTitle(), QStringLiteral("Beta"));
        // The menu items come back, the buttons wait for the copy's save.
        QVERIFY(b->isEnabled("CoinNew") && b->isEnabled("CoinDuplicate"));
        QVERIFY(!b->isEnabled("New") && !b->isEnabled("Duplicate"));
        // No field was focused, so RecordChanged is not set and leaving the line saves nothing.
        // Unlike a blank new entry, the copy has a title and is not removed from the file here: it
        // stays, marked Deleted, until a load purges it.
        b->listSelected(2);
        QCOMPARE(b->PendingAdd, qint64(0));
        QCOMPARE(lines(*b).size(), 4);  // its blank line stays until the next load
        kf::Record r(collectionLayout());
        QVERIFY(CollectionFile().fetch(copy, r));
        QCOMPARE(r.text(F::Title), QStringLiteral("Beta"));
        QCOMPARE(r.number(F::Deleted), qint64(1));
        b->OpenCollection();
        purge(*b);
        QCOMPARE(lines(*b).size(), 3);
        QVERIFY(!CollectionFile().fetch(copy, r));
    }

    void duplicateSaved() {
        auto b = load(kCoins);
        b->coinDuplicate();
        edit(*b, F::Title, "Beta copy");
        b->coinSave();
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta", "Beta copy"}));
        QCOMPARE(lines(*b),
                 QStringList({"Beta (1850)", "Beta copy (1850)", "Zeta (1900)", "alpha ()"}));
        // Saving the copy brings the buttons back, which making it had left disabled.
        QVERIFY(b->isEnabled("New") && b->isEnabled("Duplicate"));
    }

    void deleteThenUndoKeepsEditsTypedBefore() {
        auto b = load(kCoins);
        b->listSelected(2);
        edit(*b, F::Media, "Typed before the delete");
        // The text was typed but not saved. The delete has to store it with the record, or the
        // undo would bring back Zeta without it. One undo is enough for both, since Undo is
        // disabled afterwards.
        b->coinDelete();
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "alpha ()"}));
        QCOMPARE(b->TotalEntries, qint64(2));
        QCOMPARE(b->selectedLine(), 2);  // the next line takes the deleted one's place
        QCOMPARE(displayedTitle(), QStringLiteral("alpha"));
        QCOMPARE(test::liveTitles(), QStringList({"alpha", "Beta"}));
        QVERIFY(b->isEnabled("Undo"));
        b->coinUndo();
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
        QCOMPARE(Collection().text(F::Media), QStringLiteral("Typed before the delete"));
        QCOMPARE(b->selectedLine(), 2);
        QVERIFY(!b->isEnabled("Undo"));
    }

    void deletingTheLastLineSelectsTheNewLast() {
        auto b = load(kCoins);
        b->listSelected(3);  // alpha, the last line
        b->coinDelete();
        QCOMPARE(b->selectedLine(), 2);
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
    }

    void equalLinesSelectTheFirst() {
        auto b = load({{"Twin", "1900"}, {"Twin", "1900"}, {"Other"}});
        b->listSelected(3);
        edit(*b, F::Media, "x");
        b->coinSave();
        QCOMPARE(b->selectedLine(), 2);
        QCOMPARE(lines(*b), QStringList({"Other ()", "Twin (1900)", "Twin (1900)"}));
        QCOMPARE(test::liveTitles().count("Twin"), 2);
    }

    void refusedSaveIsRolledBack() {
        // Another program reading the file keeps the save from committing.
        QString path;
        auto b = load(kCoins, &path);
        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // In SQLite a BEGIN takes no lock by itself; the SELECT starts the read and takes a shared
        // lock, which is held until the COMMIT further down. Both saves have to be tried before
        // that.
        QCOMPARE(
            sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM records;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        ScriptedMessages messages;
        const auto before = test::fileRecords();
        edit(*b, F::Title, "Beta 2");
        b->coinSave();
        // Leaving the entry by another line: refused too, and the entry stays.
        b->listSelected(2);
        QCOMPARE(b->selectedLine(), 1);
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        // One message for each refused attempt, the Save command and the change of line. A refusal
        // without a message, or one reported twice, fails here.
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Can't Add Saved Record"));
        QVERIFY(!CollectionFile().inTransaction());
        const auto after = test::fileRecords();
        QCOMPARE(after.size(), before.size());
        // Compared record by record, because a save that had marked the old version as deleted but
        // failed to add the new one would leave the count as it was.
        for (int i = 0; i < after.size(); ++i) QVERIFY(after[i].sameValues(before[i]));
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo"));
        // The edits are still there to be saved.
        QCOMPARE(displayedTitle(), QStringLiteral("Beta 2"));
        QVERIFY(b->RecordChanged);
        // Nothing was left half done: the next save goes through and lasts
        // (choosing a letter saves the edits still on screen first).
        b->letterChosen(26);
        edit(*b, F::Title, "Zeta 2");
        b->coinSave();
        // Closing and opening again makes the titles come from what was committed. A transaction
        // left open would still show its changes to this connection but lose them here.
        CollectionFile().close();
        QVERIFY(CollectionFile().open());
        QCOMPARE(test::liveTitles(), QStringList({"alpha", "Beta 2", "Zeta 2"}));
    }

    void positionsBeyondSixteenBits() {
        const QString path = fixture({});
        // SQLite gives the next record of an AUTOINCREMENT table the number after this one, so the
        // entries below get 70001 and 70002. Both are beyond 65535, the largest number sixteen
        // bits can hold, and a position cut short anywhere would name another record.
        QVERIFY(test::execOnFile(path,
                                 "UPDATE sqlite_sequence SET seq = 70000 WHERE name = 'records'"));
        {
            kf::KeyedFile f(collectionLayout(), "Raise");
            f.setName(path);
            QVERIFY(f.open());
            kf::Record r(collectionLayout());
            for (const char* t : {"High", "Higher"}) {
                // The record is used for both titles and keeps the position of its first add, so
                // the values and the position are reset before each one.
                r.clear();
                r.setPosition(0);
                r.setText(F::Title, t);
                // Has to come after the title is set and before the add, since the keys are stored
                // with the record.
                BuildKeys(r);
                QVERIFY(f.add(r));
            }
            QVERIFY(r.position() > 70000);
        }
        Browser b;
        CollectionFileName = path;
        b.OpenCollection();
        QCOMPARE(b.AllQueue.get(1).Pointer, qint64(70001));
        QCOMPARE(displayedTitle(), QStringLiteral("High"));
        b.listSelected(2);
        QCOMPARE(displayedTitle(), QStringLiteral("Higher"));
        edit(b, F::Title, "Highest");
        b.coinSave();
        QVERIFY(b.CurrentPointer > 70002);
        b.coinDelete();
        // The first undo takes back the delete, the second the new title. Both find their record
        // by its large position.
        b.coinUndo();
        b.coinUndo();
        QCOMPARE(test::liveTitles(), QStringList({"High", "Higher"}));
        QCOMPARE(lines(b), QStringList({"High ()", "Higher ()"}));
    }

    // --- edit fields ---

    void amounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // Amounts are stored as whole cents: "1234.5" becomes 123450, and the largest accepted,
        // 99,999.99, is 9999999. One cent more is 100,000.00, which is refused.
        QTest::addColumn<qint64>("cents");
        QTest::newRow("sign and separators") << "$1,234.50" << true << qint64(123450);
        QTest::newRow("plain") << "1234.5" << true << qint64(123450);
        QTest::newRow("whole") << " 1,234 " << true << qint64(123400);
        QTest::newRow("cents only") << "$.05" << true << qint64(5);
        QTest::newRow("negative") << "-$12.00" << true << qint64(-1200);
        QTest::newRow("largest") << "99,999.99" << true << qint64(9999999);
        QTest::newRow("empty is zero") << "" << true << qint64(0);
        QTest::newRow("letters") << "12a" << false << qint64(0);
        QTest::newRow("bad grouping") << "1,23" << false << qint64(0);
        QTest::newRow("three decimals") << "1.234" << false << qint64(0);
        QTest::newRow("too large") << "100,000.00" << false << qint64(0);
        QTest::newRow("sign alone") << "$" << false << qint64(0);
    }
    void amounts() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(qint64, cents);
        Collection().clear();
        // A value that no row expects, so a refused text that still overwrote the field would be
        // noticed. No collection is open: writeField() works on the shared record alone.
        Collection().setNumber(F::Value, 777);
        QCOMPARE(Browser::writeField(F::Value, text), accepted);
        QCOMPARE(Collection().number(F::Value), accepted ? cents : qint64(777));
        // Zero is left out because it is shown as an empty text and there is no amount to read
        // back.
        if (accepted && cents != 0) {
            // What is shown reads back as the same amount.
            qint64 again = 0;
            QVERIFY(parseAmount(Browser::fieldText(F::Value), &again));
            QCOMPARE(again, cents);
        }
    }

    void amountDisplay() {
        QCOMPARE(formatAmount(123450), QStringLiteral("$1,234.50"));
        QCOMPARE(formatAmount(9999999), QStringLiteral("$99,999.99"));
        QCOMPARE(formatAmount(5), QStringLiteral("$0.05"));
        // The minus sign stands before the dollar sign, the same form the field accepts as input.
        QCOMPARE(formatAmount(-300), QStringLiteral("-$3.00"));
        QCOMPARE(formatAmount(0), QString());
    }

    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("month/day/year") << "2/3/2021" << true << "02/03/2021";
        QTest::newRow("empty") << "" << true << "";
        QTest::newRow("impossible") << "13/45/2020" << false << "";
        QTest::newRow("two-digit year") << "2/3/21" << false << "";
        QTest::newRow("words") << "last week" << false << "";
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        Collection().clear();
        // The field holds the day's number as text, not the date as it is shown. The old date is
        // there so that a refused text can be seen to leave it alone, while an accepted empty text
        // clears it.
        Collection().setText(F::LendDate, QString::number(dayNumber(QDate(1999, 12, 31))));
        QCOMPARE(Browser::writeField(F::LendDate, text), accepted);
        QCOMPARE(Browser::fieldText(F::LendDate), accepted ? shown : QStringLiteral("12/31/1999"));
    }

    void textFieldsCutAtTheirInputWidth() {
        // Too long a text is cut and accepted, not refused: 40 characters become 15 in Rating, and
        // 120 become 100 in Title.
        Collection().clear();
        QVERIFY(Browser::writeField(F::Rating, QString(40, 'r')));
        QCOMPARE(Collection().text(F::Rating).size(), 15);
        QVERIFY(Browser::writeField(F::Title, QString(120, 't') + "   "));
        QCOMPARE(Collection().text(F::Title).size(), 100);
    }

    // --- pictures ---

    void pictureOrFallback() {
        const QString picture = home_->file("coin.png");
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(picture));
        QFile broken(home_->file("broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        auto b = load({{"A", {}, {}, 0, picture},
                       {"B", {}, {}, 0, "broken.png"},
                       {"C", {}, {}, 0, home_->file("gone.png")},
                       {"D"}});
        // The file is named, not read: whether it shows is the window's
        // loader's to find out.
        QCOMPARE(b->pictureFile(), picture);
        b->listSelected(2);
        // A bare name comes back with the collection's folder in front, although this file holds
        // no picture. Only an entry without a picture name gets the fallback, not one whose file
        // is broken or gone.
        QCOMPARE(b->pictureFile(), home_->file("broken.png"));
        b->listSelected(3);
        QCOMPARE(b->pictureFile(), home_->file("gone.png"));
        b->listSelected(4);
        QCOMPARE(b->pictureFile(), Browser::fallbackPicture());
        // A relative name is read beside the collection.
        QVERIFY(QFile::copy(picture, home_->file("rel.png")));
        // The title stays the same; typing it again only marks the entry as changed. The picture
        // name is then put straight into the record, and the save that follows makes it the one
        // shown.
        edit(*b, F::Title, "D");
        Collection().setText(F::GraphicFile, "rel.png");
        b->coinSave();
        QCOMPARE(b->pictureFile(), home_->file("rel.png"));
    }

    // --- files ---

    void firstStartWithoutExampleCreatesNewFile() {
        ScriptedMessages messages;
        // An empty setting is what makes this a first start. The two files are removed because the
        // home is shared with the other tests, and either one being there would change which
        // collection is opened.
        PutIni("CurrentFile", "MarlwoodFile", "", IniFile);
        QFile::remove(resolveCollectionName(ExampleFileName));
        QFile::remove(resolveCollectionName(NewFileName));
        Browser b;
        // Must be off before startUp(), or the example that comes with the program could be copied
        // in and opened in place of a new file.
        b.copyShippedExample = false;
        QVERIFY(b.startUp());
        // The global name and the setting keep the short name; resolveCollectionName() gives the
        // path where the file really is. That is why the check on disk resolves it first.
        QCOMPARE(CollectionFileName, NewFileName);
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), NewFileName);
        QVERIFY(QFileInfo::exists(resolveCollectionName(NewFileName)));
        QCOMPARE(test::fileRecords().size(), 1);
        QCOMPARE(b.AllQueue.records(), 0);
        QVERIFY(messages.shown.isEmpty());
        // Nothing is shown to copy.
        QVERIFY(b.isEnabled("New") && !b.isEnabled("Duplicate"));
    }

    void firstStartKeepsAnEarlierNewFile() {
        // The settings are gone, but the new file of an earlier first start
        // holds coins: it is opened as it is.
        PutIni("CurrentFile", "MarlwoodFile", "", IniFile);
        QFile::remove(resolveCollectionName(ExampleFileName));
        QVERIFY(test::writeCollection(resolveCollectionName(NewFileName), kCoins));
        Browser b;
        b.copyShippedExample = false;
        QVERIFY(!b.startUp());
        QCOMPARE(CollectionFileName, NewFileName);
        QCOMPARE(b.AllQueue.records(), 3);
        CollectionFile().close();
        // Closed first and then removed, so that a later test of the first start does not find
        // this file in the shared home.
        QFile::remove(resolveCollectionName(NewFileName));
    }

    void firstStartWithExample() {
        PutIni("CurrentFile", "MarlwoodFile", "", IniFile);
        QVERIFY(test::writeCollection(resolveCollectionName(ExampleFileName), kCoins));
        Browser b;
        b.copyShippedExample = false;
        QVERIFY(!b.startUp());
        QCOMPARE(CollectionFileName, ExampleFileName);
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), ExampleFileName);
        QCOMPARE(b.AllQueue.records(), 3);
        CollectionFile().close();
        QFile::remove(resolveCollectionName(ExampleFileName));
    }

    void settingsNamingAMissingFile() {
        ScriptedMessages messages;
        const QString gone = home_->file("gone/away.tvl");
        PutIni("CurrentFile", "MarlwoodFile", gone, IniFile);
        Browser b;
        // startUp() gives true only for the test above in which it had to create a new file. Here
        // a name is set, so it is kept as it is, even though its folder does not exist: no
        // message, no new file and no other collection in its place.
        QVERIFY(!b.startUp());
        QCOMPARE(b.AllQueue.records(), 0);
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), gone);
        QVERIFY(!QFileInfo::exists(gone));
    }

    void fileNewOpenAndSaveAs() {
        QString first;
        auto b = load(kCoins, &first);
        // New: a file with its opening record only; undo history forgotten.
        edit(*b, F::Title, "Beta 2");
        b->coinSave();
        QVERIFY(b->isEnabled("Undo"));
        const QString fresh = home_->file("fresh.tvl");
        b->fileNew(fresh);
        QCOMPARE(CollectionFileName, fresh);
        // Only the opening record, so the list is empty, although the file is not.
        QCOMPARE(test::fileRecords().size(), 1);
        QCOMPARE(b->AllQueue.records(), 0);
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo"));
        QCOMPARE(b->caption(), windowTitlePrefix() + " (" + fresh + ")");
        // An undo now must not reach into the new file.
        b->coinUndo();
        QCOMPARE(test::fileRecords().size(), 1);

        // Open goes back; a cancelled dialog (empty path) changes nothing.
        b->fileOpen(QString());
        QCOMPARE(CollectionFileName, fresh);
        b->fileOpen(first);
        // Finished before the next edit, so that no purge of this load is left to remove records
        // when Save As leaves the file. The record counts compared further down depend on it.
        purge(*b);
        QCOMPARE(b->AllQueue.records(), 3);

        // Save As copies the file as it is on disk, superseded versions included.
        edit(*b, F::Title, "Beta 3");
        b->coinSave();
        // Four records after the purge and the new version of Beta make five. The copy starts with
        // the same five; the load that follows drops the old version from the copy only.
        const int onDisk = int(test::fileRecords().size());
        const QString copy = home_->file("copy.tvl");
        b->fileSaveAs(copy);
        QCOMPARE(CollectionFileName, copy);
        QCOMPARE(ChangeFile, copy);
        QVERIFY(b->UndoQueue.isEmpty());
        QCOMPARE(b->AllQueue.records(), 3);
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), copy);
        CollectionFile().close();
        // The original is left as it was; the copy was purged by its own load.
        kf::KeyedFile original(collectionLayout(), "Original");
        original.setName(first);
        QVERIFY(original.open());
        QCOMPARE(int(original.records()), onDisk);
        original.close();
    }

    void saveAsOntoItselfKeepsTheFile() {
        QString path;
        auto b = load(kCoins, &path);
        // Source and target are the same file here. Emptying the target before copying would
        // destroy the collection, so the entries have to be there afterwards.
        b->fileSaveAs(path);
        QCOMPARE(b->AllQueue.records(), 3);
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
    }

    void failedCopyStaysWithTheOriginal() {
        ScriptedMessages messages;
        QString path;
        auto b = load(kCoins, &path);
        // The folder does not exist, so the copy fails. The name must change only after a copy
        // that worked, or the next save would go to a file that is not there.
        b->fileSaveAs(home_->file("no/such/folder/copy.tvl"));
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Can't Copy Trovella"));
        QCOMPARE(CollectionFileName, path);
        QCOMPARE(b->AllQueue.records(), 3);
    }

    void reloadForgetsPendingAddAndUndo() {
        auto b = load(kCoins);
        edit(*b, F::Title, "Beta 2");
        b->coinSave();
        // An add left open across a reload is the dangerous case: its position may name a record
        // that the load removes, and a later command would act on it.
        b->coinNew();
        QVERIFY(b->PendingAdd != 0);
        b->OpenCollection();
        QCOMPARE(b->PendingAdd, qint64(0));
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo") && !b->isEnabled("CoinUndo"));
        // Nothing that follows touches a record the user did not act on.
        const auto before = test::fileRecords();
        b->coinUndo();
        // A change of tab discards a pending add. Had the reload kept one, these two changes would
        // remove a record, and the comparison below would show it.
        b->tabSelected(2);
        b->tabSelected(1);
        const auto after = test::fileRecords();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i) QVERIFY(after[i].sameValues(before[i]));
    }
};

// Creates the application object whose events purge() processes; without it the idle moments in
// which the purge runs would not come.
QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
