// Stories of editing through the real main window in which an entry used to
// be lost or corrupted: the displayed entry, the record buffer, the list's
// highlighted line, the tabs, the undo list and the file must agree after
// each of them, and a failing commit or a collection held by another window
// must be told to the user.
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QtTest>

#include "data/errors.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {

const QList<Coin> kCoins = {
    {QStringLiteral("Athens Tetradrachm"), QStringLiteral("c. 450 BC"), QStringLiteral("Ancient")},
    {QStringLiteral("Buffalo Nickel"), QStringLiteral("1937"), QStringLiteral("United States")},
    {QStringLiteral("Jubilee Crown"), QStringLiteral("1935"), QStringLiteral("United Kingdom")},
    {QStringLiteral("Kennedy Half Dollar"), QStringLiteral("1964"),
     QStringLiteral("United States")},
    {QStringLiteral("Morgan Dollar"), QStringLiteral("1921"), QStringLiteral("United States")},
    {QStringLiteral("Old version"), QStringLiteral("1900"), {}, 1},
};

// A live record of the open file by title; Deleted = -1 when there is none.
struct Found {
    QString artist, category;
    int count = 0;
};
Found live(const QString& title) {
    Found f;
    for (const kf::Record& r : test::fileRecords()) {
        if (r.position() == 1 || r.number(F::Deleted) != 0 || r.text(F::Title) != title) continue;
        ++f.count;
        f.artist = r.text(F::Artist);
        f.category = r.text(F::Category);
    }
    return f;
}

using tv::test::Reader;

}  // namespace

class TestEditingStories : public QObject {
    Q_OBJECT
    test::WindowDriver d;

    // The record buffer holds the entry the fields show.
    void bufferIsDisplayed() {
        QCOMPARE(Collection().text(F::Title), d.shownTitle());
        QCOMPARE(Collection().text(F::Artist), d.edit(F::Artist)->text());
        QCOMPARE(Collection().text(F::Category), d.edit(F::Category)->text());
    }

  private slots:
    void initTestCase() { d.setUp(); }
    void init() { d.reset(); }
    void cleanup() { d.reset(); }

    // New, a letter, Delete: the entry shown is the one deleted, and what is
    // typed next goes into the entry shown then.
    void deleteAfterNewAndALetterActsOnTheShownEntry() {
        QVERIFY(d.start(kCoins));
        d.click(d.w->ui.New);
        d.clickLetter(QLatin1Char('B'));
        QCOMPARE(d.shownTitle(), QStringLiteral("Buffalo Nickel"));
        bufferIsDisplayed();
        d.click(d.w->ui.Delete);
        QVERIFY(!d.lines().contains(QStringLiteral("Buffalo Nickel (1937)")));
        QCOMPARE(live(QStringLiteral("Buffalo Nickel")).count, 0);
        bufferIsDisplayed();
        const QString shown = d.shownTitle();
        QCOMPARE(shown, QStringLiteral("Jubilee Crown"));
        d.append(F::Title, QStringLiteral(" 2"));
        QVERIFY(d.clickLine(QStringLiteral("Morgan Dollar (1921)")));
        const Found saved = live(QStringLiteral("Jubilee Crown 2"));
        QCOMPARE(saved.count, 1);
        QCOMPARE(saved.artist, QStringLiteral("1935"));
        QCOMPARE(saved.category, QStringLiteral("United Kingdom"));
        QCOMPARE(live(QStringLiteral("Jubilee Crown")).count, 0);
        QCOMPARE(d.lines(), QStringList({"Athens Tetradrachm (c. 450 BC)", "Jubilee Crown 2 (1935)",
                                         "Kennedy Half Dollar (1964)", "Morgan Dollar (1921)"}));
        QVERIFY(d.messages->shown.isEmpty());
        // The delete is undone in turn after the save.
        d.click(d.w->ui.Undo);
        d.click(d.w->ui.Undo);
        QCOMPARE(live(QStringLiteral("Buffalo Nickel")).count, 1);
        QCOMPARE(d.shownTitle(), QStringLiteral("Buffalo Nickel"));
        bufferIsDisplayed();
    }

    // A blank Save discards the add; the window shows a real entry again, and
    // what is typed there is saved.
    void typingAfterABlankSaveIsSaved() {
        QVERIFY(d.start(kCoins));
        QVERIFY(d.clickLine(QStringLiteral("Jubilee Crown (1935)")));
        d.click(d.w->ui.New);
        QTest::mouseClick(d.edit(F::Media), Qt::LeftButton);
        d.click(d.w->ui.Save);
        QCOMPARE(d.lines().size(), 5);
        QCOMPARE(d.shownTitle(), QStringLiteral("Jubilee Crown"));
        QCOMPARE(d.highlightedLines(), QList<int>({3}));
        bufferIsDisplayed();
        d.type(F::Title, QStringLiteral("Gamma"));
        d.click(d.w->ui.Save);
        QCOMPARE(live(QStringLiteral("Gamma")).artist, QStringLiteral("1935"));
        QCOMPARE(d.shownTitle(), QStringLiteral("Gamma"));
        QVERIFY(d.lines().contains(QStringLiteral("Gamma (1935)")));
        QVERIFY(d.messages->shown.isEmpty());
    }

