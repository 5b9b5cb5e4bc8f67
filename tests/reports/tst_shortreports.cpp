// The thirteen short reports, run without windows on a small collection:
// which entries each prints, in which order, under which headings, read back
// from the PDF of the pages.
#include <QtTest>

#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/definitions.h"
#include "reports/core/reportrun.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/fixtures/reports/pdfwords.h"
#include "tests/fixtures/reports/unattended.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Entry;
using tv::test::entry;
using tv::test::lendDate;
using tv::test::with;

namespace {

const QString kLongTitle =
    QStringLiteral("Commemorative Double Sovereign Proof Edition Cased With Certificate");

QList<Entry> fixture() {
    Entry ducat = entry(QStringLiteral("Ducat"), QStringLiteral("1284"), QStringLiteral("Venice"));
    ducat.texts[F::Rating] = QStringLiteral("MS 62");
    ducat.texts[F::Location] = QStringLiteral("Grade XF");
    ducat.texts[F::CopyDate] = QStringLiteral("3.50 g");
    ducat.texts[F::Media] = QStringLiteral("Zecchino");
    ducat.texts[F::Label] = QStringLiteral("Gold");
    ducat.texts[F::Custom1] = QStringLiteral("Lot 7");
    ducat.texts[F::LentTo] = QStringLiteral("Museum");
    ducat.texts[F::LendDate] = lendDate(2018, 7, 4);
    ducat.value = 1000;

    Entry florin =
        entry(QStringLiteral("Florin"), QStringLiteral("1252"), QStringLiteral("Florence"));
    florin.texts[F::Rating] = QStringLiteral("MS 62");
    florin.texts[F::Location] = QStringLiteral("Grade VF");
    florin.texts[F::Media] = QStringLiteral("Fiorino");
    florin.texts[F::Label] = QStringLiteral("Gold");
    florin.texts[F::Custom2] = QStringLiteral("Box A");
    florin.value = 250;
    florin.buyPrice = 100;

    // A small first letter: the keys compare without regard to case.
    Entry aes =
        entry(QStringLiteral("aes grave"), QStringLiteral("280 BC"), QStringLiteral("Roman"));
    aes.texts[F::Location] = QStringLiteral("Grade XF");
    aes.texts[F::CopyDate] = QStringLiteral("265 g");
    aes.texts[F::Label] = QStringLiteral("Bronze");
    aes.texts[F::Custom1] = QStringLiteral("Lot 3");
    aes.texts[F::Custom2] = QStringLiteral("Box B");
    aes.texts[F::LentTo] = QStringLiteral("Bank");
    aes.texts[F::LendDate] = lendDate(2019, 1, 2);
    aes.buyPrice = 5000;  // no value: not in the value report

    Entry saxony =
        entry(QStringLiteral("Thaler"), QStringLiteral("1700"), QStringLiteral("Saxony"));
    saxony.texts[F::Rating] = QStringLiteral("AU 55");
    saxony.texts[F::Media] = QStringLiteral("Taler");
    saxony.texts[F::LentTo] = QStringLiteral("Archive");

    // Same title: the category decides before the date.
    Entry austria =
        entry(QStringLiteral("Thaler"), QStringLiteral("1500"), QStringLiteral("Austria"));

    Entry gone =
        entry(QStringLiteral("Phantom"), QStringLiteral("Phantom"), QStringLiteral("Phantom"));
    for (int f : {F::Rating, F::Location, F::CopyDate, F::Media, F::Label, F::Custom1, F::Custom2,
                  F::LentTo})
        gone.texts[f] = QStringLiteral("Phantom");
    gone.texts[F::LendDate] = lendDate(2000, 1, 1);
    gone.value = 99900;
    gone.deleted = 1;

    return {ducat, florin, aes, saxony, austria, gone, entry(kLongTitle)};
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

class TestShortReports : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void orderAndFilter_data();
    void orderAndFilter();
    void defaultHeadings_data();
    void defaultHeadings();
    void renamedLabels();
    void longValuesAreCut();
    void largestAmountsPrintWhole();
    void reportWithoutEntriesMakesNoPage();
    void manyEntriesFlowOverPages();

  private:
    // Runs a report unattended; the text of its pages, or a null string when
    // it found nothing. `pages` gets the number of pages.
    QString run(const QString& name, int* pages = nullptr);

    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString collection_;
    int runs_ = 0;
};

void TestShortReports::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    collection_ = home_->file(QStringLiteral("reports.tvl"));
    QVERIFY(tv::test::writeCollection(collection_, fixture()));
}

