// Find as the user meets it, through the real main window (offscreen): the
// dialog "Find Matching Entries" answered by the test, the find tab, the
// marked text, and find mode ending.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <optional>

#include "app/core/browser.h"
#include "app/core/find.h"
#include "app/find.h"
#include "app/mainwindow.h"
#include "reports/pagerange.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/dialogunits.h"
#include "tests/app/windowdriver.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::TestEntry;

namespace {

TestEntry coin(const QString& title, const QString& date, const QString& category,
               std::initializer_list<std::pair<int, QString>> more = {}, int deleted = 0) {
    TestEntry e(title, date, category, deleted);
    for (const auto& [field, text] : more) e.texts[field] = text;
    return e;
}

QList<TestEntry> collection() {
    TestEntry byDate = coin("Kopek", "1700", "Russia", {{F::Media, "Silver"}});
    byDate.listTexts = false;  // a title key left blank: listed by its date key
    byDate.texts[F::ArtistKey] = "1700 (Kopek)";
    return {
        coin("Morgan Dollar", "1921", "United States",
             {{F::Media, "Silver"}, {F::Condition, "George T. Morgan"}}),
        coin("Athens Tetradrachm", "c. 450 BC", "Ancient",
             {{F::Label, "silver"}, {F::Contents, "Struck with the owl of Athena."}}),
        coin("Buffalo Nickel", "1937", "United States", {{F::Label, "Nickel"}}),
        coin("Zurich Taler", "1512", "Swiss",
             {{F::Songs, "A city view of Zurich, in silver."}, {F::Label, "Bronze"}}),
        coin("Silver Crown", "1890", "United Kingdom", {}, 1),  // superseded: never found
        byDate,
    };
}

}  // namespace

class TestFindWindow : public QObject {
    Q_OBJECT

    test::WindowDriver d;
    // What the dialog showed when it opened, for the last search.
    QString dialogText_;
    bool dialogChecked_ = false;

