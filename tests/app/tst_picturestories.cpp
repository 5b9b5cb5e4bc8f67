// Pictures through the real window: an entry whose picture is slow to
// decode shows at once with a placeholder, other entries can be chosen
// meanwhile and show their own pictures, and the slow one ends in
// noimage.gif within the decoder's time limit, the status line saying why;
// shown again it is refused without a new decode. The full-size view of a
// slow picture says it is loading and closes at once.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/core/browser.h"
#include "app/mainwindow.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/modalwindow.h"
#include "runtime/ui/pictures/decoderprocess.h"
#include "runtime/ui/pictures/pictureloader.h"
#include "tests/app/windowdriver.h"
#include "tests/pictures/picturemaker.h"

using namespace tv;
using tv::test::Coin;

class TestPictureStories : public QObject {
    Q_OBJECT
    test::WindowDriver d;

    QString state() { return d.w->ui.Image->property("pictureState").toString(); }
    QString shownFile() { return d.w->ui.Image->property("pictureFile").toString(); }

  private slots:
    void initTestCase() {
        d.setUp();
        DecoderSettings::cpuSeconds = 2;
        DecoderSettings::wallMilliseconds = 4000;
    }
    void cleanup() {
        modalWindowOpened = nullptr;
        d.reset();
    }

    void slowPictureDoesNotHoldTheWindow() {
        const QString slow = d.home->file(QStringLiteral("slow.wmf"));
        const QString quick = d.home->file(QStringLiteral("quick.png"));
        QVERIFY(test::writeFile(slow, test::slowMetafile(200000)));
        QImage green(300, 200, QImage::Format_RGB32);
        green.fill(Qt::darkGreen);
        QVERIFY(green.save(quick));
        QVERIFY(d.start({Coin("Alpha Dollar", "1921", {}, 0, slow),
                         Coin("Beta Nickel", "1913", {}, 0, quick), Coin("Gamma Cent", "1909")}));
        PictureLoader& loader = PictureLoader::instance();

        // The first entry is shown at once; its picture is on its way.
        QCOMPARE(d.shownTitle(), QStringLiteral("Alpha Dollar"));
        QCOMPARE(state(), QStringLiteral("loading"));
        QVERIFY(!d.w->ui.Image->pixmap().isNull());  // the placeholder

        // The window answers meanwhile: a timer every 20 ms is never held
        // up long, and other entries show with their own pictures.
        qint64 longestGap = 0;
        QElapsedTimer gap;
        gap.start();
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this,
                [&] { longestGap = std::max(longestGap, gap.restart()); });
        ticker.start(20);
        QTest::qWait(150);
        QElapsedTimer choose;
        choose.start();
        d.clickLine(2);
        QCOMPARE(d.shownTitle(), QStringLiteral("Beta Nickel"));
        QVERIFY2(choose.elapsed() < 1000, qPrintable(QString::number(choose.elapsed())));
        QTRY_COMPARE(shownFile(), quick);
        QCOMPARE(state(), QStringLiteral("shown"));
        QCOMPARE(d.w->ui.Image->pixmap().toImage().pixelColor(10, 10), QColor(Qt::darkGreen));
        d.clickLine(3);
        QCOMPARE(state(), QStringLiteral("none"));
        QCOMPARE(shownFile(), Browser::fallbackPicture());

        // Back to the slow one: noimage.gif within the time limit, and the
        // status line says why.
        QElapsedTimer limit;
        limit.start();
        d.clickLine(1);
        QCOMPARE(state(), QStringLiteral("loading"));
        QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("refused"), 10000);
        QVERIFY2(limit.elapsed() < DecoderSettings::wallMilliseconds + 1500,
                 qPrintable(QString::number(limit.elapsed())));
        ticker.stop();
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
        QCOMPARE(shownFile(), Browser::fallbackPicture());
        QCOMPARE(d.w->ui.Image->pixmap().toImage(),
                 QPixmap(QStringLiteral(":/icons/noimage.gif")).toImage());
        QVERIFY2(lastStatus().contains(QStringLiteral("too slow")), qPrintable(lastStatus()));
        QVERIFY(d.w->ui.Image->toolTip().contains(slow));

        // Shown again: refused from what is known, without a decoder.
        const int decoded = loader.counts().decoded;
        d.clickLine(2);
        d.clickLine(1);
        QTRY_COMPARE(state(), QStringLiteral("refused"));
        QCOMPARE(loader.counts().decoded, decoded);

        // Its full-size view says it is loading, and closes at once.
        QString seenState;
        QElapsedTimer closing;
        modalWindowOpened = [&](QDialog& window) {
            seenState = window.property("pictureState").toString();
            auto* image = window.findChild<QLabel*>(QStringLiteral("Image"));
            QVERIFY(image && image->text().contains(QStringLiteral("Loading")));
            closing.start();
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("OK")), Qt::LeftButton);
        };
        d.w->ui.ImageButton->click();
        QCOMPARE(seenState, QStringLiteral("loading"));
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!loader.busy(), 2000);  // its decoder stopped
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestPictureStories t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_picturestories.moc"