void TestShortReports::init() {
    test::resetReportState(collection_);
}

QString TestShortReports::run(const QString& name, int* pages) {
    const reports::ReportDefinition* definition = reports::findReport(name);
    if (!definition) {
        qWarning("no report %s", qPrintable(name));
        return {};
    }
    const QString pdf = home_->file(QStringLiteral("run%1.pdf").arg(++runs_));
    const test::UnattendedRun r = test::runUnattended(*definition, pdf);
    if (pages) *pages = r.pages;
    if (!r.messages.isEmpty()) qWarning("message: %s", qPrintable(r.messages[0]));
    if (!r.viewOpened || !r.pdfWritten) return {};
    // The run leaves the file as it found it: closed.
    if (r.fileLeftOpen) return {};
    // One blank between words, lines kept apart by a blank too.
    return test::pdfLayoutText(pdf);
}

void TestShortReports::orderAndFilter_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("sequence");  // texts in the order they print
    QTest::addColumn<QStringList>("absent");

    const QString phantom = QStringLiteral("Phantom");
    QTest::newRow("title: by title, then category")
        << "JustTitleReport" << QStringList{"aes grave",   "Commemorative", "Ducat 1284",
                                            "Florin 1252", "Thaler 1500",   "Thaler 1700"}
        << QStringList{phantom};
    QTest::newRow("artist: by date text, blank dates left out")
        << "JustArtistReport"
        << QStringList{"1252 Florin", "1284 Ducat", "1500 Thaler", "1700 Thaler",
                       "280 BC aes grave"}
        << QStringList{phantom, "Commemorative"};
    QTest::newRow("category: by category, then title")
        << "JustCategoryReport"
        << QStringList{"Austria",   "Thaler 1500", "Florence",    "Florin", "Roman",
                       "aes grave", "Saxony",      "Thaler 1700", "Venice", "Ducat"}
        << QStringList{phantom, "Commemorative"};
    QTest::newRow("rating: equal ratings by title")
        << "JustRatingReport" << QStringList{"AU 55 Saxony", "Thaler 1700",    "MS 62 Venice",
                                             "Ducat",        "MS 62 Florence", "Florin"}
        << QStringList{phantom, "aes grave", "1500"};
    QTest::newRow("location: equal grades by title without regard to case")
        << "JustLocationReport"
        << QStringList{"Grade VF Florence", "Florin",          "Grade XF Roman",
                       "aes grave",         "Grade XF Venice", "Ducat"}
        << QStringList{phantom, "Thaler"};
    QTest::newRow("weight") << "JustDateReport"
                            << QStringList{"265 g Roman", "aes grave", "3.50 g Venice", "Ducat"}
                            << QStringList{phantom, "Florin", "Thaler"};
    QTest::newRow("denomination") << "JustMediaReport"
                                  << QStringList{"Fiorino Florence", "Florin",
                                                 "Taler Saxony",     "Thaler 1700",
                                                 "Zecchino Venice",  "Ducat"}
                                  << QStringList{phantom, "aes grave", "1500"};
    QTest::newRow("material") << "JustLabelReport"
                              << QStringList{"Bronze Roman", "aes grave",     "Gold Venice",
                                             "Ducat",        "Gold Florence", "Florin"}
                              << QStringList{phantom, "Thaler"};
    QTest::newRow("custom 1") << "JustCustom1Report"
                              << QStringList{"Lot 3 Roman", "aes grave", "Lot 7 Venice", "Ducat"}
                              << QStringList{phantom, "Florin", "Thaler"};
    QTest::newRow("custom 2") << "JustCustom2Report"
                              << QStringList{"Box A Florence", "Florin", "Box B Roman", "aes grave"}
                              << QStringList{phantom, "Ducat", "Thaler"};
    QTest::newRow("value: zero values left out, zero prices blank, totals")
        << "JustValueReport"
        << QStringList{"$2.50 $1.00", "Florin", "$10.00 Ducat", "Total Value of Collection: $12.50",
                       "Total Purchase Price of Collection: $1.00"}
        << QStringList{phantom, "aes grave", "$50.00", "$0.00", "$999.00"};
    QTest::newRow("location of loans: by borrower, dates as mm/dd/yyyy")
        << "JustLentToReport" << QStringList{"Archive",   "Thaler 1700",       "Bank 01/02/2019",
                                             "aes grave", "Museum 07/04/2018", "Ducat"}
        << QStringList{phantom, "Florin"};
    QTest::newRow("buy date: lent entries by title, not by date")
        << "JustLendDateReport"
        << QStringList{"01/02/2019 Bank", "aes grave", "07/04/2018 Museum", "Ducat"}
        << QStringList{phantom, "Thaler", "Florin"};
}

