// The report engine: layouts, formats, bands and page breaks, page images,
// the page folder's lifetime and PDF output (read back with pdftotext).
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "runtime/base/clock.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/report/report.h"
#include "tests/testsupport.h"

using namespace tv::report;

namespace {

const QString Sample = QStringLiteral(TROVELLA_FIXTURES "/report_sample.json");

struct Word {
    QString text;
    double x, y;  // top-left, in points
    int page;
};

// Words of a PDF with their positions (pdftotext -bbox).
QList<Word> pdfWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QList<Word> words;
    int page = 0;
    static const QRegularExpression re(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    for (const QString& line : out.split('\n')) {
        if (line.contains(QLatin1String("<page "))) ++page;
        const auto m = re.match(line);
        if (m.hasMatch())
            words.append({m.captured(3).replace(QLatin1String("&amp;"), QLatin1String("&")),
                          m.captured(1).toDouble(), m.captured(2).toDouble(), page});
    }
    return words;
}

using tv::test::pdfPages;
using tv::test::pdfText;

const Word* findWord(const QList<Word>& words, const QString& text, int page = 0) {
    for (const Word& w : words)
        if (w.text == text && (page == 0 || w.page == page)) return &w;
    return nullptr;
}

Layout sample() {
    Layout l;
    if (!loadLayout(Sample, &l)) qFatal("sample layout: %s", qPrintable(tv::errorText()));
    return l;
}

}  // namespace

class TestReport : public QObject {
    Q_OBJECT
    tv::test::IsolatedHome* home_ = nullptr;

  private slots:
    void initTestCase() { home_ = new tv::test::IsolatedHome; }
    void cleanupTestCase() { delete home_; }

