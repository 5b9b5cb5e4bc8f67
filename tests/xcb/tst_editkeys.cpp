// The menu shortcuts reach their items while an edit field has the focus, on
// a real X server: the fields' own bindings (Ctrl+U deletes the line on X11,
// Ctrl+A selects all) must not take the keys of Undo and Save As.
#include <QApplication>
#include <QtTest>

#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {
const QList<Coin> kCoins = {
    {QStringLiteral("Morgan Dollar"), QStringLiteral("1921"), QStringLiteral("United States")},
    {QStringLiteral("Barber Quarter"), QStringLiteral("1901"), QStringLiteral("United States")},
    {QStringLiteral("Zurich Taler"), QStringLiteral("1512"), QStringLiteral("Swiss")},
};
}  // namespace

class TestEditKeys : public QObject {
    Q_OBJECT
    test::WindowDriver d;

    // Gives the Title field the focus the way a user does, cursor at the end.
    void focusTitle() {
        QLineEdit* e = d.edit(F::Title);
        QTest::mouseClick(e, Qt::LeftButton);
        e->end(false);
        QTRY_VERIFY(e->hasFocus());
    }

  private slots:
    void initTestCase() {
        QCOMPARE(QApplication::platformName(), QStringLiteral("xcb"));
        d.setUp();
    }
    void init() { d.reset(); }
    void cleanup() { d.reset(); }

    void ctrlUInTitleUndoesTheSave() {
        QVERIFY(d.start(kCoins));
        QVERIFY(d.clickLine(QStringLiteral("Barber Quarter (1901)")));
        d.append(F::Title, QStringLiteral(", Proof"));
        d.click(d.w->ui.Save);
        QCOMPARE(d.lines()[0], QStringLiteral("Barber Quarter, Proof (1901)"));
        QVERIFY(d.enabled("CoinUndo"));

        focusTitle();
        QTest::keyClick(d.edit(F::Title), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(d.shownTitle(), QStringLiteral("Barber Quarter"));
        QCOMPARE(Collection().text(F::Title), QStringLiteral("Barber Quarter"));
        QVERIFY(!d.enabled("CoinUndo"));

        // With nothing left to undo the key still belongs to the item: the
        // field keeps its text, and choosing another line saves nothing bad.
        focusTitle();
        QTest::keyClick(d.edit(F::Title), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(d.shownTitle(), QStringLiteral("Barber Quarter"));
        QVERIFY(d.clickLine(QStringLiteral("Morgan Dollar (1921)")));
        QCOMPARE(d.lines(), QStringList({"Barber Quarter (1901)", "Morgan Dollar (1921)",
                                         "Zurich Taler (1512)"}));
        QCOMPARE(test::liveTitles().count(QStringLiteral("Barber Quarter")), 1);
        QVERIFY(d.messages->shown.isEmpty());
    }

    // Ctrl+A selects all in every field, a combo box's entry included.
    void ctrlAInAFieldChoosesSaveAs_data() {
        QTest::addColumn<int>("field");
        QTest::newRow("Title") << int(F::Title);
        QTest::newRow("Category (combo box)") << int(F::Category);
        QTest::newRow("Value (amount)") << int(F::Value);
    }
    void ctrlAInAFieldChoosesSaveAs() {
        QFETCH(int, field);
        QVERIFY(d.start(kCoins));
        QWidget* control = d.w->ui.field[field];
        QTest::mouseClick(d.edit(field), Qt::LeftButton);
        QTRY_VERIFY(control->hasFocus() || d.edit(field)->hasFocus());
        FileDialog::queueCancel();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(FileDialog::requests.size(), 1);
        QCOMPARE(FileDialog::requests[0].mode, FileDialog::Save);
        QVERIFY(!d.edit(field)->hasSelectedText());
    }

    // Keys that are no menu shortcut keep working in the field.
    void fieldKeysStillWork() {
        QVERIFY(d.start(kCoins));
        focusTitle();
        QTest::keyClick(d.edit(F::Title), Qt::Key_Home);
        QTest::keyClick(d.edit(F::Title), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(d.edit(F::Title)->selectedText(), QStringLiteral("Barber Quarter"));
        QTest::keyClick(d.edit(F::Title), Qt::Key_Backspace);
        QCOMPARE(d.shownTitle(), QString());
    }
};

QTEST_MAIN(TestEditKeys)
#include "tst_editkeys.moc"