    void start() {
        const QString path = d.home->file(QStringLiteral("find%1.tvl").arg(++d.files));
        QVERIFY(test::writeCollection(path, collection()));
        QVERIFY(d.startOn(path));
    }
    Browser& b() { return d.b(); }
    // The menu item and its toolbar button ("CoinSave" and "Save").
    bool enabled(const char* item) { return d.enabled(item) && d.enabled(item + 4); }
    // Runs Find from the toolbar button; the dialog gets `text` typed over
    // its text, the check box set when given, and is closed by `button`
    // ("OK", "Cancel", or nullptr for the close box).
    void find(const QString& text, std::optional<bool> ignoreCase = {}, const char* button = "OK") {
        setFindDialogHook([=, this](QDialog& dialog) {
            auto* entry = dialog.findChild<QLineEdit*>(QStringLiteral("FindString"));
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("IgnoreCase"));
            dialogText_ = entry->text();
            dialogChecked_ = box->isChecked();
            entry->selectAll();
            QTest::keyClick(entry, Qt::Key_Delete);
            // Characters beyond ASCII are typed as key events of their own.
            for (const QChar c : text) {
                if (c.unicode() < 0x80)
                    QTest::keyClicks(entry, QString(c));
                else
                    QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown, QString(c),
                                        Qt::NoModifier);
            }
            if (ignoreCase && box->isChecked() != *ignoreCase)
                QTest::mouseClick(box, Qt::LeftButton);
            if (button)
                QTest::mouseClick(dialog.findChild<QPushButton*>(QString::fromLatin1(button)),
                                  Qt::LeftButton);
            else
                dialog.close();
        });
        d.click(d.w->ui.Find);
        setFindDialogHook(nullptr);
        // The window is active again once the dialog has gone.
        d.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.w.get()));
    }
    // The text selected in the field that has the focus.
    QString focusedSelection(int field) {
        QLineEdit* e = d.edit(field);
        return QApplication::focusWidget() == e ? e->selectedText() : QStringLiteral("<no focus>");
    }

  private slots:
    void initTestCase() { d.setUp(); }
    void init() {
        FindString.clear();
        IgnoreCase = 0;
        start();
    }
    void cleanup() {
        setFindScan(nullptr);
        setFindDialogHook(nullptr);
        setPrintPagesHook(nullptr);
        d.reset();
    }

    void dialogAsDescribed() {
        FindString = QStringLiteral("owl");
        IgnoreCase = 1;
        FindDialog dialog(d.w.get());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Find Matching Entries"));
        QCOMPARE(sizeInUnits(&dialog), QSize(202, 72));
        auto* entry = dialog.findChild<QLineEdit*>(QStringLiteral("FindString"));
        QCOMPARE(unitsRect(entry), QRect(47, 12, 129, 12));
        QCOMPARE(entry->text(), QStringLiteral("owl"));
        QCOMPARE(entry->accessibleName(), QStringLiteral("Find what:"));
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("IgnoreCase"));
        QCOMPARE(box->text(), QStringLiteral("&Ignore Upper/Lower Case"));
        QVERIFY(box->isChecked());
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("OK"));
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(unitsRect(ok), QRect(47, 51, 40, 14));
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("Cancel"));
        QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
        QCOMPARE(unitsRect(cancel), QRect(119, 51, 40, 14));
        auto* prompt = dialog.findChild<QLabel*>(QStringLiteral("FindWhat"));
        QCOMPARE(prompt->text(), QStringLiteral("&Find what:"));
        QCOMPARE(prompt->buddy(), entry);
        // At most 20 characters can be typed.
        dialog.show();
        entry->clear();
        QTest::keyClicks(entry, "abcdefghijklmnopqrstuvwxy");
        QCOMPARE(entry->text(), QStringLiteral("abcdefghijklmnopqrst"));
        // An upper-cased text longer than that is shown whole the next time.
        FindString = upperCaseOf(QStringLiteral("ßßßßßßßßßßßßßßß"));
        FindDialog again(d.w.get());
        QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("FindString"))->text(),
                 QString(30, QLatin1Char('S')));
        FindString = upperCaseOf(QString(20, QChar(0xDF)));
        setFindDialogHook(
            [](QDialog& shown) { shown.findChild<QPushButton*>(QStringLiteral("OK"))->click(); });
        GetFindString(d.w.get());
        QCOMPARE(FindString, QString(40, QLatin1Char('S')));  // OK keeps it whole
    }

    void searchShowsTheFindTab() {
        find("silver");
        QCOMPARE(d.tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States",
                                        "Has \"silver\""}));
        QCOMPARE(d.w->ui.Sheet->currentIndex(), 5);
        QCOMPARE(b().PendingFind, 6);
        // Case kept: "Silver" in Morgan Dollar's and the Kopek's media is no match.
        QCOMPARE(d.lines(), QStringList({"Athens Tetradrachm (c. 450 BC)", "Zurich Taler (1512)"}));
        QCOMPARE(d.shownTitle(), QStringLiteral("Athens Tetradrachm"));
        QCOMPARE(focusedSelection(F::Label), QStringLiteral("silver"));
        QVERIFY(!enabled("CoinSave") && !enabled("CoinUndo"));
        QVERIFY(enabled("CoinNew") && enabled("CoinDelete"));
        // Entering a field does not make the entry savable here.
        QTest::mouseClick(d.edit(F::Media), Qt::LeftButton);
        QVERIFY(!enabled("CoinSave"));
        QVERIFY(!b().RecordChanged);
        // Zurich Taler holds it in its description only: found, nothing marked.
        d.clickLine(2);
        QCOMPARE(d.shownTitle(), QStringLiteral("Zurich Taler"));
        QCOMPARE(QApplication::focusWidget(), d.w->ui.EntryList);
        QVERIFY(d.edit(F::Label)->selectedText().isEmpty());
        QVERIFY(d.messages->shown.isEmpty());
    }

    // A title stored with its accent as a mark of its own (e and U+0301) is
    // found by the precomposed letter as typed, and the mark covers the
    // letter with its accent; the letter alone does not find it.
    void canonicallyEqualTextsMatch() {
        const QString decomposed = QString::fromUtf8("Cafe\xcc\x81 Noir");
        const QString path = d.home->file(QStringLiteral("find%1.tvl").arg(++d.files));
        QVERIFY(test::writeCollection(
            path, {coin(decomposed, "1999", "France"), coin("Cafe Racer", "2001", "France")}));
        QVERIFY(d.startOn(path));
        find(QString::fromUtf8("Caf\xc3\xa9"));
        QCOMPARE(d.lines(), QStringList({decomposed + " (1999)"}));
        QCOMPARE(focusedSelection(F::Title), QString::fromUtf8("Cafe\xcc\x81"));
        find(QStringLiteral("Cafe"));
        QCOMPARE(d.lines(), QStringList({"Cafe Racer (2001)"}));
        QCOMPARE(focusedSelection(F::Title), QStringLiteral("Cafe"));
        // Typed decomposed, in capitals, with case ignored.
        find(QString::fromUtf8("CAFE\xcc\x81 N"), true);
        QCOMPARE(d.lines(), QStringList({decomposed + " (1999)"}));
        QCOMPARE(focusedSelection(F::Title), QString::fromUtf8("Cafe\xcc\x81 N"));
        QVERIFY(d.messages->shown.isEmpty());
    }

    void ignoringCaseAndTheNextDialog() {
        find("silver", true);
        QCOMPARE(d.lines(), QStringList({"1700 (Kopek)", "Athens Tetradrachm (c. 450 BC)",
                                         "Morgan Dollar (1921)", "Zurich Taler (1512)"}));
        QCOMPARE(d.tabs().last(), QStringLiteral("Has \"silver\""));  // as typed
        // The Kopek is listed by its date key; the first found is marked.
        QCOMPARE(d.shownTitle(), QStringLiteral("Kopek"));
        QCOMPARE(focusedSelection(F::Media), QStringLiteral("Silver"));
        QCOMPARE(FindString, QStringLiteral("SILVER"));
        // Choosing another result marks it too.
        d.clickLine(3);
        QCOMPARE(focusedSelection(F::Media), QStringLiteral("Silver"));
        // A second search: one find tab with the new label and results; the
        // dialog showed the text in capitals and the box checked.
        find("morgan");
        QCOMPARE(dialogText_, QStringLiteral("SILVER"));
        QVERIFY(dialogChecked_);
        QCOMPARE(d.tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States",
                                        "Has \"morgan\""}));
        QCOMPARE(d.lines(), QStringList({"Morgan Dollar (1921)"}));
        // Title (12th) comes after Condition (5th): the focus ends in the title.
        QCOMPARE(focusedSelection(F::Title), QStringLiteral("Morgan"));
    }

    void noResultInFindMode() {
        // Something to undo first.
        QLineEdit* media = d.edit(F::Media);
        QTest::mouseClick(media, Qt::LeftButton);
        QTest::keyClicks(media, "x");
        QTest::mouseClick(d.w->ui.Save, Qt::LeftButton);
        QVERIFY(enabled("CoinUndo"));
        find("Nickel");
        QCOMPARE(d.tabs().size(), 6);
        QVERIFY(!enabled("CoinUndo"));
        find("Platinum");
        QCOMPARE(d.messages->shown.size(), 1);
        QCOMPARE(d.messages->shown[0].title, QStringLiteral("Find Matching Coin Entries"));
        QCOMPARE(d.messages->shown[0].text, QStringLiteral("No Matching Albums Were Found"));
        QCOMPARE(d.messages->shown[0].icon, Icon::None);
        QCOMPARE(d.messages->shown[0].buttons, int(BUTTON_OK));
        // The find tab is gone, the sheet shows the tab before it, Undo stays off.
        QCOMPARE(d.tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States"}));
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(d.w->ui.Sheet->currentIndex(), 4);
        QCOMPARE(d.lines(), QStringList({"Buffalo Nickel (1937)", "Morgan Dollar (1921)"}));
        QVERIFY(!enabled("CoinUndo"));
        // Without a find tab, no result leaves the list as it was.
        find("Platinum");
        QCOMPARE(d.messages->shown.size(), 2);
        QCOMPARE(d.lines(), QStringList({"Buffalo Nickel (1937)", "Morgan Dollar (1921)"}));
    }

    void anotherTabEndsFindMode() {
        QLineEdit* media = d.edit(F::Media);
        QTest::mouseClick(media, Qt::LeftButton);
        QTest::keyClicks(media, "x");
        QTest::mouseClick(d.w->ui.Save, Qt::LeftButton);
        find("Taler");
        QCOMPARE(d.lines(), QStringList({"Zurich Taler (1512)"}));
        d.clickTab(2);
        QCOMPARE(d.tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States"}));
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(d.lines(), QStringList({"Athens Tetradrachm (c. 450 BC)"}));
        QVERIFY(enabled("CoinUndo"));
        // And no marks outside find mode.
        QVERIFY(d.edit(F::Label)->selectedText().isEmpty());
    }

    void cancelBlanksCloseBoxKeeps() {
        find("Nickel", {}, "Cancel");
        QVERIFY(FindString.isEmpty());
        QCOMPARE(d.tabs().size(), 5);  // nothing searched
        QVERIFY(d.messages->shown.isEmpty());
        find("Nickel");
        QCOMPARE(dialogText_, QString());  // the dialog opened empty
        QCOMPARE(d.lines(), QStringList({"Buffalo Nickel (1937)"}));
        // The close box leaves the text: the search runs again with it.
        find("Morgan", true, nullptr);
        QCOMPARE(dialogText_, QStringLiteral("Nickel"));
        QCOMPARE(FindString, QStringLiteral("NICKEL"));
        QVERIFY(IgnoreCase == 1);  // the check box keeps its state
        QCOMPARE(d.tabs().last(), QStringLiteral("Has \"Nickel\""));
        // Escape is Cancel.
        setFindDialogHook([](QDialog& d) {
            QTest::keyClick(d.findChild<QLineEdit*>(QStringLiteral("FindString")), Qt::Key_Escape);
        });
        d.w->action("CoinFind")->trigger();
        QVERIFY(FindString.isEmpty());
        // Blanks do nothing.
        find("   ");
        QCOMPARE(d.tabs().last(), QStringLiteral("Has \"Nickel\""));
        QCOMPARE(d.messages->shown.size(), 0);
    }

    void oddCharactersArePlainText() {
        find("%");
        QCOMPARE(d.messages->shown.size(), 1);
        find("' OR '1'='1");
        QCOMPARE(d.messages->shown.size(), 2);
        find("T. Morgan");
        QCOMPARE(d.lines(), QStringList({"Morgan Dollar (1921)"}));
        QCOMPARE(d.tabs().last(), QStringLiteral("Has \"T. Morgan\""));
        // Trailing blanks are dropped from the search and the label.
        find("owl  ");
        QCOMPARE(d.lines(), QStringList({"Athens Tetradrachm (c. 450 BC)"}));
        QCOMPARE(d.tabs().last(), QStringLiteral("Has \"owl\""));
        // A leading blank must be in the data.
        find(" Taler");
        QCOMPARE(d.lines(), QStringList({"Zurich Taler (1512)"}));
        find(" Athens");
        QCOMPARE(d.messages->shown.size(), 3);
    }

    void deleteInFindModeGoesToAll() {
        find("Dollar");
        QCOMPARE(d.lines(), QStringList({"Morgan Dollar (1921)"}));
        QTest::mouseClick(d.w->ui.Delete, Qt::LeftButton);
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(d.tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States"}));
        QCOMPARE(d.w->ui.Sheet->currentIndex(), 0);
        QCOMPARE(d.lines().size(), 4);
        QVERIFY(!d.lines().contains("Morgan Dollar (1921)"));
        QVERIFY(enabled("CoinUndo"));
        // The deleted entry is not found again.
        find("Dollar");
        QCOMPARE(d.messages->shown.size(), 1);
    }

    void newInFindModeDiscardedBySearch() {
        find("Taler");
        QTest::mouseClick(d.w->ui.New, Qt::LeftButton);
        QVERIFY(b().PendingAdd != 0);
        find("Nickel");
        QCOMPARE(b().PendingAdd, 0);
        QCOMPARE(b().PendingFind, 6);
        QCOMPARE(d.lines(), QStringList({"Buffalo Nickel (1937)"}));
        QVERIFY(enabled("CoinNew"));
    }

    // A read that fails part way: the failure is reported, and the entries
    // found before it are shown; with none found, nothing changes.
    void readErrorPartWay() {
        auto failAfter = [](int records) {
            return [records](const QList<int>& fields,
                             const std::function<bool(const kf::RawRow&)>& visit) {
                int n = 0;
                CollectionFile().scanRaw(
                    fields, [&](const kf::RawRow& row) { return ++n <= records && visit(row); });
                if (n <= records) return true;
                setError(90, QStringLiteral("disk I/O error"));
                return false;
            };
        };
        setFindScan(failAfter(4));  // the opening record and three entries
        find("silver", true);
        setFindScan(nullptr);
        QCOMPARE(d.captions(), QStringList({"Can't Read Trovella"}));
        QVERIFY(d.messages->shown[0].text.contains("disk I/O error"));
        QCOMPARE(d.lines(),
                 QStringList({"Athens Tetradrachm (c. 450 BC)", "Morgan Dollar (1921)"}));
        QCOMPARE(d.tabs().last(), QStringLiteral("Has \"silver\""));
        setFindScan(failAfter(1));
        find("Nickel");
        setFindScan(nullptr);
        QCOMPARE(d.captions(), QStringList({"Can't Read Trovella", "Can't Read Trovella"}));
        QCOMPARE(d.tabs().last(), QStringLiteral("Has \"silver\""));
        QCOMPARE(d.lines().size(), 2);
    }

    // The reload after a report ends find mode: ALL is shown, the lists are
    // rebuilt, and nothing is marked any more.
    void reloadEndsFindMode() {
        find("Morgan");
        QCOMPARE(b().PendingFind, 6);
        setPrintPagesHook([] { PrintOK = 0; });
        d.w->action("JustTitleReport")->trigger();
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(d.tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States"}));
        QCOMPARE(d.w->ui.Sheet->currentIndex(), 0);
        QCOMPARE(d.lines().size(), 5);
        QVERIFY(!b().tabActive());
        QCOMPARE(d.shownTitle(), QStringLiteral("Kopek"));
        d.clickLine(3);
        QVERIFY(d.edit(F::Title)->selectedText().isEmpty());
        // The sort switch reloads too.
        find("Morgan");
        QTest::mouseClick(d.w->ui.ListByStars, Qt::LeftButton);
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(d.tabs().size(), 5);
        QCOMPARE(d.w->ui.Sheet->currentIndex(), 0);
        QCOMPARE(d.lines().size(), 5);
    }
};

QTEST_MAIN(TestFindWindow)
#include "tst_findwindow.moc"
