// The backup store: which copies the keeping rule removes (on a clock the
// test sets), a copy with the same entries as the newest kept once, damaged
// and foreign copies never offered, and the restore: checked first, the
// present state backed up, the collection replaced as a whole or not at all.
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "data/backups.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "runtime/profile/profile.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

const QDateTime kNow(QDate(2026, 12, 21), QTime(15, 30, 0));

QList<test::TestEntry> coins(int n, const QString& prefix = QStringLiteral("Coin")) {
    QList<test::TestEntry> list;
    for (int i = 0; i < n; ++i) list << test::TestEntry(QStringLiteral("%1 %2").arg(prefix).arg(i));
    return list;
}

// Copies at `now` minus each offset: "3m" minutes, "5h" hours, "2d" days, "4M" months.
QList<QDateTime> timesAgo(const QStringList& offsets) {
    QList<QDateTime> list;
    for (const QString& o : offsets) {
        const int n = o.chopped(1).toInt();
        switch (o.back().toLatin1()) {
            case 'm':
                list << kNow.addSecs(-60 * n);
                break;
            case 'h':
                list << kNow.addSecs(-3600 * n);
                break;
            case 'd':
                list << kNow.addDays(-n);
                break;
            case 'M':
                list << kNow.addMonths(-n);
                break;
        }
    }
    return list;
}

qint64 freePages(const QString& path) {
    sqlite3* db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA freelist_count", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

QStringList liveTitles(const QString& path) {
    QStringList titles;
    const QList<kf::Record> records = test::readRecords(path);
    for (int i = 1; i < records.size(); ++i)
        if (records[i].number(F::Deleted) == 0) titles << records[i].text(F::Title);
    return titles;
}

// A finished copy of `path` in the backups folder, as the automatic
// backups hand one to storeBackup.
QString scratchOf(const QString& path, const QString& folder) {
    QDir().mkpath(folder);
    const QString scratch = folder + QStringLiteral("/.copy-test");
    QFile::remove(scratch);
    return QFile::copy(path, scratch) ? scratch : QString();
}

}  // namespace

