// The custom report's options by keyboard on a real X server: Tab walks the
// dialog as it looks, down the left column of fields, down the right one,
// then Sort By, the range boxes and the buttons, and Shift+Tab walks back.
#include <QApplication>
#include <QComboBox>
#include <QtTest>

#include "data/globals.h"
#include "data/labels.h"
#include "reports/customoptions.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

// The named control that has the focus (a drop-down for its line edit).
QString focused() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return {};
}

const QStringList kTabOrder = {
    // Coin, Date, Grade, Denomin., Category, Mint, Location, Material, Designer, Edge
    "PrintTitle", "PrintStar1", "PrintStar2", "PrintStar3", "PrintCategory", "PrintReview",
    "PrintRating", "PrintLocation", "PrintDirector", "PrintProducer",
    // ID #, Est Value, Weight, Size, Custom1, Custom2, History, Details
    "PrintLength", "PrintValue", "PrintDate", "PrintCondition", "PrintCustom1", "PrintCustom2",
    "PrintBigReview", "PrintCast",
    // Sort By, Print from, To, Print, Cancel
    "CustomKey", "RangeLow", "RangeHigh", "Print2", "Cancel"};

}  // namespace

class TestReportKeys : public QObject {
    Q_OBJECT
    std::unique_ptr<test::IsolatedHome> home_;

  private slots:
    void initTestCase() {
        QCOMPARE(QApplication::platformName(), QStringLiteral("xcb"));
        home_ = std::make_unique<test::IsolatedHome>();
        const QString path = home_->file(QStringLiteral("keys.tvl"));
        QVERIFY(test::writeCollection(path, {test::TestEntry(QStringLiteral("Ducat"))}));
        CollectionFile().setName(path);
        SetDefaultLabels();
        for (int n = 1; n <= 18; ++n) Field[n] = Def[n];
        BuildFieldQueue();
    }

    void tabFollowsTheScreen() {
        CustomOptionsDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.findChild<QWidget*>(QStringLiteral("PrintTitle"))->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focused(), QStringLiteral("PrintTitle"));
        QStringList walked = {focused()};
        for (int i = 1; i < kTabOrder.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << focused();
        }
        QCOMPARE(walked, kTabOrder);
        // From Cancel round to the first box, and back again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("PrintTitle"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("Cancel"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("Print2"));
        dialog.reject();
    }
};

QTEST_MAIN(TestReportKeys)
#include "tst_reportkeys.moc"
