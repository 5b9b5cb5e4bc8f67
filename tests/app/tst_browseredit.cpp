// The main window's logic without a window: editing and undo, the edit
// fields' values, and the picture an entry names.
#include <QSignalSpy>
#include <QtTest>

#include "app/core/browser.h"
#include "app/core/fieldformat.h"
#include "runtime/base/clock.h"
#include "runtime/base/messagebox.h"
#include "tests/app/browserfixture.h"

using namespace tv;

// Drives a Browser by direct calls and checks that the list lines, the selected line, the records
// in the file and the enabled commands still agree afterwards. A save adds a new version of the
// entry at the end of the file and retires the old one; an undo brings the old one back in its
// place. So kCoins is Zeta, alpha, Beta in file order but Beta, Zeta, alpha in the sorted list,
// and a test often checks both. Collection() and CollectionFile() are shared by the tests and the
// Browser, and the field tests use Collection() with no Browser at all.
class TestBrowserEdit : public QObject, test::BrowserFixture {
    Q_OBJECT

  private slots:
    // Qt Test runs this once, before the first test.
    void initTestCase() { makeHome(); }
    // Qt Test runs this after each test, also when a check failed and the test returned early. The
    // file and record are shared, so an open collection would otherwise carry over into the next
    // test.
    void cleanup() { closeCollection(); }

    // --- editing and undo ---

    void focusingAFieldThenChoosingALineSaves() {
        auto b = load(kCoins);
        // Focus alone marks the entry as changed; no value has to differ.
        b->fieldFocused();
        QVERIFY(b->RecordChanged);
        QVERIFY(b->isEnabled("Save"));
        b->listSelected(2);
        // A new version even though nothing was typed; the chosen line shown.
        QCOMPARE(test::fileRecords().size(), 5);
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
        QCOMPARE(b->selectedLine(), 2);
        QVERIFY(b->isEnabled("Undo"));
        QVERIFY(!b->isEnabled("Save"));
        QVERIFY(!b->RecordChanged);
    }

    void saveThenUndo() {
        auto b = load(kCoins);
        const qint64 before = Collection().position();
        edit(*b, F::Title, "Beta Prime");
        b->coinSave();
        QCOMPARE(lines(*b), QStringList({"Beta Prime (1850)", "Zeta (1900)", "alpha ()"}));
        QCOMPARE(b->selectedLine(), 1);
        // Beta was already last in the file, so only its title differs here; threeSavesThreeUndos
        // shows an entry moving to the end.
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta Prime"}));
        QVERIFY(b->isEnabled("Undo") && b->isEnabled("CoinUndo"));
        QCOMPARE(b->UndoQueue.size(), 1);
        QCOMPARE(b->UndoQueue[0].Action, UndoRow::Change);
        QCOMPARE(b->UndoQueue[0].OldPointer, before);

        b->coinUndo();
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Beta"));
        QCOMPARE(Collection().position(), before);
        QVERIFY(!b->isEnabled("Undo") && !b->isEnabled("CoinUndo"));
    }

    void threeSavesThreeUndos() {
        auto b = load(kCoins);
        // Letter 26 is Z, which brings up Zeta, the first record in the file. Starting from the
        // first one makes the move to the end visible after the saves.
        b->letterChosen(26);
        for (const char* t : {"Zeta 1", "Zeta 2", "Zeta 3"}) {
            edit(*b, F::Title, t);
            b->coinSave();
        }
        QCOMPARE(test::liveTitles(), QStringList({"alpha", "Beta", "Zeta 3"}));
        QCOMPARE(b->UndoQueue.size(), 3);
        // Each undo steps back one version: Zeta 3 to Zeta 2, to Zeta 1, to the original Zeta in
        // first place.
        for (int i = 0; i < 3; ++i) b->coinUndo();
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
        QVERIFY(!b->isEnabled("Undo"));
        // Counted after the three undos, so that the comparison below covers the fourth call
        // alone.
        const int records = int(test::fileRecords().size());
        b->coinUndo();  // a fourth one does nothing
        QCOMPARE(int(test::fileRecords().size()), records);
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
    }

