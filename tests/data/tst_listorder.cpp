// The order of the browse lists and the sorted lists that hold them: the
// bulk sort and the one-by-one comparison against a plain reference (code
// points compared one by one) on a few thousand awkward texts, and the
// blocked list against a plain vector under random changes.
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>

#include "data/queue.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/listtext.h"
#include "runtime/base/textorder.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::awkwardTitles;
using tv::test::referenceCompare;

namespace {

struct Row {
    QString text;
    qint64 id = 0;
};

// The same order on the texts held as UTF-8.
std::vector<quint32> heldOrder(const QStringList& titles) {
    std::vector<ListText> held(titles.begin(), titles.end());
    std::vector<const ListText*> pointers;
    for (const ListText& t : held) pointers.push_back(&t);
    return listTextOrder(pointers);
}

}  // namespace

class TestListOrder : public QObject {
    Q_OBJECT

  private slots:
    void comparisonMatchesTheReference() {
        const QStringList titles = awkwardTitles(3000);
        QRandomGenerator rng(7);
        for (int n = 0; n < 20000; ++n) {
            const QString& a = titles[int(rng.bounded(titles.size()))];
            const QString& b = titles[int(rng.bounded(titles.size()))];
            const int want = referenceCompare(a, b);
            const int got = compareListText(a, b);
            // The keys compare by compareText: one order for both.
            const int key = compareText(a, b);
            // And so do the texts held as UTF-8, blanks and surrogates included.
            const int held = compareListText(ListText(a), ListText(b));
            if ((got > 0) - (got < 0) != want || (key > 0) - (key < 0) != want || held != want)
                QFAIL(qPrintable(QStringLiteral("\"%1\" vs \"%2\": %3, reference %4")
                                     .arg(a, b)
                                     .arg(got)
                                     .arg(want)));
        }
        // Two characters above U+FFFF that share their first half differ.
        QVERIFY(compareListText(QString::fromUcs4(U"\U0001F600"),
                                QString::fromUcs4(U"\U0001F601")) < 0);
        QVERIFY(compareText(QString::fromUcs4(U"a\U0001F601"), QString::fromUcs4(U"a\U0001F600b")) >
                0);
        QVERIFY(compareText(QStringLiteral("\uFF21"), QString::fromUcs4(U"\U0001F600")) < 0);
        // Above U+FFFF sorts after the private use area, which UTF-16 order would not give.
        QVERIFY(compareListText(QStringLiteral("\uE000"), QString::fromUcs4(U"\U00010000")) < 0);
        QCOMPARE(compareListText(QStringLiteral("Beta  "), QStringLiteral("Beta")), 0);
        // Held as UTF-8: the text comes back as given (a lone surrogate as
        // U+FFFD), a long one too.
        for (const QString& t : {QStringLiteral("Beta  "), QString(), QString(QChar(0)),
                                 QString::fromUcs4(U"\U0001F600x"),
                                 QString(6000, QChar(0x00E9)) + QStringLiteral("  ")}) {
            QCOMPARE(ListText(t).toString(), t);
            QCOMPARE(compareListText(ListText(t), ListText(rtrim(t))), 0);
        }
        QCOMPARE(ListText(QString(QChar(0xD800))).toString(), QString(QChar(0xFFFD)));
        QCOMPARE(ListText::fromUtf8("caf\xc3\xa9").toString(), QStringLiteral("caf\u00e9"));
        QCOMPARE(ListText::fromUtf8("bad \xff").toString(), QString::fromUtf8("bad \xff"));
    }

    void bulkSortMatchesAStableReferenceSort() {
        // Many repeats, so that ties (kept in their given order) are common.
        QStringList titles = awkwardTitles(4000);
        for (int i = 0; i < 500; ++i) titles << titles[i * 3];
        std::vector<QStringView> views(titles.begin(), titles.end());
        const std::vector<quint32> order = listTextOrder(views);

        std::vector<quint32> want(size_t(titles.size()));
        for (size_t i = 0; i < want.size(); ++i) want[i] = quint32(i);
        std::stable_sort(want.begin(), want.end(), [&](quint32 a, quint32 b) {
            return referenceCompare(titles[int(a)], titles[int(b)]) < 0;
        });
        QCOMPARE(order.size(), want.size());
        QVERIFY(heldOrder(titles) == order);
        for (size_t i = 0; i < want.size(); ++i)
            if (order[i] != want[i])
                QFAIL(qPrintable(QStringLiteral("position %1: \"%2\" (%3), reference \"%4\" (%5)")
                                     .arg(i)
                                     .arg(titles[int(order[i])])
                                     .arg(order[i])
                                     .arg(titles[int(want[i])])
                                     .arg(want[i])));
    }

