// Export and import over real files: the round trip, what an import
// refuses, the target names, and the command line.
#include <sys/resource.h>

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
#include "tests/exchange/csvfixture.h"
#include "tests/testsupport.h"

using namespace tv;

using test::readBytes;
using test::writeBytes;
using test::writeRecords;

class TestCsvConvert : public QObject, test::CsvFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { makeHome(); }
    void cleanup() { closeCollections(); }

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
};

QTEST_GUILESS_MAIN(TestCsvConvert)
#include "tst_csvconvert.moc"
