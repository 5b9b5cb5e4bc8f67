// The real message box: buttons and their labels, icons, default button,
// the value returned for a press and for a close; the halt box through it.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "runtime/base/messagebox.h"
#include "runtime/ui/messages.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

// Runs `answer` on the box once it is showing, then returns what the box
// returned.
int withBox(const MessageRequest& r, std::function<void(QMessageBox*)> answer) {
    bool answered = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || answered) return;
        answered = true;
        answer(box);
    });
    timer.start();
    return Message(r.text, r.title, r.icon, r.buttons, r.defaultButton);
}

QPushButton* buttonLabelled(QMessageBox* box, const QString& label) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == label) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

}  // namespace

class TestMessages : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        installUiServices();
    }
    void cleanupTestCase() { installMessageService(nullptr); }

    void buttons_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("expected");
        QTest::newRow("ok") << int(BUTTON_OK) << int(BUTTON_OK) << QStringList{"OK"} << "OK" << 1;
        QTest::newRow("yes no, no pressed") << int(BUTTON_YES | BUTTON_NO) << int(BUTTON_YES)
                                            << QStringList{"&Yes", "&No"} << "&No" << 4;
        QTest::newRow("yes no cancel, default cancel")
            << int(BUTTON_YES | BUTTON_NO | BUTTON_CANCEL) << int(BUTTON_CANCEL)
            << QStringList{"&Yes", "&No", "Cancel"} << "Cancel" << 64;
        QTest::newRow("abort retry ignore")
            << int(BUTTON_ABORT | BUTTON_RETRY | BUTTON_IGNORE) << int(BUTTON_RETRY)
            << QStringList{"&Abort", "&Retry", "&Ignore"} << "&Ignore" << 32;
        QTest::newRow("all eight")
            << 255 << int(BUTTON_HELP)
            << QStringList{"OK", "&Yes", "&No", "&Abort", "&Retry", "&Ignore", "Cancel", "&Help"}
            << "&Help" << 128;
        QTest::newRow("ok cancel, ok pressed") << int(BUTTON_OK | BUTTON_CANCEL) << int(BUTTON_OK)
                                               << QStringList{"OK", "Cancel"} << "OK" << 1;
    }
    void buttons() {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(QStringList, labels);
        QFETCH(QString, press);
        QFETCH(int, expected);
        QStringList shown;
        QString defaultLabel;
        const int result = withBox({"Text", "Title", Icon::Question, buttons, defaultButton},
                                   [&](QMessageBox* box) {
                                       for (QAbstractButton* b : box->buttons()) shown << b->text();
                                       if (box->defaultButton())
                                           defaultLabel = box->defaultButton()->text();
                                       buttonLabelled(box, press)->click();
                                   });
        shown.sort();
        labels.sort();
        QCOMPARE(shown, labels);
        QCOMPARE(defaultLabel, buttonLabel(defaultButton));
        QCOMPARE(result, expected);
    }

    void enterPressesTheDefaultButton() {
        const int result =
            withBox({"Rebuild?", "Invalid Key", Icon::Question, BUTTON_YES | BUTTON_NO, BUTTON_NO},
                    [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        QCOMPARE(result, int(BUTTON_NO));
    }

    void mnemonicWithoutAlt() {
        const int result =
            withBox({"Rebuild?", "Invalid Key", Icon::Question, BUTTON_YES | BUTTON_NO, BUTTON_YES},
                    [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_N); });
        QCOMPARE(result, int(BUTTON_NO));
    }

    // Closing the box is no button, even where QMessageBox would pick an
    // escape button of its own (Cancel, or a single OK).
    void closedWithoutButtonGivesZero_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("escape");
        QTest::newRow("ok, closed") << int(BUTTON_OK) << false;
        QTest::newRow("ok, escape") << int(BUTTON_OK) << true;
        QTest::newRow("yes no cancel, escape")
            << int(BUTTON_YES | BUTTON_NO | BUTTON_CANCEL) << true;
        QTest::newRow("yes no, closed") << int(BUTTON_YES | BUTTON_NO) << false;
    }
    void closedWithoutButtonGivesZero() {
        QFETCH(int, buttons);
        QFETCH(bool, escape);
        const int result =
            withBox({"Text", "Title", Icon::None, buttons, BUTTON_OK}, [escape](QMessageBox* box) {
                if (escape)
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    box->close();
            });
        QCOMPARE(result, 0);
    }

    void iconsTitleAndText_data() {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("expected");
        QTest::newRow("exclamation") << int(Icon::Exclamation) << int(QMessageBox::Warning);
        QTest::newRow("question") << int(Icon::Question) << int(QMessageBox::Question);
        QTest::newRow("stop") << int(Icon::Stop) << int(QMessageBox::Critical);
        QTest::newRow("information") << int(Icon::Information) << int(QMessageBox::Information);
        QTest::newRow("none") << int(Icon::None) << int(QMessageBox::NoIcon);
    }
    void iconsTitleAndText() {
        QFETCH(int, icon);
        QFETCH(int, expected);
        int shownIcon = -1;
        QString title, text;
        withBox({"          File Not Found", "Can't Get Element", Icon(icon), BUTTON_OK, BUTTON_OK},
                [&](QMessageBox* box) {
                    shownIcon = box->icon();
                    title = box->windowTitle();
                    text = box->text();
                    box->buttons().first()->click();
                });
        QCOMPARE(shownIcon, expected);
        QCOMPARE(title, QStringLiteral("Can't Get Element"));
        QCOMPARE(text, QStringLiteral("          File Not Found"));
    }

    void haltShowsItsBoxThenCloses() {
        int closed = 0;
        const int handle = registerCloser([&] { ++closed; });
        QString title, text;
        int icon = -1;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !title.isEmpty()) return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            QCOMPARE(closed, 0);  // files are closed after the box, not before
            box->buttons().first()->click();
        });
        timer.start();
        const bool halted = test::halts([] { Halt(QStringLiteral("Disk Error")); });
        unregisterCloser(handle);
        QVERIFY(halted);
        QCOMPARE(title, QStringLiteral("Halt"));
        QCOMPARE(text, QStringLiteral("Disk Error"));
        QCOMPARE(icon, int(QMessageBox::Critical));
        QCOMPARE(closed, 1);
    }

    void beepIsInstalled() {
        // QApplication::beep is installed; it must not need a window.
        Beep();
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
