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
#include <QTabBar>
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

    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<tv::MainWindow> w_;
    std::unique_ptr<ScriptedMessages> messages_;
    int files_ = 0;
    // What the dialog showed when it opened, for the last search.
    QString dialogText_;
    bool dialogChecked_ = false;

    void start() {
        const QString path = home_->file(QStringLiteral("find%1.tvl").arg(++files_));
        QVERIFY(test::writeCollection(path, collection()));
        PutIni("CurrentFile", "MarlwoodFile", path, IniFile);
        w_ = std::make_unique<tv::MainWindow>();
        w_->browser()->copyShippedExample = false;
        w_->startUp();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    }
    Browser& b() { return *w_->browser(); }
    QStringList lines() {
        QStringList out;
        QAbstractItemModel* m = w_->ui.EntryList->model();
        for (int i = 0; i < m->rowCount(); ++i) out << m->index(i, 0).data().toString();
        return out;
    }
    QStringList tabs() {
        QStringList out;
        for (int i = 0; i < w_->ui.Sheet->count(); ++i) out << w_->ui.Sheet->tabText(i);
        return out;
    }
    QString shownTitle() { return w_->lineEdit(F::Title)->text(); }
    bool enabled(const char* name) {
        return w_->action(QString::fromLatin1(name))->isEnabled() &&
               w_->findChild<QAbstractButton*>(QString::fromLatin1(name + 4))->isEnabled();
    }
    void clickLine(int line) {
        QListView* list = w_->ui.EntryList;
        const QRect r = list->visualRect(list->model()->index(line - 1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickTab(int tab) {
        QTabBar* bar = w_->ui.Sheet->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab - 1).center());
    }
    // Runs Find from the toolbar button; the dialog gets `text` typed over
    // its text, the check box set when given, and is closed by `button`
    // ("OK", "Cancel", or nullptr for the close box).
    void find(const QString& text, std::optional<bool> ignoreCase = {}, const char* button = "OK") {
        setFindDialogHook([=, this](QDialog& d) {
            auto* entry = d.findChild<QLineEdit*>(QStringLiteral("FindString"));
            auto* box = d.findChild<QCheckBox*>(QStringLiteral("IgnoreCase"));
            dialogText_ = entry->text();
            dialogChecked_ = box->isChecked();
            entry->selectAll();
            QTest::keyClick(entry, Qt::Key_Delete);
            QTest::keyClicks(entry, text);
            if (ignoreCase && box->isChecked() != *ignoreCase)
                QTest::mouseClick(box, Qt::LeftButton);
            if (button)
                QTest::mouseClick(d.findChild<QPushButton*>(QString::fromLatin1(button)),
                                  Qt::LeftButton);
            else
                d.close();
        });
        QTest::mouseClick(w_->ui.Find, Qt::LeftButton);
        setFindDialogHook(nullptr);
        // The window is active again once the dialog has gone.
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    }
    // The text selected in the field that has the focus.
    QString focusedSelection(int field) {
        QLineEdit* e = w_->lineEdit(field);
        return QApplication::focusWidget() == e ? e->selectedText() : QStringLiteral("<no focus>");
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        tv::MainWindow::splashEnabled = false;
        InfoWindows::scripted = true;
    }
    void init() {
        messages_ = std::make_unique<ScriptedMessages>();
        FindString.clear();
        IgnoreCase = 0;
        start();
    }
    void cleanup() {
        setFindDialogHook(nullptr);
        setPrintPagesHook(nullptr);
        w_.reset();
        messages_.reset();
        CollectionFile().close();
        clearError();
    }

    void dialogAsDescribed() {
        FindString = QStringLiteral("owl");
        IgnoreCase = 1;
        FindDialog d(w_.get());
        QCOMPARE(d.windowTitle(), QStringLiteral("Find Matching Entries"));
        QCOMPARE(sizeInUnits(&d), QSize(202, 72));
        auto* entry = d.findChild<QLineEdit*>(QStringLiteral("FindString"));
        QCOMPARE(unitsRect(entry), QRect(47, 12, 129, 12));
        QCOMPARE(entry->text(), QStringLiteral("owl"));
        QCOMPARE(entry->accessibleName(), QStringLiteral("Find what:"));
        auto* box = d.findChild<QCheckBox*>(QStringLiteral("IgnoreCase"));
        QCOMPARE(box->text(), QStringLiteral("&Ignore Upper/Lower Case"));
        QVERIFY(box->isChecked());
        auto* ok = d.findChild<QPushButton*>(QStringLiteral("OK"));
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(unitsRect(ok), QRect(47, 51, 40, 14));
        auto* cancel = d.findChild<QPushButton*>(QStringLiteral("Cancel"));
        QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
        QCOMPARE(unitsRect(cancel), QRect(119, 51, 40, 14));
        auto* prompt = d.findChild<QLabel*>(QStringLiteral("FindWhat"));
        QCOMPARE(prompt->text(), QStringLiteral("&Find what:"));
        QCOMPARE(prompt->buddy(), entry);
        // At most 20 characters can be typed.
        d.show();
        entry->clear();
        QTest::keyClicks(entry, "abcdefghijklmnopqrstuvwxy");
        QCOMPARE(entry->text(), QStringLiteral("abcdefghijklmnopqrst"));
    }

    void searchShowsTheFindTab() {
        find("silver");
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States",
                                      "Has \"silver\""}));
        QCOMPARE(w_->ui.Sheet->currentIndex(), 5);
        QCOMPARE(b().PendingFind, 6);
        // Case kept: "Silver" in Morgan Dollar's and the Kopek's media is no match.
        QCOMPARE(lines(), QStringList({"Athens Tetradrachm (c. 450 BC)", "Zurich Taler (1512)"}));
        QCOMPARE(shownTitle(), QStringLiteral("Athens Tetradrachm"));
        QCOMPARE(focusedSelection(F::Label), QStringLiteral("silver"));
        QVERIFY(!enabled("CoinSave") && !enabled("CoinUndo"));
        QVERIFY(enabled("CoinNew") && enabled("CoinDelete"));
        // Entering a field does not make the entry savable here.
        QTest::mouseClick(w_->lineEdit(F::Media), Qt::LeftButton);
        QVERIFY(!enabled("CoinSave"));
        QVERIFY(!b().RecordChanged);
        // Zurich Taler holds it in its description only: found, nothing marked.
        clickLine(2);
        QCOMPARE(shownTitle(), QStringLiteral("Zurich Taler"));
        QCOMPARE(QApplication::focusWidget(), w_->ui.EntryList);
        QVERIFY(w_->lineEdit(F::Label)->selectedText().isEmpty());
        QVERIFY(messages_->shown.isEmpty());
    }

    void ignoringCaseAndTheNextDialog() {
        find("silver", true);
        QCOMPARE(lines(), QStringList({"1700 (Kopek)", "Athens Tetradrachm (c. 450 BC)",
                                       "Morgan Dollar (1921)", "Zurich Taler (1512)"}));
        QCOMPARE(tabs().last(), QStringLiteral("Has \"silver\""));  // as typed
        // The Kopek is listed by its date key; the first found is marked.
        QCOMPARE(shownTitle(), QStringLiteral("Kopek"));
        QCOMPARE(focusedSelection(F::Media), QStringLiteral("Silver"));
        QCOMPARE(FindString, QStringLiteral("SILVER"));
        // Choosing another result marks it too.
        clickLine(3);
        QCOMPARE(focusedSelection(F::Media), QStringLiteral("Silver"));
        // A second search: one find tab with the new label and results; the
        // dialog showed the text in capitals and the box checked.
        find("morgan");
        QCOMPARE(dialogText_, QStringLiteral("SILVER"));
        QVERIFY(dialogChecked_);
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States",
                                      "Has \"morgan\""}));
        QCOMPARE(lines(), QStringList({"Morgan Dollar (1921)"}));
        // Title (12th) comes after Condition (5th): the focus ends in the title.
        QCOMPARE(focusedSelection(F::Title), QStringLiteral("Morgan"));
    }

    void noResultInFindMode() {
        // Something to undo first.
        QLineEdit* media = w_->lineEdit(F::Media);
        QTest::mouseClick(media, Qt::LeftButton);
        QTest::keyClicks(media, "x");
        QTest::mouseClick(w_->ui.Save, Qt::LeftButton);
        QVERIFY(enabled("CoinUndo"));
        find("Nickel");
        QCOMPARE(tabs().size(), 6);
        QVERIFY(!enabled("CoinUndo"));
        find("Platinum");
        QCOMPARE(messages_->shown.size(), 1);
        QCOMPARE(messages_->shown[0].title, QStringLiteral("Find Matching Coin Entries"));
        QCOMPARE(messages_->shown[0].text, QStringLiteral("No Matching Albums Were Found"));
        QCOMPARE(messages_->shown[0].icon, Icon::None);
        QCOMPARE(messages_->shown[0].buttons, int(BUTTON_OK));
        // The find tab is gone, the sheet shows the tab before it, Undo stays off.
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States"}));
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(w_->ui.Sheet->currentIndex(), 4);
        QCOMPARE(lines(), QStringList({"Buffalo Nickel (1937)", "Morgan Dollar (1921)"}));
        QVERIFY(!enabled("CoinUndo"));
        // Without a find tab, no result leaves the list as it was.
        find("Platinum");
        QCOMPARE(messages_->shown.size(), 2);
        QCOMPARE(lines(), QStringList({"Buffalo Nickel (1937)", "Morgan Dollar (1921)"}));
    }

    void anotherTabEndsFindMode() {
        QLineEdit* media = w_->lineEdit(F::Media);
        QTest::mouseClick(media, Qt::LeftButton);
        QTest::keyClicks(media, "x");
        QTest::mouseClick(w_->ui.Save, Qt::LeftButton);
        find("Taler");
        QCOMPARE(lines(), QStringList({"Zurich Taler (1512)"}));
        clickTab(2);
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States"}));
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(lines(), QStringList({"Athens Tetradrachm (c. 450 BC)"}));
        QVERIFY(enabled("CoinUndo"));
        // And no marks outside find mode.
        QVERIFY(w_->lineEdit(F::Label)->selectedText().isEmpty());
    }

    void cancelBlanksCloseBoxKeeps() {
        find("Nickel", {}, "Cancel");
        QVERIFY(FindString.isEmpty());
        QCOMPARE(tabs().size(), 5);  // nothing searched
        QVERIFY(messages_->shown.isEmpty());
        find("Nickel");
        QCOMPARE(dialogText_, QString());  // the dialog opened empty
        QCOMPARE(lines(), QStringList({"Buffalo Nickel (1937)"}));
        // The close box leaves the text: the search runs again with it.
        find("Morgan", true, nullptr);
        QCOMPARE(dialogText_, QStringLiteral("Nickel"));
        QCOMPARE(FindString, QStringLiteral("NICKEL"));
        QVERIFY(IgnoreCase == 1);  // the check box keeps its state
        QCOMPARE(tabs().last(), QStringLiteral("Has \"Nickel\""));
        // Escape is Cancel.
        setFindDialogHook([](QDialog& d) {
            QTest::keyClick(d.findChild<QLineEdit*>(QStringLiteral("FindString")), Qt::Key_Escape);
        });
        w_->action("CoinFind")->trigger();
        QVERIFY(FindString.isEmpty());
        // Blanks do nothing.
        find("   ");
        QCOMPARE(tabs().last(), QStringLiteral("Has \"Nickel\""));
        QCOMPARE(messages_->shown.size(), 0);
    }

    void oddCharactersArePlainText() {
        find("%");
        QCOMPARE(messages_->shown.size(), 1);
        find("' OR '1'='1");
        QCOMPARE(messages_->shown.size(), 2);
        find("T. Morgan");
        QCOMPARE(lines(), QStringList({"Morgan Dollar (1921)"}));
        QCOMPARE(tabs().last(), QStringLiteral("Has \"T. Morgan\""));
        // Trailing blanks are dropped from the search and the label.
        find("owl  ");
        QCOMPARE(lines(), QStringList({"Athens Tetradrachm (c. 450 BC)"}));
        QCOMPARE(tabs().last(), QStringLiteral("Has \"owl\""));
        // A leading blank must be in the data.
        find(" Taler");
        QCOMPARE(lines(), QStringList({"Zurich Taler (1512)"}));
        find(" Athens");
        QCOMPARE(messages_->shown.size(), 3);
    }

    void deleteInFindModeGoesToAll() {
        find("Dollar");
        QCOMPARE(lines(), QStringList({"Morgan Dollar (1921)"}));
        QTest::mouseClick(w_->ui.Delete, Qt::LeftButton);
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States"}));
        QCOMPARE(w_->ui.Sheet->currentIndex(), 0);
        QCOMPARE(lines().size(), 4);
        QVERIFY(!lines().contains("Morgan Dollar (1921)"));
        QVERIFY(enabled("CoinUndo"));
        // The deleted entry is not found again.
        find("Dollar");
        QCOMPARE(messages_->shown.size(), 1);
    }

    void newInFindModeDiscardedBySearch() {
        find("Taler");
        QTest::mouseClick(w_->ui.New, Qt::LeftButton);
        QVERIFY(b().PendingAdd != 0);
        find("Nickel");
        QCOMPARE(b().PendingAdd, 0);
        QCOMPARE(b().PendingFind, 6);
        QCOMPARE(lines(), QStringList({"Buffalo Nickel (1937)"}));
        QVERIFY(enabled("CoinNew"));
    }

    // The reload after a report ends find mode: ALL is shown, the lists are
    // rebuilt, and nothing is marked any more.
    void reloadEndsFindMode() {
        find("Morgan");
        QCOMPARE(b().PendingFind, 6);
        setPrintPagesHook([] { PrintOK = 0; });
        w_->action("JustTitleReport")->trigger();
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(tabs(), QStringList({"ALL", "Ancient", "Russia", "Swiss", "United States"}));
        QCOMPARE(w_->ui.Sheet->currentIndex(), 0);
        QCOMPARE(lines().size(), 5);
        QVERIFY(!b().tabActive());
        QCOMPARE(shownTitle(), QStringLiteral("Kopek"));
        clickLine(3);
        QVERIFY(w_->lineEdit(F::Title)->selectedText().isEmpty());
        // The sort switch reloads too.
        find("Morgan");
        QTest::mouseClick(w_->ui.ListByStars, Qt::LeftButton);
        QCOMPARE(b().PendingFind, 0);
        QCOMPARE(tabs().size(), 5);
        QCOMPARE(w_->ui.Sheet->currentIndex(), 0);
        QCOMPARE(lines().size(), 5);
    }
};

QTEST_MAIN(TestFindWindow)
#include "tst_findwindow.moc"