    void bulkSortOfTextsEqualFarIn() {
        // Texts equal for more than eight characters, ending inside and
        // after each group of eight, some holding U+0000 where others end.
        QStringList titles;
        const QString stem = QStringLiteral("Walking Liberty Half Dollar ");
        for (int i = 0; i < 300; ++i) {
            QString s = stem.left(i % stem.size()) + QString::number(i % 17);
            if (i % 23 == 0) s += QChar(0);
            titles << s;
        }
        std::vector<QStringView> views(titles.begin(), titles.end());
        const std::vector<quint32> order = listTextOrder(views);
        for (size_t i = 1; i < order.size(); ++i) {
            const int c = referenceCompare(titles[int(order[i - 1])], titles[int(order[i])]);
            QVERIFY(c < 0 || (c == 0 && order[i - 1] < order[i]));
        }
        QVERIFY(heldOrder(titles) == order);
        QVERIFY(listTextOrder(std::vector<QStringView>{}).empty());
        QVERIFY(heldOrder({}).empty());
    }

    // The blocked list against a plain vector: random adds, inserts at any
    // place, removals, replacements, appends out of order and lookups, with
    // enough rows that blocks split and empty.
    void blockedListFollowsAPlainVector() {
        const QStringList words = awkwardTitles(200);
        QRandomGenerator rng(99);
        Queue<Row> q(&Row::text);
        q.setIdField(&Row::id);
        std::vector<Row> model;
        auto modelLess = [](const Row& a, const Row& b) {
            return compareListText(a.text, b.text) < 0;
        };
        qint64 nextId = 1;
        for (int step = 0; step < 6000; ++step) {
            const int op = int(rng.bounded(10));
            Row r{words[int(rng.bounded(words.size()))], nextId++};
            if (op <= 4 || model.empty()) {
                const int at = q.add(r);
                const auto it = std::upper_bound(model.begin(), model.end(), r, modelLess);
                QCOMPARE(at, int(it - model.begin()) + 1);
                model.insert(it, r);
            } else if (op == 5) {
                const int at = 1 + int(rng.bounded(quint32(model.size())));
                q.remove(at);
                model.erase(model.begin() + (at - 1));
            } else if (op == 6) {
                // A replaced row may break the order: the ordered run then
                // ends before it, and a sort puts everything right again.
                const int at = 1 + int(rng.bounded(quint32(model.size())));
                q.put(at, r);
                model[size_t(at - 1)] = r;
                QVERIFY(q.orderedRecords() <= int(model.size()));
                QVERIFY(
                    std::is_sorted(model.begin(), model.begin() + q.orderedRecords(), modelLess));
                if (!q.isOrdered()) {
                    QVERIFY(q.orderedRecords() >= at - 1);
                    q.sort();
                    std::stable_sort(model.begin(), model.end(), modelLess);
                    for (int k = 1; k <= q.records(); ++k)
                        QCOMPARE(q.get(k).id, model[size_t(k - 1)].id);
                }
            } else if (op == 7) {
                const Row& probe = model[rng.bounded(quint32(model.size()))];
                const auto it = std::lower_bound(model.begin(), model.end(), probe, modelLess);
                QCOMPARE(q.find(probe), int(it - model.begin()) + 1);
                QCOMPARE(q.findId(probe.id),
                         int(std::find_if(model.begin(), model.end(),
                                          [&](const Row& m) { return m.id == probe.id; }) -
                             model.begin()) +
                             1);
            } else if (op == 8) {
                QCOMPARE(q.findId(nextId + 5), 0);
            } else {
                const int at = 1 + int(rng.bounded(quint32(model.size())));
                QCOMPARE(q.get(at).id, model[size_t(at - 1)].id);
            }
            QCOMPARE(q.records(), int(model.size()));
            QVERIFY(q.isOrdered());
        }
        // Iteration, the range's arithmetic, and the whole content.
        const auto& rows = q.rows();
        QCOMPARE(int(rows.end() - rows.begin()), q.records());
        int i = 0;
        for (const Row& r : rows) QCOMPARE(r.id, model[size_t(i++)].id);
        QCOMPARE((rows.begin() + 700)->id, model[700].id);
        QCOMPARE((rows.end() - 1)->id, model.back().id);

        // A row appended out of order ends the ordered run: sorted searches
        // keep to the rows before it, find() still reaches it.
        const int before = q.records();
        const QString low = QStringLiteral("\u0001 out of order");
        q.append(Row{low, 424242});
        QCOMPARE(q.orderedRecords(), before);
        QCOMPARE(q.find(Row{low, 0}), q.records());
        QCOMPARE(q.upperBound(Row{QStringLiteral("\U0010FFFF"), 0}), before + 1);
        QCOMPARE(q.findId(424242), q.records());
        q.sort();
        QVERIFY(q.isOrdered());
        const int sorted = q.findId(424242);
        QVERIFY(sorted < before);
        QVERIFY(sorted == 1 || compareListText(q.get(sorted - 1).text, low) < 0);
        q.free();
        QCOMPARE(q.records(), 0);
        QCOMPARE(q.findId(1), 0);
    }
};

QTEST_GUILESS_MAIN(TestListOrder)
#include "tst_listorder.moc"
