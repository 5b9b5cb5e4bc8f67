// The custom report without windows: which field the Sort By text names,
// the range lists, and the entries CustomReport2 prints for a choice of
// sort field, range and check boxes, read back from the PDF text.
#include <QtTest>

#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/customreport.h"
#include "reports/core/reportrun.h"
#include "runtime/base/messagebox.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/fixtures/reports/unattended.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Entry;
using tv::test::entry;

namespace {

const QString kLong100 = QStringLiteral("L").repeated(100);
const QString kLong80 = QStringLiteral("K").repeated(80);

QList<Entry> fixture() {
    Entry ducat = entry(QStringLiteral("Ducat"), kLong100, QStringLiteral("Gold"));
    ducat.value = 150000;  // 1500.00
    ducat.texts[F::Contents] = QStringLiteral("Venetian history.");
    ducat.texts[F::Songs] = QStringLiteral("Kneeling doge.");
    Entry florin = entry(QStringLiteral("Florin"), kLong100, QStringLiteral("Gold"));
    florin.value = 2500;  // 25.00
    Entry aes = entry(QStringLiteral("aes grave"), kLong80, QStringLiteral("gold"));
    aes.value = 15000;  // 150.00
    Entry token = entry(QStringLiteral("#1 token"), kLong80, QStringLiteral("Silver"));
    Entry dollar = entry(QStringLiteral("$ note"), QString(), QStringLiteral("Paper"));
    Entry gone = entry(QStringLiteral("Phantom"), QString(), QStringLiteral("Copper"));
    gone.deleted = 1;
    // Titles of 80 and 100 characters, each twice.
    return {
        ducat,           florin,         aes, token, dollar, gone, entry(kLong80), entry(kLong80),
        entry(kLong100), entry(kLong100)};
}

void clearChoices() {
    for (const reports::CustomField& f : reports::customFields()) *f.flag = 0;
    CustomKey.clear();
    RangeLow.clear();
    RangeHigh.clear();
}

// Positions of `tokens` one after the other in `text`; the first missing one.
QString firstMissing(const QString& text, const QStringList& tokens) {
    qsizetype at = 0;
    for (const QString& t : tokens) {
        const qsizetype found = text.indexOf(t, at);
        if (found < 0) return t;
        at = found + t.size();
    }
    return {};
}

}  // namespace

class TestCustomReport : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void sortByNamesAField_data();
    void sortByNamesAField();
    void rangeLists_data();
    void rangeLists();
    void rangeRules_data();
    void rangeRules();
    void rangeDefaults();
    void bandsInPrintOrder();

  private:
    // CustomReport2 unattended: the text of its pages, or a null string
    // when it found nothing.
    QString run();

    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString collection_;
    int runs_ = 0;
};

void TestCustomReport::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    collection_ = home_->file(QStringLiteral("custom.tvl"));
    QVERIFY(tv::test::writeCollection(collection_, fixture()));
}

void TestCustomReport::init() {
    test::resetReportState(collection_);
    clearChoices();
}

QString TestCustomReport::run() {
    const QString pdf = home_->file(QStringLiteral("custom%1.pdf").arg(++runs_));
    const test::UnattendedRun r = test::runUnattended(reports::customDefinition(), pdf);
    if (!r.messages.isEmpty()) return QStringLiteral("<message>");
    if (!r.viewOpened) return {};
    if (!r.pdfWritten) return QStringLiteral("<no pdf>");
    if (r.fileLeftOpen) return QStringLiteral("<left open>");
    return tv::test::pdfLayoutText(pdf);
}

