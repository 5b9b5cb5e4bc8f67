// Export and import over real files: the collection the main window holds,
// files held by others or read-only, and the ways a run stops: failures part
// way, killed runs and their leftovers, targets that are asked about.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>

#include "data/globals.h"
#include "data/record.h"
#include "exchange/csvconvert.h"
#include "exchange/csvformat.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "tests/exchange/csvfixture.h"
#include "tests/testsupport.h"

using namespace tv;

using test::readBytes;
using test::writeBytes;
using test::writeRecords;

class TestCsvRuns : public QObject, test::CsvFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { makeHome(); }
    void cleanup() { closeCollections(); }

    // The main window's collection is exported; it is refused as the target
    // of both conversions (32) and as the source of the import (a database,
    // 47), and stays exactly as it was.
    void mainWindowCollectionUntouched() {
        const QString held = home_->file(QStringLiteral("held.tvl"));
        const QString heldCsv = home_->file(QStringLiteral("held.CSV"));
        const QString other = home_->file(QStringLiteral("other.tvl"));
        QVERIFY(writeRecords(held, sampleCollection()));
        QVERIFY(writeRecords(other, sampleCollection()));
        QVERIFY(writeBytes(heldCsv, "\"x\"\r\n"));
        CollectionFile().setName(held);
        QVERIFY(CollectionFile().open());
        const QByteArray before = readBytes(held);

        // Exported, as the export only reads it.
        const QString out = home_->file(QStringLiteral("held-out.csv"));
        QCOMPARE(csv::exportCollection(held, out), csv::Outcome::Done);
        QCOMPARE(csvRecords(out), sampleCollection().size());
        QCOMPARE(lastStatus(), QStringLiteral("Wrote 2 coins to ") + out);

        QCOMPARE(csv::exportCollection(other, held), csv::Outcome::Failed);
        QCOMPARE(errorCode(), int(IsLockedErr));
        QCOMPARE(csv::importCollection(heldCsv, held), csv::Outcome::Failed);
        QCOMPARE(errorCode(), int(IsLockedErr));
        QCOMPARE(csv::importCollection(held, home_->file(QStringLiteral("held-in.TVL"))),
                 csv::Outcome::Failed);
        QCOMPARE(errorCode(), int(BadRecErr));
        QVERIFY(errorText().startsWith(
            QStringLiteral("Line 1: the file is a database, the collection the window has open.")));
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("held-in.TVL"))));

        // Still held, still usable, unchanged.
        QVERIFY(CollectionFile().isOpen());
        kf::Record r(collectionLayout());
        QVERIFY(CollectionFile().set(0));
        int n = 0;
        while (CollectionFile().next(r)) ++n;
        QCOMPARE(n, sampleCollection().size());
        CollectionFile().close();
        QCOMPARE(readBytes(held), before);
    }

    // A collection another process holds open is exported too, and so is
    // a read-only one.
    void heldByAnotherProcessOrReadOnly() {
        const QString tvl = home_->file(QStringLiteral("busy.tvl"));
        QVERIFY(writeRecords(tvl, sampleCollection()));
        CollectionFile().setName(tvl);
        QVERIFY(CollectionFile().open());
        test::CliRun cli = test::runCli({QStringLiteral("export"), tvl});
        QCOMPARE(cli.exitCode, 0);
        const QString csvPath = home_->file(QStringLiteral("busy.csv"));
        QCOMPARE(cli.out.trimmed(), QStringLiteral("Wrote 2 coins to ") + csvPath);
        QCOMPARE(csvRecords(csvPath), sampleCollection().size());
        CollectionFile().close();

        const QString dir = home_->file(QStringLiteral("locked-folder"));
        QVERIFY(QDir().mkpath(dir));
        const QString ro = dir + QStringLiteral("/ro.tvl");
        QVERIFY(writeRecords(ro, sampleCollection()));
        QVERIFY(QFile::setPermissions(ro, QFile::ReadOwner));
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        const QString out = home_->file(QStringLiteral("ro.csv"));
        const csv::Outcome outcome = csv::exportCollection(ro, out);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(outcome, csv::Outcome::Done);
        QCOMPARE(csvRecords(out), sampleCollection().size());
    }

    // An exchange file another conversion holds is refused and left as it is.
    void exchangeFileInUse() {
        const QString tvl = home_->file(QStringLiteral("inuse.tvl"));
        const QString csvPath = home_->file(QStringLiteral("inuse.CSV"));
        QVERIFY(writeRecords(tvl, sampleCollection()));
        QVERIFY(writeBytes(csvPath, "\"being written\"\r\n"));
        const int fd = ::open(QFile::encodeName(csvPath).constData(), O_RDWR);
        QVERIFY(fd >= 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);

        QCOMPARE(csv::exportCollection(tvl, csvPath), csv::Outcome::Failed);
        QCOMPARE(errorCode(), int(IsLockedErr));
        QCOMPARE(readBytes(csvPath), QByteArray("\"being written\"\r\n"));
        const QString back = home_->file(QStringLiteral("inuse-back.tvl"));
        QCOMPARE(csv::importCollection(csvPath, back), csv::Outcome::Failed);
        QCOMPARE(errorCode(), int(IsLockedErr));
        QVERIFY(!QFile::exists(back));
        ::close(fd);

        QCOMPARE(csv::exportCollection(tvl, csvPath), csv::Outcome::Done);
        QCOMPARE(csvRecords(csvPath), sampleCollection().size());
    }

    // A write that fails part way (here: a file size limit, as a full disk
    // would) stops the run with the error and leaves every file as it was:
    // the old exchange file, the old collection, no target where there was
    // none, and no temporary.
    void failedRunsLeaveTargetsAsTheyWere() {
        const QString dir = home_->file(QStringLiteral("partway"));
        QVERIFY(QDir().mkpath(dir));
        const QString tvl = dir + QStringLiteral("/big.tvl");
        const QString csvPath = dir + QStringLiteral("/big.CSV");
        QList<kf::Record> records = sampleCollection();
        for (int i = 0; i < 1500; ++i) {
            kf::Record r = entry(QStringLiteral("Coin %1").arg(i));
            r.setText(F::Contents, QString(3000, QLatin1Char('h')));
            records.append(r);
        }
        QVERIFY(writeRecords(tvl, records));
        QVERIFY(writeBytes(csvPath, "\"the old export\"\r\n"));
        const QString oldTvl = dir + QStringLiteral("/full.TVL");
        QVERIFY(writeRecords(oldTvl, sampleCollection()));
        const QString full = dir + QStringLiteral("/full.csv");
        QByteArray fullBytes;
        for (const kf::Record& r : records) csv::appendLine(r, fullBytes);
        QVERIFY(writeBytes(full, fullBytes));
        const QByteArray collection = readBytes(tvl), oldCollection = readBytes(oldTvl);
        const QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden);

        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit old;
        ::getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = 2 << 20;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        struct Outcome {
            csv::Outcome outcome;
            int code;
            QString lower;
            bool system;
        };
        auto run = [](csv::Outcome o) {
            return Outcome{o, errorCode(), fileErrorCode(), fileErrorIsSystem()};
        };
        const Outcome exported = run(csv::exportCollection(tvl, csvPath));
        const Outcome replaced = run(csv::importCollection(full, oldTvl));
        const Outcome created = run(csv::importCollection(full, dir + QStringLiteral("/new.TVL")));
        ::setrlimit(RLIMIT_FSIZE, &old);

        QCOMPARE(exported.outcome, csv::Outcome::Failed);
        QCOMPARE(exported.code, int(FileSystemErr));
        QCOMPARE(exported.lower, QString::number(EFBIG));
        QVERIFY(exported.system);
        for (const Outcome& o : {replaced, created}) {
            QCOMPARE(o.outcome, csv::Outcome::Failed);
            QCOMPARE(o.code, int(FileSystemErr));
        }
        QCOMPARE(readBytes(csvPath), QByteArray("\"the old export\"\r\n"));
        QCOMPARE(readBytes(oldTvl), oldCollection);
        QCOMPARE(readBytes(tvl), collection);
        QCOMPARE(readBytes(full), fullBytes);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), before);
        QVERIFY(!ExchangeCollectionFile().isOpen());
    }

    // Temporaries that a killed run left are removed by the next conversion
    // in that folder, but never while another one runs there.
    void leftoversOfKilledRuns() {
        const QString dir = home_->file(QStringLiteral("leftovers"));
        QVERIFY(QDir().mkpath(dir));
        const QString csvPath = dir + QStringLiteral("/c.csv");
        QVERIFY(writeBytes(csvPath, "\"a\"\r\n"));
        const QStringList leftovers = {
            QStringLiteral(".c.TVL.trovella-import-Ab3dE9"),
            QStringLiteral(".c.TVL.trovella-import-Ab3dE9-journal"),
            QStringLiteral("..c.TVL.trovella-import-Ab3dE9.Zz9aQ1"),
            QStringLiteral(".c.CSV.trovella-export-000000"),
        };
        const QStringList kept = {QStringLiteral("c.csv"), QStringLiteral(".c.TVL.trovella-notes"),
                                  QStringLiteral("c.TVL.trovella-import-Ab3dE9")};
        for (const QString& name : leftovers + kept.mid(1))
            QVERIFY(writeBytes(dir + QLatin1Char('/') + name, "left"));
        const QStringList all = QDir(dir).entryList(QDir::Files | QDir::Hidden);

        // Another conversion is under way in the folder: nothing is removed.
        const int busy = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(busy >= 0);
        QCOMPARE(::flock(busy, LOCK_SH), 0);
        QCOMPARE(csv::importCollection(csvPath, dir + QStringLiteral("/one.TVL")),
                 csv::Outcome::Done);
        ::close(busy);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
                 (QStringList(all) << QStringLiteral("one.TVL")));

        QCOMPARE(csv::importCollection(csvPath, dir + QStringLiteral("/c.TVL")),
                 csv::Outcome::Done);
        QStringList expected = kept;
        expected << QStringLiteral("c.TVL") << QStringLiteral("one.TVL");
        expected.sort();
        QStringList now = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        now.sort();
        QCOMPARE(now, expected);
    }

    // A collection left with the journal of an interrupted save is replaced
    // cleanly: the journal is not applied to the new file, nor left beside it.
    void replacedCollectionWithJournal() {
        const QString tvl = home_->file(QStringLiteral("journal.TVL"));
        const QString csvPath = home_->file(QStringLiteral("journal.csv"));
        QList<kf::Record> records = sampleCollection();
        for (int i = 0; i < 300; ++i) {
            kf::Record r = entry(QStringLiteral("Old %1").arg(i));
            r.setText(F::Contents, QString(2000, QLatin1Char('o')));
            records.append(r);
        }
        QVERIFY(writeRecords(tvl, records));
        QByteArray lines;
        for (int i = 0; i < 200; ++i)
            csv::appendLine(entry(QStringLiteral("New %1").arg(i), QString(30, QLatin1Char('n'))),
                            lines);
        QVERIFY(writeBytes(csvPath, lines));
        // A process dies in the middle of a large save: pages of the file
        // are already overwritten, the journal holds their old contents.
        const pid_t child = ::fork();
        if (child == 0) {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(tvl).constData(), &db);
            sqlite3_exec(db,
                         "PRAGMA cache_size=2; BEGIN; UPDATE records SET Contents = "
                         "hex(randomblob(1500))",
                         nullptr, nullptr, nullptr);
            ::_exit(0);
        }
        QVERIFY(child > 0);
        ::waitpid(child, nullptr, 0);
        QVERIFY(QFileInfo(tvl + QStringLiteral("-journal")).size() > 0);

        QCOMPARE(csv::importCollection(csvPath, tvl), csv::Outcome::Done);
        QVERIFY(!QFile::exists(tvl + QStringLiteral("-journal")));
        const QList<kf::Record> got = readCollection(tvl);
        QCOMPARE(got.size(), 200);
        QCOMPARE(got.last().text(F::Title), QStringLiteral("New 199"));
        QCOMPARE(kf::KeyedFile::integrityCheck(tvl), QStringLiteral("ok"));
    }

    void sourceIsTarget() {
        const QString tvl = home_->file(QStringLiteral("same.TVL"));
        QVERIFY(writeRecords(tvl, sampleCollection()));
        const QByteArray before = readBytes(tvl);
        QCOMPARE(csv::importCollection(tvl, tvl), csv::Outcome::Failed);
        QCOMPARE(errorCode(), int(BadRecErr));  // a database, not a CSV file
        QCOMPARE(csv::exportCollection(tvl, tvl), csv::Outcome::Failed);
        QCOMPARE(errorCode(), int(IsLockedErr));
        QCOMPARE(readBytes(tvl), before);
    }

    void replacingAsks() {
        const QString tvl = home_->file(QStringLiteral("ask.tvl"));
        const QString csvPath = home_->file(QStringLiteral("ask.CSV"));
        QVERIFY(writeRecords(tvl, sampleCollection()));
        QVERIFY(writeBytes(csvPath, "keep me"));
        QStringList asked;
        csv::Hooks no;
        no.confirmReplace = [&](const QString& t) {
            asked << t;
            return false;
        };
        QCOMPARE(csv::exportCollection(tvl, csvPath, no), csv::Outcome::Declined);
        QCOMPARE(errorCode(), 0);
        QCOMPARE(readBytes(csvPath), QByteArray("keep me"));
        const QByteArray collection = readBytes(tvl);
        QCOMPARE(csv::importCollection(csvPath, tvl, no), csv::Outcome::Declined);
        QCOMPARE(readBytes(tvl), collection);
        QCOMPARE(asked, QStringList({csvPath, tvl}));

        csv::Hooks yes;
        yes.confirmReplace = [](const QString&) { return true; };
        QCOMPARE(csv::exportCollection(tvl, csvPath, yes), csv::Outcome::Done);
        QCOMPARE(csvRecords(csvPath), sampleCollection().size());
        QCOMPARE(csv::importCollection(csvPath, tvl, yes), csv::Outcome::Done);
        QCOMPARE(readCollection(tvl).size(), sampleCollection().size());

        // A target that does not exist yet is not asked about.
        asked.clear();
        QCOMPARE(csv::exportCollection(tvl, home_->file(QStringLiteral("fresh.CSV")), no),
                 csv::Outcome::Done);
        QVERIFY(asked.isEmpty());
    }

    // Each row: the failure, the error left, and what must not exist after.
    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("export: no such collection") << "export-missing" << int(NoFileErr);
        QTest::newRow("export: not a collection") << "export-notcollection" << int(BadRecErr);
        QTest::newRow("export: folder not writable") << "export-readonly" << 5;
        QTest::newRow("import: no such file") << "import-missing" << int(NoFileErr);
        QTest::newRow("import: a folder") << "import-folder" << int(NoFileErr);
        QTest::newRow("import: folder not writable") << "import-readonly" << -1;
        QTest::newRow("export: no target folder") << "export-nofolder" << int(NoFileErr);
        QTest::newRow("export: target is a pipe") << "export-pipe" << int(FileSystemErr);
        QTest::newRow("import: source is a pipe") << "import-pipe" << int(FileSystemErr);
        QTest::newRow("import: no target folder") << "import-nofolder" << -1;
    }
    void failures() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        const QString dir = home_->file(kind);
        QVERIFY(QDir().mkpath(dir));
        const bool exporting = kind.startsWith(QLatin1String("export"));
        const bool noFolder = kind.endsWith(QLatin1String("nofolder"));
        const QString tvl = dir + (noFolder && !exporting ? "/missing" : "") + "/c.tvl";
        const QString csvPath = dir + (noFolder && exporting ? "/missing" : "") + "/c.CSV";
        if (noFolder) {
            if (exporting)
                QVERIFY(writeRecords(tvl, sampleCollection()));
            else
                QVERIFY(writeBytes(csvPath, "\"a\"\r\n"));
        }
        if (kind == QLatin1String("export-notcollection")) QVERIFY(writeBytes(tvl, "\"a\"\r\n"));
        if (kind.endsWith(QLatin1String("readonly"))) {
            if (kind.startsWith(QLatin1String("export")))
                QVERIFY(writeRecords(tvl, sampleCollection()));
            else
                QVERIFY(writeBytes(csvPath, "\"a\"\r\n"));
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0555) == 0);
            if (QFile(dir + QStringLiteral("/probe")).open(QIODevice::WriteOnly))
                QSKIP("running with rights that ignore folder permissions");
        }
        if (kind == QLatin1String("import-folder")) QVERIFY(QDir().mkpath(csvPath));
        if (kind.endsWith(QLatin1String("pipe"))) {
            // Nobody at the other end: opening it normally would wait for ever.
            QVERIFY(::mkfifo(QFile::encodeName(csvPath).constData(), 0644) == 0);
            if (exporting) QVERIFY(writeRecords(tvl, sampleCollection()));
        }
        const QByteArray before = readBytes(tvl);
        const csv::Outcome outcome =
            exporting ? csv::exportCollection(tvl, csvPath) : csv::importCollection(csvPath, tvl);
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        QCOMPARE(outcome, csv::Outcome::Failed);
        if (code >= 0)
            QCOMPARE(errorCode(), code);
        else
            QVERIFY(errorCode() != 0);
        if (exporting)
            QVERIFY(!QFileInfo(csvPath).isFile());
        else if (kind.endsWith(QLatin1String("pipe")))
            QVERIFY(!QFile::exists(tvl));
        else
            QCOMPARE(readBytes(tvl), before);
        QVERIFY(!ExchangeCollectionFile().isOpen());
    }
};

QTEST_GUILESS_MAIN(TestCsvRuns)
#include "tst_csvruns.moc"
