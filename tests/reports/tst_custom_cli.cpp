// trovella-cli custom, and trovella-cli report with the title reports and
// the labels: the pages written, the range of sheets, the bad arguments.
#include <QtTest>

#include "tests/fixtures/reports/collection.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::CliRun;

class TestCustomCli : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void customReport();
    void sortByNamingNoField();
    void emptyRange();
    void badArguments_data();
    void badArguments();
    void labelSheetsByPage();
    void titleReports_data();
    void titleReports();

  private:
    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString collection_;
    QString out_;
};

void TestCustomCli::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    collection_ = home_->file(QStringLiteral("cli.tvl"));
    QVERIFY(tv::test::writeNumberedCollection(collection_, 70));
    out_ = home_->file(QStringLiteral("out.pdf"));
}

void TestCustomCli::init() {
    QFile::remove(out_);
}

void TestCustomCli::customReport() {
    // Titles "Coin 00001".., artists 1801.., all in category "Bulk".
    const CliRun r =
        test::runCli({QStringLiteral("custom"), collection_, out_, QStringLiteral("--sort"),
                      QStringLiteral("Date"), QStringLiteral("--from"), QStringLiteral("1810"),
                      QStringLiteral("--to"), QStringLiteral("1812"), QStringLiteral("--fields"),
                      QStringLiteral("Date,Coin")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QLatin1String("CustomReport2: 1 of 1 page(s), 3 entries")),
             qPrintable(r.out));
    const QString text = test::pdfLayoutText(out_);
    QVERIFY2(
        text.contains(QLatin1String("Trovella - Custom Report Coin Coin 00010 Date 1810 Coin "
                                    "Coin 00011 Date 1811 Coin Coin 00012 Date 1812 Page # 1")),
        qPrintable(text));
}

void TestCustomCli::sortByNamingNoField() {
    const CliRun r = test::runCli({QStringLiteral("custom"), collection_, out_,
                                   QStringLiteral("--sort"), QStringLiteral("Buy Price"),
                                   QStringLiteral("--fields"), QStringLiteral("Coin")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QLatin1String("names no field")));
    // Every live entry in file order, without the opening record.
    QVERIFY2(r.out.contains(QLatin1String("70 entries")), qPrintable(r.out));
}

void TestCustomCli::emptyRange() {
    const CliRun r =
        test::runCli({QStringLiteral("custom"), collection_, out_, QStringLiteral("--sort"),
                      QStringLiteral("Coin"), QStringLiteral("--from"), QStringLiteral("z"),
                      QStringLiteral("--to"), QStringLiteral("a")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains(QLatin1String("found no entry")), qPrintable(r.out));
    QVERIFY(!QFile::exists(out_));
}

void TestCustomCli::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    const QString f = QStringLiteral("x.tvl"), o = QStringLiteral("x.pdf");
    QTest::newRow("no sort") << QStringList{f, o};
    QTest::newRow("sort twice") << QStringList{f, o, "--sort", "Coin", "--sort", "Date"};
    QTest::newRow("sort without value") << QStringList{f, o, "--sort"};
    QTest::newRow("unknown field") << QStringList{f, o, "--sort", "Coin", "--fields", "Coin,Mass"};
    QTest::newRow("unknown option") << QStringList{f, o, "--sort", "Coin", "--order", "up"};
    QTest::newRow("no output") << QStringList{f, "--sort", "Coin"};
}

void TestCustomCli::badArguments() {
    QFETCH(QStringList, args);
    const CliRun r = test::runCli(QStringList{QStringLiteral("custom")} + args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains(QLatin1String("usage")));
}

void TestCustomCli::labelSheetsByPage() {
    // Pages are sheets: page 2 of the address labels holds labels 31 to 60.
    const CliRun r = test::runCli({QStringLiteral("report"), QStringLiteral("Avery5160"),
                                   collection_, out_, QStringLiteral("--from"), QStringLiteral("2"),
                                   QStringLiteral("--to"), QStringLiteral("2")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QLatin1String("1 of 3 page(s), 70 entries")), qPrintable(r.out));
    QCOMPARE(test::pdfPages(out_), 1);
    const QString text = test::pdfText(out_);
    QVERIFY(text.contains(QLatin1String("Coin 00031")));
    QVERIFY(text.contains(QLatin1String("Coin 00060")));
    QVERIFY(!text.contains(QLatin1String("Coin 00030")));
    QVERIFY(!text.contains(QLatin1String("Coin 00061")));
}

void TestCustomCli::titleReports_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("pages");
    // 70 entries: 4 a page (7198 / 1583), 15 a page (8000 / 521), 26 a page.
    QTest::newRow("full") << "TitleReport" << 18;
    QTest::newRow("history") << "TitleReviewReport" << 5;
    QTest::newRow("title list") << "PrintTitleList" << 3;
    QTest::newRow("business cards") << "BusinessCards5371" << 7;
    QTest::newRow("return address") << "ReturnAddress5167" << 1;
}

void TestCustomCli::titleReports() {
    QFETCH(QString, report);
    QFETCH(int, pages);
    const CliRun r = test::runCli({QStringLiteral("report"), report, collection_, out_});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(test::pdfPages(out_), pages);
    const QString text = test::pdfText(out_);
    QVERIFY(text.indexOf(QLatin1String("Coin 00001")) < text.indexOf(QLatin1String("Coin 00070")));
}

QTEST_MAIN(TestCustomCli)
#include "tst_custom_cli.moc"