void TestCustomReport::sortByNamesAField_data() {
    QTest::addColumn<QString>("customKey");
    QTest::addColumn<int>("field");  // -1: names none
    QTest::newRow("a label") << "Coin" << int(F::Title);
    QTest::newRow("trailing blanks") << "Est Value   " << int(F::Value);
    QTest::newRow("label 10 is 15 wide") << "Weight" << int(F::CopyDate);
    QTest::newRow("case counts") << "coin" << -1;
    QTest::newRow("a longer text") << "Coinage" << -1;
    QTest::newRow("empty, as at the first use") << "" << -1;
    QTest::newRow("Buy Price has no key") << "Buy Price" << -1;
    QTest::newRow("Buy Date has no key") << "Buy Date" << -1;
}

void TestCustomReport::sortByNamesAField() {
    QFETCH(QString, customKey);
    QFETCH(int, field);
    const reports::CustomField* f = reports::customFieldOf(customKey);
    QCOMPARE(f ? f->field : -1, field);
    // A renamed label is matched by its new text over the label's width.
    Field[1] = QStringLiteral("Piece of ");  // 9 characters
    QCOMPARE(reports::customFieldOf(QStringLiteral("Piece of eight"))
                 ? reports::customFieldOf(QStringLiteral("Piece of eight"))->field
                 : -1,
             int(F::Title));
}

void TestCustomReport::rangeLists_data() {
    QTest::addColumn<QString>("customKey");
    QTest::addColumn<QStringList>("values");
    // Every record after the opening record, deleted ones too; by character
    // code; blanks left out; duplicates once, unless longer than 80.
    QTest::newRow("category") << "Category"
                              << QStringList{"Copper", "Gold", "Paper", "Silver", "gold"};
    QTest::newRow("long values") << "Coin" << QStringList{"#1 token", "$ note",  "Ducat",
                                                          "Florin",   kLong80,   kLong100,
                                                          kLong100,   "Phantom", "aes grave"};
    QTest::newRow("amounts as plain text")
        << "Est Value" << QStringList{"0.00", "150.00", "1500.00", "25.00"};
    QTest::newRow("no field") << "Buy Price" << QStringList{};
}

void TestCustomReport::rangeLists() {
    QFETCH(QString, customKey);
    QFETCH(QStringList, values);
    CustomKey = customKey;
    CustomQueue().add({QStringLiteral("left over")});
    QVERIFY(reports::BuildCustomQueue(CollectionFile()));
    QStringList got;
    for (int i = 1; i <= CustomQueue().records(); ++i) got << CustomQueue().get(i).QueueKey;
    QCOMPARE(got, values);
    QVERIFY(!CollectionFile().isOpen());  // opened for the scan, closed after

    // An open file is read as it is and stays open.
    QVERIFY(CollectionFile().open());
    QVERIFY(reports::BuildCustomQueue(CollectionFile()));
    QCOMPARE(CustomQueue().records(), int(values.size()));
    QVERIFY(CollectionFile().isOpen());
    CollectionFile().close();
}

void TestCustomReport::rangeRules_data() {
    QTest::addColumn<QString>("customKey");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QStringList>("printed");  // titles in the order they print
    QTest::addColumn<QStringList>("absent");
    const QStringList all = {"Ducat", "Florin", "aes grave", "#1 token", "$ note", "Phantom"};
    QTest::newRow("lower case range") << "Coin"
                                      << "d"
                                      << "g" << QStringList{"Ducat", "Florin"}
                                      << QStringList{"aes grave", "#1", "$ note", "Phantom"};
    QTest::newRow("upper case range")
        << "Coin"
        << "D"
        << "G" << QStringList{"Ducat", "Florin"} << QStringList{"aes grave", "#1", "$ note"};
    QTest::newRow("value compared as text")
        << "Est Value"
        << "100"
        << "200" << QStringList{"aes grave", "Ducat"} << QStringList{"Florin", "#1", "$ note"};
    QTest::newRow("by category, then title")
        << "Category"
        << "GOLD"
        << "gold" << QStringList{"aes grave", "Ducat", "Florin"}
        << QStringList{"#1", "$ note", "Phantom"};
    QTest::newRow("quotes and percent signs are values")
        << "Coin"
        << "%"
        << "D'Or\"" << QStringList{"aes grave"} << QStringList{"Ducat", "#1", "$ note"};
    QTest::newRow("low end above the high end") << "Coin"
                                                << "z"
                                                << "a" << QStringList{} << all;
    QTest::newRow("range no value falls into") << "Category"
                                               << "Tin"
                                               << "Tinz" << QStringList{} << all;
    // No field to order by or range over: the live entries in file order,
    // whatever the range; neither deleted ones nor the opening record.
    QTest::newRow("Sort By naming no field")
        << "Buy Price"
        << "x"
        << "y" << QStringList{"Ducat",          "Florin",          "aes grave",
                              "#1 token",       "$ note",          kLong80.left(20),
                              kLong80.left(20), kLong100.left(20), kLong100.left(20)}
        << QStringList{"Phantom"};
    QTest::newRow("Sort By left empty")
        << ""
        << ""
        << "" << QStringList{"Ducat", "Florin", "aes grave", "#1 token"} << QStringList{"Phantom"};
}

