// What a screen reader gets from the main window: the count beside "Total
// Coins:", the captions of the two drop-downs, the menu items' names and
// shortcuts, the status line's notices, and the splash window's name.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "app/detail/detailwindows.h"
#include "runtime/base/statusline.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {
const QList<Coin> kCoins = {
    {QStringLiteral("Morgan Dollar"), QStringLiteral("1921"), QStringLiteral("United States")},
    {QStringLiteral("Zurich Taler"), QStringLiteral("1512"), QStringLiteral("Swiss")},
};

QString accessibleText(QObject* o, QAccessible::Text t) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(t) : QStringLiteral("<no interface>");
}
}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
    test::WindowDriver d;

  private slots:
    void initTestCase() { d.setUp(); }
    void init() { d.reset(); }
    void cleanup() { d.reset(); }

    void totalCoinsExposesTheCount() {
        QVERIFY(d.start(kCoins));
        QLabel* total = d.w->ui.TotalEntries;
        QCOMPARE(accessibleText(total, QAccessible::Name), QStringLiteral("Total Coins: 2"));
        d.click(d.w->ui.Delete);
        QCOMPARE(total->text(), QStringLiteral("1"));
        QCOMPARE(accessibleText(total, QAccessible::Name), QStringLiteral("Total Coins: 1"));
    }

    // The drop-downs are named by their captions, renamed labels included,
    // and their value is the text they show.
    void dropDownsBearTheirCaptions() {
        QVERIFY(d.start(kCoins));
        for (int field : {int(F::Category), int(F::Artist)}) {
            QComboBox* combo = field == F::Category ? d.w->ui.Category : d.w->ui.Artist;
            const QString caption = d.w->ui.FC[field == F::Category ? 2 : 3]->text();
            QVERIFY(!caption.isEmpty());
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(combo);
            QCOMPARE(i->role(), QAccessible::ComboBox);
            QCOMPARE(i->text(QAccessible::Name), caption);
            QCOMPARE(i->text(QAccessible::Value), combo->currentText());
            QCOMPARE(accessibleText(combo->lineEdit(), QAccessible::Name), caption);
        }
        QCOMPARE(accessibleText(d.w->ui.Category, QAccessible::Value),
                 QStringLiteral("United States"));
    }

    // As Qt's own combo box, a named drop-down offers the list of its items
    // as a child (and its entry after it), so its choices can be read.
    void dropDownsExposeTheirItems() {
        QVERIFY(d.start(kCoins));
        for (QComboBox* combo : {d.w->ui.Category, d.w->ui.Artist}) {
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(combo);
            QCOMPARE(i->childCount(), 2);
            QAccessibleInterface* list = i->child(0);
            QVERIFY(list);
            QCOMPARE(list->role(), QAccessible::List);
            QCOMPARE(i->indexOfChild(list), 0);
            QStringList items;
            for (int c = 0; c < list->childCount(); ++c) {
                QAccessibleInterface* item = list->child(c);
                if (item->role() == QAccessible::ListItem) items << item->text(QAccessible::Name);
            }
            QStringList expected;
            for (int r = 0; r < combo->count(); ++r) expected << combo->itemText(r);
            QVERIFY(!expected.isEmpty());
            QCOMPARE(items, expected);
            QCOMPARE(i->child(1)->object(), combo->lineEdit());
        }
    }

    // A notice of widget-free code reaches the window's status line, where a
    // screen reader finds it under the line's name; after the window is gone
    // the notice is only kept.
    void statusLineShowsTheNotices() {
        QVERIFY(d.start(kCoins));
        auto* bar = d.w->findChild<QStatusBar*>(QStringLiteral("StatusLine"));
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(d.w->statusBar(), bar);
        QCOMPARE(accessibleText(bar, QAccessible::Name), QStringLiteral("Status line"));
        QCOMPARE(QAccessible::queryAccessibleInterface(bar)->role(), QAccessible::StatusBar);
        const QString notice = QStringLiteral("Wrote 2 coins to /tmp/Coins.csv");
        showStatus(notice);
        QCOMPARE(bar->currentMessage(), notice);
        QCOMPARE(accessibleText(bar, QAccessible::Description), notice);
        // The whole client area stays above the line.
        QVERIFY(d.w->centralWidget()->geometry().bottom() < bar->geometry().top());
        d.reset();
        showStatus(QStringLiteral("after the window"));
        QCOMPARE(lastStatus(), QStringLiteral("after the window"));
    }

    void menuItemsAreNamedByTheirTextAlone() {
        QVERIFY(d.start(kCoins));
        int withShortcut = 0;
        for (QAction* top : d.w->menuBar()->actions()) {
            QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(top->menu());
            QVERIFY(menu);
            for (int c = 0; c < menu->childCount(); ++c) {
                QAccessibleInterface* item = menu->child(c);
                if (item->role() == QAccessible::Separator) continue;
                const QString name = item->text(QAccessible::Name);
                QVERIFY2(!name.isEmpty() && !name.contains(QLatin1Char('\t')), qPrintable(name));
                const QAction* a = top->menu()->actions().at(c);
                if (a->shortcut().isEmpty()) continue;
                ++withShortcut;
                QCOMPARE(item->text(QAccessible::Accelerator),
                         a->shortcut().toString(QKeySequence::NativeText));
            }
        }
        QVERIFY(withShortcut >= 12);
    }

    void splashWindowHasAName() {
        QString name;
        QTimer::singleShot(100, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != QLatin1String("SplashWindow") || !w->isVisible()) continue;
                name = accessibleText(w, QAccessible::Name);
                w->close();
            }
        });
        tv::SplashWindow();
        QCOMPARE(name, QStringLiteral("Trovella"));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
