// Export and import over real files: the round trip, the target names, the
// collection the main window holds, and the ways a run stops.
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
#include <cstring>

#include "data/globals.h"
#include "data/record.h"
#include "exchange/csvconvert.h"
#include "exchange/csvformat.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

constexpr int dayNumberFor2001 = 73051;

using test::readBytes;
using test::writeBytes;
using test::writeRecords;

// Number of records an exchange file holds.
int csvRecords(const QString& path) {
    csv::MemorySource source(readBytes(path));
    csv::Reader reader(source);
    kf::Record r(collectionLayout());
    int n = 0;
    if (reader.start())
        while (reader.next(r)) ++n;
    return n;
}

// Every record of a collection in file order (an empty list when it cannot be read).
QList<kf::Record> readCollection(const QString& path, bool* keysBuilt = nullptr) {
    int openError = 0;
    const QList<kf::Record> records = test::readRecords(path, &openError);
    if (keysBuilt) *keysBuilt = openError != BadKeyErr;
    return records;
}

kf::Record entry(const QString& title, const QString& artist = {}) {
    kf::Record r(collectionLayout());
    r.setText(F::Title, title);
    r.setText(F::Artist, artist);
    BuildKeys(r);
    r.setNumber(F::CreatedDate, 80000);
    r.setNumber(F::CreatedTime, 4000001);
    r.setNumber(F::ChangedDate, 80001);
    r.setNumber(F::ChangedTime, 8640000);
    return r;
}

// A collection as the program leaves it: its opening record, live entries
// with awkward texts, an earlier version and a deleted entry.
QList<kf::Record> sampleCollection() {
    QList<kf::Record> records;
    kf::Record opening(collectionLayout());
    makeOpeningRecord(opening);
    records.append(opening);

    kf::Record a =
        entry(QStringLiteral("Morgan \"Carson City\" Dollar"), QStringLiteral("1882-CC"));
    a.setText(F::LendDate, QString::number(dayNumberFor2001));
    a.setNumber(F::BuyPrice, 12345);
    a.setNumber(F::Value, -500);
    a.setText(F::Category, QStringLiteral("US Coins"));
    a.setText(F::Location, QStringLiteral("MS-63, toned"));
    a.setText(F::Contents, QStringLiteral("Bought at the \"Spring\" show, 2001.\r\nGraded MS-63.\n"
                                          "Toning: \u00e9clat, gold\r"));
    a.setText(F::Songs, QString(5000, QChar(0x20AC)));
    a.setText(F::Rating, QStringLiteral("  leading blanks"));
    a.setText(F::GraphicFile, QStringLiteral("/home/x/pictures/morgan 1882.jpg"));
    a.setText(F::Custom1, QString(50, QLatin1Char('c')));
    // Fields the exchange file leaves empty.
    a.setText(F::GivenTo, QStringLiteral("given"));
    a.setText(F::DateGiven, QStringLiteral("12/24/2001"));
    a.setNumber(F::ListByStars, 3);
    records.append(a);

    kf::Record old = entry(QStringLiteral("Walking Liberty Half"), QStringLiteral("1943"));
    old.setNumber(F::Deleted, 1);
    records.append(old);
    kf::Record now = old;
    now.setNumber(F::Deleted, 0);
    now.setNumber(F::Value, kf::MaxAmountCents);
    records.append(now);
    kf::Record pending(collectionLayout());
    pending.setNumber(F::Deleted, 1);
    records.append(pending);
    return records;
}

}  // namespace

