// The full, history and title-list reports, run without windows: order,
// filter, headings and page breaks from the PDF text; long texts broken into
// lines at their block's width, bands that grow with them and continue on
// the next pages without losing or overprinting anything.
#include <QtTest>

#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/definitions.h"
#include "reports/core/reportrun.h"
#include "runtime/base/messagebox.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/fixtures/reports/pdfwords.h"
#include "tests/fixtures/reports/unattended.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Entry;
using tv::test::entry;
using tv::test::PdfWord;

namespace {

// Texts in `text` one after the other; the first one missing.
QString firstMissing(const QString& text, const QStringList& tokens) {
    qsizetype at = 0;
    for (const QString& t : tokens) {
        const qsizetype found = text.indexOf(t, at);
        if (found < 0) return t;
        at = found + t.size();
    }
    return {};
}

QList<Entry> fixture() {
    Entry ducat = entry(QStringLiteral("Ducat"), QStringLiteral("1284"), QStringLiteral("Venice"));
    ducat.texts[F::Location] = QStringLiteral("XF");
    ducat.texts[F::Media] = QStringLiteral("Zecchino");
    ducat.texts[F::Label] = QStringLiteral("Gold");
    ducat.texts[F::Rating] = QStringLiteral("Venice mint");
    ducat.texts[F::Condition] = QStringLiteral("Doge Dandolo");
    ducat.texts[F::Custom1] = QStringLiteral("Lot 7");
    ducat.texts[F::Producer] = QStringLiteral("Reeded");
    ducat.texts[F::CopyDate] = QStringLiteral("3.50 g");
    ducat.texts[F::Custom2] = QStringLiteral("Box A");
    ducat.texts[F::Engineer] = QStringLiteral("20 mm");
    ducat.texts[F::Length] = QStringLiteral("F-1284");
    ducat.texts[F::Contents] = QStringLiteral("Struck under Doge Giovanni Dandolo.");
    ducat.texts[F::Songs] = QStringLiteral("Kneeling doge before Saint Mark.");
    ducat.value = 123456;
    ducat.buyPrice = 99000;

    // Same title: category, then artist decide.
    Entry thalerB =
        entry(QStringLiteral("Thaler"), QStringLiteral("1700"), QStringLiteral("Saxony"));
    Entry thalerA =
        entry(QStringLiteral("Thaler"), QStringLiteral("1600"), QStringLiteral("Saxony"));
    Entry thalerC =
        entry(QStringLiteral("Thaler"), QStringLiteral("1500"), QStringLiteral("Austria"));
    Entry aes =
        entry(QStringLiteral("aes grave"), QStringLiteral("280 BC"), QStringLiteral("Roman"));
    aes.texts[F::Contents] = QStringLiteral("Cast bronze.");
    Entry gone = entry(QStringLiteral("Phantom"), QStringLiteral("Phantom"));
    gone.deleted = 1;
    Entry longTitle = entry(QStringLiteral(
        "Commemorative Double Sovereign Proof Edition Cased With Certificate Of Authenticity"));
    return {ducat, thalerB, thalerA, thalerC, aes, gone, longTitle};
}

}  // namespace

class TestTitleReports : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void orderFilterAndHeadings_data();
    void orderFilterAndHeadings();
    void fullReportFields();
    void longTextsGrowAndContinue_data();
    void longTextsGrowAndContinue();
    void titleListPageBreaks();
    void emptyCollectionMakesNoPage();

  private:
    // Runs a report unattended; its PDF, or an empty string when it found
    // nothing. `pages` gets the number of pages.
    QString run(const QString& name, int* pages = nullptr);

    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString collection_;
    int runs_ = 0;
};

void TestTitleReports::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    collection_ = home_->file(QStringLiteral("titles.tvl"));
    QVERIFY(tv::test::writeCollection(collection_, fixture()));
}

void TestTitleReports::init() {
    test::resetReportState(collection_);
}

QString TestTitleReports::run(const QString& name, int* pages) {
    const reports::ReportDefinition* definition = reports::findReport(name);
    if (!definition) return {};
    const QString pdf = home_->file(QStringLiteral("run%1.pdf").arg(++runs_));
    const test::UnattendedRun r = test::runUnattended(*definition, pdf);
    if (pages) *pages = r.pages;
    if (!r.viewOpened || !r.pdfWritten || !r.messages.isEmpty() || r.fileLeftOpen) return {};
    return pdf;
}

