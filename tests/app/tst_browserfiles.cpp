// The main window's logic without a window: loading a collection (the
// purge, unusable and read-only files), the first start, and the File
// menu's commands.
#include <unistd.h>

#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/core/folders.h"
#include "app/core/listmodels.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"
#include "tests/app/browserfixture.h"

using namespace tv;

class TestBrowserFiles : public QObject, test::BrowserFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { makeHome(); }
    void cleanup() { closeCollection(); }

    // --- loading ---

    void loadPurgesAndBuildsEveryList() {
        ScriptedMessages messages;
        QString path;
        auto b = load(kCoins, &path);
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        // Letter case makes two categories, capitals first; the record without
        // a title is gone, and with it its category.
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "gold"}));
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
        b->closePurgeMs = 0;  // no time at all: nothing is removed
        b->fileOpen(fixture(kCoins));
        QCOMPARE(storedRecords(path), 6);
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
        QCOMPARE(test::fileRecords().size(), 1);
    }

    void unusableFiles_data() {
        QTest::addColumn<QByteArray>("contents");  // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("text file") << QByteArray("Not a collection\n");
        QTest::newRow("damaged database") << QByteArray("SQLite format 3\0garbage", 23);
    }
    void unusableFiles() {
        QFETCH(QByteArray, contents);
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
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), path);
        // The first operation that needs the file says so; nothing is written.
        b.coinNew();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Can't Add Coin"));
        QCOMPARE(b.AllQueue.records(), 0);
        QVERIFY(b.UndoQueue.isEmpty());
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
        b.OpenCollection();
        b.coinNew();
        b.coinSave();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser);
    }

    // --- files ---

    void firstStartWithoutExampleCreatesNewFile() {
        ScriptedMessages messages;
        PutIni("CurrentFile", "MarlwoodFile", "", IniFile);
        QFile::remove(resolveCollectionName(ExampleFileName));
        QFile::remove(resolveCollectionName(NewFileName));
        Browser b;
        b.copyShippedExample = false;
        QVERIFY(b.startUp());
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
        purge(*b);
        QCOMPARE(b->AllQueue.records(), 3);

        // Save As copies the file as it is on disk, superseded versions included.
        edit(*b, F::Title, "Beta 3");
        b->coinSave();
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
        b->fileSaveAs(path);
        QCOMPARE(b->AllQueue.records(), 3);
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
    }

    void failedCopyStaysWithTheOriginal() {
        ScriptedMessages messages;
        QString path;
        auto b = load(kCoins, &path);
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
        b->coinNew();
        QVERIFY(b->PendingAdd != 0);
        b->OpenCollection();
        QCOMPARE(b->PendingAdd, qint64(0));
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo") && !b->isEnabled("CoinUndo"));
        // Nothing that follows touches a record the user did not act on.
        const auto before = test::fileRecords();
        b->coinUndo();
        b->tabSelected(2);
        b->tabSelected(1);
        const auto after = test::fileRecords();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i) QVERIFY(after[i].sameValues(before[i]));
    }
};

QTEST_MAIN(TestBrowserFiles)
#include "tst_browserfiles.moc"
