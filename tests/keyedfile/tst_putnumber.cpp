// Rewriting one number field of a record in place (KeyedFile::putNumber):
// only that field changes, the keys follow it, and every refusal leaves the
// record as it was.
#include <QtTest>

#include "data/record.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::kf;

namespace {

QString errorDump() {
    return QStringLiteral("%1 %2 [%3: %4]")
        .arg(errorCode())
        .arg(errorText(), fileErrorCode(), fileErrorText());
}

#define CHECK_OK(expr) QVERIFY2((expr), qPrintable(errorDump()))

// An entry with every kind of field filled.
Record entry(const QString& title, const QString& category) {
    Record r(collectionLayout());
    r.setText(F::Title, title);
    r.setText(F::Category, category);
    r.setText(F::Artist, QStringLiteral("1921"));
    r.setText(F::TitleKey, title.toUpper());
    r.setText(F::ArtistKey, QStringLiteral("1921 ") + title.toUpper());
    r.setText(F::Contents, QStringLiteral("Bought at a fair in Graz. ü ß 🪙"));
    r.setNumber(F::Value, 1250);
    r.setNumber(F::CreatedDate, 20261221);
    r.setNumber(F::CreatedTime, 12345);
    return r;
}

// The positions a view ordered by `key` over the live records returns.
QList<qint64> liveByKey(KeyedFile& f, const QString& key) {
    View v(f);
    Filter live;
    live.all.append(Condition{F::Deleted, Condition::Equal, 0});
    QList<qint64> out;
    if (!v.setOrder(key) || !v.setFilter(live) || !v.open()) return {-1};
    Record r(f.layout());
    while (v.next(r)) out << r.position();
    return errorCode() == NoRecErr ? out : QList<qint64>{-2};
}

}  // namespace

class TestPutNumber : public QObject {
    Q_OBJECT

    test::IsolatedHome* home_ = nullptr;
    int counter_ = 0;

    QString newPath() { return home_->file(QStringLiteral("p%1.tvl").arg(++counter_)); }

    // A created, open collection holding Aureus, Denar and Solidus (in that
    // order of position).
    void makeFile(KeyedFile& f, QList<qint64>* positions) {
        f.setName(newPath());
        CHECK_OK(f.create());
        CHECK_OK(f.open());
        for (const char* t : {"Aureus", "Denar", "Solidus"}) {
            Record r = entry(QString::fromLatin1(t), QStringLiteral("Rome"));
            CHECK_OK(f.add(r));
            positions->append(r.position());
        }
    }

  private slots:
    void initTestCase() { home_ = new test::IsolatedHome; }
    void cleanupTestCase() {
        KeyedFile::closeAll();
        delete home_;
    }

    // Only the field named changes, of that record alone.
    void onlyThatFieldChanges() {
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        QList<qint64> p;
        makeFile(f, &p);
        Record stored(collectionLayout());
        CHECK_OK(f.fetch(p[1], stored));

        CHECK_OK(f.putNumber(p[1], F::Deleted, 1));
        Record back(collectionLayout());
        CHECK_OK(f.fetch(p[1], back));
        QCOMPARE(back.number(F::Deleted), 1);
        back.setNumber(F::Deleted, 0);
        QVERIFY(back.sameValues(stored));
        QCOMPARE(back.text(F::Contents), stored.text(F::Contents));

        // An amount and a long, to their ends of the range.
        CHECK_OK(f.putNumber(p[2], F::Value, -MaxAmountCents));
        CHECK_OK(f.putNumber(p[2], F::ChangedTime, 2147483647));
        CHECK_OK(f.fetch(p[2], back));
        QCOMPARE(back.number(F::Value), -MaxAmountCents);
        QCOMPARE(back.number(F::ChangedTime), 2147483647);
        QCOMPARE(back.text(F::Title), QStringLiteral("Solidus"));
        // The neighbours are untouched.
        CHECK_OK(f.fetch(p[0], back));
        QCOMPARE(back.number(F::Deleted), 0);
        QCOMPARE(back.number(F::Value), 1250);
    }

    // The indexes that hold live records only follow the mark both ways,
    // and the file stays sound.
    void keysFollowTheLiveMark() {
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        QList<qint64> p;
        makeFile(f, &p);
        const QString byTitle = K::TitleKeyKey, byCategory = K::CategoryKey;
        QCOMPARE(liveByKey(f, byTitle), p);

        CHECK_OK(f.putNumber(p[1], F::Deleted, 1));
        QCOMPARE(liveByKey(f, byTitle), (QList<qint64>{p[0], p[2]}));
        QCOMPARE(liveByKey(f, byCategory), (QList<qint64>{p[0], p[2]}));
        CHECK_OK(f.quickCheck());

        CHECK_OK(f.putNumber(p[1], F::Deleted, 0));
        QCOMPARE(liveByKey(f, byTitle), p);
        QCOMPARE(liveByKey(f, byCategory), p);
        CHECK_OK(f.quickCheck());
    }

