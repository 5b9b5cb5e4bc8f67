// The start-up window and the about box: the splash closes after 5 seconds or
// at once on a left click, a left double-click or a right click, but not on
// other mouse actions; the about box opens the maker's page and closes on OK.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/detail/detailwindows.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/modalwindow.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

enum class Mouse { LeftClick, DoubleClick, RightClick, MiddleClick };

// Mouse events delivered as the window system delivers them, to `w` and up
// through its parents while they are ignored.
void send(QWidget* w, QEvent::Type type, Qt::MouseButton button) {
    const QPointF at = QRectF(w->rect()).center();
    QMouseEvent e(type, at, w->mapToGlobal(at), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void act(QWidget* w, Mouse m) {
    const Qt::MouseButton button = m == Mouse::RightClick    ? Qt::RightButton
                                   : m == Mouse::MiddleClick ? Qt::MiddleButton
                                                             : Qt::LeftButton;
    if (m == Mouse::DoubleClick) {
        send(w, QEvent::MouseButtonDblClick, button);
    } else {
        send(w, QEvent::MouseButtonPress, button);
        send(w, QEvent::MouseButtonRelease, button);
    }
}

}  // namespace

class TestSplashAbout : public QObject {
    Q_OBJECT
    std::unique_ptr<test::IsolatedHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() { modalWindowOpened = nullptr; }

    void splashClosesOnClick_data() {
        QTest::addColumn<int>("mouse");
        QTest::addColumn<bool>("closes");
        QTest::newRow("left click") << int(Mouse::LeftClick) << true;
        QTest::newRow("left double-click") << int(Mouse::DoubleClick) << true;
        QTest::newRow("right click") << int(Mouse::RightClick) << true;
        QTest::newRow("middle click") << int(Mouse::MiddleClick) << false;
    }
    void splashClosesOnClick() {
        QFETCH(int, mouse);
        QFETCH(bool, closes);
        bool stillOpen = false;
        modalWindowOpened = [&](QDialog& splash) {
            QCOMPARE(splash.objectName(), QStringLiteral("SplashWindow"));
            QVERIFY(splash.isVisible());
            // On a label, as a user clicks it, and on the window itself.
            act(splash.findChild<QLabel*>(QStringLiteral("SplashName")), Mouse(mouse));
            if (!closes) {
                act(&splash, Mouse(mouse));
                QTest::qWait(50);
                stillOpen = splash.isVisible();
                splash.reject();
            }
        };
        QElapsedTimer t;
        t.start();
        SplashWindow();
        QVERIFY2(t.elapsed() < 4500, "closed by its timer, not by the click");
        QCOMPARE(stillOpen, !closes);
    }

    void splashClosesAfterFiveSeconds() {
        QSize units;
        modalWindowOpened = [&](QDialog& splash) { units = sizeInUnits(&splash); };
        QElapsedTimer t;
        t.start();
        SplashWindow();
        const qint64 ms = t.elapsed();
        QVERIFY2(ms >= 4900 && ms < 10000, qPrintable(QString::number(ms)));
        QCOMPARE(units, QSize(204, 94));
    }

    void aboutBoxLinksToTheMaker() {
        test::OpenedUrls opened;
        QString title;
        QString shown;
        modalWindowOpened = [&](QDialog& box) {
            title = box.windowTitle();
            auto* link = box.findChild<QPushButton*>(QStringLiteral("Link"));
            QVERIFY(link);
            shown = link->text();
            QTest::mouseClick(link, Qt::LeftButton);
            QVERIFY(box.isVisible());  // the link leaves the box open
            QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("OK")), Qt::LeftButton);
        };
        AboutWindow();
        QCOMPARE(title, QStringLiteral("About Trovella"));
        QCOMPARE(shown, GetLink(QStringLiteral("MakerPage")));
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(opened.urls.first(), QUrl(GetLink(QStringLiteral("MakerPage"))));
    }
};

QTEST_MAIN(TestSplashAbout)
#include "tst_splashabout.moc"
