// TitleReport (every field, the history and the description of each entry)
// and Avery5160 (address labels) of 10,000 entries to PDF, each beside a bare
// QPainter drawing the same text at the same places into a PDF in the same
// run: the ratio of our rendering (bands, text wrapping, page images, PDF) to
// the bare drawing.
//
//   bench_titlereport [ENTRIES]   (BENCH_ROUNDS=n: best of n, default 3;
//                                  BENCH_ONLY=TitleReport or Avery5160: one of the two)
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextLayout>
#include <cstdio>

#include "bench/timedcursor.h"
#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "reports/core/definitions.h"
#include "reports/core/reportrun.h"
#include "runtime/base/clock.h"
#include "runtime/base/fixedtext.h"
#include "runtime/keyedfile/keyedfile.h"
#include "runtime/report/report.h"

using namespace tv;

namespace {

// prose() picks from this table with rng.bounded(32), so it must hold at least 32 words; adding or
// reordering words changes the generated texts.
const char* const kWords[] = {
    "struck",   "under",  "the",   "reign",  "of",     "emperor", "mint",  "silver",
    "reverse",  "shows",  "a",     "wreath", "around", "legend",  "coin",  "hoard",
    "found",    "near",   "river", "bank",   "in",     "century", "gold",  "obverse",
    "portrait", "facing", "right", "with",   "laurel", "bust",    "eagle", "standing"};

// Appends words until the length is reached, then cuts to exactly `length` characters, possibly in
// the middle of a word. The last step can overshoot by at most 9 (an 8-letter word and ". " added
// at length - 1), which the reserve of 12 extra covers.
QString prose(QRandomGenerator& rng, int length) {
    QString s;
    s.reserve(length + 12);
    while (s.size() < length) {
        s += QString::fromLatin1(kWords[rng.bounded(32)]);
        s += rng.bounded(12) == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return s.left(length);
}

// The text fields the full report prints, with the band positions of its
// layout: field, x, y, width, characters, right-aligned.
struct Cell {
    // Positions are in thousandths of an inch, x from a left edge at 1000 on the page and y from
    // the top of the entry. `chars` goes to fitText, `width` to cut.
    int field;
    int x, y, width, chars;
    bool right;
    bool bold;
};
// The right-aligned cells share one right edge through x + width: 4844 + 1094 and 4563 + 1375 both
// give 5938, so 6938 on the page.
const Cell kCells[] = {
    {F::Title, 63, 63, 2417, 45, false, true},
    {F::Artist, 2583, 63, 2146, 80, false, false},
    {F::Category, 63, 250, 2396, 80, false, false},
    {F::Label, 2583, 250, 2146, 35, false, false},
    {F::Engineer, 4844, 250, 1094, 20, true, false},
    {F::Location, 63, 417, 2396, 80, false, false},
    {F::Media, 2583, 417, 1813, 35, false, false},
    {F::Rating, 4563, 417, 1375, 30, true, false},
    {F::Condition, 63, 594, 2396, 80, false, false},
    {F::Custom1, 2583, 594, 1813, 35, false, false},
    {F::Producer, 4500, 594, 1438, 80, true, false},
    {F::CopyDate, 63, 760, 2396, 50, false, false},
    {F::Custom2, 2583, 760, 2146, 35, false, false},
    {F::Length, 4552, 927, 1385, 25, true, false},
};

// One generated entry, its texts indexed by the F constants. A text left empty is not written to
// the record. The two numbers go through report::formatAmount when drawn.
struct Entry {
    QString texts[F::Count];
    qint64 value = 0, buyPrice = 0;
};

QList<Entry> makeEntries(int count) {
    // The fixed seed gives the same entries in every run, so timings can be compared. The draws
    // are made in sequence: adding or moving one changes all the texts after it.
    QRandomGenerator rng(12);
    QList<Entry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        Entry e;
        // The prose holds no digits, so the number appended at the end makes each title distinct.
        e.texts[F::Title] = QStringLiteral("%1 %2").arg(prose(rng, 18).trimmed()).arg(i);
        // Runs through 1500 to 1999 in steps of 7: entry 100 gives 700 % 500 = 200, hence "1700".
        e.texts[F::Artist] = QString::number(1500 + (i * 7) % 500);
        e.texts[F::Category] = QStringLiteral("Region %1").arg(i % 30);
        for (int f : {F::Location, F::Media, F::Rating, F::Condition, F::Custom1, F::Producer,
                      F::CopyDate, F::Custom2, F::Label, F::Engineer, F::Length})
            e.texts[f] = prose(rng, 6 + int(rng.bounded(14))).trimmed();
        // 200 to 1199 characters here and 300 to 1999 for the next text, so entries need very
        // different heights and some of them break across pages.
        e.texts[F::Contents] = prose(rng, 200 + int(rng.bounded(1000)));
        e.texts[F::Songs] = prose(rng, 300 + int(rng.bounded(1700)));
        e.value = 100 + rng.bounded(900000);
        e.buyPrice = rng.bounded(2) ? 0 : 100 + rng.bounded(500000);
        entries.append(e);
    }
    return entries;
}

// Writes the opening record first, on its own, and then the entries between begin() and commit().
// Returns false at the first step that fails.
bool writeCollection(const QString& path, const QList<Entry>& entries) {
    kf::KeyedFile file(collectionLayout(), QStringLiteral("BenchFile"));
    file.setName(path);
    if (!file.create() || !file.open()) return false;
    kf::Record r(collectionLayout());
    makeOpeningRecord(r);
    if (!file.add(r) || !file.begin()) return false;
    for (const Entry& e : entries) {
        // The record is reused and empty texts are skipped below, so without the clear a text of
        // the entry before would stay in it.
        r.clear();
        for (int f = 0; f < F::Count; ++f)
            if (!e.texts[f].isEmpty()) r.setText(f, e.texts[f]);
        r.setNumber(F::Value, e.value);
        r.setNumber(F::BuyPrice, e.buyPrice);
        r.setNumber(F::CreatedDate, today());
        BuildKeys(r);
        if (!file.add(r)) return false;
    }
    // The result is kept so that the file is closed whether or not the commit succeeds.
    const bool ok = file.commit();
    file.close();
    return ok;
}

// Converts points to pixels at 1000 per inch, the resolution newPdf() sets: 9 pt gives 125 pixels,
// 8 pt gives 111. The two places must change together. Hinting is turned off so that glyph widths
// are not fitted to a pixel grid.
QFont font(double pt, bool bold, bool italic) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(qRound(pt * 1000.0 / 72.0));
    f.setBold(bold);
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The longest prefix of `s` that fits `width`.
QString cut(const QString& s, const QFontMetricsF& fm, qreal width) {
    if (fm.horizontalAdvance(s) <= width) return s;
    // Drops one character at a time and measures again. If not even the first character fits, the
    // result is empty.
    int n = int(s.size());
    while (n > 0 && fm.horizontalAdvance(s.left(n)) > width) --n;
    return s.left(n);
}

// Breaks at word boundaries, and inside a word only where the word alone is wider than the line.
// Returns the pieces of text, so the caller can place each line and change pages between them.
QStringList wrap(const QString& text, const QFont& f, qreal width) {
    QStringList lines;
    QTextLayout layout(text, f);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the start and length are read, since it decides how many
        // characters the line takes; the next createLine() goes on from there.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// The caller owns the writer. With no margins and 1000 units per inch, coordinates are thousandths
// of an inch from the paper's corner, and a portrait page measures 8500 by 11000.
QPdfWriter* newPdf(const QString& path, bool landscape = false) {
    auto* pdf = new QPdfWriter(path);
    pdf->setPageSize(QPageSize(QPageSize::Letter));
    pdf->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf->setResolution(1000);
    return pdf;
}

// The full report drawn straight into a PDF: the page header with its box
// and headings, per entry the line, the fields cut to their boxes, the two
// captions and the two texts wrapped at their width, continued on the next
// page where they do not fit; the page number.
void drawBareTitleReport(const QList<Entry>& sorted, const QString& path) {
    // Declared before the painter, so that it is destroyed after it: a painter must not outlive
    // its device.
    std::unique_ptr<QPdfWriter> pdf(newPdf(path));
    QPainter p(pdf.get());
    const QFont title = font(16, true, true), bold = font(9, true, false),
                normal = font(9, false, false), small = font(8, false, false),
                caption = font(8, true, true), block = font(8, false, true);
    // The fonts have pixel sizes, so these metrics are in the same units as the PDF coordinates
    // and do not depend on the screen's resolution.
    const QFontMetricsF boldM(bold), normalM(normal), smallM(small), captionM(caption),
        blockM(block), titleM(title);
    const qreal ls = blockM.lineSpacing();
    const qreal top = 2500, bottom = 9698;
    int page = 0;
    // Starting at the bottom makes the first entry ask for a new page, which draws the first
    // header.
    qreal y = bottom;
    auto newPage = [&] {
        // Finishes the page before with its number. On the first call there is none, and the
        // writer already stands on its first page, so pdf->newPage() must not run.
        if (page > 0) {
            p.setFont(small);
            p.setPen(Qt::black);
            p.drawText(QPointF(6177, 10026 + smallM.ascent()), QStringLiteral("Page #"));
            p.setFont(normal);
            p.drawText(QRectF(6552, 10015, 375, 208), Qt::AlignRight | Qt::AlignTop,
                       QString::number(page));
            pdf->newPage();
        }
        ++page;
        p.setFont(title);
        p.setPen(QColor(128, 0, 0));
        p.drawText(QPointF(2021, 735 + titleM.ascent()), QStringLiteral("Trovella sorted by -"));
        p.drawText(QPointF(4781, 746 + titleM.ascent()), Field[1]);
        p.setPen(QPen(Qt::black, 10));
        p.setBrush(QColor(255, 255, 128));
        p.drawRect(QRectF(1015, 1147, 5969, 1188));
        p.setFont(bold);
        // Each row is a y offset and the Field numbers for the left, middle and right headings; 0
        // leaves the left or middle one out. The offsets count from 600, so the first row's text
        // starts at 1163, just inside the box that begins at 1147.
        const int rows[6][4] = {{563, 1, 3, 8},     {750, 2, 9, 11},    {938, 4, 5, 6},
                                {1135, 13, 17, 12}, {1333, 10, 18, 14}, {1500, 0, 0, 7}};
        for (const auto& r : rows) {
            const qreal ty = 600 + r[0] + boldM.ascent();
            if (r[1]) p.drawText(QPointF(1063, ty), Field[r[1]]);
            if (r[2]) p.drawText(QPointF(3583, ty), Field[r[2]]);
            p.drawText(QPointF(6940 - boldM.horizontalAdvance(Field[r[3]]), ty), Field[r[3]]);
        }
        y = top;
    };
    // Measures with the normal font, so that font must be set on the painter. No right-aligned
    // cell is bold.
    auto drawRight = [&](const QString& s, qreal right, qreal ty) {
        p.drawText(QPointF(right - normalM.horizontalAdvance(s), ty), s);
    };
    for (const Entry& e : sorted) {
        const QStringList history = wrap(e.texts[F::Contents], block, 5615);
        const QStringList details = wrap(e.texts[F::Songs], block, 5615);
        // The layout leaves 52 units for each text; only what goes beyond that makes the entry
        // taller. At a line spacing of 130, ten lines take 1300 and add 1248; no lines add 0, not
        // -52.
        const qreal growth1 = std::max<qreal>(0, history.size() * ls - 52);
        const qreal growth2 = std::max<qreal>(0, details.size() * ls - 52);
        const qreal height = 1583 + growth1 + growth2;
        // An entry that fits on an empty page (7198 units) is kept whole; a taller one needs only
        // its basic 1583 free and is split below. At y = 7000 a height of 3000 would end at 10000
        // and moves to a new page, while a height of 8000 starts here.
        if (y + (height <= bottom - top ? height : 1583) > bottom) newPage();
        p.setPen(QPen(Qt::black, 10));
        p.drawLine(QPointF(1010, y + 10), QPointF(6989, y + 10));
        p.setPen(Qt::black);
        for (const Cell& c : kCells) {
            const QFont& f = c.bold ? bold : normal;
            const QFontMetricsF& fm = c.bold ? boldM : normalM;
            p.setFont(f);
            const QString s = cut(fitText(e.texts[c.field], c.chars), fm, c.width);
            // drawText at a point takes the baseline, so the ascent is added to the top of the
            // box.
            const qreal ty = y + c.y + fm.ascent();
            if (c.right)
                drawRight(s, 1000 + c.x + c.width, ty);
            else
                p.drawText(QPointF(1000 + c.x, ty), s);
        }
        p.setFont(normal);
        drawRight(report::formatAmount(e.value), 6938, y + 63 + normalM.ascent());
        drawRight(report::formatAmount(e.buyPrice), 6937, y + 760 + normalM.ascent());
        // The captions and the two texts line by line; a line past the page
        // area's bottom continues at the top of the next page.
        struct Line {
            // x is a position on the page, y a distance from the top of the entry. The list must
            // run from top to bottom, as the loop below only moves forward through pages.
            qreal x, y;
            bool isCaption;
            QString text;
        };
        QList<Line> flow;
        flow.append({1219, 969, true, QStringLiteral("Description:")});
        for (int n = 0; n < history.size(); ++n)
            flow.append({1208, 1135 + n * ls, false, history[n]});
        flow.append({1208, 1250 + growth1, true, QStringLiteral("Songs:")});
        for (int n = 0; n < details.size(); ++n)
            flow.append({1219, 1479 + growth1 + n * ls, false, details[n]});
        // The page position of the entry's top, moved at each page break.
        qreal offset = y;
        for (const Line& l : flow) {
            const QFontMetricsF& fm = l.isCaption ? captionM : blockM;
            if (offset + l.y + fm.height() > bottom) {
                newPage();
                // Puts this line at the page's top and keeps the spacing of those after it: for
                // l.y = 3000 the offset becomes -500, and a line at 3130 lands at 2630. It may be
                // negative.
                offset = top - l.y;
            }
            // Set after the possible page change, because newPage() leaves the heading font on the
            // painter.
            p.setFont(l.isCaption ? caption : block);
            p.drawText(QPointF(l.x, offset + l.y + fm.ascent()), l.text);
        }
        // Uses the moved offset, so the next entry follows the end of this one on the page where
        // it finished.
        y = offset + height;
    }
    p.end();
}

// The address labels drawn straight into a PDF: three lines per label, three
// labels across, ten down.
void drawBareLabels(const QList<Entry>& sorted, const QString& path) {
    std::unique_ptr<QPdfWriter> pdf(newPdf(path));
    QPainter p(pdf.get());
    const QFont bold = font(9, true, true), normal = font(9, false, false);
    const QFontMetricsF boldM(bold), normalM(normal);
    for (int i = 0; i < sorted.size(); ++i) {
        const int slot = i % 30;
        // The writer starts with a page open, so the first label needs no new one.
        if (slot == 0 && i > 0) pdf->newPage();
        // Fills a row from left to right, then goes down. Slot 4 is column 1, row 1: x = 2952, y =
        // 1500. The last, slot 29, is at 5754, 9500.
        const qreal x = 150 + (slot % 3) * 2802, y = 500 + (slot / 3) * 1000;
        const Entry& e = sorted[i];
        p.setFont(bold);
        p.drawText(QPointF(x + 73, y + 135 + boldM.ascent()),
                   cut(fitText(e.texts[F::Title], 45), boldM, 2458));
        p.setFont(normal);
        p.drawText(QPointF(x + 73, y + 365 + normalM.ascent()),
                   cut(fitText(e.texts[F::Artist], 80), normalM, 2458));
        p.drawText(QPointF(x + 73, y + 698 + normalM.ascent()),
                   cut(fitText(e.texts[F::Location], 80), normalM, 2458));
    }
    p.end();
}

double ms(qint64 nanos) {
    return double(nanos) / 1e6;
}

struct Result {
    // Times in nanoseconds. -1 means not measured yet; a total still negative on return tells
    // main() that the report failed.
    qint64 total = -1, fetch = 0, pdf = 0, bare = -1;
    int pages = 0;
};

// Runs the report and the bare drawing in turn, so that both meet similar conditions in every
// round. The report's figures come from its fastest round, the bare time from its own fastest,
// which may be another round.
Result measure(const QString& procedure, const QString& reportPdf, const QString& barePdf,
               const std::function<void()>& bare, int rounds) {
    Result best;
    for (int round = 0; round < rounds; ++round) {
        qint64 fetchNanos = 0, pdfNanos = 0;
        // The cursor adds to fetchNanos through a pointer, so the variable must outlive the run.
        // It starts at zero in each round.
        reports::setCursorFactory([&](kf::KeyedFile& f) {
            return std::make_unique<bench::TimedCursor>(reports::makeViewCursor(f), &fetchNanos);
        });
        QElapsedTimer t;
        t.start();
        int pages = 0;
        {
            reports::ReportRun run(*reports::findReport(procedure));
            run.start();
            if (!run.openView()) return {};
            run.setPageRange(-1, -1);
            while (!run.cycle()) {
            }
            run.endLoop();
            pages = run.report().pageCount();
            // The PDF is timed by itself but within the total, so it remains part of the rendering
            // time.
            QElapsedTimer w;
            w.start();
            if (!run.report().writePdf(reportPdf)) return {};
            pdfNanos = w.nsecsElapsed();
            run.finish();
        }
        const qint64 total = t.nsecsElapsed();
        // The factory refers to a variable of this round and must not be called after it.
        reports::setCursorFactory(nullptr);
        // Fetch, PDF and pages are taken together with the total, so that subtracting the fetches
        // from the total stays within one run.
        if (best.total < 0 || total < best.total) {
            best.total = total;
            best.fetch = fetchNanos;
            best.pdf = pdfNanos;
            best.pages = pages;
        }
        t.restart();
        bare();
        const qint64 b = t.nsecsElapsed();
        if (best.bare < 0 || b < best.bare) best.bare = b;
    }
    Q_UNUSED(barePdf);
    return best;
}

void print(const char* name, int count, const Result& r, const QString& reportPdf,
           const QString& barePdf, int rounds) {
    // Everything but the fetches, PDF included. A total of 3000 ms with 500 ms of fetches against
    // a bare 1250 ms prints a ratio of 2.00.
    const qint64 render = r.total - r.fetch;
    std::printf("%s, %d entries, %d pages, PDF %lld KB (best of %d rounds)\n", name, count, r.pages,
                QFileInfo(reportPdf).size() / 1024, rounds);
    std::printf("  total                               %8.0f ms\n", ms(r.total));
    std::printf("  record view fetches                 %8.0f ms\n", ms(r.fetch));
    std::printf("  rendering (bands, page images, PDF) %8.0f ms, of it the PDF %.0f ms\n",
                ms(render), ms(r.pdf));
    std::printf("  bare QPainter to PDF                %8.0f ms   (PDF %lld KB)\n", ms(r.bare),
                QFileInfo(barePdf).size() / 1024);
    std::printf("  rendering / bare QPainter           %8.2f x   (target within 2x)\n",
                double(render) / double(r.bare));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform when constructed. A
    // platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    // A value of 0, below 0 or not a number still gives one round.
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS"))
                           : 3;
    // Removed with everything in it when main() returns, so print() has to read the file sizes
    // before that.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.tvl"));
    const QList<Entry> entries = makeEntries(count);
    QElapsedTimer t;
    t.start();
    if (!writeCollection(file, entries)) {
        std::fprintf(stderr, "could not write the collection\n");
        return 1;
    }
    qint64 chars = 0;
    for (const Entry& e : entries) chars += e.texts[F::Contents].size() + e.texts[F::Songs].size();
    std::printf(
        "collection of %d entries (histories and descriptions %lld characters in all) "
        "written in %.0f ms\n",
        count, chars, ms(t.nsecsElapsed()));

    SetDefaultLabels();
    // The bare report prints its headings from Field[1] to Field[18], so they must be filled
    // before it is drawn.
    for (int n = 1; n <= 18; ++n) Field[n] = Def[n];
    CollectionFile().setName(file);
    // The baselines draw the entries in the reports' order (title, category, artist).
    QList<Entry> sorted = entries;
    // Compares in upper case, and the first field that differs decides. Entries equal in all three
    // keep the order they were made in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        for (int f : {F::Title, F::Category, F::Artist}) {
            const int c = compareText(a.texts[f].toUpper(), b.texts[f].toUpper());
            if (c != 0) return c < 0;
        }
        return false;
    });

    // BENCH_ONLY=TitleReport or Avery5160 runs one of the two.
    const QString only = qEnvironmentVariable("BENCH_ONLY");
    const QString fullPdf = dir.filePath(QStringLiteral("full.pdf"));
    const QString fullBare = dir.filePath(QStringLiteral("full-bare.pdf"));
    if (only.isEmpty() || only == QLatin1String("TitleReport")) {
        const Result full = measure(
            QStringLiteral("TitleReport"), fullPdf, fullBare,
            [&] { drawBareTitleReport(sorted, fullBare); }, rounds);
        if (full.total < 0) {
            std::fprintf(stderr, "TitleReport failed\n");
            return 1;
        }
        print("TitleReport", count, full, fullPdf, fullBare, rounds);
    }
    // Reached with TitleReport done or skipped. Any name other than Avery5160 ends here, so an
    // unknown one runs neither report and still returns 0.
    if (!only.isEmpty() && only != QLatin1String("Avery5160")) return 0;

    const QString labelPdf = dir.filePath(QStringLiteral("labels.pdf"));
    const QString labelBare = dir.filePath(QStringLiteral("labels-bare.pdf"));
    const Result labels = measure(
        QStringLiteral("Avery5160"), labelPdf, labelBare,
        [&] { drawBareLabels(sorted, labelBare); }, rounds);
    if (labels.total < 0) {
        std::fprintf(stderr, "Avery5160 failed\n");
        return 1;
    }
    print("Avery5160", count, labels, labelPdf, labelBare, rounds);
    return 0;
}