    // On an empty collection there is no entry to go back to: the panel is
    // empty and takes no typing, and Save saves nothing.
    void blankSaveOnAnEmptyCollectionLeavesNothingToType() {
        QVERIFY(d.start({}));
        d.click(d.w->ui.New);
        QVERIFY(!d.edit(F::Title)->isReadOnly());
        QTest::mouseClick(d.edit(F::Media), Qt::LeftButton);
        d.click(d.w->ui.Save);
        QVERIFY(d.lines().isEmpty());
        QVERIFY(d.edit(F::Title)->isReadOnly());
        QTest::mouseClick(d.edit(F::Title), Qt::LeftButton);
        QTest::keyClicks(d.edit(F::Title), QStringLiteral("Gamma"));
        QCOMPARE(d.shownTitle(), QString());
        QVERIFY(test::fileRecords().size() == 1);
        // ADD still starts an entry, which can be typed into and saved.
        d.click(d.w->ui.New);
        QTest::keyClicks(d.edit(F::Title), QStringLiteral("Delta"));
        d.click(d.w->ui.Save);
        QCOMPARE(d.lines(), QStringList({"Delta ()"}));
    }

    // A discarded add leaves no undo entry behind that points at it: the
    // earlier save can still be undone.
    void undoAfterADiscardedAdd_data() {
        QTest::addColumn<bool>("byDelete");
        QTest::newRow("Delete") << true;
        QTest::newRow("blank Save") << false;
    }
    void undoAfterADiscardedAdd() {
        QFETCH(bool, byDelete);
        QVERIFY(d.start(kCoins));
        QVERIFY(d.clickLine(QStringLiteral("Kennedy Half Dollar (1964)")));
        d.type(F::Media, QStringLiteral("Silver"));
        d.click(d.w->ui.Save);
        d.click(d.w->ui.New);
        if (!byDelete) QTest::mouseClick(d.edit(F::Media), Qt::LeftButton);
        d.click(byDelete ? d.w->ui.Delete : d.w->ui.Save);
        QCOMPARE(d.shownTitle(), QStringLiteral("Kennedy Half Dollar"));
        d.click(d.w->ui.New);
        d.click(d.w->ui.Undo);  // the second add
        QCOMPARE(d.shownTitle(), QStringLiteral("Kennedy Half Dollar"));
        QCOMPARE(d.lines().size(), 5);
        QVERIFY(d.enabled("Undo"));
        d.click(d.w->ui.Undo);  // the save
        QCOMPARE(d.edit(F::Media)->text(), QString());
        QCOMPARE(d.shownTitle(), QStringLiteral("Kennedy Half Dollar"));
        QVERIFY(!d.enabled("Undo") && !d.enabled("CoinUndo"));
        bufferIsDisplayed();
        QVERIFY(d.messages->shown.isEmpty());
    }

    // A commit that cannot finish (another connection keeps reading) is
    // reported and rolled back; after it, deletes and saves work and stay.
    void failedCommitsAreReportedAndRolledBack() {
        QString path;
        QVERIFY(d.start(kCoins, &path));
        d.click(d.w->ui.New);
        {
            Reader reader(path);
            QVERIFY(reader.holding());
            QElapsedTimer t;
            t.start();
            d.click(d.w->ui.Delete);  // discards the add: the erase is not committed
            QVERIFY2(t.elapsed() < 2500, "the busy wait is at most a second");
            QCOMPARE(d.captions(), QStringList({"Can't Delete Element"}));
            QCOMPARE(d.shownTitle(), QStringLiteral("Athens Tetradrachm"));
            bufferIsDisplayed();
            // The sort switch sorts the lines held: it writes nothing, so
            // nothing is refused, at once or at an idle moment after.
            d.click(d.w->ui.ListByStars);
            QTest::qWait(100);
            QCOMPARE(d.captions(), QStringList({"Can't Delete Element"}));
            QCOMPARE(d.lines().size(), 5);
            d.click(d.w->ui.ListByStars);
            QTest::qWait(100);
            QCOMPARE(d.captions().size(), 1);
        }
        QCOMPARE(d.lines().first(), QStringLiteral("Athens Tetradrachm (c. 450 BC)"));
        QVERIFY(d.clickLine(QStringLiteral("Buffalo Nickel (1937)")));
        d.click(d.w->ui.Delete);
        d.type(F::Media, QStringLiteral("Gold"));
        d.click(d.w->ui.Save);
        QVERIFY2(d.captions().size() == 1, qPrintable(d.captions().join(", ")));
        // A reload keeps both: nothing was left in an open transaction.
        d.w->OpenCollection();
        QCOMPARE(live(QStringLiteral("Buffalo Nickel")).count, 0);
        QCOMPARE(d.lines().size(), 4);
        QVERIFY(d.clickLine(QStringLiteral("Jubilee Crown (1935)")));
        QCOMPARE(d.edit(F::Media)->text(), QStringLiteral("Gold"));
        QTRY_COMPARE(test::fileRecords().size(), 5);  // the opening record and four coins
    }

