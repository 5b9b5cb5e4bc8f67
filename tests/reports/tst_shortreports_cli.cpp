// trovella-cli report: the same short reports without any window, written to
// a PDF file; its exit codes and messages on bad input.
#include <QFile>
#include <QtTest>

#include "data/globals.h"
#include "runtime/profile/profile.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::entry;

namespace {

using test::CliRun;
using test::pdfPages;
using test::readBytes;

}  // namespace

class TestShortReportsCli : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void writesTheReport();
    void pageRange_data();
    void pageRange();
    void labelsFromTheSettings();
    void nothingToReport();
    void badArguments_data();
    void badArguments();
    void badCollections_data();
    void badCollections();
    void neverReplacesTheCollection();
    void readsWhileTheProgramHoldsTheFile();

  private:
    CliRun cli(const QStringList& args);

    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString collection_;  // 70 entries: three pages of the title report
    QString out_;
};

void TestShortReportsCli::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    QVERIFY2(QFile::exists(tv::test::cliPath()), "TROVELLA_CLI names no program");
    collection_ = home_->file(QStringLiteral("coins.tvl"));
    QVERIFY(tv::test::writeNumberedCollection(collection_, 70));
}

void TestShortReportsCli::init() {
    out_ = home_->file(QStringLiteral("out.pdf"));
    QFile::remove(out_);
}

// trovella-cli report with `args`.
CliRun TestShortReportsCli::cli(const QStringList& args) {
    return test::runCli(QStringList{QStringLiteral("report")} + args);
}

void TestShortReportsCli::writesTheReport() {
    const CliRun r = cli({QStringLiteral("JustTitleReport"), collection_, out_});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("3 of 3 page")), qPrintable(r.out));
    QCOMPARE(pdfPages(out_), 3);
    const QString text = test::pdfLayoutText(out_);
    QVERIFY(text.contains(QStringLiteral("Trovella sorted by - Coin")));
    QVERIFY(text.indexOf(QStringLiteral("Coin 00001")) <
            text.indexOf(QStringLiteral("Coin 00070")));
    QVERIFY(text.contains(QStringLiteral("Page # 3")));
}

void TestShortReportsCli::pageRange_data() {
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("pageFooters");  // empty: no file written
    QTest::newRow("one page") << QStringList{"--from", "2", "--to", "2"} << 0
                              << QStringList{"Page # 2"};
    QTest::newRow("from only") << QStringList{"--from", "2"} << 0
                               << QStringList{"Page # 2", "Page # 3"};
    QTest::newRow("to past the end")
        << QStringList{"--from", "3", "--to", "9"} << 0 << QStringList{"Page # 3"};
    QTest::newRow("from past the end")
        << QStringList{"--from", "4", "--to", "9"} << 1 << QStringList{};
    QTest::newRow("from past the end, open end")
        << QStringList{"--from", "4"} << 1 << QStringList{};
    QTest::newRow("reversed") << QStringList{"--from", "3", "--to", "2"} << 0
                              << QStringList{"Page # 2", "Page # 3"};
}

void TestShortReportsCli::pageRange() {
    QFETCH(QStringList, range);
    QFETCH(int, exitCode);
    QFETCH(QStringList, pageFooters);
    const CliRun r = cli(QStringList{QStringLiteral("JustTitleReport"), collection_, out_} + range);
    QCOMPARE(r.exitCode, exitCode);
    if (pageFooters.isEmpty()) {
        QVERIFY2(r.out.startsWith(QStringLiteral("error: ")), qPrintable(r.out));
        QVERIFY(!QFile::exists(out_));
        return;
    }
    QCOMPARE(pdfPages(out_), pageFooters.size());
    const QString text = test::pdfLayoutText(out_);
    for (int page = 1; page <= 3; ++page) {
        const QString footer = QStringLiteral("Page # %1").arg(page);
        QCOMPARE(text.contains(footer), pageFooters.contains(footer));
    }
}

