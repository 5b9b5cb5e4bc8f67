// The keyed file service: positions, file order, keys and views, filters,
// and fixed-width values.
#include <sqlite3.h>

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>

#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/keyedfile/keyedfilefixture.h"

using namespace tv;
using namespace tv::kf;

// Runs the keyed file service against real files and compares what comes back with lists worked
// out by hand or by a second method. The home is made once before the first test and removed after
// the last, so tests share it and keep apart by each taking a path from newPath(). Positions
// identify records throughout: a new file gives 1 to its first record, 2 to the next, so an
// expected list follows from the order of the add calls. A failed call is judged by errorCode()
// straight afterwards, before another call can change it.
class TestKeyedOrder : public QObject, test::KeyedFileFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { makeHome(); }
    void cleanupTestCase() { removeHome(); }

    void positionsAreNeverReused() {
        const QString path = newPath();
        {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
            QCOMPARE(f.lastPosition(), 0);
            QCOMPARE(addSmall(f, "a"), 1);
            QCOMPARE(addSmall(f, "b"), 2);
            QCOMPARE(addSmall(f, "c"), 3);
            // Erasing the highest position is the telling case: a number taken from the highest
            // record left would be 3 again, but the next record must get 4.
            CHECK_OK(f.erase(3));
            QCOMPARE(addSmall(f, "d"), 4);
            CHECK_OK(f.erase(4));
            CHECK_OK(f.erase(1));
            // A second erase of the same position must fail and change nothing: record 2 alone is
            // left, while the last position stays at 4 although 4 itself is gone.
            QVERIFY(!f.erase(4));
            QCOMPARE(errorCode(), 35);
            QCOMPARE(f.records(), 1);
            QCOMPARE(f.lastPosition(), 4);
        }
        // The first object is destroyed at the end of its block, so the number to continue from
        // can only come from the file itself.
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.open());
        // With 2 gone the file holds no records, yet the next add gives 5. The last position
        // therefore has to be kept apart from the rows.
        CHECK_OK(f.erase(2));
        QCOMPARE(f.records(), 0);
        QCOMPARE(addSmall(f, "e"), 5);
        Record r(f.layout());
        // Position 4 was erased before the file was reopened; it must stay missing and not lead to
        // the new record at 5.
        QVERIFY(!f.fetch(4, r));
        QCOMPARE(errorCode(), 35);
        CHECK_OK(f.fetch(5, r));
        QCOMPARE(r.text(Title), QStringLiteral("e"));
        QCOMPARE(r.position(), 5);
    }

    void fileOrderSurvivesChangesWhileReading() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        Record opening(f.layout());
        CHECK_OK(f.add(opening));  // the blank opening record comes first
        // With the opening record at 1, t0 to t19 take positions 2 to 21, and position p holds
        // Count (p - 2) % 3. Count 1 thus falls on 3, 6, 9, 12, 15, 18 and 21.
        for (int i = 0; i < 20; ++i) addSmall(f, QStringLiteral("t%1").arg(i), {}, 0, {}, i % 3);

        // Read in file order, removing some records and adding one on the way,
        // as a full load does.
        Record r(f.layout());
        CHECK_OK(f.set());
        QList<qint64> seen;
        bool added = false;
        while (f.next(r)) {
            // Noted before the erase below, so the list also holds the positions of records
            // removed during the loop.
            seen << r.position();
            // This removes the very record the reading stands on; next() must still go on to the
            // following position, neither ending nor skipping one.
            if (r.number(Count) == 1) CHECK_OK(f.erase(r.position()));
            if (r.position() == 10 && !added) {
                added = true;
                // The late record gets 22, beyond the place reached, so the same pass must still
                // meet it as its last record.
                QCOMPARE(addSmall(f, "late"), 22);
            }
        }
        // next() returns false at the end of the file, and the error code is what tells a normal
        // end from a read that broke off.
        QCOMPARE(errorCode(), NoRecErr);
        QList<qint64> all;
        for (qint64 p = 1; p <= 22; ++p) all << p;
        QCOMPARE(seen, all);
        QVERIFY(seen.first() == 1);

        // Starting at a position that no longer exists is allowed: reading goes on with the next
        // record present.
        CHECK_OK(f.set(15));
        CHECK_OK(f.next(r));
        QCOMPARE(r.position(), 16);  // 15 (Count 1) was removed
        // The seven records with Count 1 are gone and the late one is counted, which leaves 15.
        QCOMPARE(f.records(), 22 - 7);
        // Reading again from the start without set() after the end.
        CHECK_OK(f.set(0));
        CHECK_OK(f.next(r));
        QCOMPARE(r.position(), 1);
    }

    // A case-insensitive key orders as compareText of the upper-case forms
    // does (ties by position), whatever the characters.
    void keyOrderMatchesTextComparison() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        // The pieces include characters whose case forms are awkward: ß becomes SS and ﬀ becomes
        // FF, so upper-casing lengthens the text, ı becomes a plain I, and 😀 takes two QChars and
        // has no case.
        const QStringList pieces = {"a", "A", "b", "B", "z", "Z", " ", "_", "~",
                                    "ä", "Ä", "ß", "é", "É", "ı", "😀", "ﬀ", "0"};
        struct Entry {
            qint64 pos;
            QString title, artist;
        };
        std::vector<Entry> entries;
        auto* rng = QRandomGenerator::global();
        for (int i = 0; i < 400; ++i) {
            QString t, a;
            // bounded() excludes its limit, so a title has 0 to 4 pieces and an artist 0 to 2.
            // Both are empty in about 1 of 15 records, some 27 of the 400, which exercises the
            // rule for blank keys.
            const int nt = int(rng->bounded(5)), na = int(rng->bounded(3));
            for (int k = 0; k < nt; ++k) t += pieces[int(rng->bounded(pieces.size()))];
            for (int k = 0; k < na; ++k) a += pieces[int(rng->bounded(pieces.size()))];
            Record r(f.layout());
            r.setText(Title, t);
            r.setText(Artist, a);
            CHECK_OK(f.add(r));
            // The texts are read back from the record, not taken from t and a, because the record
            // drops trailing blanks: a title made of one blank is stored, and must be expected, as
            // empty.
            entries.push_back({r.position(), r.text(Title), r.text(Artist)});
        }
        std::vector<Entry> expected;
        // A record is missing from this key only when title and artist are both empty; one of them
        // is enough to keep it in.
        for (const Entry& e : entries)
            if (!(e.title.isEmpty() && e.artist.isEmpty())) expected.push_back(e);
        // Entries were added in position order and a stable sort keeps equal ones in that order,
        // which gives the tie-break by position without comparing pos.
        std::stable_sort(expected.begin(), expected.end(), [](const Entry& x, const Entry& y) {
            const int c = compareText(x.title.toUpper(), y.title.toUpper());
            if (c) return c < 0;
            return compareText(x.artist.toUpper(), y.artist.toUpper()) < 0;
        });
        QList<qint64> want;
        for (const Entry& e : expected) want << e.pos;
        QCOMPARE(viewPositions(f, "TitleKey"), want);
    }

    // A file of an earlier version of the layout gets its keys built again
    // by the first open that may write it, and is marked with the version;
    // a reader uses it as it is; a version older than the oldest one kept,
    // or newer than ours, is no file of this layout.
    void earlierVersionGetsItsKeysBuiltAgain() {
        const QString path = newPath();
        {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
            // b, C and a take positions 1, 2 and 3, so the case-insensitive order a, b, C reads as
            // 3, 1, 2 in the checks below.
            for (const char* t : {"b", "C", "a"}) QVERIFY(addSmall(f, QString::fromUtf8(t)) > 0);
            f.close();
        }
        // Reads the version through a separate read-only connection, so that looking cannot alter
        // the file. It is called only after the keyed file is closed; -1 means that no version row
        // was found.
        auto storedVersion = [&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT value FROM tv_meta WHERE name = 'version'", -1, &st,
                               nullptr);
            int v = -1;
            if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int(st, 0);
            // The statement must be finalized first: sqlite3_close() refuses to close a connection
            // that still has one.
            sqlite3_finalize(st);
            sqlite3_close(db);
            return v;
        };
        QCOMPARE(storedVersion(), smallLayout().version);
        Layout next = smallLayout();
        next.version = smallLayout().version + 1;
        // The new layout accepts the stored version and its own, so the file made above counts as
        // old but usable.
        next.oldestVersion = smallLayout().version;
        {
            KeyedFile reader(next, QStringLiteral("R"));
            reader.setName(path);
            // Opened for reading only, the file must give the right key order and still carry its
            // old version afterwards.
            QVERIFY2(reader.open(ReadOnly | DenyNone), qPrintable(errorDump()));
            QCOMPARE(viewPositions(reader, "TitleKey"), QList<qint64>({3, 1, 2}));
            reader.close();
            QCOMPARE(storedVersion(), smallLayout().version);
        }
        {
            KeyedFile f(next, QStringLiteral("W"));
            f.setName(path);
            // This open may write, so the same order is now read from rebuilt keys and the stored
            // version goes up by one.
            QVERIFY2(f.open(), qPrintable(errorDump()));
            QCOMPARE(viewPositions(f, "TitleKey"), QList<qint64>({3, 1, 2}));
            f.close();
            QCOMPARE(storedVersion(), next.version);
        }
        // With n as the small layout's version, the file now stands at n + 1. The first pair, n +
        // 2 for both, finds it too old; the second, version n, finds it too new. Both cases rely
        // on the writing open above having raised the version.
        for (const auto& [version, oldest] :
             {std::pair{next.version + 1, next.version + 1}, std::pair{smallLayout().version, 1}}) {
            Layout other = smallLayout();
            other.version = version;
            other.oldestVersion = oldest;
            KeyedFile f(other, QStringLiteral("O"));
            f.setName(path);
            QVERIFY(!f.open());
            QCOMPARE(errorCode(), int(BadRecErr));
            // Cleared so that the code checked in the second round can only come from that round's
            // own open().
            clearError();
        }
    }

    void keysLeaveOutBlankEntriesOrNot() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        const qint64 blank = addSmall(f, "");
        // It has an artist but neither title nor amount, so the title key keeps it, sorted first
        // by its empty title, while the value key leaves it out.
        const qint64 onlyArtist = addSmall(f, "", "x");
        // apple and Apple tie in the title key and stand in position order; the exact key turns
        // them round, because "B" sorts before "b" there.
        const qint64 apple = addSmall(f, "apple", {}, 500, "b", 2);
        const qint64 Apple = addSmall(f, "Apple", {}, 0, "B", 1);
        const qint64 cherry = addSmall(f, "Cherry", {}, -100, "a", 0);
        const qint64 banana = addSmall(f, "banana", {}, 100, "", 3);
        QCOMPARE(viewPositions(f, "TitleKey"),
                 (QList<qint64>{onlyArtist, apple, Apple, banana, cherry}));
        // Amount first: blank only when both amount and title are.
        QCOMPARE(viewPositions(f, "ValueKey"), (QList<qint64>{cherry, Apple, banana, apple}));
        // Case-sensitive and including blanks: "" < "B" < "a" < "b" by character code.
        QCOMPARE(viewPositions(f, "ExactKey"),
                 (QList<qint64>{blank, onlyArtist, banana, Apple, cherry, apple}));
        // A filter fixing a later component keeps key order, ties by position.
        Filter count0;
        count0.all.append(Condition{Count, Condition::Equal, 0});
        QCOMPARE(viewPositions(f, "ExactKey", count0), (QList<qint64>{blank, onlyArtist, cherry}));
        // File order, and unknown or dynamic keys.
        QCOMPARE(viewPositions(f, {}).size(), 6);
        View v(f);
        QVERIFY(!v.setOrder("NoSuchKey"));
        QVERIFY(!v.setOrder("DynKey"));
    }

    void orderedViewReadsThroughItsIndex() {
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        f.setName(newPath());
        CHECK_OK(f.create());
        CHECK_OK(f.open());
        for (const KeyDecl& k : collectionLayout().keys) {
            // setOrder() refuses dynamic keys, so there is no plan to check for them.
            if (k.dynamic) continue;
            const QString& key = k.name;
            View v(f);
            Filter filter;
            // The conditions make the check stricter: a planner left to itself could pick rows
            // through some other index that suits them and sort afterwards.
            filter.all.append(Condition{F::Deleted, Condition::Equal, 0});
            filter.all.append(Condition{F::Category, Condition::Equal, QStringLiteral("Euro")});
            CHECK_OK(v.setOrder(key));
            CHECK_OK(v.setFilter(filter));
            CHECK_OK(v.open());
            const QString plan = v.queryPlan();
            // SQLite's plan names the index it walks, so this ties the view to the index of the
            // very key it was ordered by.
            QVERIFY2(plan.contains(QStringLiteral("INDEX key_") + key), qPrintable(plan));
            // SQLite reports a temporary B-tree when it has to sort the rows itself. Its absence
            // means that rows arrive in key order straight from the index, without the whole
            // result being gathered first.
            QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
        }
    }

    void filters_data() {
        QTest::addColumn<int>("field");
        // The operator travels as a plain int, which needs no metatype registration; filters()
        // casts it back to Condition::Op.
        QTest::addColumn<int>("op");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<bool>("asText");
        // Titles are joined with commas, and the record with an empty title comes first, so a
        // leading comma means that this record matched.
        QTest::addColumn<QString>("titles");  // matching titles in file order

        using C = Condition;
        QTest::newRow("text equal ignores trailing blanks")
            << int(Title) << int(C::Equal) << QVariant("Apple  ") << false << false << "Apple";
        QTest::newRow("text equal upper case")
            << int(Title) << int(C::Equal) << QVariant("APPLE") << true << false << "apple,Apple";
        QTest::newRow("text equal upper non-ASCII")
            << int(Title) << int(C::Equal) << QVariant("ÉTÉ") << true << false << "été";
        QTest::newRow("text not equal") << int(Title) << int(C::NotEqual) << QVariant("apple")
                                        << false << false << ",Apple,banana,été,Zed";
        // Plain comparison goes by character code: Z is below b and so left out, while é lies
        // above all ASCII letters and is in.
        QTest::newRow("text at least by code")
            << int(Title) << int(C::AtLeast) << QVariant("b") << false << false << "banana,été";
        // Both sides are upper-cased, so the limit is B. BANANA is longer than B and therefore
        // greater, and ZED and ÉTÉ lie above it too.
        QTest::newRow("text at most upper")
            << int(Title) << int(C::AtMost) << QVariant("b") << true << false << ",apple,Apple";
        QTest::newRow("text not blank") << int(Title) << int(C::NotBlank) << QVariant() << false
                                        << false << "apple,Apple,banana,été,Zed";
        QTest::newRow("amount equal")
            << int(Value) << int(C::Equal) << QVariant(1250) << false << false << "Apple";
        // Amounts are held in hundredths, so the text 12.50 must meet the stored 1250.
        QTest::newRow("amount as text")
            << int(Value) << int(C::Equal) << QVariant("12.50") << false << true << "Apple";
        // The stored value is -5. Its whole part is zero, so the minus sign cannot be carried by
        // that part alone.
        QTest::newRow("negative amount as text")
            << int(Value) << int(C::Equal) << QVariant("-0.05") << false << true << "Zed";
        QTest::newRow("amount at least") << int(Value) << int(C::AtLeast) << QVariant(qint64(0))
                                         << false << false << ",apple,Apple,banana,été";
        // For an amount, blank means zero: 1250 and the negative -5 both count as filled in.
        QTest::newRow("amount not blank")
            << int(Value) << int(C::NotBlank) << QVariant() << false << false << "Apple,Zed";
        QTest::newRow("long as text")
            << int(Count) << int(C::Equal) << QVariant("42") << false << true << "banana";
        QTest::newRow("long at most") << int(Count) << int(C::AtMost) << QVariant(1) << false
                                      << false << ",apple,Apple,été,Zed";
    }

    void filters() {
        QFETCH(int, field);
        QFETCH(int, op);
        QFETCH(QVariant, value);
        QFETCH(bool, upper);
        QFETCH(bool, asText);
        QFETCH(QString, titles);
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        addSmall(f, "");
        addSmall(f, "apple");
        addSmall(f, "Apple", {}, 1250);
        addSmall(f, "banana", {}, 0, {}, 42);
        addSmall(f, "été");
        addSmall(f, "Zed", {}, -5, {}, -1);
        Condition c;
        c.field = field;
        c.op = Condition::Op(op);
        c.value = value;
        c.upperCase = upper;
        c.asText = asText;
        // No order is set, so the view reads in file order, which is the order of the add calls
        // above.
        View v(f);
        Filter filter;
        filter.all.append(c);
        CHECK_OK(v.setFilter(filter));
        CHECK_OK(v.open());
        QStringList got;
        Record r(f.layout());
        while (v.next(r)) got << r.text(Title);
        QCOMPARE(errorCode(), NoRecErr);
        QCOMPARE(got.join(','), titles);
    }

    void hostileFilterValuesAreOnlyValues() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        const QStringList hostile = {
            "'; DROP TABLE records; --", "x' OR '1'='1", "\"", "?1", "%", "a\\", "1) OR (1=1"};
        // Title holds 10 characters, so the texts are shortened before storing. The first two are
        // longer than that; the last has exactly 10 and is stored whole.
        for (const QString& h : hostile) addSmall(f, h.left(10));
        addSmall(f, "plain");
        for (const QString& h : hostile) {
            // None of these texts reads as an amount. All records here hold amount 0, so a text
            // silently taken as 0 would match every one of them, where no match is wanted.
            for (int field : {int(Title), int(Value)}) {
                Filter filter;
                filter.all.append(Condition{field, Condition::Equal, h});
                const QList<qint64> got = viewPositions(f, "TitleKey", filter);
                if (field == Title) {
                    // List indexes start at 0 and positions at 1, so the third text is expected at
                    // position 3. A text over 10 characters finds nothing, since the filter value
                    // is compared in full with the shortened title.
                    const QList<qint64> want =
                        h.size() <= 10 ? QList<qint64>{hostile.indexOf(h) + 1} : QList<qint64>{};
                    QCOMPARE(got, want);
                } else {
                    QVERIFY(got.isEmpty());
                }
            }
        }
        // The count shows that no filter text ran as a statement: the seven texts and the plain
        // record are all still there.
        QCOMPARE(f.records(), hostile.size() + 1);
    }

    void textsAreCutAtTheirWidth_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::newRow("fits") << "Half dime"
                              << "Half dime";
        QTest::newRow("trailing blanks dropped") << "Dime     "
                                                 << "Dime";
        QTest::newRow("cut") << "Trade dollar 1873"
                             << "Trade doll";
        // The cut at 10 leaves Half and six blanks, so trailing blanks have to be dropped after
        // the cut, not only before it.
        QTest::newRow("cut then trimmed") << "Half      eagle"
                                          << "Half";
        QTest::newRow("two-byte characters") << "ééééééééééééé"
                                             << "éééééééééé";
        // Width counts characters, not storage units: the ten that remain take 20 QChars, or 40
        // bytes in UTF-8.
        QTest::newRow("four-byte characters")
            << QString("😀").repeated(12) << QString("😀").repeated(10);
        QTest::newRow("mixed") << "Ø5 😀 ønskeø"
                               << "Ø5 😀 ønske";
    }

    void textsAreCutAtTheirWidth() {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        Record r(f.layout());
        r.setText(Title, input);
        // The cut happens as the text is set, before any file is involved, so the record in memory
        // already equals what will be read back.
        QCOMPARE(r.text(Title), stored);
        CHECK_OK(f.add(r));
        Record back(f.layout());
        CHECK_OK(f.fetch(r.position(), back));
        QCOMPARE(back.text(Title), stored);
        QVERIFY(back.sameValues(r));
        // Filtering by the long form finds it only through its cut form.
        Filter filter;
        filter.all.append(Condition{Title, Condition::Equal, stored});
        QCOMPARE(viewPositions(f, {}, filter), QList<qint64>{r.position()});
    }

    // Long texts come back exactly, whichever place a non-ASCII character
    // takes, into a record that already held other texts.
    void longTextsComeBackExactly() {
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        f.setName(newPath());
        CHECK_OK(f.create());
        CHECK_OK(f.open());
        QList<QString> texts;
        // The lengths lie on and around multiples of 16, where code that handles bytes in blocks
        // passes from a full block to a remainder.
        for (int len : {1, 15, 16, 17, 33, 3000}) texts << QString(len, QLatin1Char('a'));
        for (int at : {0, 1, 15, 16, 17, 31, 32, 100, 2999}) {
            QString t(3000, QLatin1Char('b'));
            // This one character takes two bytes in UTF-8, so the text has 3000 characters but
            // 3001 bytes, and everything after it sits one byte further on.
            t[at] = QChar(0xE9);
            texts << t;
        }
        // Both texts fill 3000 QChars but have only 1500 and 2000 characters, so the width of 3000
        // must not shorten them.
        texts << QString("😀").repeated(1500) << QString("x😀").repeated(1000);
        QList<qint64> positions;
        Record r(f.layout());
        for (const QString& t : texts) {
            r.setText(F::Contents, t);
            r.setText(F::Title, t);
            CHECK_OK(f.add(r));
            positions << r.position();
        }
        Record back(f.layout());
        for (int pass = 0; pass < 2; ++pass)  // the second pass reuses grown buffers
            for (int i = texts.size() - 1; i >= 0; --i) {
                // Fetching runs from the last text to the first, so each pass ends with lengths
                // 3000, 33, 17, 16, 15 and 1 in the same record; anything left over from a longer
                // text would show behind a shorter one.
                CHECK_OK(f.fetch(positions[i], back));
                QCOMPARE(back.text(F::Contents), fitText(texts[i], 3000));
                // The same text also goes through the narrower title field, so each fetch checks a
                // width of 100 beside one of 3000.
                QCOMPARE(back.text(F::Title), fitText(texts[i], 100));
            }
    }

    // Values written into the file by something else still read as the
    // layout allows.
    void oversizedStoredTextsReadCut() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        addSmall(f, "short");
        // The file is closed first so that the direct connection below can write without meeting
        // its locks.
        f.close();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f.name()).constData(), &db), SQLITE_OK);
        // One row: any order will do for the index of its keys.
        sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr,
                                 [](void*, int, const void*, int, const void*) { return 0; });
        // The statement changes key fields, so SQLite has to update their index and would fail
        // without a tv_upper collation on this connection. The title has nine Å and a blank within
        // its first 10 characters, so reading must cut it and then drop that blank.
        QCOMPARE(sqlite3_exec(db,
                              "UPDATE records SET Title = 'ÅÅÅÅÅÅÅÅÅ whatever  ', "
                              "Artist = 'trailing    ', Notes = 'x', Count = 7",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        CHECK_OK(f.open());
        Record r(f.layout());
        CHECK_OK(f.fetch(1, r));
        QCOMPARE(r.text(Title), QStringLiteral("ÅÅÅÅÅÅÅÅÅ"));
        QCOMPARE(r.text(Artist), QStringLiteral("trailing"));
        QCOMPARE(r.text(Notes), QStringLiteral("x"));
        QCOMPARE(r.number(Count), 7);
    }

    void numbersStayWithinTheirRange() {
        Record r(smallLayout());
        QVERIFY(r.setNumber(Value, MaxAmountCents));
        // A refused number returns false and leaves the field as it was, which the next line
        // checks; the value is not clamped to the limit.
        QVERIFY(!r.setNumber(Value, MaxAmountCents + 1));
        QCOMPARE(r.number(Value), MaxAmountCents);
        QVERIFY(r.setNumber(Value, -MaxAmountCents));
        QVERIFY(!r.setNumber(Value, -MaxAmountCents - 1));
        QCOMPARE(r.number(Value), -MaxAmountCents);
        // A byte field takes 0 to 255, so the first value on either side is refused.
        QVERIFY(!r.setNumber(Deleted, 256));
        QVERIFY(!r.setNumber(Deleted, -1));
        QVERIFY(r.setNumber(Deleted, 255));
        QVERIFY(r.setNumber(Count, INT32_MIN));
        // Widened before adding, because INT32_MAX + 1 in plain int would overflow, which is
        // undefined in C++.
        QVERIFY(!r.setNumber(Count, qint64(INT32_MAX) + 1));
        QVERIFY(!r.setValue(Value, QStringLiteral("lots")));
        QVERIFY(!r.setNumber(Title, 1));

        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        // The record now holds the last accepted values: the lowest amount, 255 and INT32_MIN.
        // Storing them checks that the extremes survive the file as well as the record.
        CHECK_OK(f.add(r));
        Record back(f.layout());
        CHECK_OK(f.fetch(r.position(), back));
        QCOMPARE(back.number(Value), -MaxAmountCents);
        QCOMPARE(back.number(Deleted), 255);
        QCOMPARE(back.number(Count), qint64(INT32_MIN));
        QCOMPARE(back.value(Value).toLongLong(), -MaxAmountCents);
    }
};

// The guiless main sets up a core application only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestKeyedOrder)
#include "tst_keyedorder.moc"
