// Print preview and report engine figures:
//   - opening the preview of a 300-page report (time to the first paint),
//     turning a page (1 x 1, a 3 x 2 grid, zoomed at 300%),
//   - resident memory with a 1,000-page report paged through end to end,
//     and printing those pages (to a PDF through the printing path),
//   - 10,000 short rows rendered to PDF through the engine against a bare
//     QPainter writing the same text to a QPdfWriter (ratio).
#include "reports/preview.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "reports/printing.h"
#include "runtime/report/report.h"

using namespace tv;

namespace {

// Measures are in thousandths of an inch. The band heights fix how many bands fit in the 8000 high
// page area: 17 of "detail" (17 x 469 = 7973) and 33 of "row" (33 x 240 = 7920). makePages and the
// bare PDF run have these counts written in, so a change of height here must be carried over to
// them.
const char* Layout = R"({
  "name": "Bench",
  "pageArea": {"x": 1000, "y": 2000, "width": 6000, "height": 8000},
  "font": {"family": "Arial", "size": 9},
  "header": {"x": 1000, "y": 600, "width": 6000, "height": 1406, "controls": [
    {"type": "text", "text": "Trovella sorted by -", "x": 21, "y": 240, "width": 2729, "height": 406,
     "font": {"size": 16, "bold": true, "italic": true}, "color": [128, 0, 0]},
    {"type": "text", "text": "Category", "x": 3771, "y": 260, "width": 1167, "height": 323,
     "font": {"size": 16, "bold": true, "italic": true}, "color": [128, 0, 0]},
    {"type": "box", "x": 10, "y": 813, "width": 5979, "height": 521, "fill": [255, 255, 128]},
    {"type": "text", "text": "Category", "x": 52, "y": 865, "font": {"bold": true}},
    {"type": "text", "text": "Coin", "x": 52, "y": 1104, "font": {"bold": true}},
    {"type": "text", "text": "Mint", "x": 3344, "y": 1104, "font": {"bold": true}}]},
  "footer": {"x": 1000, "y": 10005, "width": 6000, "height": 167, "controls": [
    {"type": "text", "text": "Page #", "x": 5177, "y": 21, "font": {"size": 8}},
    {"type": "pagenumber", "x": 5552, "y": 10, "width": 375, "height": 208, "align": "right"}]},
  "details": [
    {"name": "detail", "height": 469, "controls": [
      {"type": "line", "x": 10, "y": 10, "width": 5979, "height": 0},
      {"type": "variable", "name": "Category", "x": 52, "y": 52, "width": 3000, "height": 198, "font": {"bold": true}},
      {"type": "variable", "name": "Title", "chars": 45, "x": 52, "y": 281, "width": 3271, "height": 198},
      {"type": "variable", "name": "Artist", "chars": 35, "x": 3344, "y": 281, "width": 2688, "height": 198}]},
    {"name": "row", "height": 240, "controls": [
      {"type": "variable", "name": "Title", "x": 52, "y": 52, "width": 3200, "height": 198},
      {"type": "variable", "name": "Artist", "x": 3354, "y": 52, "width": 2600, "height": 198}]}
  ]})";

// Resident memory in kB, read from Linux's /proc, or -1 if the file or the line is not there.
// Callers divide by 1024 in whole numbers, so -1 is printed as 0 MB.
long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // From a line such as "VmRSS:   12345 kB", mid(6) drops the label, trimming removes the
    // padding, and the part before the blank is the number 12345.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The engine and the bare painter both take their texts from title and artist, so the two PDFs
// carry the same words.
QString title(int i) {
    return QStringLiteral("Denarius of Trajan, Rome mint, issue %1").arg(i);
}
QString artist(int i) {
    return QStringLiteral("Moneyer %1").arg(i % 97);
}

// A report of `pages` pages of 17 two-row bands.
void makePages(report::Report& run, QStringList& queue, int pages) {
    report::Layout layout;
    QString error;
    if (!report::parseLayout(Layout, &layout, &error)) qFatal("%s", qPrintable(error));
    run.open(layout);
    // The page images are collected in the caller's list, which is then given to the preview
    // window.
    run.setPageImageMode(&queue);
    // 17 bands fill a page, as an eighteenth would need 8442 of the 8000 available; 300 pages thus
    // take 5,100 bands.
    for (int i = 0; i < pages * 17; ++i) {
        run.setValue(QStringLiteral("Category"), QStringLiteral("Roman Empire %1").arg(i / 50));
        run.setValue(QStringLiteral("Title"), title(i));
        run.setValue(QStringLiteral("Artist"), artist(i));
        run.print(QStringLiteral("detail"));
    }
    // No further band follows to start a new page, so the last page has to be ended explicitly.
    run.endPage();
}

