// Files an import from another catalogue refuses, with the target left as
// it was: hostile zips, malformed or entity-laden XML, files that are not
// what they claim; the bounds of a zip; what failed and killed runs leave;
// and trovella-cli's import-from and export-sheet.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringEncoder>
#include <QTest>

#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "exchange/boundedzip.h"
#include "exchange/importfrom.h"
#include "exchange/sheetexport.h"
#include "runtime/base/clock.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "tests/exchange/peerfixtures.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::test;

class TestImportRefusals : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        SetDefaultLabels();
        for (int n = 1; n <= 18; ++n) Field[n] = Def[n];
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>(home_->file(QStringLiteral("run-XXXXXX")));
        QVERIFY(dir_->isValid());
    }

    void refused_data() {
        QTest::addColumn<QString>("fixture");  // a file of tests/fixtures/peers, or made here
        QTest::addColumn<QString>("message");
        QTest::newRow("zip bomb") << "hostile-bomb.tc"
                                  << "unpacks to more than 64 MB";
        QTest::newRow("zip ratio") << "hostile-ratio.tc"
                                   << "times its packed size";
        QTest::newRow("../ name") << "hostile-climb.tc"
                                  << "\"images/../../escaped.png\", which would land outside";
        QTest::newRow("absolute name") << "hostile-absolute.tc"
                                       << "would land outside its folder";
        QTest::newRow("malformed XML") << "malformed-xml.tc"
                                       << "is not well-formed (line";
        QTest::newRow("entities") << "entities.tc"
                                  << "declares entities";
        QTest::newRow("not coins") << "tellico-books.tc"
                                   << "(type 2)";
        QTest::newRow("UTF-32") << "made:utf32"
                                << "UTF-32";
        QTest::newRow("NUL bytes") << "made:nul"
                                   << "NUL bytes";
        QTest::newRow("no header line") << "made:exchange"
                                        << "Convert From .CSV";
        QTest::newRow("our own collection") << "made:tvl"
                                            << "open it with File > Open";
        QTest::newRow("other SQLite") << "made:sqlite"
                                      << "without a table of coins";
        QTest::newRow("empty") << "made:empty"
                               << "an empty file";
        QTest::newRow("pipe") << "made:fifo"
                              << "Not a plain file";
        QTest::newRow("details too long") << "made:details"
                                          << "more than the 5000";
        QTest::newRow("picture id climbs out") << "made:climbid"
                                               << "outside its images folder";
    }
    void refused() {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        QString source = Peers + fixture;
        if (fixture.startsWith(QLatin1String("made:"))) {
            const QString kind = fixture.mid(5);
            source = dir_->filePath(QStringLiteral("source-") + kind);
            if (kind == QLatin1String("utf32"))
                QVERIFY(test::writeBytes(source, QByteArray("\xFF\xFE\0\0C\0\0\0", 8)));
            else if (kind == QLatin1String("nul"))
                QVERIFY(test::writeBytes(source, QByteArray("Coin\nA\0B\n", 9)));
            else if (kind == QLatin1String("exchange"))
                QVERIFY(
                    test::writeBytes(source, "\"\",\"\",0.00,\"\",\"\",\"\"\r\n\"A\",\"\"\r\n"));
            else if (kind == QLatin1String("tvl"))
                QVERIFY(test::writeCollection(source, {test::TestEntry(QStringLiteral("A"))}));
            else if (kind == QLatin1String("sqlite")) {
                sqlite3* db = nullptr;
                QCOMPARE(sqlite3_open(QFile::encodeName(source).constData(), &db), SQLITE_OK);
                QVERIFY(exec(db, "CREATE TABLE stamps (id INTEGER)"));
                sqlite3_close(db);
            } else if (kind == QLatin1String("empty"))
                QVERIFY(test::writeBytes(source, QByteArray()));
            else if (kind == QLatin1String("fifo"))
                QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
            else if (kind == QLatin1String("journalfifo")) {
                QVERIFY(writeOpenNumismat(source));
                QCOMPARE(
                    ::mkfifo(QFile::encodeName(source + QStringLiteral("-journal")).constData(),
                             0600),
                    0);
            } else if (kind == QLatin1String("details"))
                QVERIFY(test::writeBytes(
                    source, "Coin,Details,Notes\nA," + QByteArray(4995, 'd') + ",more\n"));
            else if (kind == QLatin1String("climbid")) {
                QFile xml(source);
                QVERIFY(xml.open(QIODevice::WriteOnly));
                xml.write(
                    "<?xml version=\"1.0\"?><tellico><collection type=\"8\"><entry "
                    "id=\"1\"><type>A</type><obverse>../../etc/passwd</obverse></entry>"
                    "</collection></tellico>");
            }
        }
        const QString target = dir_->filePath(QStringLiteral("Kept.tvl"));
        QVERIFY(test::writeCollection(target, {test::TestEntry(QStringLiteral("Mine"))}));
        const QByteArray before = test::readBytes(target);
        const QStringList entries = folderEntries(dir_->path());

        ::alarm(60);  // a run held by a pipe ends the test rather than hanging it
        QCOMPARE(exchange::importFrom(source, target), csv::Outcome::Failed);
        ::alarm(0);
        const QString said = errorText() + QLatin1Char(' ') + fileErrorText();
        QVERIFY2(said.contains(message), qPrintable(said));
        QCOMPARE(test::readBytes(target), before);
        QCOMPARE(folderEntries(dir_->path()), entries);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/trovella-escaped.png")));
        QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("escaped.png"))));
    }

    // The bounds of a zip, each met by the fixture when it is set just below it.
    void zipBounds_data() {
        QTest::addColumn<int>("members");
        QTest::addColumn<qint64>("memberSize");
        QTest::addColumn<qint64>("totalSize");
        QTest::addColumn<QString>("message");
        QTest::newRow("members") << 6 << 64ll << 1ll << "holds more than 6 files";
        QTest::newRow("member size") << 100 << 10000ll << 1ll << "unpacks to more than 10000 bytes";
        QTest::newRow("all members")
            << 100 << 64ll << 60000ll << "unpacks to more than 60000 bytes";
        QTest::newRow("within") << 7 << 11000ll << 67000ll << "";
    }
    void zipBounds() {
        QFETCH(int, members);
        QFETCH(qint64, memberSize);
        QFETCH(qint64, totalSize);
        QFETCH(QString, message);
        exchange::BoundedZip::Limits limits;
        limits.members = members;
        limits.memberSize = memberSize < 100 ? memberSize << 20 : memberSize;
        limits.totalSize = totalSize < 100 ? totalSize << 30 : totalSize;
        exchange::BoundedZip zip(Peers + QStringLiteral("tellico-coins.tc"), limits);
        QCOMPARE(zip.open(), message.isEmpty());
        if (!message.isEmpty()) QVERIFY2(errorText().contains(message), qPrintable(errorText()));
    }

    // A run that fails after pictures were written leaves none of them.
    void failureLeavesNoPictures() {
        const QString source = dir_->filePath(QStringLiteral("late.xml"));
        QVERIFY(test::writeBytes(
            source,
            "<?xml version=\"1.0\"?><tellico><collection type=\"8\"><entry id=\"1\">"
            "<type>A</type><obverse>a.png</obverse></entry><entry id=\"2\"><type>B</type>"
            "<comments>" +
                QByteArray(3000, 'c') + QByteArray(5000, 'd') +
                "</comments></entry><images><image id=\"a.png\">" + png(Qt::green).toBase64() +
                "</image></images></collection></tellico>"));
        const QString target = dir_->filePath(QStringLiteral("Late.tvl"));
        QCOMPARE(exchange::importFrom(source, target), csv::Outcome::Failed);
        QVERIFY2(errorText().contains(QStringLiteral("\"B\"")), qPrintable(errorText()));
        QCOMPARE(folderEntries(dir_->path()), QStringList{QStringLiteral("late.xml")});
    }

    // A killed import leaves its hidden pictures folder; the next run in the
    // folder removes it, and nothing that only looks like it.
    void killedRunsPicturesAreTidied() {
        const QDir dir(dir_->path());
        const QString left = QStringLiteral(".Old pictures.trovella-import-AbC123");
        const QString kept = QStringLiteral(".Old pictures.trovella-import-keep");
        for (const QString& name : {left, kept}) {
            QVERIFY(dir.mkdir(name));
            QVERIFY(test::writeBytes(dir.filePath(name + QStringLiteral("/a.png")), "x"));
        }
        QCOMPARE(exchange::importFrom(Peers + QStringLiteral("tellico-coins.tc"),
                                      dir.filePath(QStringLiteral("New.tvl"))),
                 csv::Outcome::Done);
        QVERIFY(!QFileInfo::exists(dir.filePath(left)));
        QVERIFY(QFileInfo::exists(dir.filePath(kept + QStringLiteral("/a.png"))));
    }

    void existingPicturesFolderIsKept() {
        const QString target = dir_->filePath(QStringLiteral("My Coins.tvl"));
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("My Coins pictures")));
        QVERIFY(
            test::writeBytes(dir_->filePath(QStringLiteral("My Coins pictures/mine.jpg")), "x"));
        QCOMPARE(exchange::importFrom(Peers + QStringLiteral("tellico-coins.tc"), target),
                 csv::Outcome::Done);
        QCOMPARE(QDir(dir_->filePath(QStringLiteral("My Coins pictures"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("mine.jpg")});
        QCOMPARE(QDir(dir_->filePath(QStringLiteral("My Coins pictures 2")))
                     .entryList(QDir::Files)
                     .size(),
                 6);
        QVERIFY(coinsOf(target)
                    .at(0)
                    .text(F::GraphicFile)
                    .startsWith(QStringLiteral("My Coins pictures 2/")));
    }
    void commandLine() {
        const QString target = dir_->filePath(QStringLiteral("cli.tvl"));
        const QString source = Peers + QStringLiteral("tellico-coins.tc");
        test::CliRun run = test::runCli({QStringLiteral("import-from"), source, target});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("Brought over 4 coins and 6 pictures from ") +
                                        source + QStringLiteral("; 7 fields went into Details"));
        run = test::runCli({QStringLiteral("import-from"), source, target});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains(QStringLiteral("already exists (--force replaces it)")));
        const QString sheet = dir_->filePath(QStringLiteral("cli.csv"));
        run = test::runCli({QStringLiteral("export-sheet"), target, sheet});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("Wrote 4 coins to ") + sheet);
        run =
            test::runCli({QStringLiteral("import-from"), Peers + QStringLiteral("malformed-xml.tc"),
                          dir_->filePath(QStringLiteral("bad.tvl"))});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.startsWith(QStringLiteral("error: ")));
        QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("bad.tvl"))));
        QCOMPARE(test::runCli({QStringLiteral("export-sheet"), target}).exitCode, 2);
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TestImportRefusals)
#include "tst_importrefusals.moc"
