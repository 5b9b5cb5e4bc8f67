// Find by keyboard on a real X server: Ctrl+F from the list and from an edit
// field opens the dialog, its keys (Tab, Space, Enter, Escape) answer it, and the
// input focus ends in the field whose text is marked.
#include <QApplication>
#include <QCheckBox>
#include <QtTest>

#include "app/core/find.h"
#include "app/find.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {
const QList<Coin> kCoins = {
    {QStringLiteral("Morgan Dollar"),
     QStringLiteral("1921"),
     QStringLiteral("United States"),
     0,
     {},
     QStringLiteral("Silver Dollar")},
    {QStringLiteral("Barber Quarter"), QStringLiteral("1901"), QStringLiteral("United States")},
    {QStringLiteral("Zurich Taler"), QStringLiteral("1512"), QStringLiteral("Swiss")},
};
}  // namespace

class TestFindKeys : public QObject {
    Q_OBJECT
    test::WindowDriver d;
    bool opened_ = false;
    QString focusOnOpen_;  // the control that had the focus when the dialog opened

    // Ctrl+F sent to `target`; the dialog gets `keys` typed, then `finish`.
    void find(QWidget* target, const QString& keys, const std::function<void(QWidget*)>& finish) {
        opened_ = false;
        focusOnOpen_.clear();
        setFindDialogHook([&, keys](QDialog& dialog) {
            opened_ = QTest::qWaitForWindowActive(&dialog) && QTest::qWaitFor([&] {
                          return QApplication::focusWidget() &&
                                 QApplication::focusWidget()->window() == &dialog;
                      });
            QWidget* focus = QApplication::focusWidget();
            focusOnOpen_ = focus ? focus->objectName() : QString();
            if (opened_ && focus) {
                QTest::keyClicks(focus, keys);
                finish(focus);
            }
            if (dialog.isVisible()) dialog.reject();  // never left open
        });
        QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);
        setFindDialogHook(nullptr);
        d.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.w.get()));
    }

  private slots:
    void initTestCase() {
        QCOMPARE(QApplication::platformName(), QStringLiteral("xcb"));
        d.setUp();
    }
    void init() {
        FindString.clear();
        IgnoreCase = 0;
    }
    void cleanup() {
        setFindDialogHook(nullptr);
        d.reset();
    }

    void ctrlFFromTheListAndEnter() {
        QVERIFY(d.start(kCoins));
        d.list()->setFocus();
        find(d.list(), QStringLiteral("silver"), [](QWidget* entry) {
            // Tab goes to the box, Space checks it, Enter is OK.
            QTest::keyClick(entry, Qt::Key_Tab);
            QWidget* box = QApplication::focusWidget();
            QTest::keyClick(box, Qt::Key_Space);
            QTest::keyClick(box, Qt::Key_Return);
        });
        QVERIFY(opened_);
        QCOMPARE(focusOnOpen_, QStringLiteral("FindString"));
        QCOMPARE(IgnoreCase, quint8(1));
        QCOMPARE(d.tabs().last(), QStringLiteral("Has \"silver\""));
        QCOMPARE(d.lines(), QStringList({"Morgan Dollar (1921)"}));
        QLineEdit* media = d.edit(F::Media);
        QTRY_COMPARE(QApplication::focusWidget(), media);
        QCOMPARE(media->selectedText(), QStringLiteral("Silver"));
    }

    void ctrlFFromAFieldAndEscape() {
        QVERIFY(d.start(kCoins));
        QLineEdit* title = d.edit(F::Title);
        QTest::mouseClick(title, Qt::LeftButton);
        QTRY_VERIFY(title->hasFocus());
        const QString before = title->text();
        FindString = QStringLiteral("Taler");
        find(title, QString(), [](QWidget* entry) { QTest::keyClick(entry, Qt::Key_Escape); });
        QVERIFY(opened_);  // the key reached the menu item, not the field
        QCOMPARE(title->text(), before);
        QVERIFY(FindString.isEmpty());
        QCOMPARE(d.tabs().size(), 3);
        // Found in the title: the focus goes there from the list.
        d.list()->setFocus();
        find(d.list(), QStringLiteral("Taler"),
             [](QWidget* entry) { QTest::keyClick(entry, Qt::Key_Return); });
        QTRY_COMPARE(QApplication::focusWidget(), d.edit(F::Title));
        QCOMPARE(d.edit(F::Title)->selectedText(), QStringLiteral("Taler"));
    }
};

QTEST_MAIN(TestFindKeys)
#include "tst_findkeys.moc"
