// Dialog units: conversion to pixels from the window font, placing controls,
// laying a window out again for another font.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"
#include "tests/testsupport.h"

using namespace tv;

class TestDialogUnits : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }

    void scaleFollowsFontMetrics() {
        const QFont font = namedFont(QStringLiteral("MS Sans Serif"), 8);
        const DialogUnitScale s = dialogUnitScale(font);
        const QString letters =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        QCOMPARE(s.x, QFontMetricsF(font).horizontalAdvance(letters) / 52.0 / 4.0);
        QCOMPARE(s.y, QFontMetrics(font).height() / 8.0);

        // A larger font gives larger units in both directions.
        const DialogUnitScale big = dialogUnitScale(namedFont(QStringLiteral("MS Sans Serif"), 16));
        QVERIFY(big.x > s.x * 1.6);
        QVERIFY(big.y > s.y * 1.6);
    }

    void rectangles_data() {
        QTest::addColumn<double>("sx");
        QTest::addColumn<double>("sy");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QRect>("pixels");
        // Each value on its own, halves rounded up.
        QTest::newRow("list") << 1.5 << 1.625 << QRect(9, 21, 185, 192) << QRect(14, 34, 278, 312);
        QTest::newRow("sheet") << 1.5 << 1.625 << QRect(3, 3, 417, 249) << QRect(5, 5, 626, 405);
        QTest::newRow("whole") << 2.0 << 2.0 << QRect(1, 2, 3, 4) << QRect(2, 4, 6, 8);
        QTest::newRow("origin") << 1.75 << 1.5 << QRect(0, 0, 13, 13) << QRect(0, 0, 23, 20);
        QTest::newRow("thirds") << 1.333 << 1.666 << QRect(3, 3, 6, 6) << QRect(4, 5, 8, 10);
    }
    void rectangles() {
        QFETCH(double, sx);
        QFETCH(double, sy);
        QFETCH(QRect, units);
        QFETCH(QRect, pixels);
        const DialogUnitScale s{sx, sy};
        QCOMPARE(unitsToPixels(units, s), pixels);
        // Neighbours in units stay neighbours in pixels: x + w of one control
        // is never past the x of the next.
        const QRect next(units.x() + units.width(), units.y(), units.width(), units.height());
        QVERIFY(unitsToPixels(next, s).x() >= pixels.x() + pixels.width() - 1);
        QCOMPARE(pixelsToUnits(pixels, s), units);
    }

    void placeAndRelayout() {
        QWidget window;
        window.setFont(namedFont(QStringLiteral("MS Sans Serif"), 8));
        auto* fixed = new QLabel(QStringLiteral("fixed"), &window);
        auto* natural = new QPushButton(QStringLiteral("A button of its own size"), &window);
        placeInUnits(fixed, QRect(10, 20, 50, 12), window.font());
        placeInUnits(natural, QRect(100, 40, -1, -1), window.font());

        const DialogUnitScale s = dialogUnitScale(window.font());
        QCOMPARE(fixed->geometry(), unitsToPixels(QRect(10, 20, 50, 12), s));
        QCOMPARE(natural->pos(), unitsToPixels(QRect(100, 40, 0, 0), s).topLeft());
        QCOMPARE(natural->size(), natural->sizeHint());
        QCOMPARE(unitsRect(fixed), QRect(10, 20, 50, 12));
        QVERIFY(!unitsRect(&window).isValid());

        // The same description for a larger font: everything grows with it.
        window.setFont(namedFont(QStringLiteral("MS Sans Serif"), 14));
        relayoutInUnits(&window);
        const DialogUnitScale big = dialogUnitScale(window.font());
        QCOMPARE(fixed->geometry(), unitsToPixels(QRect(10, 20, 50, 12), big));
        QCOMPARE(natural->pos(), unitsToPixels(QRect(100, 40, 0, 0), big).topLeft());

        window.resize(unitsToPixelsX(430, big), unitsToPixelsY(100, big));
        QCOMPARE(sizeInUnits(&window), QSize(430, 100));
    }

    void missingFaceFallsBackToDesktopSans() {
        const QFont requested = namedFont(QStringLiteral("No Such Face Trovella"), 9, true);
        const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        QCOMPARE(QFontInfo(requested).family(), QFontInfo(desktop).family());
        QCOMPARE(requested.pointSize(), 9);
        QVERIFY(requested.bold());
        // A face the system has is used as asked.
        const QString present = QFontDatabase::families().value(0);
        QVERIFY(!present.isEmpty());
        QCOMPARE(namedFont(present, 8).families().value(0), present);
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_MAIN(TestDialogUnits)
#include "tst_dialogunits.moc"
