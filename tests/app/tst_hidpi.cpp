// The main window on a screen of twice the density (QT_SCALE_FACTOR=2): the
// bitmaps it shows have pixels for that density instead of being blown up.
#include <QImage>
#include <QLabel>
#include <QtTest>

#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

class TestHiDpi : public QObject {
    Q_OBJECT

    test::WindowDriver d;

  private slots:
    void initTestCase() {
        d.setUp();
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }
    void cleanup() { d.reset(); }

    // The thumbnail is scaled from the picture file to the screen's pixels.
    void thumbnailAtTheScreensDensity() {
        const QString picture = d.home->file("coin.png");
        QImage image(600, 600, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        QVERIFY(image.save(picture));
        QVERIFY(d.start({Coin("Morgan Dollar", "1921", {}, 0, picture)}));
        QTRY_COMPARE(d.w->ui.Image->property("pictureState").toString(), QStringLiteral("shown"));
        const QPixmap shown = d.w->ui.Image->pixmap();
        QCOMPARE(shown.devicePixelRatio(), 2.0);
        const QSize room = d.w->ui.Image->size();
        QVERIFY(shown.deviceIndependentSize().width() <= room.width() + 0.5);
        QVERIFY(shown.deviceIndependentSize().height() <= room.height() + 0.5);
        QVERIFY2(
            shown.width() > room.width() || shown.height() > room.height(),
            qPrintable(
                QStringLiteral("%1 pixels for %2 points").arg(shown.width()).arg(room.width())));
    }

    // Every toolbar button's icon has a bitmap of at least twice the size it
    // is drawn at (the enlarged layout included).
    void toolbarIconsHaveDoubleSizeBitmaps() {
        QVERIFY(d.start({Coin("Morgan Dollar")}));
        for (QToolButton* b : {d.w->ui.New, d.w->ui.Duplicate, d.w->ui.Delete, d.w->ui.Save,
                               d.w->ui.Undo, d.w->ui.Find, d.w->ui.Comment, d.w->ui.SongsWindow}) {
            const QSize wanted = b->iconSize() * 2;
            int largest = 0;
            for (const QSize& s : b->icon().availableSizes()) largest = qMax(largest, s.width());
            QVERIFY2(largest >= qMin(wanted.width(), 96),
                     qPrintable(QStringLiteral("%1: %2 px for %3")
                                    .arg(b->objectName())
                                    .arg(largest)
                                    .arg(wanted.width())));
        }
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHiDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hidpi.moc"
