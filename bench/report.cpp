// The unattended title report of 10,000 entries to a PDF file, beside a bare
// QPainter drawing the same text into a PDF in the same run.
//
//   bench_report [ENTRIES]
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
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

using namespace tv;

namespace {

struct Row {
    QString title;
    QString artist;
};

const char* const kNames[] = {
    "Aureus",   "Denarius",   "Solidus",    "Ducat",  "Florin", "Thaler", "Sovereign", "Guinea",
    "Napoleon", "Krugerrand", "Sestertius", "Drachm", "Obol",   "Stater", "Penny",     "Groat"};
const char* const kPlaces[] = {"Rome",   "Athens", "Venice", "Florence", "Vienna",
                               "London", "Paris",  "Madrid", "Lisbon",   "Prague"};

QList<Row> makeRows(int count) {
    QList<Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("%1 of %2, issue %3")
                                  .arg(QString::fromLatin1(kNames[i % 16]),
                                       QString::fromLatin1(kPlaces[(i / 16) % 10]))
                                  .arg(i);
        rows.append({title, QString::number(1500 + (i * 7) % 500)});
    }
    return rows;
}

bool writeCollection(const QString& path, const QList<Row>& rows) {
    kf::KeyedFile file(collectionLayout(), QStringLiteral("BenchFile"));
    file.setName(path);
    if (!file.create() || !file.open()) return false;
    kf::Record r(collectionLayout());
    makeOpeningRecord(r);
    if (!file.add(r) || !file.begin()) return false;
    for (const Row& row : rows) {
        r.clear();
        r.setText(F::Title, row.title);
        r.setText(F::Artist, row.artist);
        r.setText(F::Category, QStringLiteral("Bench"));
        r.setNumber(F::CreatedDate, today());
        BuildKeys(r);
        if (!file.add(r)) return false;
    }
    const bool ok = file.commit();
    file.close();
    return ok;
}

// The same page content as the title report, drawn straight into a PDF: the
// header texts and box, one line and two texts per entry, the page number.
void drawBare(const QList<Row>& sorted, const QString& path) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(1000);
    QPainter p(&pdf);
    auto font = [](double pt, bool bold, bool italic) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(qRound(pt * 1000.0 / 72.0));
        f.setBold(bold);
        f.setItalic(italic);
        return f;
    };
    const QFont title = font(16, true, true), bold = font(9, true, false),
                normal = font(9, false, false), small = font(8, false, false);
    const QFontMetrics boldMetrics(bold), normalMetrics(normal);
    const int perPage = 8000 / 240;
    int page = 0;
    for (int i = 0; i < sorted.size(); ++i) {
        const int slot = i % perPage;
        if (slot == 0) {
            if (page > 0) pdf.newPage();
            ++page;
            p.setFont(title);
            p.setPen(QColor(128, 0, 0));
            p.drawText(QPointF(2031, 860 + QFontMetrics(title).ascent()),
                       QStringLiteral("Trovella sorted by -"));
            p.drawText(QPointF(4792, 860 + QFontMetrics(title).ascent()), QStringLiteral("Coin"));
            p.setPen(QPen(Qt::black, 10));
            p.setBrush(QColor(255, 255, 128));
            p.drawRect(QRect(1010, 1402, 5979, 260));
            p.setFont(bold);
            p.drawText(QPointF(1052, 1444 + boldMetrics.ascent()), QStringLiteral("Coin"));
            p.drawText(QPointF(4354, 1444 + boldMetrics.ascent()), QStringLiteral("Date"));
            p.setFont(small);
            p.drawText(QPointF(6177, 10026 + QFontMetrics(small).ascent()),
                       QStringLiteral("Page #"));
            p.setFont(normal);
            p.drawText(QRect(6552, 10015, 375, 208), Qt::AlignRight | Qt::AlignTop,
                       QString::number(page));
        }
        const int y = 2000 + slot * 240;
        p.setPen(QPen(Qt::black, 10));
        p.drawLine(1010, y + 10, 6989, y + 10);
        p.setFont(bold);
        p.drawText(QPointF(1052, y + 52 + boldMetrics.ascent()),
                   boldMetrics.elidedText(fitText(sorted[i].title, 45), Qt::ElideNone, 3250));
        p.setFont(normal);
        p.drawText(QPointF(4354, y + 52 + normalMetrics.ascent()), fitText(sorted[i].artist, 35));
    }
    p.end();
}