void TestShortReports::orderAndFilter() {
    QFETCH(QString, report);
    QFETCH(QStringList, sequence);
    QFETCH(QStringList, absent);
    const QString text = run(report);
    QVERIFY2(!text.isEmpty(), "the report printed nothing");
    const QString missing = firstMissing(text, sequence);
    QVERIFY2(
        missing.isEmpty(),
        qPrintable(QStringLiteral("\"%1\" missing or out of order in: %2").arg(missing, text)));
    for (const QString& a : absent)
        QVERIFY2(!text.contains(a),
                 qPrintable(QStringLiteral("\"%1\" printed in: %2").arg(a, text)));
}

void TestShortReports::defaultHeadings_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("headings");  // the box, row by row
    QTest::newRow("title") << "JustTitleReport"
                           << "Coin" << QStringList{"Coin", "Date"};
    QTest::newRow("artist") << "JustArtistReport"
                            << "Date" << QStringList{"Date", "Coin"};
    QTest::newRow("category") << "JustCategoryReport"
                              << "Category" << QStringList{"Category", "Coin", "Date"};
    QTest::newRow("rating") << "JustRatingReport"
                            << "Mint" << QStringList{"Mint", "Category", "Coin", "Date"};
    QTest::newRow("weight") << "JustDateReport"
                            << "Weight" << QStringList{"Weight", "Category", "Coin", "Date"};
    QTest::newRow("value") << "JustValueReport"
                           << "Est Value" << QStringList{"Est Value", "Buy Price", "Coin", "Date"};
    QTest::newRow("lent to") << "JustLentToReport"
                             << "Location" << QStringList{"Location", "Buy Date", "Coin", "Date"};
    QTest::newRow("lend date") << "JustLendDateReport"
                               << "Buy Date" << QStringList{"Buy Date", "Location", "Coin", "Date"};
}

void TestShortReports::defaultHeadings() {
    QFETCH(QString, report);
    QFETCH(QString, title);
    QFETCH(QStringList, headings);
    int pages = 0;
    const QString text = run(report, &pages);
    QCOMPARE(pages, 1);
    QStringList sequence{QStringLiteral("Trovella sorted by - ") + title};
    sequence << headings << QStringLiteral("Page # 1");
    const QString missing = firstMissing(text, sequence);
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("\"%1\" missing in: %2").arg(missing, text)));
}

void TestShortReports::renamedLabels() {
    Field[1] = QStringLiteral("Piece");
    Field[2] = QStringLiteral("Kind");
    Field[3] = QStringLiteral("Year");
    Field[6] = QStringLiteral("Quality");
    Field[10] = QStringLiteral("Weight in grams");  // 15 characters: label 10 holds them all
    QString text = run(QStringLiteral("JustRatingReport"));
    QVERIFY(
        firstMissing(text, {"Trovella sorted by - Quality", "Quality Kind", "Piece Year", "AU 55"})
            .isEmpty());
    QVERIFY2(!text.contains(QStringLiteral("Mint")) && !text.contains(QStringLiteral("Coin")),
             qPrintable(text));

    text = run(QStringLiteral("JustDateReport"));
    QVERIFY2(firstMissing(text, {"Trovella sorted by - Weight in grams", "Weight in grams Kind"})
                 .isEmpty(),
             qPrintable(text));
}

