// The seven label and card procedures printed over a drawing of the real
// sheets: every word of every label must lie inside the label it belongs to,
// labels fill a sheet row by row, and the next sheet starts at its first
// label. The sheets are drawn from the stocks' published geometry; where
// published sources differ, the labels must fit every variant.
#include <QtTest>

#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/definitions.h"
#include "reports/core/reportrun.h"
#include "runtime/base/messagebox.h"
#include "runtime/report/report.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/fixtures/reports/pdfwords.h"
#include "tests/fixtures/reports/unattended.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Entry;
using tv::test::PdfWord;

namespace {

// One published description of a sheet (thousandths of an inch).
struct Sheet {
    double left, top, pitchX, pitchY;
};

struct Stock {
    const char* procedure;
    int cols, rows;         // labels on the real sheet
    double width, height;   // of one label
    int printedCols;        // columns the layout fills
    QList<Sheet> variants;  // published geometries
};

const QList<Stock>& stocks() {
    static const QList<Stock> table = {
        {"Avery5160", 3, 10, 2625, 1000, 3, {{187.5, 500, 2750, 1000}, {160, 500, 2780, 1000}}},
        {"BusinessCards5371", 2, 5, 3500, 2000, 2, {{750, 500, 3500, 2000}}},
        {"Diskette5196", 3, 3, 2750, 2750, 3, {{125, 500, 2750, 3000}}},
        {"FileFolder5066", 2, 15, 3438, 666, 2, {{539, 505, 3968, 666}, {539, 500, 3968, 667}}},
        // Landscape: two halves of 5.5 by 8.5 inches side by side, each
        // folded across its middle to one card of 5.5 by 4.25 inches; the
        // upper quarter of each half is its card's front, the lower one the
        // back. A sheet holds two cards.
        {"NoteCard5315", 2, 1, 5500, 4250, 2, {{0, 0, 5500, 4250}}},
        {"ReturnAddress5167",
         4,
         20,
         1750,
         500,
         4,
         {{300, 500, 2050, 500}, {281.25, 500, 2062.5, 500}}},
        {"AudioCassette5198", 2, 6, 3500, 1667, 2, {{500, 500, 4000, 1667}}},
    };
    return table;
}

constexpr int kEntries = 85;  // more than one sheet of the smallest labels

QString id(char prefix, int n) {
    return QStringLiteral("%1%2").arg(QLatin1Char(prefix)).arg(n, 3, 10, QLatin1Char('0'));
}

// Every line of every label filled to its width with wide letters, after
// the entry's number: a value is cut at its box's edge, and the box must
// end inside the label.
QList<Entry> fixture() {
    QList<Entry> entries;
    for (int i = 1; i <= kEntries; ++i) {
        Entry e = tv::test::entry(id('L', i) + QLatin1Char(' ') + QString(40, QLatin1Char('W')),
                                  id('A', i) + QLatin1Char(' ') + QString(75, QLatin1Char('M')));
        e.texts[F::Location] = id('P', i) + QLatin1Char(' ') + QString(75, QLatin1Char('M'));
        e.texts[F::Length] = id('N', i) + QLatin1Char(' ') + QString(20, QLatin1Char('M'));
        entries.append(e);
    }
    Entry gone = tv::test::entry(QStringLiteral("L000 deleted"));
    gone.deleted = 1;
    entries.append(gone);
    return entries;
}

QRectF labelRect(const Stock& s, const Sheet& v, int row, int col) {
    return QRectF(v.left + col * v.pitchX, v.top + row * v.pitchY, s.width, s.height);
}

}  // namespace

class TestLabelSheets : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void labelsLandInsideTheRealLabels_data();
    void labelsLandInsideTheRealLabels();
    void firstLabelAtTheLayoutsPlace_data();
    void firstLabelAtTheLayoutsPlace();
    void blankLinesKeepTheirPlace();

  private:
    // Runs a procedure unattended; its PDF file, or an empty string.
    QString run(const QString& procedure, int* pages = nullptr);

    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString collection_;
    int runs_ = 0;
};

void TestLabelSheets::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    collection_ = home_->file(QStringLiteral("labels.tvl"));
    QVERIFY(tv::test::writeCollection(collection_, fixture()));
}

void TestLabelSheets::init() {
    test::resetReportState(collection_);
}