void TestTitleReports::orderFilterAndHeadings_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("sequence");
    const QStringList order = {"aes grave",   "Commemorative Double Sovereign",
                               "Ducat",       "Thaler 1500",
                               "Thaler 1600", "Thaler 1700"};
    QTest::newRow("full") << "TitleReport"
                          << QStringList{"Trovella sorted by - Coin",
                                         "Coin Date Est Value",
                                         "Category Material Size",
                                         "Grade Denomin. Mint",
                                         "Designer Custom1 Edge",
                                         "Weight Custom2 Buy Price",
                                         "ID #"} +
                                 order;
    QTest::newRow("history") << "TitleReviewReport"
                             << QStringList{"Trovella sorted by - Coin", "Coin Date"} + order;
    QTest::newRow("title list") << "PrintTitleList"
                                << QStringList{"Trovella sorted by - Coin",
                                               "Coin",
                                               "aes grave",
                                               "Commemorative",
                                               "Ducat",
                                               "Thaler",
                                               "Thaler",
                                               "Thaler",
                                               "Page # 1"};
}

void TestTitleReports::orderFilterAndHeadings() {
    QFETCH(QString, report);
    QFETCH(QStringList, sequence);
    int pages = 0;
    const QString pdf = run(report, &pages);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pages, report == QLatin1String("TitleReport") ? 2 : 1);
    const QString text = tv::test::pdfLayoutText(pdf);
    const QString missing = firstMissing(text, sequence);
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" in: ") + text));
    QVERIFY(!text.contains(QLatin1String("Phantom")));

    // 45 characters of a title (and no more than its box holds), 100 in the
    // title list.
    const bool whole = report == QLatin1String("PrintTitleList");
    QCOMPARE(text.contains(QLatin1String("With Certificate Of Authenticity")), whole);
    QVERIFY(text.contains(QLatin1String("Commemorative Double Sovereign")));

    // Renamed labels reach the headings on the next run.
    Field[1] = QStringLiteral("Piece");
    const QString renamed = tv::test::pdfLayoutText(run(report));
    QVERIFY2(renamed.contains(QLatin1String("Trovella sorted by - Piece")), qPrintable(renamed));
}

void TestTitleReports::fullReportFields() {
    const QString pdf = run(QStringLiteral("TitleReport"));
    const QString text = tv::test::pdfLayoutText(pdf);
    const QString missing =
        firstMissing(text, {"Ducat 1284 $1,234.56", "Venice Gold 20 mm", "XF Zecchino Venice mint",
                            "Doge Dandolo Lot 7 Reeded", "3.50 g Box A $990.00",
                            "Description:", "Struck under Doge Giovanni Dandolo.",
                            "Songs:", "Kneeling doge before Saint Mark."});
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" in: ") + text));
    // An entry without texts still prints both captions; a zero amount is blank.
    QVERIFY(firstMissing(text, {"Thaler 1500", "Austria", "Description:", "Songs:", "Thaler 1600"})
                .isEmpty());
    QVERIFY(!text.contains(QLatin1String("$0.00")));

    // The right column ends at the heading box's right edge (page x 6938).
    const QList<PdfWord> words = tv::test::pdfWords(pdf);
    for (const char* t : {"$1,234.56", "mm", "mint", "Reeded", "$990.00", "F-1284"}) {
        const PdfWord* w = tv::test::findPdfWord(words, QString::fromLatin1(t));
        QVERIFY2(w, t);
        QVERIFY2(qAbs(w->box.right() - 6938) < 15, t);
    }
}

void TestTitleReports::longTextsGrowAndContinue_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("field");  // the long text
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("xs");          // the X's in it
    QTest::addColumn<double>("areaTop");  // page area, paper y
    QTest::addColumn<double>("areaBottom");
    QTest::addColumn<double>("blockLeft");  // the block's x and right edge on the paper
    QTest::addColumn<double>("blockRight");
    QTest::newRow("description without a blank")
        << "TitleReport" << int(F::Songs) << QString(5000, QLatin1Char('X')) << 5000 << 2500.0
        << 9698.0 << 1219.0 << 6834.0;
    QTest::newRow("history of short lines")
        << "TitleReviewReport" << int(F::Contents) << QStringLiteral("X\n").repeated(1500) << 1500
        << 2000.0 << 10000.0 << 1208.0 << 6854.0;
}

