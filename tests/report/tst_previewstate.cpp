// The print preview's rules without a window: cell sizes and positions,
// paging, the status texts, the zoom flags and clicks on cells.
#include <QtTest>

#include "runtime/report/previewstate.h"

using tv::report::PreviewState;

namespace {

// A letter page at 96 per inch, in window units: aspect 1056 / 816.
const QSizeF Letter(816, 1056);

int flagsSet(const PreviewState& s) {
    int n = 0;
    for (bool z : s.zoom) n += z;
    return n;
}

// Runs a script of user actions separated by blanks:
//   N next, P previous, J<n> jump, C<k> click cell k, K click the zoomed page,
//   Z<n> zoom item n (1 = No Zoom .. 7 = 300%), A<n> across, D<n> down,
//   G<a>x<d> the Change Display dialog, R<w>x<h> resize.
void run(PreviewState& s, const QString& script) {
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar c = step.at(0);
        const QString arg = step.mid(1);
        if (c == 'N')
            s.nextPages();
        else if (c == 'P')
            s.previousPages();
        else if (c == 'J')
            s.setCurrentPage(arg.toInt());
        else if (c == 'C')
            s.clickCell(arg.toInt());
        else if (c == 'K')
            s.clickZoomed();
        else if (c == 'Z')
            s.chooseZoom(PreviewState::Zoom(arg.toInt() - 1));
        else if (c == 'A')
            s.setPagesAcross(arg.toInt());
        else if (c == 'D')
            s.setPagesDown(arg.toInt());
        else if (c == 'G')
            s.setGrid(arg.section('x', 0, 0).toInt(), arg.section('x', 1, 1).toInt());
        else if (c == 'R')
            s.resize(QSize(arg.section('x', 0, 0).toInt(), arg.section('x', 1, 1).toInt()));
        else
            qFatal("bad step %s", qPrintable(step));
        // After every user action exactly one zoom flag is set.
        QCOMPARE(flagsSet(s), 1);
    }
}

}  // namespace

class TestPreviewState : public QObject {
    Q_OBJECT

  private slots:
    void grid_data() {
        QTest::addColumn<int>("across");
        QTest::addColumn<int>("down");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("cell");        // ThumbnailWidth x ThumbnailHeight
        QTest::addColumn<QList<QPoint>>("at");  // top-left corner of each cell
        // 398 x 580 is taller than a page: shortened to 398 x aspect = 515.
        QTest::newRow("1x1 narrow window")
            << 1 << 1 << QSize(400, 600) << QSize(398, 515) << QList<QPoint>{{1, 1}};
        // 998 x 580 is wider than a page: narrowed to 580 / aspect = 448.
        QTest::newRow("1x1 wide window")
            << 1 << 1 << QSize(1000, 600) << QSize(448, 580) << QList<QPoint>{{1, 1}};
        // (1000 - 8) / 3 = 330 wide, (600 - 18 - 5) / 2 = 288 high; narrowed to 222.
        QTest::newRow("3x2") << 3 << 2 << QSize(1000, 600) << QSize(222, 288)
                             << QList<QPoint>{{1, 1},   {226, 1},   {451, 1},
                                              {1, 292}, {226, 292}, {451, 292}};
        // (300 - 5) / 2 = 147 wide, (1000 - 18 - 2) = 980 high; shortened to 190.
        QTest::newRow("2x1 tall window")
            << 2 << 1 << QSize(300, 1000) << QSize(147, 190) << QList<QPoint>{{1, 1}, {151, 1}};
        // (800 - 29) / 10 = 77 wide, (1000 - 18 - 29) / 10 = 95 high; narrowed to 73.
        QTest::newRow("10x10") << 10 << 10 << QSize(800, 1000) << QSize(73, 95)
                               << QList<QPoint>{{1, 1}, {77, 1}};
    }
    void grid() {
        QFETCH(int, across);
        QFETCH(int, down);
        QFETCH(QSize, window);
        QFETCH(QSize, cell);
        QFETCH(QList<QPoint>, at);
        PreviewState s;
        s.start(300, Letter, window);
        run(s, QStringLiteral("A%1 D%2").arg(across).arg(down));
        QCOMPARE(s.ThumbnailsPresent, across * down);
        QCOMPARE(int(s.cells.size()), across * down);
        QCOMPARE(QSize(s.ThumbnailWidth, s.ThumbnailHeight), cell);
        for (int k = 0; k < at.size(); ++k) {
            QCOMPARE(s.cells[k].topLeft(), at[k]);
            QCOMPARE(s.cells[k].size(), cell);
        }
        // Row by row: the last cell is in the last row and column.
        const QRect last = s.cells.last();
        QCOMPARE(last.x(), 1 + (across - 1) * (cell.width() + 3));
        QCOMPARE(last.y(), 1 + (down - 1) * (cell.height() + 3));
    }

