// The print preview window, driven by object name: start-up, the tool bar's
// spin boxes, keys, clicks on cells and on the zoomed page, the zoom menu and
// pop-up, the two small dialogs, closing and printing.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QtTest>

#include "data/globals.h"
#include "reports/preview.h"
#include "reports/printing.h"
#include "runtime/report/report.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::report::PreviewState;

namespace {

template <class T>
T* child(QObject* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c) qFatal("no control %s", name);
    return c;
}

// Pages made by the engine, each saying its number.
struct Pages {
    report::Report run;
    QStringList queue;
    explicit Pages(int n) {
        report::Layout l;
        QString error;
        const QByteArray json =
            "{\"pageArea\": {\"x\": 1000, \"y\": 1000, \"width\": 6500, \"height\": 9000},"
            " \"footer\": {\"x\": 1000, \"y\": 10200, \"width\": 6500, \"height\": 300, "
            "\"controls\": ["
            "   {\"type\": \"text\", \"text\": \"Page #\", \"x\": 5000, \"y\": 0},"
            "   {\"type\": \"pagenumber\", \"x\": 5600, \"y\": 0, \"width\": 500, \"align\": "
            "\"right\"}]},"
            " \"details\": [{\"name\": \"page\", \"height\": 9000, \"controls\": ["
            "   {\"type\": \"box\", \"x\": 0, \"y\": 0, \"width\": 6500, \"height\": 1000, "
            "\"fill\": \"#ffff80\"},"
            "   {\"type\": \"variable\", \"name\": \"Text\", \"x\": 100, \"y\": 100, \"font\": "
            "{\"size\": 40, \"bold\": true}}"
            " ]}]}";
        if (!report::parseLayout(json, &l, &error)) qFatal("%s", qPrintable(error));
        run.open(l);
        run.setPageImageMode(&queue);
        for (int i = 1; i <= n; ++i) {
            run.setValue(QStringLiteral("Text"), QStringLiteral("Page %1 text").arg(i));
            run.print(QStringLiteral("page"));
        }
        run.endPage();
    }
};

// Types into a spin box and commits with Return (or, when `commit` is Tab,
// by moving the focus on; Qt::Key_unknown leaves it uncommitted).
void typeInto(QSpinBox* box, const QString& text, Qt::Key commit = Qt::Key_Return) {
    QLineEdit* edit = box->findChild<QLineEdit*>();
    box->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    if (commit != Qt::Key_unknown) QTest::keyClick(edit, commit);
}

}  // namespace

class TestPreview : public QObject {
    Q_OBJECT
    test::IsolatedHome* home_ = nullptr;

