// The automatic backups of the main window's collection, on a clock the
// test sets: a copy of the state before the first change of an opening, then
// one after every 100 saves or after 30 minutes with changes; nothing while
// backups are off; a failed backup said once per opening and never in the
// way of a save.
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <memory>

#include "app/core/autobackup.h"
#include "app/core/browser.h"
#include "data/backups.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

namespace {

QStringList titlesIn(const QString& path) {
    QStringList out;
    const QList<kf::Record> records = test::readRecords(path);
    for (int i = 1; i < records.size(); ++i)
        if (records[i].number(F::Deleted) == 0) out << records[i].text(F::Title);
    out.sort();
    return out;
}

}  // namespace

class TestAutoBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    int files_ = 0;
    QDateTime now_{QDate(2026, 12, 21), QTime(9, 0, 0)};

    struct Window {
        Browser browser;
        std::unique_ptr<AutoBackup> backups;
    };
    // `held`: the copies hold back all but the pages a save changes.
    std::unique_ptr<Window> open(const QList<Coin>& coins, QString* path, bool held = false) {
        *path = home_->file(QStringLiteral("auto%1.tvl").arg(++files_));
        if (!test::writeCollection(*path, coins)) qWarning("fixture not written");
        auto w = std::make_unique<Window>();
        w->backups = std::make_unique<AutoBackup>(CollectionFile());
        w->backups->clock = [this] { return now_; };
        w->backups->holdCopies(held);
        QObject::connect(&w->browser, &Browser::collectionOpened, w->backups.get(),
                         &AutoBackup::collectionOpened);
        CollectionFileName = *path;
        w->browser.OpenCollection();
        return w;
    }
    // Types a new title into the shown entry and saves it; one save.
    void save(Window& w, const QString& title) {
        w.browser.fieldFocused();
        QVERIFY(Browser::writeField(F::Title, title));
        w.browser.coinSave();
        QVERIFY(!w.browser.saveRefused());
        now_ = now_.addSecs(1);
    }
    QList<StoredBackup> stored(const QString& path) { return storedBackups(backupFolderFor(path)); }

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() {
        CollectionFile().close();
        CollectionFileName.clear();
        clearError();
        saveBackupSettings({true, defaultBackupsFolder()});
    }

    void firstChangeIsPrecededByACopyOfTheOpenedState() {
        ScriptedMessages boxes;
        QString path;
        auto w = open({{"Aureus"}, {"Denarius"}}, &path);
        // Opened and left alone: no backup, even once the copy is ready.
        QTRY_VERIFY(!w->backups->copying());
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 0);

        save(*w, "Changed");
        w->backups->finishAll();
        const QList<StoredBackup> list = stored(path);
        QCOMPARE(list.size(), 1);
        QCOMPARE(titlesIn(list.first().path), (QStringList{"Aureus", "Denarius"}));
        QCOMPARE(list.first().when, now_.addSecs(-1));

        // The following saves make no backup of their own.
        for (int i = 0; i < 5; ++i) save(*w, QStringLiteral("Again %1").arg(i));
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 1);
        QVERIFY(boxes.shown.isEmpty());
    }

    // The load's tidying (superseded and untitled records removed) is no
    // change of the user's: no backup, no save counted.
    void tidyingAfterTheLoadIsNoChange() {
        QString path;
        QList<Coin> coins;
        for (int i = 0; i < 50; ++i) {
            coins << Coin(QStringLiteral("Coin %1").arg(i));
            coins << Coin(QStringLiteral("Coin %1 before").arg(i), {}, {}, 1);
        }
        auto w = open(coins, &path);
        QVERIFY(w->browser.purgePending());
        QTRY_VERIFY(!w->browser.purgePending() && !w->backups->copying());
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 0);
        save(*w, "Changed");
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 1);
        QCOMPARE(w->backups->savesSinceBackup(), 1);
    }

    // A change that comes before the copy of the opened state is done does
    // not wait for it: the saves (and the load's tidying) go through while
    // the copy is held back, and the backup is still the state before them.
    void changeRightAfterOpeningDoesNotWait() {
        QString path;
        QList<Coin> coins;
        for (int i = 0; i < 300; ++i) {
            coins << Coin(QStringLiteral("Coin %1").arg(i, 3, 10, QChar('0')));
            if (i % 10 == 0) coins << Coin(QStringLiteral("Coin %1 before").arg(i), {}, {}, 1);
        }
        auto w = open(coins, &path, true);
        QVERIFY(w->backups->copying());
        QTRY_VERIFY(!w->browser.purgePending());
        const QDateTime firstChange = now_;
        save(*w, "Changed at once");
        for (int i = 0; i < 20; ++i) {
            w->browser.listSelected(1 + i * 7);
            save(*w, QStringLiteral("Changed %1").arg(i));
        }
        QCOMPARE(test::liveTitles().count("Changed 19"), 1);
        QVERIFY(w->backups->copying());  // held back the whole time
        QCOMPARE(stored(path).size(), 0);
        w->backups->holdCopies(false);
        QTRY_VERIFY(!w->backups->copying());
        w->backups->finishAll();
        const QList<StoredBackup> list = stored(path);
        QCOMPARE(list.size(), 1);
        const QStringList titles = titlesIn(list.first().path);
        QCOMPARE(titles.size(), 300);
        QVERIFY(!titles.contains("Changed at once"));
        QVERIFY(titles.contains("Coin 000"));
        QVERIFY(titles.contains("Coin 299"));
        // Dated by the first change, the moment it stands before.
        QCOMPARE(list.first().when, firstChange);
    }

    // Temporaries a killed run left in the collection's folder go at the
    // next opening; a fresh one (a backup being written) stays.
    void leftoversOfAKilledRunGo() {
        const QString path = home_->file("leftovers.tvl");
        QVERIFY(test::writeCollection(path, QList<Coin>{{"Aureus"}}));
        const QString folder = backupFolderFor(path);
        QVERIFY(QDir().mkpath(folder));
        const QString stale = folder + "/.trovella-copy-abc123", fresh = folder + "/.copy-def456";
        QVERIFY(test::writeBytes(stale, "old") && test::writeBytes(fresh, "new"));
        // The copies of a process that is gone go whatever their age; those
        // of one still running stay.
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString gone = folder + QStringLiteral("/.trovella-copy-%1-aaaaaa").arg(endedPid);
        const QString alive = folder + QStringLiteral("/.trovella-copy-%1-bbbbbb").arg(::getppid());
        QVERIFY(test::writeBytes(gone, "x") && test::writeBytes(alive, "y"));
        QFile f(stale);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime));
        f.close();
        Browser b;
        AutoBackup backups(CollectionFile());
        QObject::connect(&b, &Browser::collectionOpened, &backups, &AutoBackup::collectionOpened);
        CollectionFileName = path;
        b.OpenCollection();
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(fresh));
        QVERIFY(!QFileInfo::exists(gone));
        QVERIFY(QFileInfo::exists(alive));
    }

    void everyHundredSavesOrHalfAnHourOfChanges() {
        QString path;
        auto w = open({{"Aureus"}}, &path);
        save(*w, "v0");
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 1);

        // The first save counts: 99 saves in all make none, the 100th one.
        for (int i = 1; i < AutoBackup::SavesPerBackup - 1; ++i)
            save(*w, QStringLiteral("v%1").arg(i));
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 1);
        QCOMPARE(w->backups->savesSinceBackup(), AutoBackup::SavesPerBackup - 1);
        save(*w, "v99");
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 2);
        QCOMPARE(titlesIn(stored(path).first().path), QStringList{"v99"});

        // One change, then the clock runs on: nothing at 29 minutes, a backup at 30.
        save(*w, "later");
        now_ = now_.addSecs(29 * 60);
        w->backups->poll();
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 2);
        now_ = now_.addSecs(60);
        w->backups->poll();
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 3);
        QCOMPARE(titlesIn(stored(path).first().path), QStringList{"later"});
        // Without changes, time alone makes none.
        now_ = now_.addSecs(3 * 3600);
        w->backups->poll();
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 3);
    }

    void offInTheSettingsMeansNone() {
        saveBackupSettings({false, defaultBackupsFolder()});
        QString path;
        auto w = open({{"Aureus"}}, &path);
        QVERIFY(!w->backups->active());
        for (int i = 0; i < 120; ++i) save(*w, QStringLiteral("v%1").arg(i));
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 0);
        QVERIFY(!QFileInfo::exists(backupFolderFor(path)));
    }

    void folderFromTheSettings() {
        const QString elsewhere = home_->file("my backups");
        saveBackupSettings({true, elsewhere});
        QString path;
        auto w = open({{"Aureus"}}, &path);
        save(*w, "Changed");
        w->backups->finishAll();
        QCOMPARE(storedBackups(backupFolderFor(path, elsewhere)).size(), 1);
        QVERIFY(w->backups->lastBackup().startsWith(elsewhere + "/"));
    }

    void failureIsSaidOncePerOpeningAndEditingGoesOn() {
        // The backups folder cannot be made: a file stands in its place.
        const QString blocked = home_->file("blocked");
        QVERIFY(test::writeBytes(blocked, "a file"));
        saveBackupSettings({true, blocked + "/backups"});
        ScriptedMessages boxes;
        int said = 0;
        const StatusSink previous = setStatusSink([&](const QString& text) {
            if (text.startsWith("No backup of ")) ++said;
        });
        QString path;
        auto w = open({{"Aureus"}}, &path);
        QTRY_VERIFY(!w->backups->copying());
        save(*w, "First");
        for (int i = 0; i < 2 * AutoBackup::SavesPerBackup; ++i)
            save(*w, QStringLiteral("v%1").arg(i));
        now_ = now_.addSecs(3600);
        w->backups->poll();
        w->backups->finishAll();
        QCOMPARE(said, 1);
        QVERIFY2(lastStatus().startsWith("No backup of " + QFileInfo(path).fileName()),
                 qPrintable(lastStatus()));
        QVERIFY2(lastStatus().contains(blocked), qPrintable(lastStatus()));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(test::liveTitles(), QStringList{"v199"});

        // A new opening says it again, once.
        w->browser.OpenCollection();
        save(*w, "After reopening");
        for (int i = 0; i < AutoBackup::SavesPerBackup; ++i) save(*w, QStringLiteral("w%1").arg(i));
        w->backups->finishAll();
        QCOMPARE(said, 2);
        QVERIFY(boxes.shown.isEmpty());
        setStatusSink(previous);
    }

    // Closing while a copy with changes is under way finishes it: the state
    // it started from, not the saves that came after.
    void closingKeepsTheChangesOfACopyUnderWay() {
        QString path;
        QList<Coin> coins;
        for (int i = 0; i < 300; ++i) coins << Coin(QStringLiteral("Coin %1").arg(i));
        auto w = open(coins, &path);
        save(*w, "Coin first");
        w->backups->finishAll();
        w->backups->holdCopies(true);
        // The first change counted: the 99th save here starts the copy.
        for (int i = 0; i < AutoBackup::SavesPerBackup - 1; ++i)
            save(*w, QStringLiteral("Coin n%1").arg(i));
        QVERIFY(w->backups->copying());
        save(*w, "Coin after the copy began");
        CollectionFile().close();
        w->backups->finishAll();
        QCOMPARE(stored(path).size(), 2);
        const QStringList titles = titlesIn(stored(path).first().path);
        QVERIFY(titles.contains("Coin n98"));
        QVERIFY(!titles.contains("Coin after the copy began"));
    }

    // Another program writes the collection while the copy of the opened
    // state is under way: that copy is no state of any one moment and is
    // not kept; said once, and editing goes on.
    void aForeignWriteDropsTheCopy() {
        QString path;
        auto w = open({{"Aureus"}, {"Denarius"}}, &path, true);
        QVERIFY(w->backups->copying());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                                 nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QString said;
        const StatusSink previous = setStatusSink([&](const QString& text) { said = text; });
        save(*w, "Changed");
        w->backups->holdCopies(false);
        w->backups->finishAll();
        setStatusSink(previous);
        QCOMPARE(stored(path).size(), 0);
        QVERIFY2(said.startsWith("No backup of " + QFileInfo(path).fileName()), qPrintable(said));
        QVERIFY2(said.contains("another program wrote to the collection"), qPrintable(said));
        qInfo("said: %s", qPrintable(said));
        QStringList titles = test::liveTitles();
        titles.sort();
        QCOMPARE(titles, (QStringList{"Changed", "Denarius"}));
    }

    // No room for the copy on the backups' disk (a small tmpfs, where the
    // test may mount one): said once, nothing left behind, editing goes on.
    void fullDiskIsSaidOnce() {
        const QString small = home_->file("small disk");
        QVERIFY(QDir().mkpath(small));
        if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("no mount allowed here");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");  // the copy on the backups' disk too
        saveBackupSettings({true, small});
        QList<Coin> coins;
        for (int i = 0; i < 3000; ++i) coins << Coin(QStringLiteral("Coin number %1").arg(i));
        QString path;
        int said = 0;
        QString text;
        const StatusSink previous = setStatusSink([&](const QString& t) {
            if (t.startsWith("No backup of ")) {
                ++said;
                text = t;
            }
        });
        {
            auto w = open(coins, &path);
            QVERIFY(QFileInfo(path).size() > 64 * 1024);
            QTRY_VERIFY(!w->backups->copying());
            for (int i = 0; i < AutoBackup::SavesPerBackup + 5; ++i)
                save(*w, QStringLiteral("Saved %1").arg(i));
            w->backups->finishAll();
            QCOMPARE(test::liveTitles().count("Saved 104"), 1);
            CollectionFile().close();
        }
        setStatusSink(previous);
        if (!runtime.isEmpty()) qputenv("XDG_RUNTIME_DIR", runtime);
        const QStringList left =
            QDir(backupFolderFor(path, small)).entryList(QDir::Files | QDir::Hidden);
        ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
        qInfo("said: %s", qPrintable(text));
        QCOMPARE(said, 1);
        QVERIFY2(text.contains("No space left on device"), qPrintable(text));
        QCOMPARE(left, QStringList());
    }

  private:
};

QTEST_MAIN(TestAutoBackup)
#include "tst_autobackup.moc"