    void newThenAnotherLineWithoutTitle() {
        auto b = load(kCoins);
        b->listSelected(2);  // Zeta
        const int records = int(test::fileRecords().size());
        // The spy has to exist before coinNew, because the focus request is emitted during that
        // call.
        QSignalSpy focus(b.get(), &Browser::focusRequested);
        b->coinNew();
        QVERIFY(b->PendingAdd > 0);
        QCOMPARE(focus.count(), 1);
        QCOMPARE(focus[0][0].toString(), QStringLiteral("Title"));
        QCOMPARE(lines(*b).size(), 4);
        // The new entry has no title yet, so its line is empty and stands last, outside the sort
        // order.
        QCOMPARE(lines(*b).last(), QString());
        QCOMPARE(b->selectedLine(), 4);
        QVERIFY(!b->isEnabled("New") && !b->isEnabled("CoinNew"));
        QVERIFY(!b->isEnabled("Duplicate") && !b->isEnabled("CoinDuplicate"));
        QCOMPARE(int(test::fileRecords().size()), records + 1);
        // The provisional record goes into the file marked deleted. It takes up a place there but
        // doesn't count as a live entry until it is saved.
        QCOMPARE(test::fileRecords().last().number(F::Deleted), qint64(1));

        // The focus makes leaving the line go through the save path, and that drops an add without
        // a title at once. duplicateThenAnotherLineWithoutFocus leaves out this step, and its
        // record stays until the purge.
        b->fieldFocused();
        b->listSelected(3);
        // The untitled add is gone from the file and the list, and so is its
        // undo entry (it would name a record that is no more).
        QCOMPARE(int(test::fileRecords().size()), records);
        QCOMPARE(lines(*b).size(), 3);
        QCOMPARE(displayedTitle(), QStringLiteral("alpha"));
        QCOMPARE(b->PendingAdd, qint64(0));
        QVERIFY(b->isEnabled("New") && b->isEnabled("Duplicate"));
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo"));
    }