class TestBackups : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void init() { clearError(); }

    void keepingRule_data() {
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<QStringList>("removed");
        // The newest ten, whatever their days.
        QStringList twelve;
        for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("%1m").arg(i);
        QTest::newRow("12 today: the day keeps only its newest past ten")
            << twelve << QStringList{"11m", "12m"};
        // One a day: thirty days are kept, older days only as their month's newest.
        QStringList daily;
        for (int i = 0; i < 40; ++i) daily << QStringLiteral("%1d").arg(i);
        QStringList olderThan30;
        // 21 December minus 30..39 days is 21 November back to 12 November:
        // November's newest (30 November, 21 days ago) is a daily copy already.
        for (int i = 30; i < 40; ++i) olderThan30 << QStringLiteral("%1d").arg(i);
        QTest::newRow("40 days") << daily << olderThan30;
        // One a month for a year, older months go.
        QStringList monthly;
        for (int i = 0; i < 15; ++i) monthly << QStringLiteral("%1M").arg(i);
        QTest::newRow("15 months") << monthly << QStringList{"12M", "13M", "14M"};
        // Several on one older day: the newest of that day stays.
        QTest::newRow("one older day")
            << QStringList{"1m", "2m", "3m",  "4m",   "5m",   "6m",  "7m",
                           "8m", "9m", "10m", "120h", "121h", "122h"}
            << QStringList{"121h", "122h"};
        QTest::newRow("the newest ten stay, however old")
            << QStringList{"1m", "400d", "800d"} << QStringList{};
        QStringList old;
        for (int i = 0; i < 12; ++i) old << QStringLiteral("%1d").arg(400 + i);
        QTest::newRow("older than a year past the newest ten")
            << old << QStringList{"410d", "411d"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void keepingRule() {
        QFETCH(QStringList, copies);
        QFETCH(QStringList, removed);
        QList<QDateTime> got = backupsToRemove(timesAgo(copies), kNow);
        QList<QDateTime> want = timesAgo(removed);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        QCOMPARE(got, want);
    }

    void namesAndFolders() {
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
        QCOMPARE(backupFileName(t), QStringLiteral("2026-01-02_03-04-05.tvl"));
        QCOMPARE(backupTime(backupFileName(t)), t);
        QVERIFY(backupTime(QStringLiteral("2026-01-02_03-04-05-2.tvl")) > t);
        QVERIFY(!backupTime(QStringLiteral("My Coins.tvl")).isValid());
        QVERIFY(!backupTime(QStringLiteral(".copy-abc123")).isValid());

        // Two collections of one name in two folders get two folders.
        const QString a = backupFolderFor(QStringLiteral("/data/one/My Coins.tvl"), "/b");
        const QString b = backupFolderFor(QStringLiteral("/data/two/My Coins.tvl"), "/b");
        QVERIFY(a != b);
        QVERIFY2(QFileInfo(a).fileName().startsWith(QLatin1String("My Coins-")), qPrintable(a));
        QCOMPARE(QFileInfo(a).fileName().size(), QStringLiteral("My Coins-").size() + 8);
        QCOMPARE(QFileInfo(a).path(), QStringLiteral("/b"));
    }

    void settingsDefaultsAndFile() {
        const BackupSettings d = backupSettings();
        QVERIFY(d.enabled);
        QCOMPARE(d.folder, home_->path() + QStringLiteral("/.local/share/trovella/backups"));
        QCOMPARE(backupFolderFor(home_->file("x.tvl")).section('/', 0, -2), d.folder);

        saveBackupSettings({false, home_->file("elsewhere")});
        QCOMPARE(GetIni("Backups", "Enabled", {}, IniFile), QStringLiteral("0"));
        QCOMPARE(backupSettings().enabled, false);
        QCOMPARE(backupSettings().folder, home_->file("elsewhere"));
        saveBackupSettings({true, defaultBackupsFolder()});
        QCOMPARE(GetIni("Backups", "Folder", {}, IniFile), QString());
        QVERIFY(backupSettings().enabled);
    }

    // A kept copy is compacted; the same entries again are kept once; a
    // change is kept; the rule is applied with the store's own time.
    void storeKeepsChangesOnceAndPrunes() {
        const QString path = home_->file("store.tvl");
        QList<test::TestEntry> entries = coins(30);
        for (int i = 0; i < 20; ++i) {
            test::TestEntry gone(QStringLiteral("Gone %1").arg(i), {}, {}, 1);
            gone.texts[F::Contents] = QStringLiteral("A long history. ").repeated(400);
            entries << gone;
        }
        QVERIFY(test::writeCollection(path, entries));
        // Free pages holding removed texts.
        kf::KeyedFile f(collectionLayout(), "Store");
        f.setName(path);
        QVERIFY(f.open());
        for (qint64 p = 32; p <= 51; ++p) QVERIFY(f.erase(p));
        f.close();
        QVERIFY(freePages(path) > 0);

        const QString folder = backupFolderFor(path);
        const QString first = storeBackup(scratchOf(path, folder), folder, kNow.addDays(-3));
        QVERIFY2(!first.isEmpty(), qPrintable(errorText()));
        QCOMPARE(QFileInfo(first).fileName(), backupFileName(kNow.addDays(-3)));
        QCOMPARE(freePages(first), 0);
        QCOMPARE(liveTitles(first).size(), 30);
        QVERIFY(!QFileInfo::exists(folder + "/.copy-test"));

        // Nothing changed: the first copy stands for the second.
        QCOMPARE(storeBackup(scratchOf(path, folder), folder, kNow.addDays(-2)), first);
        QCOMPARE(storedBackups(folder).size(), 1);

        // A changed entry makes a new copy.
        QVERIFY(f.open());
        kf::Record r(collectionLayout());
        QVERIFY(f.fetch(2, r));
        r.setText(F::Title, QStringLiteral("Changed"));
        QVERIFY(f.put(r));
        f.close();
        const QString second = storeBackup(scratchOf(path, folder), folder, kNow.addDays(-2));
        QVERIFY(second != first);
        QCOMPARE(storedBackups(folder).size(), 2);
        QVERIFY(liveTitles(second).contains("Changed"));
        QVERIFY(!liveTitles(first).contains("Changed"));

        // Eleven copies more than a year old, then a new one: the ten newest
        // stay, the rest go, by the time of the store.
        QVERIFY(QFile::remove(first) && QFile::remove(second));
        QStringList old;
        for (int i = 0; i < 11; ++i) {
            old << folder + "/" + backupFileName(kNow.addDays(-400 - i));
            QVERIFY(kf::compactCopy(path, old.last()));
        }
        QVERIFY(f.open());
        QVERIFY(f.erase(2));
        f.close();
        const QString now = storeBackup(scratchOf(path, folder), folder, kNow);
        QVERIFY(!now.isEmpty());
        const QList<StoredBackup> left = storedBackups(folder);
        QCOMPARE(left.size(), 10);
        QCOMPARE(left.first().path, now);
        QCOMPARE(left.last().path, old[8]);
        QVERIFY(!QFileInfo::exists(old[9]) && !QFileInfo::exists(old[10]));
    }

    // Written out at a measured pace through the paced VFS: the same backup,
    // and nothing of the pacing left behind.
    void storeAtAPace() {
        const QString path = home_->file("paced.tvl");
        QVERIFY(test::writeCollection(path, coins(40)));
        const QString folder = backupFolderFor(path);
        const QString kept = storeBackup(scratchOf(path, folder), folder, kNow, {}, true);
        QVERIFY2(!kept.isEmpty(), qPrintable(errorText()));
        QCOMPARE(liveTitles(kept), liveTitles(path));
        QVERIFY(kf::quickCheckFile(kept));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(kept).fileName()});
    }

    void storeFailsCleanlyWhereNothingCanBeWritten() {
        const QString path = home_->file("nowhere.tvl");
        QVERIFY(test::writeCollection(path, coins(3)));
        // A file where the folder should be.
        const QString blocker = home_->file("blocker");
        QVERIFY(test::writeBytes(blocker, "x"));
        const QString scratch = home_->file("scratch.tvl");
        QVERIFY(QFile::copy(path, scratch));
        QVERIFY(storeBackup(scratch, blocker + "/sub", kNow).isEmpty());
        QVERIFY(errorCode() != 0);
        QVERIFY(!QFileInfo::exists(scratch));
    }

    // Listed: date, coins, size; left out: damaged copies and files that
    // are no collection.
    void listingOffersSoundCopiesOnly() {
        const QString path = home_->file("listing.tvl");
        QList<test::TestEntry> entries = coins(7);
        entries << test::TestEntry("Old version", {}, {}, 1) << test::TestEntry(QString());
        QVERIFY(test::writeCollection(path, entries));
        const QString folder = backupFolderFor(path);
        QDir().mkpath(folder);
        const QString good = folder + "/" + backupFileName(kNow.addDays(-1));
        QVERIFY(kf::compactCopy(path, good));
        const QString damaged = folder + "/" + backupFileName(kNow.addDays(-2));
        QVERIFY(kf::compactCopy(path, damaged));
        {
            // Garbage over the pages after the first: the header still reads.
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            f.seek(4096);
            f.write(QByteArray(int(size - 4096), char(0x5a)));
        }
        const QString foreign = folder + "/" + backupFileName(kNow.addDays(-3));
        QVERIFY(test::writeOtherLayoutFile(foreign));
        const QString truncated = folder + "/" + backupFileName(kNow.addDays(-4));
        QVERIFY(test::writeBytes(truncated, test::readBytes(good).left(1000)));
        QVERIFY(test::writeBytes(folder + "/notes.txt", "not a backup"));

        QStringList left;
        const QList<BackupInfo> list = listBackups(path, &left);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().path, good);
        QCOMPARE(list.first().coins, 7);
        QCOMPARE(list.first().bytes, QFileInfo(good).size());
        QCOMPARE(list.first().when, kNow.addDays(-1));
        left.sort();
        QStringList want{damaged, foreign, truncated};
        want.sort();
        QCOMPARE(left, want);
    }

    void restoreReplacesAfterBackingUpThePresent() {
        const QString path = home_->file("restore.tvl");
        QVERIFY(test::writeCollection(path, coins(4, "Then")));
        const QString folder = backupFolderFor(path);
        QDir().mkpath(folder);
        const QString backup = folder + "/" + backupFileName(kNow.addDays(-1));
        QVERIFY(kf::compactCopy(path, backup));
        QVERIFY(test::writeCollection(path, coins(6, "Now")));

        QString message;
        QVERIFY2(restoreBackup(path, backup, kNow, &message), qPrintable(message));
        QCOMPARE(liveTitles(path), (QStringList{"Then 0", "Then 1", "Then 2", "Then 3"}));
        QVERIFY2(message.contains(path) && message.contains(backup), qPrintable(message));
        QCOMPARE(lastStatus(), message);
        // The state before the restore is a backup of its own now.
        const QList<BackupInfo> list = listBackups(path);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.first().when, kNow);
        QCOMPARE(list.first().coins, 6);
        QCOMPARE(liveTitles(list.first().path).first(), QStringLiteral("Now 0"));
        QCOMPARE(kf::KeyedFile::integrityCheck(path), QStringLiteral("ok"));
    }

    void restoreRefusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("damaged backup") << "damaged";
        QTest::newRow("collection open in another process") << "held";
        QTest::newRow("collection open here") << "open";
        QTest::newRow("present state cannot be backed up") << "nofolder";
    }
    void restoreRefusals() {
        QFETCH(QString, kind);
        const QString path = home_->file("refuse-" + kind + ".tvl");
        QVERIFY(test::writeCollection(path, coins(3, "Then")));
        const QString folder = backupFolderFor(path);
        QDir().mkpath(folder);
        const QString backup = folder + "/" + backupFileName(kNow.addDays(-1));
        QVERIFY(kf::compactCopy(path, backup));
        QVERIFY(test::writeCollection(path, coins(5, "Now")));
        if (kind == "damaged") {
            QByteArray bytes = test::readBytes(backup);
            bytes.replace(4096, bytes.size() - 4096, QByteArray(bytes.size() - 4096, 'z'));
            QVERIFY(test::writeBytes(backup, bytes));
        }
        std::unique_ptr<test::HeldByChild> child;
        if (kind == "held") {
            child = std::make_unique<test::HeldByChild>(path, 20000);
            QVERIFY(child->locked());
        }
        kf::KeyedFile open(collectionLayout(), "Open");
        if (kind == "open") {
            open.setName(path);
            QVERIFY(open.open());
        }
        QString spare;
        if (kind == "nofolder") {
            // The backup to restore is elsewhere; the collection's folder is a file.
            spare = home_->file("spare.tvl");
            QVERIFY(QFile::rename(backup, spare));
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(test::writeBytes(folder, "in the way"));
        }
        const QByteArray before = test::readBytes(path);
        QString message;
        QVERIFY(!restoreBackup(path, spare.isEmpty() ? backup : spare, kNow, &message));
        QVERIFY(errorCode() != 0);
        QVERIFY2(message.contains(QLatin1String("unchanged")), qPrintable(message));
        open.close();
        child.reset();
        QCOMPARE(test::readBytes(path), before);
        if (kind == "nofolder") QFile::remove(folder);
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_GUILESS_MAIN(TestBackups)
#include "tst_backups.moc"
