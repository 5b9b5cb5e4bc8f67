// The main window's logic without a window: the letters, the sort switch,
// the category tabs and their lists, and the find tab.
#include <QSignalSpy>
#include <QtTest>

#include "app/core/browser.h"
#include "app/core/listmodels.h"
#include "runtime/base/messagebox.h"
#include "tests/app/browserfixture.h"

using namespace tv;

class TestBrowserLists : public QObject, test::BrowserFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { makeHome(); }
    void cleanup() { closeCollection(); }

    // --- letters, sort switch, tabs ---

    void letters_data() {
        QTest::addColumn<int>("letter");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("shown");  // Letter afterwards: the chosen line's initial
        QTest::newRow("A: first line at or past A") << 1 << 2 << 2;
        QTest::newRow("B") << 2 << 2 << 2;
        QTest::newRow("C jumps to D") << 3 << 3 << 4;
        QTest::newRow("past the last initial: last line") << 5 << 4 << 1;
    }
    void letters() {
        QFETCH(int, letter);
        QFETCH(int, line);
        QFETCH(int, shown);
        auto b = load({{"Delta"}, {"1st Coin"}, {"alpha"}, {"Beta"}});
        QCOMPARE(lines(*b), QStringList({"1st Coin ()", "Beta ()", "Delta ()", "alpha ()"}));
        QVERIFY(b->Letter < 1);  // a digit chooses no letter button
        b->letterChosen(letter);
        QCOMPARE(b->selectedLine(), line);
        QCOMPARE(b->Letter, shown);
        QCOMPARE(displayedTitle() + " ()", lines(*b)[line - 1]);
    }

    void sortSwitchOrdersByDateFromTheLinesHeld() {
        auto b = load({{"Beta", "1850"}, {"Alpha", "Undated"}, {"Gamma"}, {"Delta", "1900"}});
        // A save leaves a superseded version behind, and an undo entry.
        b->letterChosen(4);
        edit(*b, F::Media, "Silver");
        b->coinSave();
        const qint64 saved = b->CurrentPointer;
        QCOMPARE(test::fileRecords().size(), 6);
        QVERIFY(b->isEnabled("Undo"));

        b->sortSwitched(true);
        purge(*b);
        QVERIFY(b->ListByStars);
        // No date: an empty line, first.
        QCOMPARE(lines(*b), QStringList({"", "1850 (Beta)", "1900 (Delta)", "Undated (Alpha)"}));
        QCOMPARE(b->AllQueue.get(3).Pointer, saved);
        // The file was not read again: the superseded version waits for
        // the next load.
        QCOMPARE(test::fileRecords().size(), 6);
        QCOMPARE(b->selectedLine(), 1);
        QCOMPARE(displayedTitle(), QStringLiteral("Gamma"));
        // The undo entries found their lines by the texts of the other order.
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo"));
        QVERIFY(!b->isEnabled("CoinUndo"));
        // Letters now go by the date text: a date starting with a digit never qualifies.
        b->letterChosen(1);
        QCOMPARE(displayedTitle(), QStringLiteral("Alpha"));

        b->sortSwitched(false);
        QCOMPARE(lines(*b),
                 QStringList({"Alpha (Undated)", "Beta (1850)", "Delta (1900)", "Gamma ()"}));
    }

    void categoryTabShowsItsEntries() {
        auto b = load({{"Zeta", "", "Gold"}, {"Beta", "", "Silver"}, {"Alpha", "", "Gold"}});
        b->tabSelected(2);
        QCOMPARE(b->CurrentText, QStringLiteral("Gold"));
        QVERIFY(b->tabActive());
        QCOMPARE(lines(*b), QStringList({"Alpha ()", "Zeta ()"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Alpha"));
        // A new entry made on a category tab belongs to it.
        b->coinNew();
        QCOMPARE(Collection().text(F::Category), QStringLiteral("Gold"));
        QCOMPARE(b->ActQueue().records(), 3);
        QCOMPARE(b->AllQueue.records(), 3);
        b->tabSelected(1);
        QVERIFY(!b->tabActive());
        QCOMPARE(b->PendingAdd, qint64(0));  // the tab change discarded the add
        QCOMPARE(lines(*b), QStringList({"Alpha ()", "Beta ()", "Zeta ()"}));
        QCOMPARE(test::fileRecords().size(), 4);
    }

    // Each category's list, which its tab shows, is AllQueue's lines of
    // that category in AllQueue's order after every change made anywhere.
    void categoryListsFollowEveryChange_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");  // the lines shown at the end
        QTest::newRow("a save moves an entry to another category")
            << QStringList{"tab Gold", "line 1", "Category Silver", "save"}
            << QStringList{"Zeta (1900)"};
        QTest::newRow("the move undone")
            << QStringList{"tab Gold", "line 1", "Category Silver", "save", "undo"}
            << QStringList{"Alpha ()", "Zeta (1900)"};
        QTest::newRow("a retitled entry moves within its tab")
            << QStringList{"tab Gold", "line 1", "Title Zz", "save"}
            << QStringList{"Zeta (1900)", "Zz ()"};
        QTest::newRow("a category's only entry renamed: its tab goes, ALL shown")
            << QStringList{"tab Copper", "Category Bronze", "save", "tab Bronze"}
            << QStringList{"Penny (1900)"};
        QTest::newRow("renamed and undone on ALL")
            << QStringList{"line 3", "Category Bronze", "save", "undo", "tab Copper"}
            << QStringList{"Penny (1900)"};
        QTest::newRow("delete on a tab, undone") << QStringList{"tab Silver", "delete", "undo"}
                                                 << QStringList{"Beta (1850)", "Omega ()"};
        QTest::newRow("delete on ALL leaves the tab's list")
            << QStringList{"line 2", "delete", "tab Silver"} << QStringList{"Omega ()"};
        QTest::newRow("a new entry made on a tab and saved")
            << QStringList{"tab Gold", "new", "Title Mu", "save"}
            << QStringList{"Alpha ()", "Mu ()", "Zeta (1900)"};
        QTest::newRow("a new entry left blank goes")
            << QStringList{"tab Gold", "new", "line 1"} << QStringList{"Alpha ()", "Zeta (1900)"};
        QTest::newRow("a duplicate left unsaved goes with the next change")
            << QStringList{"tab Gold", "duplicate", "line 2", "line 1", "Title Ab", "line 2"}
            << QStringList{"Ab ()", "Zeta (1900)"};
        QTest::newRow("a duplicate left unsaved is not there when the tab comes back")
            << QStringList{"tab Gold", "duplicate", "line 2", "tab ALL", "tab Gold"}
            << QStringList{"Alpha ()", "Zeta (1900)"};
        QTest::newRow("sort switch on a tab")
            << QStringList{"tab Silver", "sort"} << QStringList{"", "1850 (Beta)"};
        QTest::newRow("a save under the date order")
            << QStringList{"sort", "tab Gold", "line 1", "Category Silver", "save", "tab Silver"}
            << QStringList{"", "", "1850 (Beta)"};
        QTest::newRow("a find, then a category tab")
            << QStringList{"find", "tab Silver"} << QStringList{"Beta (1850)", "Omega ()"};
    }
    void categoryListsFollowEveryChange() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        ScriptedMessages messages;
        auto b = load({{"Zeta", "1900", "Gold"},
                       {"Beta", "1850", "Silver"},
                       {"Alpha", "", "Gold"},
                       {"Penny", "1900", "Copper"},
                       {"Omega", "", "Silver"}});
        auto check = [&](const QString& step) {
            // (A new entry's line is only on its tab, until the next change:
            // the lines shown at the end tell.)
            QSet<qint64> listed;
            for (const EntryRow& row : b->AllQueue.rows()) listed.insert(row.Pointer);
            for (const NameRow& n : b->CategoryQueue.rows()) {
                QList<qint64> want, got;
                for (const EntryRow& row : b->AllQueue.rows())
                    if (b->categoryName(row.Category) == n.Name) want << row.Pointer;
                if (const Queue<EntryRow>* list = b->categoryList(n.Name))
                    for (const EntryRow& row : list->rows())
                        if (listed.contains(row.Pointer)) got << row.Pointer;
                if (got != want)
                    return QStringLiteral("after '%1' the list of %2 is stale").arg(step, n.Name);
            }
            if (b->listModel()->rowCount() != b->ActQueue().records())
                return QStringLiteral("after '%1' the view's rows differ").arg(step);
            return QString();
        };
        for (const QString& step : steps) {
            const QString arg = step.section(QLatin1Char(' '), 1);
            if (step.startsWith("tab ")) {
                const int tab = int(b->tabs().indexOf(arg)) + 1;
                QVERIFY2(tab > 0, qPrintable(step));
                b->tabSelected(tab);
            } else if (step.startsWith("line ")) {
                b->listSelected(arg.toInt());
            } else if (step.startsWith("Category ")) {
                edit(*b, F::Category, arg);
            } else if (step.startsWith("Title ")) {
                edit(*b, F::Title, arg);
            } else if (step == "save") {
                b->coinSave();
            } else if (step == "undo") {
                b->coinUndo();
            } else if (step == "delete") {
                b->coinDelete();
            } else if (step == "new") {
                b->coinNew();
            } else if (step == "duplicate") {
                b->coinDuplicate();
            } else if (step == "sort") {
                b->sortSwitched(!b->ListByStars);
            } else if (step == "find") {
                QList<EntryRow> found;
                for (const EntryRow& row : b->AllQueue.rows()) {
                    EntryRow r = row;
                    r.SortKey = r.TitleKey;
                    r.KeyType = 1;
                    found << r;
                }
                b->showFindResults("Has \"a\"", found);
            } else {
                QFAIL(qPrintable(step));
            }
            const QString fault = check(step);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        QCOMPARE(lines(*b), shown);
        QVERIFY(messages.shown.isEmpty());
    }

    void categoryNamedAllShowsEverything() {
        auto b = load({{"Beta", "", "ALL"}, {"Alpha"}});
        QCOMPARE(b->tabs(), QStringList({"ALL", "ALL"}));
        b->tabSelected(2);
        QVERIFY(!b->tabActive());
        QCOMPARE(lines(*b).size(), 2);
    }

    void emptiedCategoryTabGoesWhenChosen() {
        auto b = load({{"Zeta", "", "Gold"}, {"Beta", "", "Silver"}});
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "Silver"}));
        // Zeta moves from Gold to Silver: Gold keeps its tab for now.
        b->letterChosen(26);
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
        edit(*b, F::Category, "Silver");
        b->coinSave();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "Silver"}));
        QSignalSpy removed(b.get(), &Browser::tabRemoved);
        b->tabSelected(2);
        QCOMPARE(b->tabs(), QStringList({"ALL", "Silver"}));
        QCOMPARE(names(b->CategoryQueue), QStringList({"Silver"}));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(b->sheetSelection(), 1);
        QCOMPARE(b->CurrentTab, 1);
        QCOMPARE(b->CurrentText, QStringLiteral("ALL"));
        QVERIFY(!b->tabActive());
        QCOMPARE(b->selectedLine(), 1);
    }

    void deletingMiddleCategoryLeavesOthersInOrder() {
        ScriptedMessages messages;
        auto b = load({{"A1", "", "Alpha"}, {"B1", "", "Beta"}, {"C1", "", "Gamma"}});
        b->tabSelected(3);
        QCOMPARE(b->CurrentText, QStringLiteral("Beta"));
        b->coinDelete();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Alpha", "Gamma"}));
        QCOMPARE(b->CurrentText, QStringLiteral("ALL"));
        QCOMPARE(lines(*b), QStringList({"A1 ()", "C1 ()"}));
        QVERIFY(messages.shown.isEmpty());
        // Undo brings the entry back and its category with it.
        b->coinUndo();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Alpha", "Beta", "Gamma"}));
        QCOMPARE(displayedTitle(), QStringLiteral("B1"));
    }

    void newCategoryAddsTabAtEndAndRelabels() {
        auto b = load({{"A1", "", "Alpha"}, {"G1", "", "Gamma"}});
        QSignalSpy inserted(b.get(), &Browser::tabInserted);
        QSignalSpy renamed(b.get(), &Browser::tabRenamed);
        edit(*b, F::Category, "Beta");
        b->coinSave();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Alpha", "Beta", "Gamma"}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][0].toInt(), 4);  // a new tab at the end, then relabelled
        QCOMPARE(renamed.count(), 2);
        QCOMPARE(renamed[0][0].toInt(), 3);
        QCOMPARE(renamed[0][1].toString(), QStringLiteral("Beta"));
        // An existing category changes no tab; a blank one adds nothing.
        inserted.clear();
        renamed.clear();
        edit(*b, F::Category, "Gamma");
        b->coinSave();
        edit(*b, F::Category, "");
        edit(*b, F::Artist, "");
        b->coinSave();
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(renamed.count(), 0);
        QCOMPARE(names(b->ArtistQueue), QStringList());
    }

    void savingOnCategoryTabKeepsTheTabWhenTheCategoryMovesBefore() {
        auto b = load({{"M1", "", "Mint"}, {"Z1", "", "Zinc"}});
        b->tabSelected(3);  // Zinc
        edit(*b, F::Title, "Z2");
        b->coinSave();
        QCOMPARE(b->CurrentText, QStringLiteral("Zinc"));
        QCOMPARE(b->sheetSelection(), 3);
        QCOMPARE(lines(*b), QStringList({"Z2 ()"}));
        // A new category sorting before Zinc shifts Zinc one tab right.
        b->coinDuplicate();
        edit(*b, F::Title, "Z3");
        b->coinSave();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Mint", "Zinc"}));
        b->tabSelected(1);
        b->letterChosen(13);
        edit(*b, F::Category, "Copper");
        b->coinSave();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Copper", "Mint", "Zinc"}));
    }

    void findResultsUnderTheirOwnTab() {
        auto b = load({{"Zeta", "", "Gold"}, {"Beta", "1850", "Silver"}, {"Alpha", "", "Gold"}});
        edit(*b, F::Media, "Copper");
        b->coinSave();  // something to undo
        QVERIFY(b->isEnabled("Undo"));
        QList<EntryRow> found;
        for (const EntryRow& row : b->AllQueue.rows()) {
            const QString title = row.TitleKey;
            if (title.startsWith("Alpha") || title.startsWith("Zeta")) {
                EntryRow r = row;
                r.SortKey = r.TitleKey;
                r.KeyType = 1;
                found << r;
            }
        }
        b->showFindResults("Has \"a\"", found);
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "Silver", "Has \"a\""}));
        QCOMPARE(b->PendingFind, 4);
        QCOMPARE(b->sheetSelection(), 4);
        QCOMPARE(lines(*b), QStringList({"Alpha ()", "Zeta ()"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Alpha"));
        QVERIFY(!b->isEnabled("Save") && !b->isEnabled("Undo") && !b->isEnabled("CoinUndo"));
        b->fieldFocused();  // no saving from the find tab
        QVERIFY(!b->isEnabled("Save"));
        // Another tab ends find mode and gives Undo back.
        b->tabSelected(2);
        QCOMPARE(b->PendingFind, 0);
        QCOMPARE(b->tabs(), QStringList({"ALL", "Gold", "Silver"}));
        QCOMPARE(b->CurrentText, QStringLiteral("Gold"));
        QVERIFY(b->isEnabled("Undo"));
        // A save from the find tab (a picture chosen, say) with a new category:
        // the category gets its tab, and the list rebuilt by category for the
        // find tab's text matches nothing, so ALL is shown.
        b->showFindResults("Has \"a\"", found);
        Collection().setText(F::Category, "Bronze");
        b->saveAfterDetail();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Bronze", "Gold", "Silver"}));
        QCOMPARE(b->PendingFind, 0);
        QCOMPARE(b->CurrentText, QStringLiteral("ALL"));
        QCOMPARE(b->sheetSelection(), 1);

        // A search without results while find mode is on: the find tab goes,
        // the tab before it is shown, Undo stays disabled.
        b->showFindResults("Has \"e\"", found.mid(0, 1));
        b->endFindWithoutResults();
        QCOMPARE(b->tabs(), QStringList({"ALL", "Bronze", "Gold", "Silver"}));
        QCOMPARE(b->CurrentText, QStringLiteral("Silver"));
        QCOMPARE(b->sheetSelection(), 4);
        QVERIFY(!b->isEnabled("Undo"));
    }
};

QTEST_MAIN(TestBrowserLists)
#include "tst_browserlists.moc"