class TestCsvConvert : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() {
        CollectionFile().close();
        ExchangeCollectionFile().close();
    }

    void roundTrip() {
        const QString tvl = home_->file(QStringLiteral("roundtrip.tvl"));
        const QString csvPath = home_->file(QStringLiteral("roundtrip.CSV"));
        const QString back = home_->file(QStringLiteral("roundtrip-back.tvl"));
        const QList<kf::Record> original = sampleCollection();
        QVERIFY(writeRecords(tvl, original));

        quint32 exported = 0;
        csv::Hooks hooks;
        hooks.recordWritten = [&](quint32 n) { exported = n; };
        QCOMPARE(csv::exportCollection(tvl, csvPath, hooks), csv::Outcome::Done);
        QCOMPARE(errorCode(), 0);
        QCOMPARE(exported, quint32(original.size()));
        const QByteArray bytes = readBytes(csvPath);
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith("\r\n"));
        // The opening record comes first; its stamps are written as stored.
        const kf::Record& opening = original.first();
        QVERIFY(
            bytes.startsWith("\"\",\"\",0.00,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",0.00,\"\","
                             "\"\",\"\",\"\",\"\",\"\","
                             "\"\",\"\",0," +
                             QByteArray::number(opening.number(F::CreatedDate)) + ',' +
                             QByteArray::number(opening.number(F::CreatedTime)) + ','));
        QVERIFY(bytes.contains("\"Morgan \"\"Carson City\"\" Dollar\",\"" +
                               QByteArray::number(dayNumberFor2001) + "\",123.45,\"\",\"\""));
        QVERIFY(bytes.contains(",-5.00,"));

        QCOMPARE(csv::importCollection(csvPath, back), csv::Outcome::Done);
        QCOMPARE(errorCode(), 0);
        bool keysBuilt = false;
        const QList<kf::Record> got = readCollection(back, &keysBuilt);
        QVERIFY(keysBuilt);
        QCOMPARE(got.size(), original.size());
        for (int i = 0; i < got.size(); ++i) {
            kf::Record expected(collectionLayout());
            csv::AssignRecord(original[i], expected);
            for (int f = 0; f < F::Count; ++f)
                QVERIFY2(got[i].value(f) == expected.value(f),
                         qPrintable(QStringLiteral("record %1, %2: \"%3\"")
                                        .arg(i + 1)
                                        .arg(collectionLayout().fields[f].name,
                                             got[i].value(f).toString())));
            QVERIFY(got[i].isBlank(F::GivenTo) && got[i].isBlank(F::DateGiven) &&
                    got[i].number(F::ListByStars) == 0);
        }

        // The keys of the new file work: the title order leaves out the
        // records without a title.
        kf::KeyedFile f(collectionLayout(), QStringLiteral("Check"));
        f.setName(back);
        QVERIFY(f.open());
        const QStringList titles = test::titlesByKey(f, K::TitleKeyKey);
        QCOMPARE(titles, QStringList({QStringLiteral("Morgan \"Carson City\" Dollar"),
                                      QStringLiteral("Walking Liberty Half"),
                                      QStringLiteral("Walking Liberty Half")}));
    }

    void openingRecordOnly() {
        const QString tvl = home_->file(QStringLiteral("opening.tvl"));
        const QString csvPath = home_->file(QStringLiteral("opening.CSV"));
        kf::Record opening(collectionLayout());
        makeOpeningRecord(opening);
        QVERIFY(writeRecords(tvl, {opening}));
        QCOMPARE(csv::exportCollection(tvl, csvPath), csv::Outcome::Done);
        const QByteArray bytes = readBytes(csvPath);
        QCOMPARE(bytes.count("\r\n"), 1);
        QCOMPARE(bytes, csv::formatLine(opening));
    }

    void emptyFileGivesEmptyCollection() {
        const QString csvPath = home_->file(QStringLiteral("empty.csv"));
        const QString tvl = home_->file(QStringLiteral("empty.TVL"));
        QVERIFY(writeBytes(csvPath, "\x1A"));
        QCOMPARE(csv::importCollection(csvPath, tvl), csv::Outcome::Done);
        bool keysBuilt = false;
        QCOMPARE(readCollection(tvl, &keysBuilt).size(), 0);
        QVERIFY(keysBuilt);
        QVERIFY(QFile::exists(tvl));
    }

    // A file from an older program: Windows-1252 and a Ctrl-Z are read; its
    // header line, whose shape is not ours, is refused.
    void olderProgramsFile() {
        const QString fixture = QStringLiteral(TROVELLA_FIXTURES "/csv/legacy-1252.csv");
        const QString tvl = home_->file(QStringLiteral("legacy.tvl"));
        QCOMPARE(csv::importCollection(fixture, tvl), csv::Outcome::Failed);
        QCOMPARE(errorCode(), int(BadRecErr));
        QVERIFY2(errorText().startsWith(QStringLiteral(
                     "Line 1, value 3 (Buy Price): \"Price\" stands where a number belongs")),
                 qPrintable(errorText()));
        QVERIFY(!QFile::exists(tvl));

        QByteArray bytes = readBytes(fixture);
        const QString body = home_->file(QStringLiteral("legacy-body.csv"));
        QVERIFY(writeBytes(body, bytes.mid(bytes.indexOf('\n') + 1)));
        QCOMPARE(csv::importCollection(body, tvl), csv::Outcome::Done);
        const QList<kf::Record> got = readCollection(tvl);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].text(F::Title), QStringLiteral("5 Francs \u00c9cu"));
        QCOMPARE(got[0].text(F::Category), QStringLiteral("France \u2013 Royaume"));
        QCOMPARE(got[0].number(F::BuyPrice), 4550);
        QCOMPARE(got[0].text(F::Contents),
                 QStringLiteral("Achet\u00e9 \u00e0 Paris,\r\n\u201cbel \u00e9tat\u201d"));
        QCOMPARE(got[1].text(F::Title), QStringLiteral("Zloty"));
        QCOMPARE(got[1].number(F::Value), 1000);
        QCOMPARE(got[1].number(F::Deleted), 0);
    }

    // Files that are not exchange files of ours, and values no field can
    // hold, are refused before anything is made (the build never starts):
    // the message names the line and the field, and points to the import
    // for other programs' files.
    void refusals_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QByteArray opening = csv::formatLine([] {
            kf::Record r(collectionLayout());
            makeOpeningRecord(r);
            return r;
        }());
        auto line = [](QList<QByteArray> values) {
            while (values.size() < 31) values << "";
            return values.join(',') + "\r\n";
        };
        QByteArray collection;
        {
            const QString tvl = QDir::temp().filePath(QStringLiteral("tst_csvconvert-ours.tvl"));
            writeRecords(tvl, sampleCollection());
            collection = readBytes(tvl);
            QFile::remove(tvl);
        }
        QTest::newRow("a collection") << collection << "Line 1: the file is a database";
        QTest::newRow("NUL bytes") << QByteArray(opening + "\"Pen\0ny\"\r\n", opening.size() + 10)
                                   << "Line 2: the file holds NUL bytes";
        QTest::newRow("UTF-16 mark") << QByteArray("\xFF\xFE\"\0P\0e\0n\0n\0y\0\"\0\r\0\n\0", 22)
                                     << "Line 1: the file is written in UTF-16";
        QTest::newRow("UTF-16 mark, big-endian") << QByteArray("\xFE\xFF\0\"\0P\0\"\0\r\0\n", 14)
                                                 << "Line 1: the file is written in UTF-16";
        QTest::newRow("UTF-32 mark") << QByteArray("\xFF\xFE\0\0\"\0\0\0\r\0\0\0\n\0\0\0", 16)
                                     << "Line 1: the file is written in UTF-32";
        QTest::newRow("another program's header")
            << QByteArray(
                   "\"Title\",\"Type\",\"Purchase Price\",\"Year\"\r\n"
                   "\"Buffalo Nickel\",\"5 Cents\",\"1.50\",\"1936\"\r\n")
            << "Line 1, value 3 (Buy Price): \"Purchase Price\" stands where a number belongs";
        QTest::newRow("a quoted number on the first line")
            << line({"\"Penny\"", "\"\"", "\"1.25\""})
            << "Line 1, value 3 (Buy Price): \"1.25\" stands where a number belongs";
        QTest::newRow("too many values on the first line")
            << QByteArray(opening.chopped(2) + ",\"extra\"\r\n")
            << "Line 1 holds more than 31 values";
        QTest::newRow("amount too large, after a record of two lines")
            << opening + line({"\"Morgan\"", "\"\"", "1.00"}).replace("\r\n", ",\"a\r\nb\"\r\n") +
                   line({"\"Penny\"", "\"\"", "123456.78"})
            << "Line 4, value 3 (Buy Price): \"123456.78\" does not fit (amounts run from "
               "-99999.99 to 99999.99)";
        QTest::newRow("estimated value too large")
            << opening +
                   line({"\"Penny\"", "\"\"", "0.00", "", "", "", "", "", "", "", "", "150000.00"})
            << "Line 2, value 12 (Est Value): \"150000.00\" does not fit";
        QTest::newRow("negative amount too large")
            << opening + line({"\"Penny\"", "\"\"", "-100000"})
            << "Line 2, value 3 (Buy Price): \"-100000\" does not fit";
        QList<QByteArray> values(31, "");
        values[0] = "\"Penny\"";
        values[20] = "300";
        QTest::newRow("Deleted beyond a byte")
            << opening + line(values) << "Line 2, value 21 (Deleted): \"300\" does not fit";
        values[20] = "0";
        values[21] = "9999999999";
        QTest::newRow("a day beyond 32 bits")
            << opening + line(values)
            << "Line 2, value 22 (CreatedDate): \"9999999999\" does not fit";
        values[21] = "99999999";
        QTest::newRow("a day beyond the calendar")
            << opening + line(values) << "Line 2, value 22 (CreatedDate): 99999999 is outside 0 to";
        values[21] = "73000";
        values[24] = "8640001";
        QTest::newRow("a time beyond the day")
            << opening + line(values)
            << "Line 2, value 25 (ChangedTime): 8640001 is outside 0 to 8640000";
        QTest::newRow("a buy date as calendar text")
            << opening + line({"\"Penny\"", "\"01/02/2020\""})
            << "Line 2, value 2 (Buy Date): \"01/02/2020\" is not a day number";
    }
    void refusals() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString dir = home_->file(QStringLiteral("refused-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir));
        const QString source = dir + QStringLiteral("/in.csv");
        QVERIFY(writeBytes(source, content));
        const QString absent = dir + QStringLiteral("/new.tvl");
        // Refused before the build starts, whatever line holds the fault.
        bool started = false;
        csv::Hooks hooks;
        hooks.started = [&] { started = true; };
        QCOMPARE(csv::importCollection(source, absent, hooks), csv::Outcome::Failed);
        QVERIFY(!started);
        QCOMPARE(errorCode(), int(BadRecErr));
        QVERIFY2(errorText().startsWith(message), qPrintable(errorText()));
        QVERIFY2(errorText().endsWith(QStringLiteral(
                     "Files of other programs come in through File > \u201cImport From Another "
                     "Catalogue\u2026\u201d (trovella-cli import-from).")),
                 qPrintable(errorText()));
        // An existing collection of that name stays as it was.
        const QString existing = dir + QStringLiteral("/old.tvl");
        QVERIFY(writeRecords(existing, sampleCollection()));
        const QByteArray before = readBytes(existing);
        QCOMPARE(csv::importCollection(source, existing), csv::Outcome::Failed);
        QCOMPARE(readBytes(existing), before);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("in.csv"), QStringLiteral("old.tvl")}));
    }

    // The command line says the same, on stdout, and fails.
    void refusalOnTheCommandLine() {
        const QString source = home_->file(QStringLiteral("header.csv"));
        QVERIFY(writeBytes(source, "Title,Year,Price\r\nPenny,1909,0.50\r\n"));
        const test::CliRun cli = test::runCli({QStringLiteral("import"), source});
        QCOMPARE(cli.exitCode, 1);
        QVERIFY2(
            cli.out.startsWith(QStringLiteral(
                "error: Line 1, value 3 (Buy Price): \"Price\" stands where a number belongs")),
            qPrintable(cli.out));
        QVERIFY(cli.out.trimmed().endsWith(QStringLiteral("(trovella-cli import-from). (47)")));
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("header.tvl"))));
    }

    void targetNames_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QString>("tvl");
        QTest::newRow("extension replaced") << "/home/a/coins.tvl"
                                            << "/home/a/coins.CSV"
                                            << "/home/a/coins.TVL";
        QTest::newRow("last dot of the name") << "/a/coins.2024.csv"
                                              << "/a/coins.2024.CSV"
                                              << "/a/coins.2024.TVL";
        QTest::newRow("no dot in the name") << "/a.b/coins"
                                            << "/a.b/coins.CSV"
                                            << "/a.b/coins.TVL";
        QTest::newRow("name ending in a dot") << "coins."
                                              << "coins.CSV"
                                              << "coins.TVL";
    }
    void targetNames() {
        QFETCH(QString, source);
        QFETCH(QString, csv);
        QFETCH(QString, tvl);
        QCOMPARE(replaceExtension(source, QStringLiteral("CSV")), csv);
        QCOMPARE(replaceExtension(source, QStringLiteral("TVL")), tvl);
    }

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

    void commandLine() {
        const QString tvl = home_->file(QStringLiteral("cli.tvl"));
        QVERIFY(writeRecords(tvl, sampleCollection()));
        auto run = [](const QStringList& args, QByteArray* out = nullptr) {
            const test::CliRun r = test::runCli(args);
            if (out) *out = r.out.toUtf8().trimmed();
            return r.exitCode;
        };
        QByteArray out;
        QCOMPARE(run({QStringLiteral("export"), tvl}, &out), 0);
        const QString csvPath = home_->file(QStringLiteral("cli.csv"));
        QCOMPARE(out, "Wrote 2 coins to " + csvPath.toUtf8());
        QCOMPARE(csvRecords(csvPath), sampleCollection().size());

        QCOMPARE(run({QStringLiteral("export"), tvl}, &out), 1);
        QCOMPARE(out, "error: " + csvPath.toUtf8() + " already exists (--force replaces it)");
        QCOMPARE(run({QStringLiteral("export"), tvl, QStringLiteral("--force")}), 0);

        const QString back = home_->file(QStringLiteral("cli-back.tvl"));
        QCOMPARE(run({QStringLiteral("import"), csvPath, back}, &out), 0);
        QCOMPARE(out, "Made cli-back.tvl with 2 coins from " + csvPath.toUtf8());
        QCOMPARE(readCollection(back).size(), sampleCollection().size());
        QCOMPARE(run({QStringLiteral("import"), csvPath, back}), 1);
        QCOMPARE(run({QStringLiteral("import"), csvPath, back, QStringLiteral("--force")}), 0);
        // cli.csv gives cli.tvl, the collection it came from, which is never
        // replaced unasked, and never given a twin cli.TVL beside it.
        QCOMPARE(run({QStringLiteral("import"), csvPath}, &out), 1);
        QCOMPARE(out, "error: " + tvl.toUtf8() + " already exists (--force replaces it)");
        const QString upper = home_->file(QStringLiteral("cli-up.CSV"));
        QVERIFY(QFile::copy(csvPath, upper));
        QCOMPARE(
            run({QStringLiteral("export"), tvl, home_->file(QStringLiteral("cli-up.csv"))}, &out),
            1);
        QCOMPARE(out, "error: " + upper.toUtf8() + " already exists (--force replaces it)");
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("cli-up.csv"))));

        QCOMPARE(run({QStringLiteral("import"), home_->file(QStringLiteral("none.csv"))}, &out), 1);
        QCOMPARE(out, QByteArray("error: File Not Found (2)"));
        QCOMPARE(run({QStringLiteral("import")}), 2);

        // An operating-system error is named as the system's, apart from the
        // program's own codes (EFBIG is 27, EIO 5 would read as "Access Denied").
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit old, small;
        ::getrlimit(RLIMIT_FSIZE, &old);
        small = old;
        small.rlim_cur = 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const int status =
            run({QStringLiteral("export"), tvl, home_->file(QStringLiteral("limited.CSV"))}, &out);
        ::setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(status, 1);
        QCOMPARE(out, QByteArray("error: ") + std::strerror(EFBIG) + " (system error " +
                          QByteArray::number(EFBIG) + ")");
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("limited.CSV"))));
        QCOMPARE(run({QStringLiteral("export"), tvl, csvPath, QStringLiteral("extra")}), 2);
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_GUILESS_MAIN(TestCsvConvert)
#include "tst_csvconvert.moc"