    // Cells are rebuilt only when the grid size changes; a resize only
    // repositions them; a zoomed display rebuilds them on the way back.
    void cellsRebuiltOnlyForNewGrid() {
        PreviewState s;
        s.start(10, Letter, QSize(400, 600));
        QCOMPARE(s.cellsBuilt, 1);
        run(s, QStringLiteral("R800x600 R500x700"));
        QCOMPARE(s.cellsBuilt, 1);
        QCOMPARE(s.ThumbnailWidth, 498);
        run(s, QStringLiteral("A2"));
        QCOMPARE(s.cellsBuilt, 2);
        run(s, QStringLiteral("A2 N"));
        QCOMPARE(s.cellsBuilt, 2);
        run(s, QStringLiteral("Z5"));  // zoomed: no cells
        QCOMPARE(s.ThumbnailsPresent, 0);
        QVERIFY(s.cells.isEmpty());
        QVERIFY(s.ZoomPresent);
        QCOMPARE(s.DisplayedPagesAcross, 0);
        run(s, QStringLiteral("Z1"));
        QCOMPARE(s.cellsBuilt, 3);
        QCOMPARE(s.ThumbnailsPresent, 2);
        QVERIFY(!s.ZoomPresent);
    }

    void paging_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::newRow("start") << 10 << "" << 1 << "Page 1 of 10" << false << true;
        QTest::newRow("1x1 next") << 10 << "N N" << 3 << "Page 3 of 10" << true << true;
        QTest::newRow("1x1 last page") << 10 << "J10" << 10 << "Page 10 of 10" << true << false;
        QTest::newRow("1x1 next at the end")
            << 10 << "J10 N" << 10 << "Page 10 of 10" << true << false;
        QTest::newRow("3x2 first") << 10 << "A3 D2" << 1 << "Pages 1-6 of 10" << false << true;
        QTest::newRow("3x2 next 1 to 7")
            << 10 << "A3 D2 N" << 7 << "Pages 7-10 of 10" << true << false;
        QTest::newRow("3x2 next at 7 stays")
            << 10 << "A3 D2 N N" << 7 << "Pages 7-10 of 10" << true << false;
        QTest::newRow("3x2 previous 7 to 1")
            << 10 << "A3 D2 N P" << 1 << "Pages 1-6 of 10" << false << true;
        QTest::newRow("3x2 previous 4 raised to 1")
            << 10 << "A3 D2 J4 P" << 1 << "Pages 1-6 of 10" << false << true;
        QTest::newRow("3x2 at 4") << 10 << "A3 D2 J4" << 4 << "Pages 4-9 of 10" << true << true;
        QTest::newRow("3x2 at 5: next not allowed")
            << 10 << "A3 D2 J5" << 5 << "Pages 5-10 of 10" << true << false;
        QTest::newRow("several cells on the last page")
            << 10 << "A3 D2 J10" << 10 << "Page 10 of 10" << true << false;
        QTest::newRow("grid larger than the report")
            << 4 << "A3 D3" << 1 << "Pages 1-4 of 4" << false << false;
        QTest::newRow("zoomed next by one")
            << 10 << "A3 D2 Z5 N N" << 3 << "Page 3 of 10" << false << true;
        QTest::newRow("zoomed next stops at the end")
            << 10 << "J9 Z3 N N N" << 10 << "Page 10 of 10" << true << true;
        QTest::newRow("zoomed previous stops at 1")
            << 10 << "Z2 P P" << 1 << "Page 1 of 10" << false << true;
        QTest::newRow("zoomed leaves the menu states")
            << 10 << "A3 D2 N C2 P" << 7 << "Page 7 of 10" << true << false;
        QTest::newRow("grid back from zoom")
            << 10 << "A3 D2 N C2 P K" << 7 << "Pages 7-10 of 10" << true << false;
        QTest::newRow("jump past the end") << 10 << "J99" << 10 << "Page 10 of 10" << true << false;
        QTest::newRow("jump below 1") << 10 << "J5 J0" << 1 << "Page 1 of 10" << false << true;
        QTest::newRow("one page") << 1 << "N P" << 1 << "Page 1 of 1" << false << false;
    }
    void paging() {
        QFETCH(int, pages);
        QFETCH(QString, script);
        QFETCH(int, current);
        QFETCH(QString, status);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        PreviewState s;
        s.start(pages, Letter, QSize(600, 600));
        run(s, script);
        QCOMPARE(s.CurrentPage, current);
        QCOMPARE(s.pageStatus, status);
        QCOMPARE(s.previousEnabled, previous);
        QCOMPARE(s.nextEnabled, next);
    }

    void zoom_data() {
        QTest::addColumn<int>("item");  // 1..7
        QTest::addColumn<double>("modifier");
        QTest::addColumn<bool>("hscroll");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("page width")
            << 2 << 600.0 / 816 << false << "Zoom (Page Width)" << QSize(600, 776);
        QTest::newRow("50") << 3 << 0.5 << true << "Zoom (50%)" << QSize(408, 528);
        QTest::newRow("75") << 4 << 0.75 << true << "Zoom (75%)" << QSize(612, 792);
        QTest::newRow("100") << 5 << 1.0 << true << "Zoom (100%)" << QSize(816, 1056);
        QTest::newRow("200") << 6 << 2.0 << true << "Zoom (200%)" << QSize(1632, 2112);
        QTest::newRow("300") << 7 << 3.0 << true << "Zoom (300%)" << QSize(2448, 3168);
    }
    void zoom() {
        QFETCH(int, item);
        QFETCH(double, modifier);
        QFETCH(bool, hscroll);
        QFETCH(QString, status);
        QFETCH(QSize, drawn);
        PreviewState s;
        s.start(5, Letter, QSize(600, 700));
        QCOMPARE(s.zoomStatus, QStringLiteral("No Zoom"));
        QCOMPARE(s.ZoomModifier, 0.0);
        run(s, QStringLiteral("Z%1").arg(item));
        QVERIFY(!s.gridDisplay());
        QVERIFY(s.zoom[item - 1]);
        QCOMPARE(int(s.checkedZoom()), item - 1);
        QCOMPARE(s.ZoomModifier, modifier);
        QCOMPARE(s.horizontalScroll, hscroll);
        QCOMPARE(s.zoomStatus, status);
        QCOMPARE(s.zoomedSize(), drawn);
        QCOMPARE(s.pageStatus, QStringLiteral("Page 1 of 5"));
        // Back to the grid by No Zoom.
        run(s, QStringLiteral("Z1"));
        QVERIFY(s.gridDisplay());
        QCOMPARE(s.zoomStatus, QStringLiteral("No Zoom"));
    }

    void zoomTexts() {
        const QStringList menu = {"No &Zoom",     "Page &Width",  "&50 Percent", "&75 Percent",
                                  "&100 Percent", "&200 Percent", "&300 Percent"};
        const QStringList popup = {"No Zoom", "Page Width", "50%", "75%", "100%", "200%", "300%"};
        for (int z = 0; z < PreviewState::ZoomCount; ++z) {
            QCOMPARE(PreviewState::zoomMenuText(PreviewState::Zoom(z)), menu[z]);
            QCOMPARE(PreviewState::zoomPopupText(PreviewState::Zoom(z)), popup[z]);
        }
    }

    // Page width follows the window's width at every display.
    void pageWidthFollowsResize() {
        PreviewState s;
        s.start(3, Letter, QSize(408, 700));
        run(s, QStringLiteral("Z2"));
        QCOMPARE(s.ZoomModifier, 0.5);
        run(s, QStringLiteral("R816x700"));
        QCOMPARE(s.ZoomModifier, 1.0);
        QCOMPARE(s.zoomedSize(), QSize(816, 1056));
    }

    void clickingCells_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("page");  // 0: the click does nothing
        QTest::newRow("cell 3 at page 5 zooms page 7") << "A3 D2 J5" << 3 << 7;
        QTest::newRow("first cell") << "A2" << 1 << 1;
        QTest::newRow("hidden cell") << "A3 D2 J7" << 6 << 0;
        QTest::newRow("last shown cell") << "A3 D2 J7" << 4 << 10;
    }
    void clickingCells() {
        QFETCH(QString, script);
        QFETCH(int, cell);
        QFETCH(int, page);
        PreviewState s;
        s.start(10, Letter, QSize(1000, 700));
        run(s, script);
        const int before = s.CurrentPage;
        const QPoint centre = s.cells[cell - 1].center();
        QCOMPARE(s.cellAt(centre), page ? cell : 0);
        run(s, QStringLiteral("C%1").arg(cell));
        if (!page) {
            QCOMPARE(s.CurrentPage, before);
            QVERIFY(s.gridDisplay());
            return;
        }
        QCOMPARE(s.CurrentPage, page);
        QVERIFY(s.zoom[PreviewState::PageWidth]);
        QVERIFY(!s.gridDisplay());
        QCOMPARE(s.ThumbnailsPresent, 0);
        QCOMPARE(s.zoomStatus, QStringLiteral("Zoom (Page Width)"));
        QCOMPARE(s.pageStatus, QStringLiteral("Page %1 of 10").arg(page));
        // The gaps between cells are no cell.
        QVERIFY(s.cellAt(QPointF(0, 0)) == 0);
    }

    // The tool bar's grid boxes go back to the grid display; the Change
    // Display dialog keeps the zoom.
    void gridChangesAndZoom() {
        PreviewState s;
        s.start(20, Letter, QSize(600, 600));
        run(s, QStringLiteral("Z6 G3x3"));
        QVERIFY(s.zoom[PreviewState::Zoom200]);
        QVERIFY(!s.gridDisplay());
        QCOMPARE(s.PagesAcross, 3);
        run(s, QStringLiteral("Z1"));
        QCOMPARE(s.ThumbnailsPresent, 9);
        run(s, QStringLiteral("Z4 D2"));
        QVERIFY(s.gridDisplay());
        QCOMPARE(s.ThumbnailsPresent, 6);
        // Out-of-range values are pulled to the nearest bound.
        run(s, QStringLiteral("A50"));
        QCOMPARE(s.PagesAcross, 10);
        run(s, QStringLiteral("A0 D-3"));
        QCOMPARE(s.PagesAcross, 1);
        QCOMPARE(s.PagesDown, 1);
        run(s, QStringLiteral("G11x0"));
        QCOMPARE(s.PagesAcross, 10);
        QCOMPARE(s.PagesDown, 1);
    }

    void startUp() {
        PreviewState one;
        one.start(1, Letter, QSize(600, 600));
        QVERIFY(!one.spinBoxesEnabled);
        QVERIFY(!one.viewMenuEnabled);
        QVERIFY(one.zoom[PreviewState::NoZoom]);
        QCOMPARE(one.ThumbnailsPresent, 1);
        QCOMPARE(one.pageStatus, QStringLiteral("Page 1 of 1"));
        QCOMPARE(one.pageSpinMaximum, 10);

        PreviewState many;
        many.start(300, QSizeF(850, 1100), QSize(600, 600));
        QVERIFY(many.spinBoxesEnabled && many.viewMenuEnabled);
        QCOMPARE(many.pageSpinMaximum, 300);
        QCOMPARE(many.pageSpinTip, QStringLiteral("Enter a page number from 1 to 300"));
        QCOMPARE(many.ImageAspectRatio, 1100.0 / 850);
        QCOMPARE(many.CurrentPage, 1);
        QCOMPARE(many.PagesAcross, 1);
        QCOMPARE(many.DisplayedPagesAcross, 1);

        // An empty list shows nothing and allows nothing.
        PreviewState none;
        none.start(0, QSizeF(), QSize(600, 600));
        QCOMPARE(none.cellPage(1), 0);
        QVERIFY(!none.viewMenuEnabled);
        run(none, QStringLiteral("N P Z3 K"));
        QCOMPARE(none.CurrentPage, 1);
    }

    void response() {
        PreviewState s;
        s.start(2, Letter, QSize(600, 600));
        QCOMPARE(s.response(), 2);
        s.requestPrint();
        QCOMPARE(s.response(), 1);
    }
};

QTEST_MAIN(TestPreviewState)
#include "tst_previewstate.moc"