void TestShortReportsCli::labelsFromTheSettings() {
    PutIni(QStringLiteral("field1"), QStringLiteral("f1"), QStringLiteral("Piece"), IniFile);
    const CliRun r = cli({QStringLiteral("JustTitleReport"), collection_, out_});
    PutIni(QStringLiteral("field1"), QStringLiteral("f1"), QString(), IniFile);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(test::pdfLayoutText(out_).contains(QStringLiteral("Trovella sorted by - Piece")));
}

void TestShortReportsCli::nothingToReport() {
    const CliRun r = cli({QStringLiteral("JustValueReport"), collection_, out_});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(
        r.out.startsWith(QStringLiteral("error: ")) && r.out.contains(QStringLiteral("no entry")),
        qPrintable(r.out));
    QVERIFY(!QFile::exists(out_));
}

void TestShortReportsCli::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    const QString f = QStringLiteral("FILE.tvl"), o = QStringLiteral("OUT.pdf");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("no output") << QStringList{"JustTitleReport", f};
    QTest::newRow("one too many") << QStringList{"JustTitleReport", f, o, "extra"};
    QTest::newRow("unknown report") << QStringList{"JustPriceReport", f, o};
    QTest::newRow("name in the wrong case") << QStringList{"justtitlereport", f, o};
    QTest::newRow("page 0") << QStringList{"JustTitleReport", f, o, "--from", "0"};
    QTest::newRow("not a number") << QStringList{"JustTitleReport", f, o, "--to", "two"};
    QTest::newRow("no value") << QStringList{"JustTitleReport", f, o, "--from"};
    QTest::newRow("twice") << QStringList{"JustTitleReport", f, o, "--to", "2", "--to", "3"};
    QTest::newRow("unknown option") << QStringList{"JustTitleReport", f, o, "--all"};
}

void TestShortReportsCli::badArguments() {
    QFETCH(QStringList, args);
    const CliRun r = cli(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(QStringLiteral("usage: trovella-cli report NAME FILE OUT.pdf")),
             qPrintable(r.err));
    QVERIFY(!QFile::exists(QStringLiteral("OUT.pdf")));
}

void TestShortReportsCli::badCollections_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray() << "error: File Not Found (2)";
    QTest::newRow("not a database") << QByteArray("just some text, no collection\n") << "error: ";
    QTest::newRow("empty file") << QByteArray("") << "error: ";
}

void TestShortReportsCli::badCollections() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    const QString bad = home_->file(QStringLiteral("bad.tvl"));
    QFile::remove(bad);
    const bool exists = QTest::currentDataTag() != QByteArray("missing");
    if (exists) QVERIFY(test::writeBytes(bad, content));
    const CliRun r = cli({QStringLiteral("JustTitleReport"), bad, out_});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.startsWith(error), qPrintable(r.out + r.err));
    QVERIFY(!QFile::exists(out_));
    // Nothing is created or changed in place of the bad collection.
    QCOMPARE(QFile::exists(bad), exists);
    if (exists) QCOMPARE(readBytes(bad), content);
}

void TestShortReportsCli::neverReplacesTheCollection() {
    const QByteArray before = readBytes(collection_);
    const CliRun r = cli({QStringLiteral("JustTitleReport"), collection_, collection_});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.startsWith(QStringLiteral("error: ")));
    QCOMPARE(readBytes(collection_), before);
}

void TestShortReportsCli::readsWhileTheProgramHoldsTheFile() {
    // The program opens its collection for writing and lets others read it.
    kf::KeyedFile held(collectionLayout(), QStringLiteral("HeldFile"));
    held.setName(collection_);
    QVERIFY(held.open(kf::StandardMode));
    const CliRun r = cli({QStringLiteral("JustTitleReport"), collection_, out_});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(pdfPages(out_), 3);
    held.close();
}

QTEST_MAIN(TestShortReportsCli)
#include "tst_shortreports_cli.moc"