    // Undoing the delete of a category's only entry while another category
    // tab is shown: that tab stays shown, under its own caption.
    void undoThatBringsBackACategory() {
        QVERIFY(d.start(kCoins));
        QVERIFY(d.clickTab(QStringLiteral("Ancient")));
        d.click(d.w->ui.Delete);
        QCOMPARE(d.tabs(), QStringList({"ALL", "United Kingdom", "United States"}));
        QCOMPARE(d.selectedTabText(), QStringLiteral("ALL"));
        QVERIFY(d.clickTab(QStringLiteral("United States")));
        d.click(d.w->ui.Undo);
        QCOMPARE(d.tabs(), QStringList({"ALL", "Ancient", "United Kingdom", "United States"}));
        QCOMPARE(d.selectedTabText(), QStringLiteral("United States"));
        QCOMPARE(d.b().CurrentText, QStringLiteral("United States"));
        QCOMPARE(d.b().tabs().at(d.b().CurrentTab - 1), QStringLiteral("United States"));
        QCOMPARE(d.lines(), QStringList({"Buffalo Nickel (1937)", "Kennedy Half Dollar (1964)",
                                         "Morgan Dollar (1921)"}));
        QCOMPARE(Collection().text(F::Category), QStringLiteral("United States"));
        bufferIsDisplayed();
        // Saving there keeps the tab too.
        d.type(F::Media, QStringLiteral("Nickel"));
        d.click(d.w->ui.Save);
        QCOMPARE(d.selectedTabText(), QStringLiteral("United States"));
        QCOMPARE(d.lines().size(), 3);
    }

    // After New, the line clicked is the line highlighted, and the one Delete
    // removes.
    // (A list longer than its view: the add's line scrolls it to the end,
    // and its going scrolls it back while the click is being handled.)
    void clickAfterNewHighlightsTheClickedLine() {
        QList<Coin> coins = kCoins;
        for (int i = 1; i <= 40; ++i)
            coins.append(Coin(QStringLiteral("Aes Grave %1").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(d.start(coins));
        QVERIFY(d.clickLine(QStringLiteral("Jubilee Crown (1935)")));
        d.click(d.w->ui.New);
        QVERIFY(d.clickLine(QStringLiteral("Kennedy Half Dollar (1964)")));
        const int kennedy = d.lines().indexOf(QStringLiteral("Kennedy Half Dollar (1964)")) + 1;
        QCOMPARE(d.shownTitle(), QStringLiteral("Kennedy Half Dollar"));
        QTRY_COMPARE(d.highlightedLines(), QList<int>({kennedy}));
        QCOMPARE(d.currentLine(), kennedy);
        QCOMPARE(d.b().selectedLine(), kennedy);
        d.click(d.w->ui.Delete);
        QCOMPARE(live(QStringLiteral("Kennedy Half Dollar")).count, 0);
        QCOMPARE(live(QStringLiteral("Jubilee Crown")).count, 1);
    }

    // A second window on a collection another Trovella window holds says so
    // at once, and nothing in it can write.
    void secondWindowOnAHeldCollection() {
        QString path;
        QVERIFY(test::writeCollection(d.home->file(QStringLiteral("held.tvl")), kCoins));
        path = d.home->file(QStringLiteral("held.tvl"));
        test::HeldByChild other(path, 60000);
        QVERIFY(other.locked());
        QVERIFY(d.startOn(path));
        QCOMPARE(d.messages->shown.size(), 1);
        QVERIFY(d.messages->shown[0].text.contains(QStringLiteral("another Trovella window")));
        QVERIFY(d.messages->shown[0].text.contains(QStringLiteral("File Is Already Locked (32)")));
        for (const char* command : {"New", "Duplicate", "Delete", "Save", "Undo", "CoinNew",
                                    "CoinDuplicate", "CoinDelete", "CoinSave", "CoinUndo"})
            QVERIFY2(!d.enabled(command), command);
        QVERIFY(d.edit(F::Title)->isReadOnly());
        d.w->action(QStringLiteral("CoinNew"))->trigger();
        QTest::mouseClick(d.edit(F::Title), Qt::LeftButton);
        QCOMPARE(d.messages->shown.size(), 1);
        QVERIFY(InfoWindows::shown.isEmpty());
    }
};

QTEST_MAIN(TestEditingStories)
#include "tst_editingstories.moc"