void TestShortReports::longValuesAreCut() {
    const QString text = run(QStringLiteral("JustTitleReport"));
    // 45 characters of the title print, on one line; the rest never does.
    QVERIFY2(text.contains(fitText(kLongTitle, 45)), qPrintable(text));
    QVERIFY2(!text.contains(kLongTitle.mid(46).simplified()), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Certificate")));
}

void TestShortReports::largestAmountsPrintWhole() {
    // Each amount holds at most 7 digits; their totals may need more.
    const QString rich = home_->file(QStringLiteral("rich.tvl"));
    Entry a = entry(QStringLiteral("Double Eagle"), QStringLiteral("1933"));
    a.value = a.buyPrice = kf::MaxAmountCents;
    Entry b = entry(QStringLiteral("Brasher Doubloon"), QStringLiteral("1787"));
    b.value = kf::MaxAmountCents;
    b.buyPrice = 1;
    QVERIFY(tv::test::writeCollection(rich, {a, b}));
    CollectionFile().setName(rich);
    const QString text = run(QStringLiteral("JustValueReport"));
    QVERIFY2(firstMissing(text, {"$99,999.99 $0.01", "Brasher Doubloon", "$99,999.99 $99,999.99",
                                 "Double Eagle", "Total Value of Collection: $199,999.98",
                                 "Total Purchase Price of Collection: $100,000.00"})
                 .isEmpty(),
             qPrintable(text));
    // The totals end where their boxes end (band x 5636 and 5615 on a page
    // area at x 1000) and start clear of their captions.
    const QList<tv::test::PdfWord> words =
        tv::test::pdfWords(home_->file(QStringLiteral("run%1.pdf").arg(runs_)));
    const auto* value = tv::test::findPdfWord(words, QStringLiteral("$199,999.98"));
    const auto* price = tv::test::findPdfWord(words, QStringLiteral("$100,000.00"));
    const auto* valueCaption = tv::test::findPdfWord(words, QStringLiteral("Collection:"));
    QVERIFY(value && price && valueCaption);
    QVERIFY2(qAbs(value->box.right() - 6636) < 10, qPrintable(QString::number(value->box.right())));
    QVERIFY2(qAbs(price->box.right() - 6615) < 10, qPrintable(QString::number(price->box.right())));
    for (const tv::test::PdfWord& w : words)
        if (w.text == QLatin1String("Collection:")) {
            const auto* total = qAbs(w.box.top() - value->box.top()) < 20 ? value : price;
            QVERIFY(w.box.right() < total->box.left());
        }
}

void TestShortReports::reportWithoutEntriesMakesNoPage() {
    const QString empty = home_->file(QStringLiteral("nocustom.tvl"));
    QVERIFY(tv::test::writeCollection(
        empty, {entry(QStringLiteral("Obol"), QStringLiteral("400 BC"), QStringLiteral("Greek"))}));
    CollectionFile().setName(empty);
    QVERIFY(run(QStringLiteral("JustCustom1Report")).isNull());
    QCOMPARE(GlobalResponse, RequestCancelled);
    QVERIFY(!CollectionFile().isOpen());
    QVERIFY(!run(QStringLiteral("JustTitleReport")).isEmpty());
    QCOMPARE(GlobalResponse, RequestCompleted);
}

void TestShortReports::manyEntriesFlowOverPages() {
    // 8000 of page area / 240 per one-row band: 33 entries a page.
    const QString many = home_->file(QStringLiteral("many.tvl"));
    QVERIFY(tv::test::writeNumberedCollection(many, 70));
    CollectionFile().setName(many);
    int pages = 0;
    const QString text = run(QStringLiteral("JustTitleReport"), &pages);
    QCOMPARE(pages, 3);
    QVERIFY(firstMissing(text, {"Coin 00001", "Coin 00033", "Page # 1", "Trovella sorted by - Coin",
                                "Coin 00034", "Coin 00066", "Page # 2", "Coin 00067", "Coin 00070",
                                "Page # 3"})
                .isEmpty());
}

QTEST_MAIN(TestShortReports)
#include "tst_shortreports.moc"