void TestCustomReport::rangeRules() {
    QFETCH(QString, customKey);
    QFETCH(QString, low);
    QFETCH(QString, high);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, absent);
    CustomKey = customKey;
    RangeLow = low;
    RangeHigh = high;
    PrintTitle = 1;
    const QString text = run();
    if (printed.isEmpty()) {
        QVERIFY2(text.isNull(), qPrintable(text));  // ended empty, nothing shown
        QCOMPARE(GlobalResponse, RequestCancelled);
        return;
    }
    QVERIFY(text.startsWith(QLatin1String("Trovella - Custom Report")));
    QStringList sequence;
    for (const QString& t : printed) sequence << QStringLiteral("Coin ") + t;
    const QString missing = firstMissing(text, sequence);
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" in: ") + text));
    for (const QString& t : absent) QVERIFY2(!text.contains(t), qPrintable(t + " in: " + text));
    if (customKey == QLatin1String("Buy Price"))  // one "Coin" per entry: no opening record
        QCOMPARE(text.count(QLatin1String("Coin")), printed.size());
}

void TestCustomReport::rangeDefaults() {
    // Both boxes empty: "0" to twelve z's; a title below "0" is left out.
    CustomKey = QStringLiteral("Coin");
    PrintTitle = 1;
    const QString text = run();
    QCOMPARE(RangeLow, QStringLiteral("0"));
    QCOMPARE(RangeHigh, QStringLiteral("zzzzzzzzzzzz"));
    QVERIFY(firstMissing(text, {"aes grave", "Ducat", "Florin"}).isEmpty());
    QVERIFY(!text.contains(QLatin1String("#1")));
    QVERIFY(!text.contains(QLatin1String("$ note")));
    QVERIFY(!text.contains(QLatin1String("Phantom")));
}

void TestCustomReport::bandsInPrintOrder() {
    CustomKey = QStringLiteral("Coin");
    RangeLow = QStringLiteral("D");
    RangeHigh = QStringLiteral("Dz");
    // Checked in another order than they print: Title, Artist, Category,
    // Value, then the two long texts.
    PrintCast = PrintValue = PrintCategory = PrintStar1 = PrintTitle = PrintBigReview = 1;
    QString text = run();
    QString missing =
        firstMissing(text, {"Trovella - Custom Report", "Coin Ducat", "Date LLLL", "Category Gold",
                            "Est Value $1,500.00", "History:", "Venetian history.",
                            "Details:", "Kneeling doge.", "Page # 1"});
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" in: ") + text));

    // No box checked: only the separator line per entry.
    clearChoices();
    CustomKey = QStringLiteral("Coin");
    text = run();
    QVERIFY(text.contains(QLatin1String("Trovella - Custom Report")));
    QVERIFY(!text.contains(QLatin1String("Ducat")));
    QVERIFY(!text.contains(QLatin1String("Coin")));
}

QTEST_MAIN(TestCustomReport)
#include "tst_customreport.moc"