void TestTitleReports::longTextsGrowAndContinue() {
    QFETCH(QString, report);
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(int, xs);
    QFETCH(double, areaTop);
    QFETCH(double, areaBottom);
    QFETCH(double, blockLeft);
    QFETCH(double, blockRight);

    // Entries A, B, C: B's text runs over more than a page (TitleReport gets
    // a long history too).
    const QString path = home_->file(QStringLiteral("long%1.tvl").arg(field));
    QList<Entry> entries;
    for (int i = 0; i < 3; ++i) {
        Entry e = entry(QStringLiteral("Entry%1").arg(QLatin1Char('A' + i)));
        e.texts[F::Contents] = QStringLiteral("First history.");
        entries.append(e);
    }
    entries[1].texts[field] = text;
    if (report == QLatin1String("TitleReport")) {
        QString words;
        while (words.size() < 2990) words += QStringLiteral("obverse reverse ");
        entries[1].texts[F::Contents] = words.left(3000);
    }
    QVERIFY(tv::test::writeCollection(path, entries));
    CollectionFile().setName(path);
    int pages = 0;
    const QString pdf = run(report, &pages);
    QVERIFY(!pdf.isEmpty());
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));

    const QList<PdfWord> words = tv::test::pdfWords(pdf);
    const PdfWord* a = tv::test::findPdfWord(words, QStringLiteral("EntryA"));
    const PdfWord* b = tv::test::findPdfWord(words, QStringLiteral("EntryB"));
    const PdfWord* c = tv::test::findPdfWord(words, QStringLiteral("EntryC"));
    QVERIFY(a && b && c);
    // B starts on the first page below A: no half-empty page before it.
    QCOMPARE(a->page, 1);
    QCOMPARE(b->page, 1);

    // Every X printed, line after line, inside the page area and the block.
    int printed = 0, lines = 0;
    const PdfWord* last = nullptr;
    for (const PdfWord& w : words) {
        if (w.text.isEmpty() || w.text.count(QLatin1Char('X')) != w.text.size()) continue;
        printed += int(w.text.size());
        ++lines;
        QVERIFY(w.box.top() >= areaTop - 1 && w.box.bottom() <= areaBottom + 1);
        QVERIFY(w.box.left() >= blockLeft - 1 && w.box.right() <= blockRight + 1);
        if (last && last->page == w.page) QVERIFY(w.box.top() >= last->box.bottom() - 1);
        if (last) QVERIFY(w.page >= last->page);
        last = &w;
    }
    QCOMPARE(printed, xs);
    QVERIFY(lines > 20);
    QVERIFY(last->page >= 2);
    // C follows the last line: later page, or below it on the same page.
    QVERIFY(c->page > last->page || (c->page == last->page && c->box.top() > last->box.bottom()));
    // Nothing of the other entries lies between B's text lines.
    for (const PdfWord& w : words)
        if (w.text == QLatin1String("First") || w.text == QLatin1String("EntryC"))
            QVERIFY(w.page < b->page || w.page > last->page ||
                    (w.page == b->page && w.box.top() < b->box.top()) ||
                    (w.page == last->page && w.box.top() > last->box.bottom()));
}

void TestTitleReports::titleListPageBreaks() {
    // 8000 of page area / 302 a band: 26 titles a page.
    const QString many = home_->file(QStringLiteral("many.tvl"));
    QVERIFY(tv::test::writeNumberedCollection(many, 60));
    CollectionFile().setName(many);
    int pages = 0;
    const QString text = tv::test::pdfLayoutText(run(QStringLiteral("PrintTitleList"), &pages));
    QCOMPARE(pages, 3);
    QVERIFY(firstMissing(text, {"Coin 00001", "Coin 00026", "Page # 1", "Trovella sorted by - Coin",
                                "Coin 00027", "Coin 00052", "Page # 2", "Coin 00053", "Coin 00060",
                                "Page # 3"})
                .isEmpty());
}

void TestTitleReports::emptyCollectionMakesNoPage() {
    const QString empty = home_->file(QStringLiteral("empty.tvl"));
    QVERIFY(tv::test::writeCollection(empty, {}));
    CollectionFile().setName(empty);
    for (const char* name : {"TitleReport", "TitleReviewReport", "PrintTitleList", "Avery5160"}) {
        QVERIFY(run(QString::fromLatin1(name)).isEmpty());
        QCOMPARE(GlobalResponse, RequestCancelled);
        QVERIFY(!CollectionFile().isOpen());
    }
}

QTEST_MAIN(TestTitleReports)
#include "tst_titlereports.moc"