    // Inside a transaction it goes with the transaction: rolled back, the
    // record is as it was; committed, it stays after the file is reopened.
    void followsTheTransaction() {
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        QList<qint64> p;
        makeFile(f, &p);
        Record back(collectionLayout());
        CHECK_OK(f.begin());
        CHECK_OK(f.putNumber(p[0], F::Deleted, 1));
        CHECK_OK(f.rollback());
        CHECK_OK(f.fetch(p[0], back));
        QCOMPARE(back.number(F::Deleted), 0);

        CHECK_OK(f.begin());
        CHECK_OK(f.putNumber(p[0], F::Deleted, 1));
        CHECK_OK(f.commit());
        // Closing finalizes its statements: another declaration may then
        // take the file whole, and this one opens it again.
        f.close();
        {
            KeyedFile other(collectionLayout(), QStringLiteral("Other"));
            other.setName(f.name());
            CHECK_OK(other.open(ReadWrite | DenyAll));
            CHECK_OK(other.fetch(p[0], back));
            QCOMPARE(back.number(F::Deleted), 1);
        }
        CHECK_OK(f.open());
        CHECK_OK(f.putNumber(p[0], F::Deleted, 0));
        CHECK_OK(f.fetch(p[0], back));
        QCOMPARE(back.number(F::Deleted), 0);
    }

    // A change outside a transaction is told to the watcher as a write is.
    void tellsTheWatcher() {
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        QList<qint64> p;
        makeFile(f, &p);
        QList<KeyedFile::Event> told;
        f.setWatcher([&](KeyedFile::Event e) { told << e; });
        CHECK_OK(f.putNumber(p[0], F::Deleted, 1));
        QCOMPARE(told, (QList<KeyedFile::Event>{KeyedFile::Event::BeforeChange,
                                                KeyedFile::Event::Committed}));
        told.clear();
        CHECK_OK(f.begin());
        CHECK_OK(f.putNumber(p[0], F::Deleted, 0));
        QVERIFY(!told.contains(KeyedFile::Event::Committed));
        CHECK_OK(f.commit());
        f.setWatcher({});
    }

    void refusals_data() {
        QTest::addColumn<int>("what");
        QTest::addColumn<int>("code");
        QTest::newRow("no record there") << 0 << 35;
        QTest::newRow("a record erased") << 1 << 35;
        QTest::newRow("a text field") << 2 << int(BadRecErr);
        QTest::newRow("byte out of range") << 3 << int(BadRecErr);
        QTest::newRow("amount out of range") << 4 << int(BadRecErr);
        QTest::newRow("no such field") << 5 << int(BadRecErr);
        QTest::newRow("opened for reading") << 6 << 5;
        QTest::newRow("not open") << 7 << 37;
    }

    // Each refusal says why and writes nothing.
    void refusals() {
        QFETCH(int, what);
        QFETCH(int, code);
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        QList<qint64> p;
        makeFile(f, &p);
        Record before(collectionLayout());
        CHECK_OK(f.fetch(p[0], before));
        KeyedFile reader(collectionLayout(), QStringLiteral("Reader"));
        bool ok = true;
        switch (what) {
            case 0:
                ok = f.putNumber(f.lastPosition() + 1, F::Deleted, 1);
                break;
            case 1:
                CHECK_OK(f.erase(p[2]));
                ok = f.putNumber(p[2], F::Deleted, 1);
                break;
            case 2:
                ok = f.putNumber(p[0], F::Title, 1);
                break;
            case 3:
                ok = f.putNumber(p[0], F::Deleted, 256);
                break;
            case 4:
                ok = f.putNumber(p[0], F::Value, MaxAmountCents + 1);
                break;
            case 5:
                ok = f.putNumber(p[0], int(collectionLayout().fields.size()), 1);
                break;
            case 6:
                f.close();
                reader.setName(f.name());
                CHECK_OK(reader.open(ReadOnly | DenyNone));
                ok = reader.putNumber(p[0], F::Deleted, 1);
                break;
            case 7:
                f.close();
                ok = f.putNumber(p[0], F::Deleted, 1);
                break;
        }
        QVERIFY(!ok);
        QCOMPARE(errorCode(), code);
        reader.close();
        if (!f.isOpen()) CHECK_OK(f.open());
        Record after(collectionLayout());
        CHECK_OK(f.fetch(p[0], after));
        QVERIFY(after.sameValues(before));
    }
};

QTEST_GUILESS_MAIN(TestPutNumber)
#include "tst_putnumber.moc"
