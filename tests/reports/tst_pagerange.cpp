// The page range dialog, driven offscreen: its three results.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "reports/pagerange.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

template <class T>
T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c) qFatal("no control %s", name);
    return c;
}

void typeInto(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
}

}  // namespace

class TestPageRange : public QObject {
    Q_OBJECT
    test::IsolatedHome* home_ = nullptr;

    struct Shown {
        std::unique_ptr<PageRangeDialog> dialog;
        QRadioButton* all;
        QRadioButton* range;
        QLineEdit* from;
        QLineEdit* to;
        QPushButton* print;
        QPushButton* cancel;
    };
    Shown open() {
        Shown s;
        s.dialog = std::make_unique<PageRangeDialog>();
        s.dialog->show();
        s.dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(s.dialog.get())) qWarning("dialog not active");
        s.all = child<QRadioButton>(s.dialog.get(), "AllPages");
        s.range = child<QRadioButton>(s.dialog.get(), "Range");
        s.from = child<QLineEdit>(s.dialog.get(), "FromPage");
        s.to = child<QLineEdit>(s.dialog.get(), "ToPage");
        s.print = child<QPushButton>(s.dialog.get(), "OK");
        s.cancel = child<QPushButton>(s.dialog.get(), "Cancel");
        return s;
    }

  private slots:
    void initTestCase() { home_ = new test::IsolatedHome; }
    void cleanupTestCase() { delete home_; }
    void init() {
        PrintOK = 0;
        PrintPropFrom = 11;
        PrintPropTo = 22;
    }

    void opening() {
        Shown s = open();
        QCOMPARE(s.dialog->windowTitle(), QStringLiteral("Choose Pages to Print"));
        QVERIFY(s.all->isChecked());
        QVERIFY(s.all->hasFocus());
        QVERIFY(!s.from->isEnabled());
        QVERIFY(!s.to->isEnabled());
        QCOMPARE(s.from->text(), QStringLiteral("0"));
        QCOMPARE(s.print->text(), QStringLiteral("Print"));
        QVERIFY(s.dialog->allPages());
        QTest::mouseClick(s.range, Qt::LeftButton);
        QVERIFY(s.from->isEnabled() && s.to->isEnabled());
        QVERIFY(!s.dialog->allPages());
        QTest::mouseClick(s.all, Qt::LeftButton);
        QVERIFY(!s.from->isEnabled() && !s.to->isEnabled());
        QVERIFY(s.dialog->allPages());
    }

    void results_data() {
        QTest::addColumn<bool>("chooseRange");
        QTest::addColumn<QString>("from");  // typed after choosing Range; "-" = nothing typed
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("backToAll");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("ok");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("all pages") << false << "-"
                                   << "-" << false << false << 1 << -1 << -1;
        QTest::newRow("range") << true << "3"
                               << "7" << false << false << 1 << 3 << 7;
        QTest::newRow("range without typing") << true << "-"
                                              << "-" << false << false << 1 << 0 << 0;
        QTest::newRow("range emptied") << true << ""
                                       << "" << false << false << 1 << 0 << 0;
        QTest::newRow("first after last passes through") << true << "9"
                                                         << "2" << false << false << 1 << 9 << 2;
        QTest::newRow("typed then all pages again") << true << "4"
                                                    << "5" << true << false << 1 << -1 << -1;
        QTest::newRow("cancel keeps the range") << true << "4"
                                                << "5" << false << true << 0 << 11 << 22;
        QTest::newRow("six positions at most") << true << "12345678"
                                               << "1" << false << false << 1 << 123456 << 1;
    }
    void results() {
        QFETCH(bool, chooseRange);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, backToAll);
        QFETCH(bool, cancel);
        QFETCH(int, ok);
        QFETCH(int, first);
        QFETCH(int, last);
        PrintOK = cancel ? 1 : 0;  // so that both outcomes show a change
        Shown s = open();
        if (chooseRange) {
            QTest::mouseClick(s.range, Qt::LeftButton);
            if (from != QLatin1String("-")) typeInto(s.from, from);
            if (to != QLatin1String("-")) typeInto(s.to, to);
        }
        if (backToAll) QTest::mouseClick(s.all, Qt::LeftButton);
        QTest::mouseClick(cancel ? s.cancel : s.print, Qt::LeftButton);
        QVERIFY(!s.dialog->isVisible());
        QCOMPARE(int(PrintOK), ok);
        QCOMPARE(PrintPropFrom, first);
        QCOMPARE(PrintPropTo, last);
    }

    // The focus moving onto a radio button chooses it, as a click does.
    void focusChooses() {
        Shown s = open();
        s.range->setFocus(Qt::TabFocusReason);
        QVERIFY(s.range->isChecked());
        QVERIFY(s.from->isEnabled());
        s.all->setFocus(Qt::BacktabFocusReason);
        QVERIFY(s.all->isChecked());
        QVERIFY(!s.from->isEnabled());
    }

    // Escape (or the close box) sets none of the three.
    void escapeChangesNothing() {
        PrintOK = 1;
        Shown s = open();
        QTest::mouseClick(s.range, Qt::LeftButton);
        typeInto(s.from, QStringLiteral("2"));
        QTest::keyClick(s.dialog.get(), Qt::Key_Escape);
        QVERIFY(!s.dialog->isVisible());
        QCOMPARE(int(PrintOK), 1);
        QCOMPARE(PrintPropFrom, 11);
        QCOMPARE(PrintPropTo, 22);

        Shown t = open();
        t.dialog->close();
        QCOMPARE(int(PrintOK), 1);
        QCOMPARE(PrintPropFrom, 11);
    }

    void hookReplacesTheDialog() {
        setPrintPagesHook([] {
            PrintOK = 1;
            PrintPropFrom = 2;
            PrintPropTo = 2;
        });
        PrintPages();
        setPrintPagesHook(nullptr);
        QCOMPARE(int(PrintOK), 1);
        QCOMPARE(PrintPropFrom, 2);
        QCOMPARE(PrintPropTo, 2);
    }
};

QTEST_MAIN(TestPageRange)
#include "tst_pagerange.moc"