    std::unique_ptr<PreviewWindow> open(const QStringList& queue) {
        auto w = std::make_unique<PreviewWindow>(queue);
        w->resize(700, 800);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get())) qWarning("preview not active");
        QCoreApplication::processEvents();
        return w;
    }
    static QString zone(PreviewWindow* w, int n) {
        return child<QLabel>(w, QStringLiteral("Preview:Status%1").arg(n).toLatin1().constData())
            ->text();
    }
    static QAction* action(PreviewWindow* w, const char* name) { return child<QAction>(w, name); }

  private slots:
    void initTestCase() { home_ = new test::IsolatedHome; }
    void cleanupTestCase() {
        setJumpToPageHook(nullptr);
        setSelectDisplayHook(nullptr);
        setZoomPopupHook(nullptr);
        delete home_;
    }

    void startUpManyPages() {
        Pages pages(12);
        auto w = open(pages.queue);
        QCOMPARE(w->windowTitle(), QStringLiteral("Report Preview"));
        auto* page = child<QSpinBox>(w.get(), "Preview:CurrentPage");
        QCOMPARE(page->maximum(), 12);
        QCOMPARE(page->toolTip(), QStringLiteral("Enter a page number from 1 to 12"));
        QVERIFY(page->isEnabled());
        QCOMPARE(child<QSpinBox>(w.get(), "Preview:PagesAcross")->toolTip(),
                 QStringLiteral("Select the number of thumbnails in a row"));
        QCOMPARE(child<QSpinBox>(w.get(), "Preview:PagesDown")->toolTip(),
                 QStringLiteral("Select the number of thumbnails in a column"));
        QCOMPARE(child<QToolButton>(w.get(), "Preview:PrintButton")->toolTip(),
                 QStringLiteral("Print this report"));
        QCOMPARE(child<QToolButton>(w.get(), "Preview:ExitButton")->toolTip(),
                 QStringLiteral("Exit without printing the report"));
        QCOMPARE(child<QToolButton>(w.get(), "Preview:ZoomButton")->toolTip(),
                 QStringLiteral("Zoom in on a page of the report"));
        QCOMPARE(zone(w.get(), 2), QStringLiteral("Page 1 of 12"));
        QCOMPARE(zone(w.get(), 3), QStringLiteral("No Zoom"));
        QVERIFY(action(w.get(), "Preview:ZoomNoZoom")->isChecked());
        QVERIFY(!action(w.get(), "Preview:ViewPrevious")->isEnabled());
        QVERIFY(action(w.get(), "Preview:ViewNext")->isEnabled());
        // The 1 x 1 cell keeps the page's proportions.
        const PreviewState& s = w->state();
        QCOMPARE(s.ThumbnailsPresent, 1);
        const QPointF cellPx = w->unitsToPixels(QPointF(s.ThumbnailWidth, s.ThumbnailHeight));
        QVERIFY(qAbs(cellPx.y() / cellPx.x() - 11.0 / 8.5) < 0.02);
        QCOMPARE(w->loadedPages(), 1);

        // Messages of menu items go to zone 1.
        QStatusTipEvent tip(action(w.get(), "Preview:FilePrint")->statusTip());
        QCoreApplication::sendEvent(w.get(), &tip);
        QCOMPARE(zone(w.get(), 1), QStringLiteral("Print the report"));
        QCOMPARE(action(w.get(), "Preview:ViewJump")->statusTip(),
                 QStringLiteral("Jump to a specific page of the report"));
        w->close();
        QCOMPARE(GlobalResponse, RequestCancelled);
    }

    // One page: spin boxes and the View menu off; zoom and print still work.
    void onePage() {
        Pages pages(1);
        auto w = open(pages.queue);
        QVERIFY(!child<QSpinBox>(w.get(), "Preview:CurrentPage")->isEnabled());
        QVERIFY(!child<QSpinBox>(w.get(), "Preview:PagesAcross")->isEnabled());
        QVERIFY(!child<QSpinBox>(w.get(), "Preview:PagesDown")->isEnabled());
        QVERIFY(!child<QMenu>(w.get(), "Preview:ViewMenu")->isEnabled());
        QVERIFY(!action(w.get(), "Preview:ViewNext")->isEnabled());
        action(w.get(), "Preview:Zoom200")->trigger();
        QCOMPARE(zone(w.get(), 3), QStringLiteral("Zoom (200%)"));
        QVERIFY(action(w.get(), "Preview:Zoom200")->isChecked());
        QVERIFY(!action(w.get(), "Preview:ZoomNoZoom")->isChecked());
        QTest::mouseClick(child<QToolButton>(w.get(), "Preview:PrintButton"), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->response(), 1);
        QCOMPARE(GlobalResponse, RequestCompleted);
    }

    void typedValuesPulledToBounds_data() {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::newRow("across 50") << QByteArray("Preview:PagesAcross") << "50" << 10;
        QTest::newRow("across 0") << QByteArray("Preview:PagesAcross") << "0" << 1;
        QTest::newRow("down 3") << QByteArray("Preview:PagesDown") << "3" << 3;
        QTest::newRow("page 999") << QByteArray("Preview:CurrentPage") << "999" << 12;
        QTest::newRow("page 5") << QByteArray("Preview:CurrentPage") << "5" << 5;
    }
    void typedValuesPulledToBounds() {
        QFETCH(QByteArray, box);
        QFETCH(QString, typed);
        QFETCH(int, value);
        Pages pages(12);
        auto w = open(pages.queue);
        auto* spin = child<QSpinBox>(w.get(), box.constData());
        typeInto(spin, typed);
        QCOMPARE(spin->value(), value);
        const PreviewState& s = w->state();
        if (box.endsWith("Across")) QCOMPARE(s.PagesAcross, value);
        if (box.endsWith("Down")) QCOMPARE(s.PagesDown, value);
        if (box.endsWith("CurrentPage")) {
            QCOMPARE(s.CurrentPage, value);
            QCOMPARE(zone(w.get(), 2), QStringLiteral("Page %1 of 12").arg(value));
        }
    }

    // The grid boxes switch back to the grid, and the display follows.
    void spinBoxesAndKeys() {
        Pages pages(10);
        auto w = open(pages.queue);
        action(w.get(), "Preview:Zoom75")->trigger();
        QVERIFY(!w->state().gridDisplay());
        typeInto(child<QSpinBox>(w.get(), "Preview:PagesAcross"), QStringLiteral("3"));
        typeInto(child<QSpinBox>(w.get(), "Preview:PagesDown"), QStringLiteral("2"));
        QVERIFY(w->state().gridDisplay());
        QVERIFY(action(w.get(), "Preview:ZoomNoZoom")->isChecked());
        QCOMPARE(zone(w.get(), 2), QStringLiteral("Pages 1-6 of 10"));
        QCOMPARE(w->loadedPages(), 0);  // nothing painted yet
        QTest::qWait(50);
        QApplication::processEvents();
        QCOMPARE(w->loadedPages(), 6);

        QTest::keyClick(w.get(), Qt::Key_PageDown);
        QCOMPARE(w->state().CurrentPage, 7);
        QCOMPARE(zone(w.get(), 2), QStringLiteral("Pages 7-10 of 10"));
        QCOMPARE(child<QSpinBox>(w.get(), "Preview:CurrentPage")->value(), 7);
        QVERIFY(!action(w.get(), "Preview:ViewNext")->isEnabled());
        QTest::qWait(50);
        QVERIFY(w->loadedPages() <= 4);  // only the visible pages are kept
        QTest::keyClick(w.get(), Qt::Key_PageDown);
        QCOMPARE(w->state().CurrentPage, 7);
        // PgUp with the focus in a spin box still pages.
        child<QSpinBox>(w.get(), "Preview:PagesDown")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        QCOMPARE(w->state().CurrentPage, 1);
        QCOMPARE(w->state().PagesDown, 2);
        action(w.get(), "Preview:ViewNext")->trigger();
        QCOMPARE(w->state().CurrentPage, 7);
        action(w.get(), "Preview:ViewPrevious")->trigger();
        QCOMPARE(w->state().CurrentPage, 1);
    }

    // Every visible cell is painted once and kept while it stays in view;
    // a page turn keeps only the new ones.
    void cellsKeptWhileVisible() {
        Pages pages(150);
        auto w = open(pages.queue);
        w->resize(900, 1000);
        typeInto(child<QSpinBox>(w.get(), "Preview:PagesAcross"), QStringLiteral("10"));
        typeInto(child<QSpinBox>(w.get(), "Preview:PagesDown"), QStringLiteral("10"));
        w->repaint();
        QCOMPARE(w->loadedPages(), 100);
        action(w.get(), "Preview:ViewNext")->trigger();
        w->repaint();
        QCOMPARE(w->loadedPages(), 50);
    }

    // A click on a cell zooms that page at page width; a click on the zoomed
    // page goes back to the grid.
    void clicks() {
        Pages pages(10);
        auto w = open(pages.queue);
        typeInto(child<QSpinBox>(w.get(), "Preview:PagesAcross"), QStringLiteral("3"));
        typeInto(child<QSpinBox>(w.get(), "Preview:PagesDown"), QStringLiteral("2"));
        typeInto(child<QSpinBox>(w.get(), "Preview:CurrentPage"), QStringLiteral("5"));
        const QRect cell3 = w->state().cells[2];
        const QPointF c = w->unitsToPixels(QPointF(cell3.center()));
        QWidget* grid = child<QWidget>(w.get(), "Preview:Thumbnails");
        QVERIFY(grid->isVisible());
        QTest::mouseClick(grid, Qt::LeftButton, {}, c.toPoint());
        QCOMPARE(w->state().CurrentPage, 7);
        QVERIFY(action(w.get(), "Preview:ZoomPageWidth")->isChecked());
        QCOMPARE(zone(w.get(), 3), QStringLiteral("Zoom (Page Width)"));
        QCOMPARE(zone(w.get(), 2), QStringLiteral("Page 7 of 10"));
        auto* area = child<QScrollArea>(w.get(), "Preview:ZoomArea");
        QWidget* zoomed = child<QWidget>(w.get(), "Preview:ZoomedPage");
        QVERIFY(zoomed->isVisible());
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QApplication::processEvents();
        QCOMPARE(zoomed->width(), area->viewport()->width());
        QTest::qWait(20);
        QCOMPARE(w->loadedPages(), 1);
        // 300%: three times the natural size, scrolling both ways.
        action(w.get(), "Preview:Zoom300")->trigger();
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(qAbs(zoomed->width() - 3 * 816) < 40);
        QTest::mouseClick(zoomed, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(w->state().gridDisplay());
        QCOMPARE(zone(w.get(), 2), QStringLiteral("Pages 7-10 of 10"));
        QVERIFY(grid->isVisible());
        // A hidden cell (page 12 of 10) takes no click.
        const QPointF hidden = w->unitsToPixels(QPointF(w->state().cells[5].center()));
        QTest::mouseClick(grid, Qt::LeftButton, {}, hidden.toPoint());
        QVERIFY(w->state().gridDisplay());
    }

    void zoomPopup() {
        Pages pages(3);
        auto w = open(pages.queue);
        QStringList seen;
        int checked = 0;
        setZoomPopupHook([&](const QStringList& items, int c) {
            seen = items;
            checked = c;
            return 7;
        });
        QTest::mouseClick(child<QToolButton>(w.get(), "Preview:ZoomButton"), Qt::LeftButton);
        QCOMPARE(seen,
                 (QStringList{"No Zoom", "Page Width", "50%", "75%", "100%", "200%", "300%"}));
        QCOMPARE(checked, 1);
        QCOMPARE(zone(w.get(), 3), QStringLiteral("Zoom (300%)"));
        // Dismissed: nothing changes; the check mark is on the current zoom.
        setZoomPopupHook([&](const QStringList&, int c) {
            checked = c;
            return 0;
        });
        QTest::mouseClick(child<QToolButton>(w.get(), "Preview:ZoomButton"), Qt::LeftButton);
        QCOMPARE(checked, 7);
        QCOMPARE(zone(w.get(), 3), QStringLiteral("Zoom (300%)"));
        setZoomPopupHook([](const QStringList&, int) { return 1; });
        QTest::mouseClick(child<QToolButton>(w.get(), "Preview:ZoomButton"), Qt::LeftButton);
        QVERIFY(w->state().gridDisplay());
        setZoomPopupHook(nullptr);
    }

    void jumpAndChangeDisplay() {
        Pages pages(10);
        auto w = open(pages.queue);
        setJumpToPageHook(
            [](int current, int total) { return current == 1 && total == 10 ? 8 : 1; });
        action(w.get(), "Preview:ViewJump")->trigger();
        QCOMPARE(w->state().CurrentPage, 8);
        QCOMPARE(zone(w.get(), 2), QStringLiteral("Page 8 of 10"));
        setJumpToPageHook(nullptr);

        // Change Display keeps the zoom.
        action(w.get(), "Preview:Zoom50")->trigger();
        setSelectDisplayHook([](int& across, int& down) {
            across = 2;
            down = 2;
        });
        action(w.get(), "Preview:ViewChangeDisplay")->trigger();
        setSelectDisplayHook(nullptr);
        QVERIFY(action(w.get(), "Preview:Zoom50")->isChecked());
        QCOMPARE(w->state().PagesAcross, 2);
        QCOMPARE(child<QSpinBox>(w.get(), "Preview:PagesAcross")->value(), 2);
        action(w.get(), "Preview:ZoomNoZoom")->trigger();
        QCOMPARE(w->state().ThumbnailsPresent, 4);
        QCOMPARE(zone(w.get(), 2), QStringLiteral("Pages 8-10 of 10"));
    }

    void jumpDialog() {
        {
            JumpToPageDialog d(3, 40);
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            QCOMPARE(d.windowTitle(), QStringLiteral("Jump to a Report Page"));
            auto* spin = child<QSpinBox>(&d, "Preview:JumpPage");
            QCOMPARE(spin->value(), 3);
            QCOMPARE(spin->maximum(), 40);
            QCOMPARE(spin->toolTip(), QStringLiteral("Select a page of the report"));
            typeInto(spin, QStringLiteral("77"), Qt::Key_unknown);
            QTest::mouseClick(child<QPushButton>(&d, "Preview:JumpOK"), Qt::LeftButton);
            QCOMPARE(d.ReturnPage, 40);
        }
        {
            JumpToPageDialog d(3, 40);
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            typeInto(child<QSpinBox>(&d, "Preview:JumpPage"), QStringLiteral("12"),
                     Qt::Key_unknown);
            QTest::mouseClick(child<QPushButton>(&d, "Preview:JumpCancel"), Qt::LeftButton);
            QCOMPARE(d.ReturnPage, 3);
        }
        {
            JumpToPageDialog d(5, 40);
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            typeInto(child<QSpinBox>(&d, "Preview:JumpPage"), QStringLiteral("9"));  // Return is OK
            QVERIFY(!d.isVisible());
            QCOMPARE(d.ReturnPage, 9);
        }
        {
            JumpToPageDialog d(5, 40);
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            typeInto(child<QSpinBox>(&d, "Preview:JumpPage"), QStringLiteral("9"), Qt::Key_unknown);
            d.close();
            QCOMPARE(d.ReturnPage, 5);
        }
    }

    // No Cancel: what the boxes hold when the dialog closes stays.
    void selectDisplayDialog() {
        int across = 1, down = 4;
        {
            SelectDisplayDialog d(across, down);
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            QCOMPARE(d.windowTitle(), QStringLiteral("Change the Report Display"));
            auto* a = child<QSpinBox>(&d, "Preview:PagesAcross");
            auto* dn = child<QSpinBox>(&d, "Preview:PagesDown");
            QCOMPARE(a->value(), 1);
            QCOMPARE(dn->value(), 4);
            typeInto(a, QStringLiteral("30"), Qt::Key_Tab);
            QCOMPARE(across, 10);
            typeInto(dn, QStringLiteral("2"), Qt::Key_unknown);
            QTest::mouseClick(child<QPushButton>(&d, "Preview:DisplayOK"), Qt::LeftButton);
        }
        QCOMPARE(across, 10);
        QCOMPARE(down, 2);
        {
            SelectDisplayDialog d(across, down);
            d.show();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            typeInto(child<QSpinBox>(&d, "Preview:PagesDown"), QStringLiteral("6"),
                     Qt::Key_unknown);
            QTest::keyClick(&d, Qt::Key_Escape);
        }
        QCOMPARE(down, 6);
    }

    void closingWays_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<int>("response");
        QTest::newRow("Exit item") << QByteArray("Preview:FileExit") << int(RequestCancelled);
        QTest::newRow("Exit button") << QByteArray("Preview:ExitButton") << int(RequestCancelled);
        QTest::newRow("window closed") << QByteArray() << int(RequestCancelled);
        QTest::newRow("Print item") << QByteArray("Preview:FilePrint") << int(RequestCompleted);
        QTest::newRow("Print button") << QByteArray("Preview:PrintButton") << int(RequestCompleted);
    }
    void closingWays() {
        QFETCH(QByteArray, how);
        QFETCH(int, response);
        Pages pages(2);
        GlobalResponse = 0;
        auto w = open(pages.queue);
        if (how.isEmpty())
            w->close();
        else if (how.endsWith("Button"))
            QTest::mouseClick(child<QToolButton>(w.get(), how.constData()), Qt::LeftButton);
        else
            action(w.get(), how.constData())->trigger();
        QVERIFY(!w->isVisible());
        QCOMPARE(GlobalResponse, response);
        QCOMPARE(pages.queue.size(), 2);  // the list is only read
    }

    // ReportPreview runs the window in its own loop until it closes.
    void reportPreviewRunsModally() {
        Pages pages(4);
        GlobalResponse = 0;
        QTimer::singleShot(0, [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("ReportPreview") && top->isVisible())
                    child<QAction>(top, "Preview:FilePrint")->trigger();
        });
        ReportPreview(pages.queue);
        QCOMPARE(GlobalResponse, RequestCompleted);

        setReportPreviewHook([](const QStringList& q) {
            return q.size() == 4 ? RequestCancelled : RequestCompleted;
        });
        ReportPreview(pages.queue);
        setReportPreviewHook(nullptr);
        QCOMPARE(GlobalResponse, RequestCancelled);
    }

    // Printing sends the pages within the range, as the preview showed them.
    void printingThroughTheDialog() {
        Pages pages(5);
        pages.run.setPageRange(2, 3);
        const QString pdf = home_->file(QStringLiteral("printed.pdf"));
        setPrintDialogHook([&](QPrinter* printer) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return true;
        });
        QVERIFY(PrintStoredPages(pages.run));
        setPrintDialogHook([](QPrinter*) { return false; });
        QVERIFY(!PrintStoredPages(pages.run));  // cancelled in the dialog
        setPrintDialogHook(nullptr);
        const QString text = test::pdfText(pdf);
        QVERIFY2(text.contains(QLatin1String("Page 2 text")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("Page 3 text")));
        QVERIFY(!text.contains(QLatin1String("Page 1 text")));
        QVERIFY(!text.contains(QLatin1String("Page 4 text")));
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