QString TestLabelSheets::run(const QString& procedure, int* pages) {
    const reports::ReportDefinition* definition = reports::findReport(procedure);
    if (!definition) return {};
    const QString pdf = home_->file(QStringLiteral("labels%1.pdf").arg(++runs_));
    const test::UnattendedRun r = test::runUnattended(*definition, pdf);
    if (pages) *pages = r.pages;
    if (!r.viewOpened || !r.pdfWritten || !r.messages.isEmpty()) return {};
    return pdf;
}

void TestLabelSheets::labelsLandInsideTheRealLabels_data() {
    QTest::addColumn<int>("stock");
    for (int i = 0; i < stocks().size(); ++i) QTest::newRow(stocks()[i].procedure) << i;
}

void TestLabelSheets::labelsLandInsideTheRealLabels() {
    QFETCH(int, stock);
    const Stock& s = stocks()[stock];
    int pages = 0;
    const QString pdf = run(QString::fromLatin1(s.procedure), &pages);
    QVERIFY(!pdf.isEmpty());
    const int perSheet = s.printedCols * s.rows;
    QCOMPARE(pages, (kEntries + perSheet - 1) / perSheet);
    QCOMPARE(tv::test::pdfPages(pdf), pages);

    const QList<PdfWord> words = tv::test::pdfWords(pdf);
    QVERIFY(!words.isEmpty());
    QSet<QString> seen;
    for (const PdfWord& w : words) {
        QVERIFY2(!w.text.contains(QLatin1String("000")), "a deleted entry was printed");
        for (const Sheet& v : s.variants) {
            // The label this word lies in, on this drawing of the sheet.
            int row = -1, col = -1;
            for (int r = 0; r < s.rows && row < 0; ++r)
                for (int c = 0; c < s.cols; ++c)
                    if (labelRect(s, v, r, c).contains(w.box)) {
                        row = r;
                        col = c;
                        break;
                    }
            QVERIFY2(row >= 0, qPrintable(QStringLiteral("%1 on page %2 at %3,%4-%5,%6 lies on no "
                                                         "label (sheet left %7, pitch %8)")
                                              .arg(w.text)
                                              .arg(w.page)
                                              .arg(w.box.left())
                                              .arg(w.box.top())
                                              .arg(w.box.right())
                                              .arg(w.box.bottom())
                                              .arg(v.left)
                                              .arg(v.pitchX)));
            const QChar first = w.text.at(0);
            if (w.text.size() != 4 || !QStringLiteral("LAPN").contains(first)) continue;
            // An entry's number: its label is the one its place in title
            // order gives, row by row, a new sheet after the last label.
            const int n = w.text.mid(1).toInt() - 1;
            QCOMPARE(w.page, n / perSheet + 1);
            const int slot = n % perSheet;
            QCOMPARE(row, slot / s.printedCols);
            QCOMPARE(col, slot % s.printedCols);
            seen.insert(w.text);
        }
    }
    // Every line of every entry was printed (the file folder labels print
    // Length third, the return address labels two lines).
    const QString thirdLine =
        QString::fromLatin1(s.procedure) == QLatin1String("FileFolder5066") ? QStringLiteral("N")
        : QString::fromLatin1(s.procedure) == QLatin1String("ReturnAddress5167")
            ? QString()
            : QStringLiteral("P");
    for (int i = 1; i <= kEntries; ++i) {
        QVERIFY2(seen.contains(id('L', i)), qPrintable(id('L', i)));
        QVERIFY2(seen.contains(id('A', i)), qPrintable(id('A', i)));
        if (!thirdLine.isEmpty()) {
            const QString third = id(thirdLine.at(0).toLatin1(), i);
            QVERIFY2(seen.contains(third), qPrintable(third));
        }
    }
}

void TestLabelSheets::firstLabelAtTheLayoutsPlace_data() {
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QPointF>("title");  // the first title's origin on the paper
    QTest::addColumn<double>("pitchX");  // to the second label of the row
    QTest::addColumn<double>("pitchY");  // to the first label of the second row (0: none)
    QTest::addColumn<int>("across");     // labels in a row
    // Page area origin + band offset + field position, from the layouts.
    QTest::newRow("5160") << "Avery5160" << QPointF(150 + 73, 500 + 135) << 2802.0 << 1000.0 << 3;
    QTest::newRow("5371") << "BusinessCards5371" << QPointF(760 + 219, 510 + 385) << 3500.0
                          << 2000.0 << 2;
    QTest::newRow("5196") << "Diskette5196" << QPointF(140 + 125, 510 + 896) << 2750.0 << 3000.0
                          << 3;
    QTest::newRow("5066") << "FileFolder5066" << QPointF(750 + 198, 500 + 31) << 4000.0 << 667.0
                          << 2;
    QTest::newRow("5315") << "NoteCard5315" << QPointF(271 + 302, 250 + 302) << 5500.0 << 0.0 << 2;
    QTest::newRow("5167") << "ReturnAddress5167" << QPointF(280 + 73, 500 + 73) << 2063.0 << 500.0
                          << 4;
    QTest::newRow("5198") << "AudioCassette5198" << QPointF(500 + 73, 500 + 135) << 4000.0 << 1667.0
                          << 2;
}