    void formats_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("shown");
        const int A = int(Format::Amount), D = int(Format::Date), I = int(Format::Integer),
                  T = int(Format::Text);
        QTest::newRow("amount zero is blank") << QVariant(qint64(0)) << A << "";
        QTest::newRow("amount cents") << QVariant(qint64(5)) << A << "$0.05";
        QTest::newRow("amount thousands") << QVariant(qint64(123450)) << A << "$1,234.50";
        QTest::newRow("amount largest") << QVariant(qint64(9999999)) << A << "$99,999.99";
        QTest::newRow("amount exact thousand") << QVariant(qint64(100000)) << A << "$1,000.00";
        QTest::newRow("amount negative") << QVariant(qint64(-300)) << A << "-$3.00";
        QTest::newRow("date none") << QVariant(0) << D << "";
        QTest::newRow("date") << QVariant(tv::dayNumber(QDate(2024, 3, 7))) << D << "03/07/2024";
        QTest::newRow("integer") << QVariant(42) << I << "42";
        QTest::newRow("text") << QVariant(QStringLiteral("Denarius")) << T << "Denarius";
    }
    void formats() {
        QFETCH(QVariant, value);
        QFETCH(int, format);
        QFETCH(QString, shown);
        QCOMPARE(formatValue(value, Format(format)), shown);
    }

    void layoutErrors_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("fault");
        const QByteArray area =
            "\"pageArea\": {\"x\": 0, \"y\": 0, \"width\": 100, \"height\": 100}";
        QTest::newRow("not json") << QByteArray("{ nope") << "not a layout description";
        QTest::newRow("no page area")
            << QByteArray("{\"details\": [{\"name\": \"d\", \"height\": 10}]}")
            << "\"pageArea\" is missing";
        QTest::newRow("no details") << ("{" + area + "}") << "\"details\" must list";
        QTest::newRow("unnamed band")
            << ("{" + area + ", \"details\": [{\"height\": 10}]}") << "needs a \"name\"";
        QTest::newRow("band twice") << ("{" + area +
                                        ", \"details\": [{\"name\": \"d\", \"height\": 10}, "
                                        "{\"name\": \"d\", \"height\": 5}]}")
                                    << "name used twice";
        QTest::newRow("unknown control")
            << ("{" + area +
                ", \"details\": [{\"name\": \"d\", \"height\": 10, \"controls\": [{\"type\": "
                "\"circle\"}]}]}")
            << "detail band 1, control 1: unknown control type \"circle\"";
        QTest::newRow("variable without name")
            << ("{" + area +
                ", \"details\": [{\"name\": \"d\", \"height\": 10, \"controls\": [{\"type\": "
                "\"variable\"}]}]}")
            << "needs a \"name\"";
        QTest::newRow("bad colour")
            << ("{" + area +
                ", \"details\": [{\"name\": \"d\", \"height\": 10, \"controls\": [{\"type\": "
                "\"text\", \"color\": \"#zz\"}]}]}")
            << "bad colour";
        QTest::newRow("bad format")
            << ("{" + area +
                ", \"details\": [{\"name\": \"d\", \"height\": 10, \"controls\": [{\"type\": "
                "\"variable\", \"name\": \"v\", \"format\": \"roman\"}]}]}")
            << "unknown format \"roman\"";
    }
    void layoutErrors() {
        QFETCH(QByteArray, json);
        QFETCH(QString, fault);
        Layout l;
        l.name = QStringLiteral("untouched");
        QString error;
        QVERIFY(!parseLayout(json, &l, &error));
        QVERIFY2(error.contains(fault), qPrintable(error));
        QCOMPARE(l.name, QStringLiteral("untouched"));
    }

    void loadLayoutFromFile() {
        Layout l;
        QVERIFY(!loadLayout(home_->file(QStringLiteral("missing.json")), &l));
        QCOMPARE(tv::errorCode(), int(tv::NoFileErr));

        const QString bad = home_->file(QStringLiteral("bad.json"));
        QVERIFY(tv::test::writeBytes(bad, "[]"));
        QVERIFY(!loadLayout(bad, &l));
        QCOMPARE(tv::errorCode(), int(tv::BadRecErr));
        QVERIFY(tv::errorText().contains(QLatin1String("bad.json")));

        QVERIFY(loadLayout(Sample, &l));
        QCOMPARE(l.name, QStringLiteral("SampleReport"));
        QVERIFY(l.hasHeader && l.hasFooter);
        QCOMPARE(l.details.size(), 4);
        const Band* label = l.detail(QStringLiteral("label"));
        QVERIFY(label);
        QCOMPARE(label->rect.width(), 2802);
        QCOMPARE(l.header.controls[0].color, QColor(128, 0, 0));
        QCOMPARE(l.header.controls[0].font.size, 16.0);
        QVERIFY(l.header.controls[0].font.bold && l.header.controls[0].font.italic);
        // The layout's default font reaches controls that set only part of theirs.
        QCOMPARE(l.footer.controls[0].font.family, QStringLiteral("Arial"));
        QCOMPARE(l.footer.controls[0].font.size, 8.0);
    }

    void printingNeedsOpenLayoutAndKnownBand() {
        Report r;
        QVERIFY(!r.print(QStringLiteral("detail")));
        QCOMPARE(tv::errorCode(), int(tv::BadRecErr));
        QVERIFY(r.open(sample()));
        QVERIFY(!r.print(QStringLiteral("nosuchband")));
        QVERIFY(tv::errorText().contains(QLatin1String("nosuchband")));
        QCOMPARE(r.pageCount(), 0);
        QVERIFY(!r.open(home_->file(QStringLiteral("missing.json"))));
    }

    // 8000 of page area holds 17 bands of 469: the 18th starts page 2.
    void pageBreaks_data() {
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("pages");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("one page full") << 17 << 1;
        QTest::newRow("one more") << 18 << 2;
        QTest::newRow("three pages") << 51 << 3;
        QTest::newRow("into a fourth") << 52 << 4;
    }
    void pageBreaks() {
        QFETCH(int, bands);
        QFETCH(int, pages);
        QStringList queue;
        Report r;
        QVERIFY(r.open(sample()));
        r.setPageImageMode(&queue);
        for (int i = 0; i < bands; ++i) {
            r.setValue(QStringLiteral("Title"), QStringLiteral("Coin %1").arg(i + 1));
            QVERIFY(r.print(QStringLiteral("detail")));
        }
        QVERIFY(r.endPage());
        QVERIFY(r.endPage());  // nothing open: no empty page
        QCOMPARE(r.pageCount(), pages);
        QCOMPARE(queue.size(), pages);
        QCOMPARE(queue, r.pages());
        for (const QString& f : queue) QVERIFY(QFileInfo::exists(f));
    }

    // Header on every page with the bound heading, footer with the page
    // number, values in their formats, a value cut to its characters.
    void pdfOutput() {
        Report r;
        QVERIFY(r.open(Sample));
        r.setValue(QStringLiteral("Heading"), QStringLiteral("CategoryOfCoins"));  // 9 printed
        for (int i = 0; i < 20; ++i) {
            r.setValue(QStringLiteral("Title"), QStringLiteral("Sestertius%1").arg(i + 1));
            r.setValue(QStringLiteral("Value"), qint64(i == 0 ? 123450 : 0));
            r.setValue(QStringLiteral("LendDate"), i == 0 ? tv::dayNumber(QDate(2023, 12, 31)) : 0);
            r.setValue(QStringLiteral("Artist"), QStringLiteral("Mint"));
            QVERIFY(r.print(QStringLiteral("detail")));
        }
        QVERIFY(r.endPage());
        const QString pdf = home_->file(QStringLiteral("out.pdf"));
        QVERIFY2(r.writePdf(pdf), qPrintable(tv::errorText()));
        QCOMPARE(pdfPages(pdf), 2);
        const QString p1 = pdfText(pdf, 1), p2 = pdfText(pdf, 2);
        for (const QString& page : {p1, p2}) {
            QVERIFY(page.contains(QLatin1String("Trovella sorted by -")));
            QVERIFY(page.contains(QLatin1String("CategoryO")));
            QVERIFY(!page.contains(QLatin1String("CategoryOf")));
        }
        QVERIFY(p1.contains(QLatin1String("Sestertius1\n")) ||
                p1.contains(QLatin1String("Sestertius1 ")));
        QVERIFY(p1.contains(QLatin1String("$1,234.50")));
        QVERIFY(p1.contains(QLatin1String("12/31/2023")));
        QVERIFY(p1.contains(QLatin1String("Sestertius17")));
        QVERIFY(!p1.contains(QLatin1String("Sestertius18")));
        QVERIFY(p2.contains(QLatin1String("Sestertius18")));
        QVERIFY(!p2.contains(QLatin1String("$")));  // zero amounts print blank
        const QList<Word> words = pdfWords(pdf);
        // "Page #" then the number, right-aligned in its box ending at x 6000+1000-73.
        for (int page = 1; page <= 2; ++page) {
            const Word* n = findWord(words, QString::number(page), page);
            const Word* hash = findWord(words, QStringLiteral("#"), page);
            QVERIFY(n && hash);
            QVERIFY(n->x > hash->x);
            QVERIFY(qAbs(n->y - 10015 * 0.072) < 6);
        }
        // Rows stack 469 apart from the top of the page area.
        const Word* first = findWord(words, QStringLiteral("Sestertius1"), 1);
        const Word* second = findWord(words, QStringLiteral("Sestertius2"), 1);
        QVERIFY(first && second);
        QVERIFY(qAbs(first->x - (1000 + 52) * 0.072) < 2);
        QVERIFY(qAbs((second->y - first->y) - 469 * 0.072) < 1);
        QVERIFY(qAbs(first->y - (2000 + 52) * 0.072) < 3);
    }

    // A value wider than its box is cut at the box's edge, never wrapped.
    void cutAtBoxEdge() {
        Report r;
        QVERIFY(r.open(sample()));
        r.setValue(QStringLiteral("Artist"), QString(35, QLatin1Char('W')));  // far wider than 2688
        r.setValue(QStringLiteral("Title"), QStringLiteral("Aureus"));
        QVERIFY(r.print(QStringLiteral("detail")));
        QVERIFY(r.endPage());
        const QString pdf = home_->file(QStringLiteral("cut.pdf"));
        QVERIFY(r.writePdf(pdf));
        const QList<Word> words = pdfWords(pdf);
        int ws = 0;
        for (const Word& w : words)
            if (w.text.startsWith(QLatin1Char('W'))) {
                ws = w.text.size();
                QVERIFY(w.y < (2000 + 281 + 250) * 0.072);  // one line only
            }
        QVERIFY(ws > 5);
        QVERIFY(ws < 35);
    }

    // Narrow bands flow across the page area, then down; a row that does not
    // fit starts a new page.
    void labelsFlowAcross() {
        Layout l = sample();
        l.hasHeader = l.hasFooter = false;
        l.pageArea = QRect(150, 500, 8500, 10000);
        Report r;
        QVERIFY(r.open(l));
        for (int i = 1; i <= 31; ++i) {
            r.setValue(QStringLiteral("Title"), QStringLiteral("L%1").arg(i));
            QVERIFY(r.print(QStringLiteral("label")));
        }
        QVERIFY(r.endPage());
        QCOMPARE(r.pageCount(), 2);  // 3 across, 10 rows down
        const QString pdf = home_->file(QStringLiteral("labels.pdf"));
        QVERIFY(r.writePdf(pdf));
        const QList<Word> words = pdfWords(pdf);
        const Word* l1 = findWord(words, QStringLiteral("L1"));
        const Word* l2 = findWord(words, QStringLiteral("L2"));
        const Word* l3 = findWord(words, QStringLiteral("L3"));
        const Word* l4 = findWord(words, QStringLiteral("L4"));
        const Word* l30 = findWord(words, QStringLiteral("L30"));
        const Word* l31 = findWord(words, QStringLiteral("L31"));
        QVERIFY(l1 && l2 && l3 && l4 && l30 && l31);
        QVERIFY(qAbs((l2->x - l1->x) - 2802 * 0.072) < 1);
        QVERIFY(qAbs((l3->x - l1->x) - 2 * 2802 * 0.072) < 1);
        QVERIFY(qAbs(l4->x - l1->x) < 1);
        QVERIFY(qAbs((l4->y - l1->y) - 1000 * 0.072) < 1);
        QCOMPARE(l30->page, 1);
        QVERIFY(qAbs((l30->y - l1->y) - 9 * 1000 * 0.072) < 1);
        QCOMPARE(l31->page, 2);
        QVERIFY(qAbs(l31->y - l1->y) < 1);
    }

    // Nothing is drawn past the paper's bottom edge: in a page area that
    // reaches past it, a row whose drawing would cross the edge starts a new
    // page, while a band whose empty lower part reaches past it still prints.
    void paperBottomEdge() {
        Layout l = sample();
        l.hasHeader = l.hasFooter = false;
        l.pageArea = QRect(150, 500, 8500, 11000);  // 11 rows of 1000, the last past the edge
        Band* found = nullptr;
        for (Band& b : l.details)
            if (b.name == QLatin1String("label")) found = &b;
        QVERIFY(found);
        Band& label = *found;
        auto labelsPerPage = [&](int titleY) {
            label.controls[0].rect.moveTop(titleY);
            Report r;
            if (!r.open(l)) return -1;
            int n = 0;
            while (r.pageCount() == 0 && n < 100) {
                r.setValue(QStringLiteral("Title"), QStringLiteral("L%1").arg(++n));
                if (!r.print(QStringLiteral("label"))) return -1;
            }
            return n - 1;
        };
        QCOMPARE(labelsPerPage(135), 33);  // the 11th row's title ends at 10833
        QCOMPARE(labelsPerPage(700), 30);  // it would end at 11398
    }

    // A text block wraps at its width and pushes what lies below it down; a
    // block longer than a page continues on the next pages.
    void textBlocks() {
        QString words;
        for (int i = 1; i <= 60; ++i) words += QStringLiteral("word%1 ").arg(i);
        Report r;
        QVERIFY(r.open(sample()));
        r.setValue(QStringLiteral("Contents"), QString());
        QVERIFY(r.print(QStringLiteral("notes")));  // empty: caption only
        r.setValue(QStringLiteral("Contents"), words);
        QVERIFY(r.print(QStringLiteral("notes")));
        r.setValue(QStringLiteral("Title"), QStringLiteral("AfterNotes"));
        QVERIFY(r.print(QStringLiteral("detail")));
        QVERIFY(r.endPage());
        QCOMPARE(r.pageCount(), 1);
        const QString pdf = home_->file(QStringLiteral("notes.pdf"));
        QVERIFY(r.writePdf(pdf));
        const QList<Word> all = pdfWords(pdf);
        double lastWordY = 0, firstWordY = 1e9;
        for (int i = 1; i <= 60; ++i) {
            const Word* w = findWord(all, QStringLiteral("word%1").arg(i));
            QVERIFY2(w, qPrintable(QStringLiteral("word%1").arg(i)));
            lastWordY = std::max(lastWordY, w->y);
            firstWordY = std::min(firstWordY, w->y);
            QVERIFY(w->x < (1000 + 208 + 5615) * 0.072);
        }
        QVERIFY(lastWordY > firstWordY);  // wrapped onto several lines
        int captions = 0, ends = 0;
        for (const Word& w : all) {
            captions += w.text == QLatin1String("History:");
            if (w.text == QLatin1String("EndOfNotes")) {
                ++ends;
                if (w.y > firstWordY) QVERIFY(w.y > lastWordY);  // moved below the text
            }
        }
        QCOMPARE(captions, 2);
        QCOMPARE(ends, 2);
        const Word* after = findWord(all, QStringLiteral("AfterNotes"));
        QVERIFY(after && after->y > lastWordY);

        // Far longer than a page: split across pages, nothing lost.
        QString longText;
        for (int i = 1; i <= 1500; ++i) longText += QStringLiteral("w%1\n").arg(i);  // a line each
        Report big;
        QVERIFY(big.open(sample()));
        big.setValue(QStringLiteral("Contents"), longText);
        QVERIFY(big.print(QStringLiteral("notes")));
        QVERIFY(big.endPage());
        QVERIFY(big.pageCount() >= 2);
        const QString bigPdf = home_->file(QStringLiteral("long.pdf"));
        QVERIFY(big.writePdf(bigPdf));
        const QList<Word> bw = pdfWords(bigPdf);
        QSet<QString> seen;
        for (const Word& w : bw) {
            seen.insert(w.text);
            if (w.text.startsWith(QLatin1Char('w'))) {
                QVERIFY(w.y >= 2000 * 0.072 - 1);  // inside the page area
                QVERIFY(w.y < 10000 * 0.072);
            }
        }
        // "chars" cuts the block's text to 3000 characters first: w1 to w621.
        for (int i = 1; i <= 621; ++i)
            QVERIFY2(seen.contains(QStringLiteral("w%1").arg(i)), qPrintable(QString::number(i)));
        QVERIFY(!seen.contains(QStringLiteral("w622")));
    }

    // A text block grows down from its own top, whatever height the layout
    // declares for it; what lies below its declared bottom moves down by the
    // growth, what lies beside it stays.
    void blockNeverMovesForItsOwnGrowth_data() {
        QTest::addColumn<int>("declared");
        QTest::newRow("0 high") << 0;
        QTest::newRow("52 high") << 52;
        QTest::newRow("taller than its text") << 2000;
    }
    void blockNeverMovesForItsOwnGrowth() {
        QFETCH(int, declared);
        const QByteArray json =
            QStringLiteral(R"({"pageArea": {"x": 1000, "y": 1000, "width": 6000, "height": 8000},
            "details": [{"name": "b", "height": %1, "controls": [
              {"type": "text", "text": "Beside", "x": 4000, "y": 263},
              {"type": "textblock", "name": "Contents", "x": 400, "y": 263, "width": 3000, "height": %2,
               "font": {"size": 8}},
              {"type": "text", "text": "Below", "x": 100, "y": %3}]},
              {"name": "next", "height": 200, "controls": [{"type": "text", "text": "Next", "x": 100, "y": 0}]}]})")
                .arg(263 + declared + 50)
                .arg(declared)
                .arg(263 + declared + 10)
                .toUtf8();
        Layout l;
        QString error;
        QVERIFY2(parseLayout(json, &l, &error), qPrintable(error));
        QString text;
        for (int i = 1; i <= 12; ++i) text += QStringLiteral("line%1\n").arg(i);
        Report r;
        QVERIFY(r.open(l));
        r.setValue(QStringLiteral("Contents"), text);
        QVERIFY(r.print(QStringLiteral("b")));
        QVERIFY(r.print(QStringLiteral("next")));
        QVERIFY(r.endPage());
        const QString pdf = home_->file(QStringLiteral("grow%1.pdf").arg(declared));
        QVERIFY(r.writePdf(pdf));
        const QList<Word> words = pdfWords(pdf);
        const Word* first = findWord(words, QStringLiteral("line1"));
        const Word* last = findWord(words, QStringLiteral("line12"));
        const Word* beside = findWord(words, QStringLiteral("Beside"));
        const Word* below = findWord(words, QStringLiteral("Below"));
        const Word* next = findWord(words, QStringLiteral("Next"));
        QVERIFY(first && last && beside && below && next);
        // y in points: the block's first line at the band's top + 263.
        QVERIFY2(qAbs(first->y - (1000 + 263) * 0.072) < 2, qPrintable(QString::number(first->y)));
        QVERIFY(qAbs(beside->y - first->y) < 1);
        const double lineHeight = (last->y - first->y) / 11;
        if (declared < 12 * 150) {
            QVERIFY(below->y >= last->y + lineHeight - 1);
            QVERIFY(next->y > below->y);
        } else {
            QVERIFY(qAbs(below->y - (1000 + 263 + declared + 10) * 0.072) < 2);  // no growth
        }
        QVERIFY(next->y >= last->y + lineHeight - 1);
    }

    // After a band split over pages, the next band goes right below the
    // split band's last line when it fits there.
    void nextBandBelowASplitBand() {
        QString longText;
        for (int i = 1; i <= 90; ++i) longText += QStringLiteral("w%1\n").arg(i);
        Report r;
        QVERIFY(r.open(sample()));
        r.setValue(QStringLiteral("Contents"), longText);
        QVERIFY(r.print(QStringLiteral("notes")));
        r.setValue(QStringLiteral("Title"), QStringLiteral("AfterTheSplit"));
        QVERIFY(r.print(QStringLiteral("detail")));
        QVERIFY(r.endPage());
        const QString pdf = home_->file(QStringLiteral("aftersplit.pdf"));
        QVERIFY(r.writePdf(pdf));
        const QList<Word> words = pdfWords(pdf);
        const Word* last = findWord(words, QStringLiteral("w90"));
        const Word* after = findWord(words, QStringLiteral("AfterTheSplit"));
        QVERIFY(last && after);
        QVERIFY(last->page >= 2);
        QCOMPARE(after->page, last->page);
        QVERIFY(after->y > last->y);
        QVERIFY2(after->y - last->y < 1000 * 0.072,
                 qPrintable(QString::number(after->y - last->y)));
        QCOMPARE(r.pageCount(), last->page);
    }

    void pageRange_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("all") << -1 << -1 << QList<int>{1, 2, 3, 4};
        QTest::newRow("range") << 2 << 3 << QList<int>{2, 3};
        QTest::newRow("one page") << 4 << 4 << QList<int>{4};
        QTest::newRow("zero and zero") << 0 << 0 << QList<int>{1, 2, 3, 4};
        QTest::newRow("open end") << 3 << 0 << QList<int>{3, 4};
        QTest::newRow("past the end") << 3 << 99 << QList<int>{3, 4};
        QTest::newRow("reversed") << 3 << 2 << QList<int>{2, 3};
        QTest::newRow("open end past the last") << 5 << 0 << QList<int>{};
        QTest::newRow("beyond") << 7 << 9 << QList<int>{};
    }
    void pageRange() {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QList<int>, sent);
        Report r;
        QVERIFY(r.open(sample()));
        r.setPageRange(first, last);
        for (int i = 1; i <= 4 * 17; ++i) {
            r.setValue(QStringLiteral("Title"), QStringLiteral("Row%1").arg(i));
            QVERIFY(r.print(QStringLiteral("detail")));
        }
        QVERIFY(r.endPage());
        QCOMPARE(r.pageCount(), 4);
        QCOMPARE(r.pagesToSend(), sent);
        const QString pdf = home_->file(QStringLiteral("range.pdf"));
        QFile::remove(pdf);
        if (sent.isEmpty()) {
            QVERIFY(!r.writePdf(pdf));
            return;
        }
        QVERIFY(r.writePdf(pdf));
        QCOMPARE(pdfPages(pdf), int(sent.size()));
        for (int i = 0; i < sent.size(); ++i) {
            const QString text = pdfText(pdf, i + 1);
            QVERIFY(text.contains(QStringLiteral("Row%1\n").arg((sent[i] - 1) * 17 + 1)) ||
                    text.contains(QStringLiteral("Row%1 ").arg((sent[i] - 1) * 17 + 1)));
        }
    }

    void pdfToUnwritablePlace() {
        Report r;
        QVERIFY(r.open(sample()));
        QVERIFY(r.print(QStringLiteral("detail")));
        QVERIFY(r.endPage());
        QVERIFY(!r.writePdf(home_->file(QStringLiteral("no/such/folder/x.pdf"))));
        QCOMPARE(tv::errorCode(), int(tv::FileSystemErr));
    }

    // The run's folder of page images goes with close(), with the run, and
    // with a halt (which ends the process without unwinding).
    void pageFolderRemovedOnEveryWayOut() {
        QString folder;
        {
            Report r;
            QVERIFY(r.open(sample()));
            QVERIFY(r.folder().isEmpty());
            QVERIFY(r.print(QStringLiteral("detail")));
            folder = r.folder();
            QVERIFY(QFileInfo(folder).isDir());
            QVERIFY(r.endPage());
            QVERIFY(QFileInfo::exists(r.pages().first()));
            r.close();
            QVERIFY(!QFileInfo::exists(folder));
            QCOMPARE(r.pageCount(), 0);
            // Reopened, a run starts afresh in a new folder.
            QVERIFY(r.open(sample()));
            QVERIFY(r.print(QStringLiteral("detail")));
            folder = r.folder();
            QVERIFY(QFileInfo(folder).isDir());
        }  // destroyed with a page still open
        QVERIFY(!QFileInfo::exists(folder));

        Report halted;
        QVERIFY(halted.open(sample()));
        QVERIFY(halted.print(QStringLiteral("detail")));
        QVERIFY(halted.endPage());
        folder = halted.folder();
        tv::closeAllFiles();
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A stored page paints into any painter at any scale and resolution:
    // the header box's fill lands where the layout puts it.
    void pageImagePaintsAtAnyScale_data() {
        QTest::addColumn<double>("scale");  // device pixels per thousandth of an inch
        QTest::addColumn<int>("dpi");
        QTest::newRow("thumbnail") << 0.03 << 96;
        QTest::newRow("screen 100%") << 0.096 << 96;
        QTest::newRow("300% on a 300 dpi image") << 0.288 << 300;
    }
    void pageImagePaintsAtAnyScale() {
        QFETCH(double, scale);
        QFETCH(int, dpi);
        Report r;
        QVERIFY(r.open(sample()));
        QVERIFY(r.print(QStringLiteral("detail")));
        QVERIFY(r.endPage());
        PageImage page;
        QVERIFY(page.load(r.pages().first()));
        QCOMPARE(page.size(), QSize(8500, 11000));
        QCOMPARE(page.pixelSize(), QSize(816, 1056));
        QImage img(qRound(8500 * scale), qRound(11000 * scale), QImage::Format_RGB32);
        img.setDotsPerMeterX(qRound(dpi / 0.0254));
        img.setDotsPerMeterY(qRound(dpi / 0.0254));
        img.fill(Qt::white);
        {
            QPainter p(&img);
            page.paint(&p, QRectF(0, 0, img.width(), img.height()));
        }
        // Box at paper (1010, 1413) size 5979 x 521, filled light yellow.
        const QColor inside =
            img.pixelColor(qRound(1010 * scale + 5000 * scale), qRound(1413 * scale + 400 * scale));
        QCOMPARE(inside, QColor(255, 255, 128));
        const QColor outside =
            img.pixelColor(qRound(500 * scale), qRound(1413 * scale + 260 * scale));
        QCOMPARE(outside, QColor(Qt::white));
        const QColor below =
            img.pixelColor(qRound(4000 * scale), qRound((1413 + 521 + 200) * scale));
        QCOMPARE(below, QColor(Qt::white));

        QVERIFY(!page.load(home_->file(QStringLiteral("none.pic"))));
        QVERIFY(page.isNull());
        QVERIFY(pageImageSize(home_->file(QStringLiteral("none.pic"))).isEmpty());
    }

    void landscapePaper() {
        Layout l = sample();
        l.landscape = true;
        Report r;
        QVERIFY(r.open(l));
        QVERIFY(r.print(QStringLiteral("detail")));
        QVERIFY(r.endPage());
        QCOMPARE(pageImageSize(r.pages().first()), QSize(11000, 8500));
        const QString pdf = home_->file(QStringLiteral("landscape.pdf"));
        QVERIFY(r.writePdf(pdf));
        QVERIFY(tv::test::pdfInfo(pdf).contains(QLatin1String("792 x 612")));
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