    void newSavedThenUndoneTwice() {
        auto b = load(kCoins);
        b->coinNew();
        // Kept now because the save sets PendingAdd back to 0, and the record is fetched by this
        // position after the first undo.
        const qint64 provisional = b->PendingAdd;
        edit(*b, F::Title, "Gamma");
        b->coinSave();
        QCOMPARE(b->PendingAdd, qint64(0));
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Gamma ()", "Zeta (1900)", "alpha ()"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Gamma"));
        QCOMPARE(b->TotalEntries, qint64(4));
        // The add and its save are two undo steps. This one takes back the save, the next one
        // takes back the add.
        b->coinUndo();
        // The provisional record is live again, blank as it was added.
        kf::Record r(collectionLayout());
        QVERIFY(CollectionFile().fetch(provisional, r));
        QCOMPARE(r.number(F::Deleted), qint64(0));
        QVERIFY(r.text(F::Title).isEmpty());
        b->coinUndo();
        QCOMPARE(displayedTitle(), QStringLiteral("Beta"));
        QVERIFY(!b->isEnabled("Undo"));
        // The next load removes the untitled entry.
        b->OpenCollection();
        purge(*b);
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
    }

    // The same untitled add as above, but ended by an explicit save instead of by choosing another
    // line. The record, its line and its count in TotalEntries all go.
    void saveOnUntitledAddSavesNothing() {
        auto b = load(kCoins);
        const int records = int(test::fileRecords().size());
        b->coinNew();
        b->fieldFocused();
        b->coinSave();
        QCOMPARE(int(test::fileRecords().size()), records);
        QCOMPARE(b->PendingAdd, qint64(0));
        QCOMPARE(b->TotalEntries, qint64(3));
        QCOMPARE(lines(*b).size(), 3);
    }

    void duplicateThenAnotherLineWithoutFocus() {
        auto b = load(kCoins);
        b->coinDuplicate();
        QVERIFY(b->PendingAdd > 0);
        const qint64 copy = b->PendingAdd;
        QCOMPARE(displayedTitle(), QStringLiteral("Beta"));
        // The menu items come back, the buttons wait for the copy's save.
        QVERIFY(b->isEnabled("CoinNew") && b->isEnabled("CoinDuplicate"));
        QVERIFY(!b->isEnabled("New") && !b->isEnabled("Duplicate"));
        // No field had the focus, so nothing counts as changed and the copy is left unsaved:
        // PendingAdd is cleared, but the record stays in the file, still marked deleted.
        b->listSelected(2);
        QCOMPARE(b->PendingAdd, qint64(0));
        QCOMPARE(lines(*b).size(), 4);  // its blank line stays until the next load
        kf::Record r(collectionLayout());
        QVERIFY(CollectionFile().fetch(copy, r));
        QCOMPARE(r.text(F::Title), QStringLiteral("Beta"));
        QCOMPARE(r.number(F::Deleted), qint64(1));
        // Loading again and purging is what finally removes the abandoned copy, after which its
        // position can't be fetched.
        b->OpenCollection();
        purge(*b);
        QCOMPARE(lines(*b).size(), 3);
        QVERIFY(!CollectionFile().fetch(copy, r));
    }

    void duplicateSaved() {
        auto b = load(kCoins);
        b->coinDuplicate();
        edit(*b, F::Title, "Beta copy");
        b->coinSave();
        // The original Beta stays live beside the copy. A save retires the version it replaces,
        // which here is the provisional copy and not the entry it was copied from.
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta", "Beta copy"}));
        QCOMPARE(lines(*b),
                 QStringList({"Beta (1850)", "Beta copy (1850)", "Zeta (1900)", "alpha ()"}));
        QVERIFY(b->isEnabled("New") && b->isEnabled("Duplicate"));
    }

    void deleteThenUndoKeepsEditsTypedBefore() {
        auto b = load(kCoins);
        b->listSelected(2);
        // Typed but not saved. The delete has to keep this text in the version it retires, or the
        // undo would bring back Zeta without it.
        edit(*b, F::Media, "Typed before the delete");
        b->coinDelete();
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "alpha ()"}));
        QCOMPARE(b->TotalEntries, qint64(2));
        QCOMPARE(b->selectedLine(), 2);  // the next line takes the deleted one's place
        QCOMPARE(displayedTitle(), QStringLiteral("alpha"));
        QCOMPARE(test::liveTitles(), QStringList({"alpha", "Beta"}));
        QVERIFY(b->isEnabled("Undo"));
        b->coinUndo();
        QCOMPARE(test::liveTitles(), QStringList({"Zeta", "alpha", "Beta"}));
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
        QCOMPARE(Collection().text(F::Media), QStringLiteral("Typed before the delete"));
        QCOMPARE(b->selectedLine(), 2);
        // One undo was enough: the text typed before the delete didn't get an undo entry of its
        // own.
        QVERIFY(!b->isEnabled("Undo"));
    }

    void deletingTheLastLineSelectsTheNewLast() {
        auto b = load(kCoins);
        b->listSelected(3);  // alpha, the last line
        b->coinDelete();
        QCOMPARE(b->selectedLine(), 2);
        QCOMPARE(displayedTitle(), QStringLiteral("Zeta"));
    }

    void equalLinesSelectTheFirst() {
        auto b = load({{"Twin", "1900"}, {"Twin", "1900"}, {"Other"}});
        b->listSelected(3);
        edit(*b, F::Media, "x");
        b->coinSave();
        QCOMPARE(b->selectedLine(), 2);
        QCOMPARE(lines(*b), QStringList({"Other ()", "Twin (1900)", "Twin (1900)"}));
        QCOMPARE(test::liveTitles().count("Twin"), 2);
    }

    void refusedSaveIsRolledBack() {
        // Another program reading the file keeps the save from committing.
        QString path;
        auto b = load(kCoins, &path);
        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // BEGIN alone takes no lock in SQLite; the SELECT starts the read, and the open
        // transaction holds it until the COMMIT below.
        QCOMPARE(
            sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM records;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        // Collects the message boxes, so it must be in place before the first refused save. Two
        // are expected, one for coinSave and one for listSelected.
        ScriptedMessages messages;
        const auto before = test::fileRecords();
        edit(*b, F::Title, "Beta 2");
        b->coinSave();
        // Leaving the entry by another line: refused too, and the entry stays.
        b->listSelected(2);
        QCOMPARE(b->selectedLine(), 1);
        // Ends the read so that the later saves can commit.
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(messages.shown[0].title, QStringLiteral("Can't Add Saved Record"));
        QVERIFY(!CollectionFile().inTransaction());
        const auto after = test::fileRecords();
        QCOMPARE(after.size(), before.size());
        // The same number of records isn't enough: a half rolled back save could leave the old
        // version marked deleted, so the values are compared as well.
        for (int i = 0; i < after.size(); ++i) QVERIFY(after[i].sameValues(before[i]));
        QCOMPARE(lines(*b), QStringList({"Beta (1850)", "Zeta (1900)", "alpha ()"}));
        QVERIFY(b->UndoQueue.isEmpty());
        QVERIFY(!b->isEnabled("Undo"));
        // The edits are still there to be saved.
        QCOMPARE(displayedTitle(), QStringLiteral("Beta 2"));
        QVERIFY(b->RecordChanged);
        // Nothing was left half done: the next save goes through and lasts
        // (choosing a letter saves the edits still on screen first).
        b->letterChosen(26);
        edit(*b, F::Title, "Zeta 2");
        b->coinSave();
        // Closing and reopening shows that the saves were committed and weren't only visible on
        // the open connection.
        CollectionFile().close();
        QVERIFY(CollectionFile().open());
        QCOMPARE(test::liveTitles(), QStringList({"alpha", "Beta 2", "Zeta 2"}));
    }

    void positionsBeyondSixteenBits() {
        const QString path = fixture({});
        // SQLite gives the next record the stored sequence plus one, so the two adds get 70001 and
        // 70002. Cut to sixteen bits, 70001 would become 4465 and name another record.
        QVERIFY(test::execOnFile(path,
                                 "UPDATE sqlite_sequence SET seq = 70000 WHERE name = 'records'"));
        {
            kf::KeyedFile f(collectionLayout(), "Raise");
            f.setName(path);
            QVERIFY(f.open());
            kf::Record r(collectionLayout());
            for (const char* t : {"High", "Higher"}) {
                r.clear();
                // The same record object is used for both adds, and add leaves the new position in
                // it, so the position is set back to 0 each time.
                r.setPosition(0);
                r.setText(F::Title, t);
                BuildKeys(r);
                QVERIFY(f.add(r));
            }
            QVERIFY(r.position() > 70000);
        }
        Browser b;
        CollectionFileName = path;
        b.OpenCollection();
        QCOMPARE(b.AllQueue.get(1).Pointer, qint64(70001));
        QCOMPARE(displayedTitle(), QStringLiteral("High"));
        b.listSelected(2);
        QCOMPARE(displayedTitle(), QStringLiteral("Higher"));
        edit(b, F::Title, "Highest");
        b.coinSave();
        // Higher is at 70002, so its saved version must lie beyond that.
        QVERIFY(b.CurrentPointer > 70002);
        b.coinDelete();
        // Undoes the delete, which brings back Highest; the next call undoes the save and brings
        // back Higher.
        b.coinUndo();
        b.coinUndo();
        QCOMPARE(test::liveTitles(), QStringList({"High", "Higher"}));
        QCOMPARE(lines(b), QStringList({"High ()", "Higher ()"}));
    }

    // --- edit fields ---

    void amounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("sign and separators") << "$1,234.50" << true << qint64(123450);
        QTest::newRow("plain") << "1234.5" << true << qint64(123450);
        QTest::newRow("whole") << " 1,234 " << true << qint64(123400);
        QTest::newRow("cents only") << "$.05" << true << qint64(5);
        QTest::newRow("negative") << "-$12.00" << true << qint64(-1200);
        QTest::newRow("largest") << "99,999.99" << true << qint64(9999999);
        QTest::newRow("empty is zero") << "" << true << qint64(0);
        QTest::newRow("letters") << "12a" << false << qint64(0);
        QTest::newRow("bad grouping") << "1,23" << false << qint64(0);
        QTest::newRow("three decimals") << "1.234" << false << qint64(0);
        QTest::newRow("too large") << "100,000.00" << false << qint64(0);
        QTest::newRow("sign alone") << "$" << false << qint64(0);
    }
    void amounts() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(qint64, cents);
        Collection().clear();
        // A marker value: refused text must leave the field as it was, so 777 has to survive.
        Collection().setNumber(F::Value, 777);
        QCOMPARE(Browser::writeField(F::Value, text), accepted);
        QCOMPARE(Collection().number(F::Value), accepted ? cents : qint64(777));
        // Zero is left out because it is displayed as empty text, as amountDisplay checks.
        if (accepted && cents != 0) {
            // What is shown reads back as the same amount.
            qint64 again = 0;
            QVERIFY(parseAmount(Browser::fieldText(F::Value), &again));
            QCOMPARE(again, cents);
        }
    }

    void amountDisplay() {
        QCOMPARE(formatAmount(123450), QStringLiteral("$1,234.50"));
        QCOMPARE(formatAmount(9999999), QStringLiteral("$99,999.99"));
        QCOMPARE(formatAmount(5), QStringLiteral("$0.05"));
        QCOMPARE(formatAmount(-300), QStringLiteral("-$3.00"));
        QCOMPARE(formatAmount(0), QString());
    }

    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("month/day/year") << "2/3/2021" << true << "02/03/2021";
        QTest::newRow("empty") << "" << true << "";
        QTest::newRow("impossible") << "13/45/2020" << false << "";
        QTest::newRow("two-digit year") << "2/3/21" << false << "";
        QTest::newRow("words") << "last week" << false << "";
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        Collection().clear();
        // The field holds the date as a day number in text form. This earlier date must still be
        // shown when the input is refused, while empty input is accepted and clears it.
        Collection().setText(F::LendDate, QString::number(dayNumber(QDate(1999, 12, 31))));
        QCOMPARE(Browser::writeField(F::LendDate, text), accepted);
        QCOMPARE(Browser::fieldText(F::LendDate), accepted ? shown : QStringLiteral("12/31/1999"));
    }

    // Text that is too long is accepted and cut, not refused: 40 characters become 15 in Rating,
    // and 120 become 100 in Title.
    void textFieldsCutAtTheirInputWidth() {
        Collection().clear();
        QVERIFY(Browser::writeField(F::Rating, QString(40, 'r')));
        QCOMPARE(Collection().text(F::Rating).size(), 15);
        QVERIFY(Browser::writeField(F::Title, QString(120, 't') + "   "));
        QCOMPARE(Collection().text(F::Title).size(), 100);
    }

    // --- pictures ---

    void pictureOrFallback() {
        const QString picture = home_->file("coin.png");
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(picture));
        QFile broken(home_->file("broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        // Closed before the collection is loaded, so that the bytes are on disk and not in the
        // buffer.
        broken.close();
        auto b = load({{"A", {}, {}, 0, picture},
                       {"B", {}, {}, 0, "broken.png"},
                       {"C", {}, {}, 0, home_->file("gone.png")},
                       {"D"}});
        // The file is named, not read: whether it shows is the window's
        // loader's to find out.
        QCOMPARE(b->pictureFile(), picture);
        b->listSelected(2);
        QCOMPARE(b->pictureFile(), home_->file("broken.png"));
        b->listSelected(3);
        QCOMPARE(b->pictureFile(), home_->file("gone.png"));
        b->listSelected(4);
        // D names no picture, the one case here that gives the fallback. A missing file, as for C,
        // still gives its own name.
        QCOMPARE(b->pictureFile(), Browser::fallbackPicture());
        // A relative name is read beside the collection.
        QVERIFY(QFile::copy(picture, home_->file("rel.png")));
        // The title keeps its value; the edit marks the entry as changed. The picture name is then
        // set directly in the shared record, and coinSave stores it.
        edit(*b, F::Title, "D");
        Collection().setText(F::GraphicFile, "rel.png");
        b->coinSave();
        QCOMPARE(b->pictureFile(), home_->file("rel.png"));
    }
};

// Supplies main() and runs the private slots as tests. The class is declared in a .cpp file with
// Q_OBJECT, so the moc output has to be included here, after the class.
QTEST_MAIN(TestBrowserEdit)
#include "tst_browseredit.moc"