void TestLabelSheets::firstLabelAtTheLayoutsPlace() {
    QFETCH(QString, procedure);
    QFETCH(QPointF, title);
    QFETCH(double, pitchX);
    QFETCH(double, pitchY);
    QFETCH(int, across);
    const QString pdf = run(procedure);
    QVERIFY(!pdf.isEmpty());
    const QList<PdfWord> words = tv::test::pdfWords(pdf);
    const PdfWord* first = tv::test::findPdfWord(words, QStringLiteral("L001"));
    QVERIFY(first);
    QCOMPARE(first->page, 1);
    // x is the text's origin; the top of the word's box lies a little below
    // the top of its line.
    QVERIFY2(qAbs(first->box.left() - title.x()) < 5,
             qPrintable(QString::number(first->box.left())));
    QVERIFY2(first->box.top() >= title.y() - 5 && first->box.top() < title.y() + 60,
             qPrintable(QString::number(first->box.top())));
    // The second label of the row, and the first of the second row (of the
    // next sheet when a sheet holds one row).
    const PdfWord* second = tv::test::findPdfWord(words, QStringLiteral("L002"));
    QVERIFY(second);
    QCOMPARE(second->page, 1);
    QVERIFY(qAbs(second->box.left() - first->box.left() - pitchX) < 5);
    QVERIFY(qAbs(second->box.top() - first->box.top()) < 5);
    const PdfWord* below = tv::test::findPdfWord(
        words, QStringLiteral("L%1").arg(across + 1, 3, 10, QLatin1Char('0')));
    QVERIFY(below);
    QCOMPARE(below->page, pitchY > 0 ? 1 : 2);
    QVERIFY(qAbs(below->box.left() - first->box.left()) < 5);
    QVERIFY(qAbs(below->box.top() - first->box.top() - pitchY) < 5);
}

void TestLabelSheets::blankLinesKeepTheirPlace() {
    // A blank Artist leaves its line empty; Location keeps its place.
    const QString path = home_->file(QStringLiteral("blank.tvl"));
    Entry a = tv::test::entry(QStringLiteral("Solidus"));
    a.texts[F::Location] = QStringLiteral("Constantinople");
    Entry b = tv::test::entry(QStringLiteral("Aureus"), QStringLiteral("Nero"));
    b.texts[F::Location] = QStringLiteral("Lugdunum");
    QVERIFY(tv::test::writeCollection(path, {a, b}));
    CollectionFile().setName(path);
    int pages = 0;
    const QString pdf = run(QStringLiteral("Avery5160"), &pages);
    QCOMPARE(pages, 1);
    const QList<PdfWord> words = tv::test::pdfWords(pdf);
    const PdfWord* aureus = tv::test::findPdfWord(words, QStringLiteral("Aureus"));
    const PdfWord* lugdunum = tv::test::findPdfWord(words, QStringLiteral("Lugdunum"));
    const PdfWord* solidus = tv::test::findPdfWord(words, QStringLiteral("Solidus"));
    const PdfWord* constantinople = tv::test::findPdfWord(words, QStringLiteral("Constantinople"));
    QVERIFY(aureus && lugdunum && solidus && constantinople);
    QCOMPARE(words.size(), 5);  // Aureus, Nero, Lugdunum, Solidus, Constantinople
    // Title order, left to right; the third line at the same height in both.
    QVERIFY(solidus->box.left() > aureus->box.left() + 2000);
    QVERIFY(qAbs(constantinople->box.top() - lugdunum->box.top()) < 2);
    QVERIFY(qAbs((lugdunum->box.top() - aureus->box.top()) - (698 - 135)) < 10);
}

QTEST_MAIN(TestLabelSheets)
#include "tst_labelsheets.moc"