double ms(qint64 nanos) {
    return double(nanos) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.tvl"));
    const QList<Row> rows = makeRows(count);

    QElapsedTimer t;
    t.start();
    if (!writeCollection(file, rows)) {
        std::fprintf(stderr, "could not write the collection\n");
        return 1;
    }
    std::printf("collection of %d entries written in %.0f ms\n", count, ms(t.nsecsElapsed()));

    SetDefaultLabels();
    for (int n = 1; n <= 18; ++n) Field[n] = Def[n];
    CollectionFile().setName(file);
    // The best of a few rounds of each, taken in turn, so that a busy moment
    // of the machine weighs on neither side alone.
    const int rounds = 3;
    const QString reportPdf = dir.filePath(QStringLiteral("report.pdf"));
    const QString barePdf = dir.filePath(QStringLiteral("bare.pdf"));
    QList<Row> sorted = rows;  // the baseline draws the entries in the report's order
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) {
        return compareText(a.title.toUpper(), b.title.toUpper()) < 0;
    });
    int pages = 0;
    qint64 totalNanos = -1, fetchNanosBest = 0, pdfNanosBest = 0, bareNanos = -1;
    for (int round = 0; round < rounds; ++round) {
        qint64 fetchNanos = 0, pdfNanos = 0;
        reports::setCursorFactory([&](kf::KeyedFile& f) {
            return std::make_unique<bench::TimedCursor>(reports::makeViewCursor(f), &fetchNanos);
        });
        t.restart();
        {
            reports::ReportRun run(*reports::findReport(QStringLiteral("JustTitleReport")));
            run.start();
            if (!run.openView()) {
                std::fprintf(stderr, "the report found no entry\n");
                return 1;
            }
            run.setPageRange(-1, -1);
            while (!run.cycle()) {
            }
            run.endLoop();
            pages = run.report().pageCount();
            QElapsedTimer w;
            w.start();
            if (!run.report().writePdf(reportPdf)) {
                std::fprintf(stderr, "could not write the PDF\n");
                return 1;
            }
            pdfNanos = w.nsecsElapsed();
            run.finish();
        }
        const qint64 total = t.nsecsElapsed();
        reports::setCursorFactory(nullptr);
        if (totalNanos < 0 || total < totalNanos) {
            totalNanos = total;
            fetchNanosBest = fetchNanos;
            pdfNanosBest = pdfNanos;
        }
        t.restart();
        drawBare(sorted, barePdf);
        const qint64 bare = t.nsecsElapsed();
        if (bareNanos < 0 || bare < bareNanos) bareNanos = bare;
    }
    const qint64 fetchNanos = fetchNanosBest, pdfNanos = pdfNanosBest;
    const qint64 renderNanos = totalNanos - fetchNanos;

    std::printf("JustTitleReport, %d entries, %d pages, PDF %lld KB (best of %d rounds)\n", count,
                pages, QFileInfo(reportPdf).size() / 1024, rounds);
    std::printf("  total                      %8.0f ms   (target < 3000 ms)\n", ms(totalNanos));
    std::printf("  record view fetches        %8.0f ms\n", ms(fetchNanos));
    std::printf("  rendering (bands, page images, PDF) %8.0f ms, of it the PDF %0.f ms\n",
                ms(renderNanos), ms(pdfNanos));
    std::printf("bare QPainter to PDF         %8.0f ms   (PDF %lld KB)\n", ms(bareNanos),
                QFileInfo(barePdf).size() / 1024);
    std::printf("rendering / bare QPainter    %8.2f x   (target within 2x)\n",
                double(renderNanos) / double(bareNanos));
    return 0;
}
