// The browse list's order on a collection of a few thousand awkward titles:
// after the load and the sort switch it is the plain reference sort of the
// list texts (equal texts in file order), saves put each entry at its place
// after its equals, and letters and saved entries are found as a walk from
// the first line would find them, also while a blank line for a new entry
// ends the list.
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/core/browser.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::referenceCompare;

namespace {

struct Expected {
    QString text;
    qint64 position;
};

// The live entries with a title, in file order, with the list text the
// sort switch chooses.
std::vector<Expected> expectedLines(bool byDate) {
    std::vector<Expected> out;
    kf::KeyedFile& file = CollectionFile();
    kf::Record r(collectionLayout());
    bool first = true;
    for (bool more = file.set(0) && file.next(r); more; more = file.next(r)) {
        if (std::exchange(first, false)) continue;  // the opening record
        if (r.number(F::Deleted) != 0 || isBlank(r.text(F::Title))) continue;
        out.push_back({r.text(byDate ? F::ArtistKey : F::TitleKey), r.position()});
    }
    clearError();
    std::stable_sort(out.begin(), out.end(), [](const Expected& a, const Expected& b) {
        return referenceCompare(a.text, b.text) < 0;
    });
    return out;
}

void compareWithReference(const Browser& b) {
    const std::vector<Expected> want = expectedLines(b.ListByStars);
    QCOMPARE(b.AllQueue.records(), int(want.size()));
    int i = 0;
    for (const EntryRow& row : b.AllQueue.rows()) {
        const Expected& e = want[size_t(i++)];
        if (b.displayedText(row) != e.text || row.Pointer != e.position)
            QFAIL(qPrintable(QStringLiteral("line %1: \"%2\" at %3, reference \"%4\" at %5")
                                 .arg(i)
                                 .arg(b.displayedText(row))
                                 .arg(row.Pointer)
                                 .arg(e.text)
                                 .arg(e.position)));
    }
}

// The line a walk from the first line chooses for a letter.
int walkedLine(const Browser& b, int letter) {
    const auto& act = b.ActQueue();
    for (int i = 1; i <= act.records(); ++i)
        if (letterOf(b.displayedText(act.get(i))) >= letter) return i;
    return act.records();
}

void checkEveryLetter(Browser& b) {
    for (int letter = 1; letter <= 26; ++letter) {
        b.letterChosen(letter);
        QCOMPARE(b.selectedLine(), walkedLine(b, letter));
    }
}

}  // namespace

class TestBrowseOrder : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }

    void orderOfAwkwardTitles() {
        ScriptedMessages messages;
        // Titles and dates from the awkward set, many of them repeated, a
        // few superseded or without a title.
        const QStringList titles = test::awkwardTitles(3000, 11);
        const QStringList dates = test::awkwardTitles(3000, 12);
        QList<test::TestEntry> entries;
        for (int i = 0; i < titles.size(); ++i) {
            test::TestEntry e(titles[i], i % 5 == 0 ? QString() : dates[i].left(20),
                              QStringLiteral("Cat %1").arg(i % 7), i % 11 == 0 ? 1 : 0);
            entries << e;
            if (i % 9 == 0) entries << e;  // a second entry with the same texts
        }
        const QString path = home_->file(QStringLiteral("awkward.tvl"));
        QVERIFY(test::writeCollection(path, entries));

        Browser b;
        CollectionFileName = path;
        b.OpenCollection();
        compareWithReference(b);
        if (QTest::currentTestFailed()) return;
        checkEveryLetter(b);
        if (QTest::currentTestFailed()) return;

        b.sortSwitched(true);
        compareWithReference(b);
        if (QTest::currentTestFailed()) return;
        checkEveryLetter(b);
        if (QTest::currentTestFailed()) return;
        b.sortSwitched(false);
        compareWithReference(b);
        if (QTest::currentTestFailed()) return;

        // Saves: each new version goes to its place after its equals, and
        // the saved entry's line is the one selected.
        // (Typed titles hold no unpaired surrogate: the file keeps U+FFFD
        // for one, so the reload below would show another text.)
        const QStringList retitles = test::awkwardTitles(40, 13);
        for (int i = 0; i < retitles.size(); ++i) {
            b.listSelected(1 + (i * 211) % b.AllQueue.records());
            b.fieldFocused();
            const QString title =
                QString(retitles[i]).replace(QChar(0xD800) + QStringLiteral(" lone"), "lone") +
                QLatin1Char('x');
            QVERIFY(Browser::writeField(F::Title, title));
            b.coinSave();
            const auto& all = b.AllQueue;
            const int line = b.selectedLine();
            QCOMPARE(all.get(line).Pointer, b.CurrentPointer);
            // The first line showing that text (the same text may be there before).
            for (int k = 1; k < line; ++k) QVERIFY(b.displayedText(all.get(k)) != b.CurrentSortKey);
            for (int k = 2; k <= all.records(); ++k)
                QVERIFY(referenceCompare(all.get(k - 1).TitleKey, all.get(k).TitleKey) <= 0);
        }
        // Each new version has the highest position, so "after its equals"
        // is the file order of the reference; a reload gives the same.
        compareWithReference(b);
        if (QTest::currentTestFailed()) return;
        b.OpenCollection();
        compareWithReference(b);
        if (QTest::currentTestFailed()) return;

        // A duplicate left without a save leaves its blank line at the end,
        // out of order: letters still choose what the walk chooses.
        b.coinDuplicate();
        QVERIFY(b.PendingAdd != 0);
        b.listSelected(1);
        QCOMPARE(b.PendingAdd, qint64(0));
        QVERIFY(!b.AllQueue.isOrdered());
        checkEveryLetter(b);
        if (QTest::currentTestFailed()) return;
        QVERIFY(messages.shown.isEmpty());
        CollectionFile().close();
        clearError();
    }
};

QTEST_GUILESS_MAIN(TestBrowseOrder)
#include "tst_browseorder.moc"
