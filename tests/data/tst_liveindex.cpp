// The collection's keys index live records only; views ordered by them must
// still return exactly what their filter admits, in key order.
#include <QtTest>

#include "data/record.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::kf;

class TestLiveIndex : public QObject {
    Q_OBJECT

    test::IsolatedHome home_;

    qint64 add(KeyedFile& f, const QString& title, int deleted) {
        Record r(collectionLayout());
        r.setText(F::Title, title);
        r.setNumber(F::Deleted, deleted);
        BuildKeys(r);
        if (!f.add(r)) return 0;
        return r.position();
    }

    QStringList titles(KeyedFile& f, const Filter& filter, QString* plan = nullptr) {
        View v(f);
        if (!v.setOrder(K::TitleKeyKey) || !v.setFilter(filter) || !v.open())
            return {QStringLiteral("<failed>")};
        if (plan) *plan = v.queryPlan();
        QStringList out;
        Record r(collectionLayout());
        while (v.next(r))
            out << r.text(F::Title) + (r.number(F::Deleted) ? QStringLiteral("*") : QString());
        return out;
    }

    static Filter liveOnly() {
        Filter f;
        f.all.append(Condition{F::Deleted, Condition::Equal, 0});
        return f;
    }

  private Q_SLOTS:
    void viewsAgreeWithTheirFilters() {
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        f.setName(home_.file(QStringLiteral("live.tvl")));
        QVERIFY(f.create());
        QVERIFY(f.open());
        Record opening(collectionLayout());
        makeOpeningRecord(opening);
        QVERIFY(f.add(opening));
        add(f, QStringLiteral("Penny"), 0);
        const qint64 oldDime = add(f, QStringLiteral("Dime"), 1);
        add(f, QStringLiteral("Crown"), 0);
        const qint64 dime = add(f, QStringLiteral("Dime"), 0);

        QString plan;
        QCOMPARE(titles(f, liveOnly(), &plan), (QStringList{"Crown", "Dime", "Penny"}));
        QVERIFY2(plan.contains(QStringLiteral("INDEX key_TitleKeyKey")), qPrintable(plan));
        QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
        // Without the filter the non-live version is there too, in key order.
        QCOMPARE(titles(f, Filter{}), (QStringList{"Crown", "Dime*", "Dime", "Penny"}));

        // A save marks the displayed version no longer live; an undo brings it back.
        Record r(collectionLayout());
        QVERIFY(f.fetch(dime, r));
        r.setNumber(F::Deleted, 1);
        QVERIFY(f.put(r));
        QCOMPARE(titles(f, liveOnly()), (QStringList{"Crown", "Penny"}));
        QVERIFY(f.fetch(oldDime, r));
        r.setNumber(F::Deleted, 0);
        QVERIFY(f.put(r));
        QCOMPARE(titles(f, liveOnly()), (QStringList{"Crown", "Dime", "Penny"}));

        // Purging the non-live record leaves the index consistent.
        QVERIFY(f.erase(dime));
        QCOMPARE(titles(f, Filter{}), (QStringList{"Crown", "Dime", "Penny"}));
        f.close();
        QVERIFY(f.open());  // keys still count as built
        QCOMPARE(titles(f, liveOnly()), (QStringList{"Crown", "Dime", "Penny"}));
    }
};

QTEST_GUILESS_MAIN(TestLiveIndex)
#include "tst_liveindex.moc"