double msSince(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

// Turns `n` pages forward through the window (PgDn), painting each; mean ms.
double turnPages(PreviewWindow& w, int n) {
    // The action is found by its object name and used without a test, so the name must match the
    // one the window gives it.
    QAction* next = w.findChild<QAction*>(QStringLiteral("Preview:ViewNext"));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        next->trigger();
        // repaint paints at once, where update would only schedule it, so the painting of each
        // page falls inside the measured time. Processing events then deals with whatever the turn
        // has posted.
        w.repaint();
        QCoreApplication::processEvents();
    }
    return msSince(t) / n;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this must come before it.
    // Offscreen lets the benchmark run without a display; a value already set in the environment
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "rows" runs only the last part (for profiling).
    const bool all = !(argc > 1 && qstrcmp(argv[1], "rows") == 0);

    // --- 300 pages: open and turn -------------------------------------
    if (all) {
        report::Report run;
        QStringList queue;
        QElapsedTimer t;
        t.start();
        makePages(run, queue, 300);
        std::printf("render 300 pages (5,100 bands) to page images: %.0f ms\n", msSince(t));

        // Restarted after the pages are made, so the figure covers building the window, showing it
        // and its first paint, but not rendering the report.
        t.restart();
        PreviewWindow w(queue);
        w.resize(900, 1000);
        w.show();
        w.repaint();
        QCoreApplication::processEvents();
        const double open = msSince(t);
        std::printf("open preview of 300 pages, first paint: %.1f ms (target < 500)\n", open);

        // Baseline: one page replayed straight onto an image of the cell's size.
        QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
        t.restart();
        for (int i = 0; i < 20; ++i) {
            img.fill(Qt::white);
            // The painter lives for one pass only, so it has let go of the image before the next
            // fill. Each pass replays a different page, the first 20 of the queue.
            QPainter p(&img);
            report::paintPageImage(&p, queue[i], QRectF(0, 0, img.width(), img.height()));
        }
        const double bare = msSince(t) / 20;
        const double turn = turnPages(w, 50);
        std::printf(
            "turn a page, 1 x 1: %.2f ms (target < 50); bare load+replay of a page %.2f ms; "
            "ratio %.2f\n",
            turn, bare, turn / bare);
        w.findChild<QAction*>(QStringLiteral("Preview:ZoomNoZoom"))->trigger();
        // The hook supplies the grid for the action triggered next, and is cleared right after so
        // that it serves this one change only.
        setSelectDisplayHook([](int& a, int& d) {
            a = 3;
            d = 2;
        });
        w.findChild<QAction*>(QStringLiteral("Preview:ViewChangeDisplay"))->trigger();
        setSelectDisplayHook(nullptr);
        std::printf("turn six pages, 3 x 2 grid: %.2f ms\n", turnPages(w, 20));
        setSelectDisplayHook([](int& a, int& d) { a = d = 10; });
        w.findChild<QAction*>(QStringLiteral("Preview:ViewChangeDisplay"))->trigger();
        setSelectDisplayHook(nullptr);
        // Back to page 1 before the big grid: two turns of a hundred pages then end at page 201,
        // still within the 300. From further on, the turns could run into the end of the report.
        setJumpToPageHook([](int, int) { return 1; });
        w.findChild<QAction*>(QStringLiteral("Preview:ViewJump"))->trigger();
        setJumpToPageHook(nullptr);
        const double hundred = turnPages(w, 2);
        std::printf("turn a hundred pages, 10 x 10 grid: %.2f ms, cells %d, pages held %d\n",
                    hundred, w.state().ThumbnailsPresent, w.loadedPages());
        w.findChild<QAction*>(QStringLiteral("Preview:Zoom300"))->trigger();
        std::printf("turn a page, zoomed 300%% (visible part painted): %.2f ms\n",
                    turnPages(w, 20));
        w.close();
    }

    // --- 1,000 pages: memory and printing -----------------------------
    if (all) {
        // The window and report of the first part went out of scope with their block. The process
        // may still hold memory they used, so the later figures are to be read against this one.
        const long before = residentKb();
        report::Report run;
        QStringList queue;
        makePages(run, queue, 1000);
        // Taken before the window exists, so that memory for the pages themselves can be told
        // apart from what paging through them adds.
        const long made = residentKb();
        PreviewWindow w(queue);
        w.resize(900, 1000);
        w.show();
        w.repaint();
        QElapsedTimer t;
        t.start();
        // 999 turns lead from page 1 to page 1,000. The mean it returns is not needed, as the
        // total is read from t.
        turnPages(w, 999);
        const double through = msSince(t);
        const long paged = residentKb();
        std::printf(
            "1,000 pages: resident %ld MB before, %ld MB with the pages made, %ld MB after "
            "paging through all of them (%.0f ms) (target < 200 MB); pages held %d\n",
            before / 1024, made / 1024, paged / 1024, through, w.loadedPages());
        w.close();

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
        // The hook directs the printer to a PDF file and returns true to let the printing go on.
        // It holds a reference to the local pdf, so it must be cleared before this block ends.
        setPrintDialogHook([&](QPrinter* printer) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return true;
        });
        t.restart();
        const bool ok = PrintStoredPages(run);
        setPrintDialogHook(nullptr);
        std::printf(
            "print 1,000 pages (to PDF through the printer): %s, %.0f ms, %lld KB, resident %ld "
            "MB\n",
            ok ? "ok" : "FAILED", msSince(t), QFileInfo(pdf).size() / 1024, residentKb() / 1024);
    }

    // --- 10,000 short rows to PDF: engine vs bare QPainter ------------
    {
        // This part has no test of all around it, so it runs with the "rows" argument as well.
        QTemporaryDir dir;
        report::Layout layout;
        QString error;
        report::parseLayout(Layout, &layout, &error);
        // Each side three times, alternating; the best run of each counts.
        auto engineRun = [&](double* renderMs) {
            QElapsedTimer t;
            t.start();
            report::Report run;
            run.open(layout);
            for (int i = 0; i < 10000; ++i) {
                run.setValue(QStringLiteral("Title"), title(i));
                run.setValue(QStringLiteral("Artist"), artist(i));
                run.print(QStringLiteral("row"));
            }
            // The time up to the end of the last page goes to renderMs; the returned total also
            // includes writing the PDF, so their difference is the cost of the PDF alone.
            run.endPage();
            *renderMs = msSince(t);
            run.writePdf(dir.filePath(QStringLiteral("engine.pdf")));
            return msSince(t);
        };
        auto bareRun = [&] {
            QElapsedTimer t;
            t.start();
            QPdfWriter writer(dir.filePath(QStringLiteral("bare.pdf")));
            writer.setResolution(1200);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            // Without margins, positions count from the corner of the paper, as the absolute
            // positions worked out below require.
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            {
                // The inner block destroys the painter before the time is read, so finishing the
                // document counts as part of the run.
                QPainter p(&writer);
                QFont f(QStringLiteral("Arial"));
                // 9 points at 1200 dots per inch are 9 x 1200 / 72 = 150 pixels.
                f.setPixelSize(qRound(9 * 1200 / 72.0));
                p.setFont(f);
                const double k = 1.2;  // device pixels per thousandth of an inch
                int row = 0;
                for (int i = 0; i < 10000; ++i) {
                    // A new page starts only when another row is waiting, so no empty page is left
                    // at the end: 10,000 rows make 303 full pages and a 304th with a single row.
                    if (row == 33) {  // 8000 / 240 rows a page, as the engine fills them
                        writer.newPage();
                        row = 0;
                    }
                    // drawText places the baseline, so 150 is added to the row's top and the 52
                    // offset of its controls. The first row lands at (2000 + 0 + 52 + 150) x 1.2 =
                    // 2642.4, the next one 288 pixels lower.
                    const double y = (2000 + row * 240 + 52 + 150) * k;
                    p.drawText(QPointF((1000 + 52) * k, y), title(i));
                    p.drawText(QPointF((1000 + 3354) * k, y), artist(i));
                    ++row;
                }
            }
            return msSince(t);
        };
        double engine = 1e9, bare = 1e9, render = 0;
        for (int round = 0; round < 3; ++round) {
            double r = 0;
            const double e = engineRun(&r);
            // The render time is kept together with the total of the same run; mixing runs would
            // make engine - render meaningless as the time for the PDF.
            if (e < engine) {
                engine = e;
                render = r;
            }
            bare = std::min(bare, bareRun());
        }
        std::printf(
            "10,000 rows to PDF (best of 3): engine %.0f ms (page images %.0f, PDF %.0f), bare "
            "QPainter %.0f ms, ratio %.2f (target within 2x)\n",
            engine, render, engine - render, bare, engine / bare);
    }
    return 0;
}
