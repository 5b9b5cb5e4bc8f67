// The Browser driven directly (as the fault driver and the benchmarks do)
// while the real entry list follows it: the view's own reactions to the
// lines a handler changes are not the user's choices, and must not save the
// shown entry a second time.
#include <QDir>
#include <QtTest>

#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

class TestListFollows : public QObject {
    Q_OBJECT
    test::WindowDriver d;

    static int liveCount(const QString& title) {
        int n = 0;
        for (const kf::Record& r : test::fileRecords())
            if (r.position() != 1 && r.number(F::Deleted) == 0 && r.text(F::Title) == title) ++n;
        return n;
    }

  private Q_SLOTS:
    void initTestCase() { d.setUp(); }
    void cleanup() { d.reset(); }

    void aSaveThatMovesTheCurrentLineAddsTheEntryOnce_data() {
        QTest::addColumn<QString>("title");
        // Stays first; moves past the other line.
        QTest::newRow("stays in place") << QStringLiteral("Buffalo Nickel, type I");
        QTest::newRow("moves down") << QStringLiteral("Zinc Cent");
    }
    void aSaveThatMovesTheCurrentLineAddsTheEntryOnce() {
        QFETCH(QString, title);
        const QString folder = d.home->file(QStringLiteral("Collections"));
        QVERIFY(QDir().mkpath(folder));
        const QString tvl = folder + QStringLiteral("/follows.tvl");
        QFile::remove(tvl);
        QVERIFY(test::writeCollection(
            tvl, {Coin(QStringLiteral("Buffalo Nickel"), QStringLiteral("1936")),
                  Coin(QStringLiteral("Mercury Dime"), QStringLiteral("1942"))}));
        QVERIFY(d.startOn(tvl));
        d.type(F::Title, title);
        d.b().coinSave();
        QCOMPARE(liveCount(title), 1);
        QCOMPARE(liveCount(QStringLiteral("Buffalo Nickel")), 0);
        QCOMPARE(liveCount(QStringLiteral("Mercury Dime")), 1);
        QCOMPARE(d.b().AllQueue.records(), 2);
    }
};

QTEST_MAIN(TestListFollows)
#include "tst_listfollows.moc"
