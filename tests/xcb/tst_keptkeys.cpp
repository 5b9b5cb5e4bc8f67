// On a real X server: the menu keys that leave the shown coin (Find, File >
// Open) and the window's close box keep what was typed into it, and a
// refused date stops them before anything opens.
#include <QApplication>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

#include "app/find.h"
#include "runtime/base/statusline.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {
const QList<Coin> kCoins = {
    {QStringLiteral("Morgan Dollar"), QStringLiteral("1921"), QStringLiteral("United States")},
    {QStringLiteral("Barber Quarter"), QStringLiteral("1901"), QStringLiteral("United States")},
    {QStringLiteral("Zurich Taler"), QStringLiteral("1512"), QStringLiteral("Swiss")},
};

QString storedGrade(const QString& path, const QString& title) {
    for (const kf::Record& r : test::readRecords(path))
        if (r.position() != 1 && r.number(F::Deleted) == 0 && rtrim(r.text(F::Title)) == title)
            return rtrim(r.text(F::Location));
    return QStringLiteral("<none>");
}
}  // namespace

class TestKeptKeys : public QObject {
    Q_OBJECT
    test::WindowDriver d;
    QString path_;

    // Barber Quarter shown, "VF-20" typed into its Grade; the focus stays there.
    void typeGrade() {
        QVERIFY(d.start(kCoins, &path_));
        QVERIFY(d.clickLine(QStringLiteral("Barber Quarter (1901)")));
        d.type(F::Location, QStringLiteral("VF-20"));
        QTRY_VERIFY(d.edit(F::Location)->hasFocus());
    }

  private slots:
    void initTestCase() {
        QCOMPARE(QApplication::platformName(), QStringLiteral("xcb"));
        d.setUp();
    }
    void init() { d.reset(); }
    void cleanup() {
        setFindDialogHook(nullptr);
        d.reset();
    }

    void ctrlFKeepsTheEdits() {
        typeGrade();
        int asked = 0;
        setFindDialogHook([&](QDialog& dialog) {
            ++asked;
            auto* entry = dialog.findChild<QLineEdit*>(QStringLiteral("FindString"));
            entry->selectAll();
            QTest::keyClicks(entry, QStringLiteral("Taler"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OK")), Qt::LeftButton);
        });
        QTest::keyClick(d.edit(F::Location), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(asked, 1);
        QCOMPARE(d.selectedTabText(), QStringLiteral("Has \"Taler\""));
        d.w->close();
        QCOMPARE(storedGrade(path_, QStringLiteral("Barber Quarter")), QStringLiteral("VF-20"));
    }

    void ctrlOKeepsTheEdits() {
        typeGrade();
        const QString other = d.home->file(QStringLiteral("other.tvl"));
        QVERIFY(test::writeCollection(other, {Coin(QStringLiteral("Pistole"))}));
        FileDialog::queueAnswer(other);
        QTest::keyClick(d.edit(F::Location), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(d.shownTitle(), QStringLiteral("Pistole"));
        QCOMPARE(storedGrade(path_, QStringLiteral("Barber Quarter")), QStringLiteral("VF-20"));
    }

    // The close box asks the window through the window system.
    void theCloseBoxKeepsTheEdits() {
        typeGrade();
        d.w->windowHandle()->close();
        QTRY_VERIFY(d.w->ended());
        QCOMPARE(storedGrade(path_, QStringLiteral("Barber Quarter")), QStringLiteral("VF-20"));
        QVERIFY(d.messages->shown.isEmpty());
    }

    void aRefusedDateStopsTheKeys() {
        QVERIFY(d.start(kCoins, &path_));
        QVERIFY(d.clickLine(QStringLiteral("Barber Quarter (1901)")));
        d.type(F::LendDate, QStringLiteral("2021-03-15"));
        int asked = 0;
        setFindDialogHook([&](QDialog& dialog) {
            ++asked;
            dialog.reject();
        });
        const int beeps = d.beeps;
        QTest::keyClick(d.edit(F::LendDate), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(asked, 0);
        QVERIFY(d.beeps > beeps);
        QCOMPARE(lastStatus(),
                 QStringLiteral("Buy Date: type the date as mm/dd/yyyy, e.g. 03/15/2021"));
        QTest::keyClick(d.edit(F::LendDate), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(FileDialog::requests.size(), 0);
        QCOMPARE(d.edit(F::LendDate)->text(), QStringLiteral("2021-03-15"));
    }
};

QTEST_MAIN(TestKeptKeys)
#include "tst_keptkeys.moc"
