// The keyed file service: positions, file order, keys and views, filters,
// fixed-width values, share locks between declarations and processes, error
// codes, transactions, streaming, copy.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::kf;

namespace {

// A small layout: Title(10) Artist(8) Value(amount) Deleted(byte) Count(long) Notes(20).
enum { Title, Artist, Value, Deleted, Count, Notes };

const Layout& smallLayout() {
    static const Layout l = [] {
        Layout l;
        l.name = QStringLiteral("Small");
        l.fields = {{QStringLiteral("Title"), FieldType::Text, 10},
                    {QStringLiteral("Artist"), FieldType::Text, 8},
                    {QStringLiteral("Value"), FieldType::Amount, 0},
                    {QStringLiteral("Deleted"), FieldType::Byte, 0},
                    {QStringLiteral("Count"), FieldType::Long, 0},
                    {QStringLiteral("Notes"), FieldType::Text, 20}};
        KeyDecl title;
        title.name = QStringLiteral("TitleKey");
        title.components = {Title, Artist};
        KeyDecl value;
        value.name = QStringLiteral("ValueKey");
        value.components = {Value, Title};
        KeyDecl exact;
        exact.name = QStringLiteral("ExactKey");
        exact.components = {Notes, Count};
        exact.caseInsensitive = false;
        exact.excludeBlank = false;
        KeyDecl dyn;
        dyn.name = QStringLiteral("DynKey");
        dyn.dynamic = true;
        l.keys = {title, value, exact, dyn};
        return l;
    }();
    return l;
}

// The same fields under another layout name.
const Layout& otherLayout() {
    static const Layout l = [] {
        Layout l = smallLayout();
        l.name = QStringLiteral("Other");
        return l;
    }();
    return l;
}

QString errorDump() {
    return QStringLiteral("%1 %2 [%3: %4]")
        .arg(errorCode())
        .arg(errorText(), fileErrorCode(), fileErrorText());
}

#define CHECK_OK(expr) QVERIFY2((expr), qPrintable(errorDump()))

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A forked child that is killed and reaped when the test leaves early.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Runs `body` in a child process and returns its exit status (-1 on a crash).
template <typename Body>
int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class TestKeyedFile : public QObject {
    Q_OBJECT

    test::IsolatedHome* home_ = nullptr;
    int counter_ = 0;

    QString newPath() { return home_->file(QStringLiteral("f%1.tvl").arg(++counter_)); }

    // A created, open file of the small layout.
    void makeFile(KeyedFile& f, const QString& path) {
        f.setName(path);
        QVERIFY2(f.create(), qPrintable(errorDump()));
        QVERIFY2(f.open(), qPrintable(errorDump()));
    }

    qint64 addSmall(KeyedFile& f, const QString& title, const QString& artist = {},
                    qint64 value = 0, const QString& notes = {}, qint64 count = 0) {
        Record r(f.layout());
        r.setText(Title, title);
        r.setText(Artist, artist);
        r.setNumber(Value, value);
        r.setText(Notes, notes);
        r.setNumber(Count, count);
        if (!f.add(r)) return -1;
        return r.position();
    }

    QList<qint64> viewPositions(KeyedFile& f, const QString& key, const Filter& filter = {}) {
        View v(f);
        QList<qint64> out;
        if (!v.setOrder(key) || !v.setFilter(filter) || !v.open()) return {-1};
        Record r(f.layout());
        while (v.next(r)) out << r.position();
        if (errorCode() != NoRecErr) return {-2};
        return out;
    }

  private slots:
    void initTestCase() { home_ = new test::IsolatedHome; }
    void cleanupTestCase() {
        KeyedFile::closeAll();
        delete home_;
    }

    void positionsAreNeverReused() {
        const QString path = newPath();
        {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
            QCOMPARE(f.lastPosition(), 0);
            QCOMPARE(addSmall(f, "a"), 1);
            QCOMPARE(addSmall(f, "b"), 2);
            QCOMPARE(addSmall(f, "c"), 3);
            CHECK_OK(f.erase(3));
            QCOMPARE(addSmall(f, "d"), 4);
            CHECK_OK(f.erase(4));
            CHECK_OK(f.erase(1));
            QVERIFY(!f.erase(4));
            QCOMPARE(errorCode(), 35);
            QCOMPARE(f.records(), 1);
            QCOMPARE(f.lastPosition(), 4);
        }
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.open());
        CHECK_OK(f.erase(2));
        QCOMPARE(f.records(), 0);
        QCOMPARE(addSmall(f, "e"), 5);
        Record r(f.layout());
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
        for (int i = 0; i < 20; ++i) addSmall(f, QStringLiteral("t%1").arg(i), {}, 0, {}, i % 3);

        // Read in file order, removing some records and adding one on the way,
        // as a full load does.
        Record r(f.layout());
        CHECK_OK(f.set());
        QList<qint64> seen;
        bool added = false;
        while (f.next(r)) {
            seen << r.position();
            if (r.number(Count) == 1) CHECK_OK(f.erase(r.position()));
            if (r.position() == 10 && !added) {
                added = true;
                QCOMPARE(addSmall(f, "late"), 22);
            }
        }
        QCOMPARE(errorCode(), NoRecErr);
        QList<qint64> all;
        for (qint64 p = 1; p <= 22; ++p) all << p;
        QCOMPARE(seen, all);
        QVERIFY(seen.first() == 1);

        CHECK_OK(f.set(15));
        CHECK_OK(f.next(r));
        QCOMPARE(r.position(), 16);  // 15 (Count 1) was removed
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
            const int nt = int(rng->bounded(5)), na = int(rng->bounded(3));
            for (int k = 0; k < nt; ++k) t += pieces[int(rng->bounded(pieces.size()))];
            for (int k = 0; k < na; ++k) a += pieces[int(rng->bounded(pieces.size()))];
            Record r(f.layout());
            r.setText(Title, t);
            r.setText(Artist, a);
            CHECK_OK(f.add(r));
            entries.push_back({r.position(), r.text(Title), r.text(Artist)});
        }
        std::vector<Entry> expected;
        for (const Entry& e : entries)
            if (!(e.title.isEmpty() && e.artist.isEmpty())) expected.push_back(e);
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
            for (const char* t : {"b", "C", "a"}) QVERIFY(addSmall(f, QString::fromUtf8(t)) > 0);
            f.close();
        }
        auto storedVersion = [&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT value FROM tv_meta WHERE name = 'version'", -1, &st,
                               nullptr);
            int v = -1;
            if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            sqlite3_close(db);
            return v;
        };
        QCOMPARE(storedVersion(), smallLayout().version);
        Layout next = smallLayout();
        next.version = smallLayout().version + 1;
        next.oldestVersion = smallLayout().version;
        {
            KeyedFile reader(next, QStringLiteral("R"));
            reader.setName(path);
            QVERIFY2(reader.open(ReadOnly | DenyNone), qPrintable(errorDump()));
            QCOMPARE(viewPositions(reader, "TitleKey"), QList<qint64>({3, 1, 2}));
            reader.close();
            QCOMPARE(storedVersion(), smallLayout().version);
        }
        {
            KeyedFile f(next, QStringLiteral("W"));
            f.setName(path);
            QVERIFY2(f.open(), qPrintable(errorDump()));
            QCOMPARE(viewPositions(f, "TitleKey"), QList<qint64>({3, 1, 2}));
            f.close();
            QCOMPARE(storedVersion(), next.version);
        }
        for (const auto& [version, oldest] :
             {std::pair{next.version + 1, next.version + 1}, std::pair{smallLayout().version, 1}}) {
            Layout other = smallLayout();
            other.version = version;
            other.oldestVersion = oldest;
            KeyedFile f(other, QStringLiteral("O"));
            f.setName(path);
            QVERIFY(!f.open());
            QCOMPARE(errorCode(), int(BadRecErr));
            clearError();
        }
    }

    void keysLeaveOutBlankEntriesOrNot() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        const qint64 blank = addSmall(f, "");
        const qint64 onlyArtist = addSmall(f, "", "x");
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
            if (k.dynamic) continue;
            const QString& key = k.name;
            View v(f);
            Filter filter;
            filter.all.append(Condition{F::Deleted, Condition::Equal, 0});
            filter.all.append(Condition{F::Category, Condition::Equal, QStringLiteral("Euro")});
            CHECK_OK(v.setOrder(key));
            CHECK_OK(v.setFilter(filter));
            CHECK_OK(v.open());
            const QString plan = v.queryPlan();
            QVERIFY2(plan.contains(QStringLiteral("INDEX key_") + key), qPrintable(plan));
            QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
        }
    }

    void filters_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("op");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<bool>("asText");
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
        QTest::newRow("text at least by code")
            << int(Title) << int(C::AtLeast) << QVariant("b") << false << false << "banana,été";
        QTest::newRow("text at most upper")
            << int(Title) << int(C::AtMost) << QVariant("b") << true << false << ",apple,Apple";
        QTest::newRow("text not blank") << int(Title) << int(C::NotBlank) << QVariant() << false
                                        << false << "apple,Apple,banana,été,Zed";
        QTest::newRow("amount equal")
            << int(Value) << int(C::Equal) << QVariant(1250) << false << false << "Apple";
        QTest::newRow("amount as text")
            << int(Value) << int(C::Equal) << QVariant("12.50") << false << true << "Apple";
        QTest::newRow("negative amount as text")
            << int(Value) << int(C::Equal) << QVariant("-0.05") << false << true << "Zed";
        QTest::newRow("amount at least") << int(Value) << int(C::AtLeast) << QVariant(qint64(0))
                                         << false << false << ",apple,Apple,banana,été";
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
        for (const QString& h : hostile) addSmall(f, h.left(10));
        addSmall(f, "plain");
        for (const QString& h : hostile) {
            for (int field : {int(Title), int(Value)}) {
                Filter filter;
                filter.all.append(Condition{field, Condition::Equal, h});
                const QList<qint64> got = viewPositions(f, "TitleKey", filter);
                if (field == Title) {
                    const QList<qint64> want =
                        h.size() <= 10 ? QList<qint64>{hostile.indexOf(h) + 1} : QList<qint64>{};
                    QCOMPARE(got, want);
                } else {
                    QVERIFY(got.isEmpty());
                }
            }
        }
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
        QTest::newRow("cut then trimmed") << "Half      eagle"
                                          << "Half";
        QTest::newRow("two-byte characters") << "ééééééééééééé"
                                             << "éééééééééé";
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
        for (int len : {1, 15, 16, 17, 33, 3000}) texts << QString(len, QLatin1Char('a'));
        for (int at : {0, 1, 15, 16, 17, 31, 32, 100, 2999}) {
            QString t(3000, QLatin1Char('b'));
            t[at] = QChar(0xE9);
            texts << t;
        }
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
                CHECK_OK(f.fetch(positions[i], back));
                QCOMPARE(back.text(F::Contents), fitText(texts[i], 3000));
                QCOMPARE(back.text(F::Title), fitText(texts[i], 100));
            }
    }

    // Values written into the file by something else still read as the
    // layout allows.
    void oversizedStoredTextsReadCut() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        addSmall(f, "short");
        f.close();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f.name()).constData(), &db), SQLITE_OK);
        // One row: any order will do for the index of its keys.
        sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr,
                                 [](void*, int, const void*, int, const void*) { return 0; });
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
        QVERIFY(!r.setNumber(Value, MaxAmountCents + 1));
        QCOMPARE(r.number(Value), MaxAmountCents);
        QVERIFY(r.setNumber(Value, -MaxAmountCents));
        QVERIFY(!r.setNumber(Value, -MaxAmountCents - 1));
        QCOMPARE(r.number(Value), -MaxAmountCents);
        QVERIFY(!r.setNumber(Deleted, 256));
        QVERIFY(!r.setNumber(Deleted, -1));
        QVERIFY(r.setNumber(Deleted, 255));
        QVERIFY(r.setNumber(Count, INT32_MIN));
        QVERIFY(!r.setNumber(Count, qint64(INT32_MAX) + 1));
        QVERIFY(!r.setValue(Value, QStringLiteral("lots")));
        QVERIFY(!r.setNumber(Title, 1));

        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, newPath());
        CHECK_OK(f.add(r));
        Record back(f.layout());
        CHECK_OK(f.fetch(r.position(), back));
        QCOMPARE(back.number(Value), -MaxAmountCents);
        QCOMPARE(back.number(Deleted), 255);
        QCOMPARE(back.number(Count), qint64(INT32_MIN));
        QCOMPARE(back.value(Value).toLongLong(), -MaxAmountCents);
    }

    void missingFileAndSecondOpen() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(home_->file("absent.tvl"));
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), NoFileErr);
        QVERIFY(!QFile::exists(f.name()));  // opening never creates

        makeFile(f, newPath());
        QVERIFY(f.open());
        QCOMPARE(errorCode(), IsOpenErr);
        QVERIFY(f.isOpen());
        QCOMPARE(f.openMode(), StandardMode);
    }

    void secondDeclarationInThisProcess() {
        KeyedFile a(smallLayout(), QStringLiteral("A"));
        makeFile(a, newPath());
        addSmall(a, "kept");
        KeyedFile b(smallLayout(), QStringLiteral("B"));
        b.setName(a.name());
        QVERIFY(!b.open());
        QCOMPARE(errorCode(), IsLockedErr);
        QVERIFY(!b.open(ReadWrite | DenyNone));
        QCOMPARE(errorCode(), IsLockedErr);
        // Readers that let others write are welcome, and the writer keeps
        // working (its SQLite locks untouched) after the reader closes.
        CHECK_OK(b.open(ReadOnly | DenyNone));
        Record r(b.layout());
        CHECK_OK(b.fetch(1, r));
        QVERIFY(!b.add(r));
        b.close();
        CHECK_OK(a.begin());
        QCOMPARE(addSmall(a, "more"), 2);
        CHECK_OK(a.commit());
        a.close();
        CHECK_OK(b.open());
        QCOMPARE(b.records(), 2);
        QVERIFY(!b.create());  // open: not replaced
        KeyedFile c(smallLayout(), QStringLiteral("C"));
        c.setName(a.name());
        QVERIFY(!c.create());
        QCOMPARE(errorCode(), IsLockedErr);
        QCOMPARE(b.records(), 2);
        // Two writers in one process, even when neither denies the other.
        b.close();
        CHECK_OK(b.open(ReadWrite | DenyNone));
        QVERIFY(!c.open(ReadWrite | DenyNone));
        QCOMPARE(errorCode(), IsLockedErr);
        CHECK_OK(c.open(ReadOnly | DenyNone));
    }

    void otherProcessIsRefused() {
        const QString path = newPath();
        {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
        }
        int toChild[2], toParent[2];
        QVERIFY(pipe(toChild) == 0 && pipe(toParent) == 0);
        Child child;
        child.pid = fork();
        if (child.pid == 0) {
            ::close(toChild[1]);
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            f.setName(path);
            const char ok = f.open() ? 'y' : 'n';
            if (write(toParent[1], &ok, 1) != 1) _exit(2);
            char c;
            if (read(toChild[0], &c, 1) != 1) _exit(3);
            f.close();
            _exit(0);
        }
        char c = 0;
        QCOMPARE(read(toParent[0], &c, 1), 1);
        QCOMPARE(c, 'y');
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), IsLockedErr);
        QVERIFY(!f.open(ReadOnly | DenyWrite));  // would deny the holder's writing
        QCOMPARE(errorCode(), IsLockedErr);
        CHECK_OK(f.open(ReadOnly | DenyNone));
        f.close();
        // Nor is the held file replaced by a new one or a copy.
        const QByteArray before = readAll(path);
        QVERIFY(!f.create());
        QCOMPARE(errorCode(), IsLockedErr);
        KeyedFile other(smallLayout(), QStringLiteral("O"));
        makeFile(other, newPath());
        other.close();
        QVERIFY(!KeyedFile::copy(other.name(), path));
        QCOMPARE(errorCode(), IsLockedErr);
        QCOMPARE(readAll(path), before);
        // Recover=10 waits for a holder that is closing right now.
        QElapsedTimer t;
        t.start();
        CHECK_OK(f.sendCommand(QStringLiteral("Recover=10")));
        QCOMPARE(write(toChild[1], "x", 1), 1);
        CHECK_OK(f.open());
        QVERIFY(t.elapsed() < 1500);
        QCOMPARE(child.wait(), 0);
        // And the other way round: the child is refused while we hold it.
        QCOMPARE(inChild([&] {
                     KeyedFile g(smallLayout(), QStringLiteral("G"));
                     g.setName(path);
                     return g.open() ? 0 : errorCode();
                 }),
                 int(IsLockedErr));
        QCOMPARE(inChild([&] {
                     KeyedFile g(smallLayout(), QStringLiteral("G"));
                     g.setName(path);
                     return g.open(ReadOnly | DenyNone) ? 0 : errorCode();
                 }),
                 0);
        f.close();
        ::close(toChild[0]);
        ::close(toChild[1]);
        ::close(toParent[0]);
        ::close(toParent[1]);
    }

    void stillLockedAfterRecoveryAndDeadHolders() {
        const QString path = newPath();
        {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
        }
        int toParent[2];
        QVERIFY(pipe(toParent) == 0);
        Child holder;
        holder.pid = fork();
        if (holder.pid == 0) {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            f.setName(path);
            f.open();
            if (write(toParent[1], "x", 1) != 1) _exit(2);
            sleep(30);
            _exit(0);
        }
        char c;
        QCOMPARE(read(toParent[0], &c, 1), 1);
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.sendCommand(QStringLiteral("Recover=10")));
        QElapsedTimer t;
        t.start();
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), IsLockedErr);
        QVERIFY(t.elapsed() >= 900 && t.elapsed() < 3000);
        // The holder dies without closing: its lock goes with it.
        kill(holder.pid, SIGKILL);
        holder.wait();
        CHECK_OK(f.open());
        ::close(toParent[0]);
        ::close(toParent[1]);
    }

    // A writer killed inside a transaction leaves a journal behind; the next
    // opener is not blocked and sees the file as it was before.
    void killedWriterLeavesTheFileAsItWas() {
        const QString path = newPath();
        {
            KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
            f.setName(path);
            CHECK_OK(f.create());
            CHECK_OK(f.open());
            Record r(f.layout());
            r.setText(F::Title, "committed");
            CHECK_OK(f.add(r));
        }
        int toParent[2];
        QVERIFY(pipe(toParent) == 0);
        Child writer;
        writer.pid = fork();
        if (writer.pid == 0) {
            KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
            f.setName(path);
            if (!f.open() || !f.begin()) _exit(2);
            Record r(f.layout());
            r.setText(F::Songs, QString(5000, QLatin1Char('s')));
            r.setText(F::Contents, QString(3000, QLatin1Char('c')));
            for (int i = 0; i < 4000; ++i) {  // more than the page cache holds
                r.setText(F::Title, QStringLiteral("pending %1").arg(i));
                if (!f.add(r)) _exit(3);
            }
            Record first(f.layout());
            f.fetch(1, first);
            first.setText(F::Title, "overwritten");
            f.put(first);
            if (write(toParent[1], "x", 1) != 1) _exit(4);
            sleep(30);
            _exit(0);
        }
        char c;
        QCOMPARE(read(toParent[0], &c, 1), 1);
        QVERIFY(QFile::exists(path + "-journal"));
        kill(writer.pid, SIGKILL);
        writer.wait();
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        f.setName(path);
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 1);
        Record r(f.layout());
        CHECK_OK(f.fetch(1, r));
        QCOMPARE(r.text(F::Title), QStringLiteral("committed"));
        f.close();
        ::close(toParent[0]);
        ::close(toParent[1]);
    }

    void appendDefersKeysUntilBuilt() {
        const QString path = newPath();
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, path);
        addSmall(f, "keyed");
        CHECK_OK(f.stream());
        Record r(f.layout());
        for (const char* t : {"b", "A", "c"}) {
            r.setText(Title, QString::fromLatin1(t));
            CHECK_OK(f.append(r));
        }
        CHECK_OK(f.flush());
        QCOMPARE(viewPositions(f, "TitleKey"), QList<qint64>{-1});
        QCOMPARE(errorCode(), BadKeyErr);
        f.close();
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), BadKeyErr);
        CHECK_OK(f.buildKeys());  // on the closed file
        QVERIFY(!f.isOpen());
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 4);
        QCOMPARE(viewPositions(f, "TitleKey"), (QList<qint64>{3, 2, 4, 1}));
        // Someone drops an index behind our back.
        f.close();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "DROP INDEX key_ValueKey", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), BadKeyErr);
        CHECK_OK(f.buildKeys());
        CHECK_OK(f.open());
        QCOMPARE(viewPositions(f, "ValueKey").size(), 4);
    }

    void foreignAndDamagedFiles_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("garbage") << QByteArray("garbage");
        QTest::newRow("empty") << QByteArray("empty");
        QTest::newRow("plain sqlite") << QByteArray("sqlite");
        QTest::newRow("other layout") << QByteArray("other");
        QTest::newRow("with a trigger") << QByteArray("trigger");
        QTest::newRow("truncated") << QByteArray("truncated");
        QTest::newRow("header scribbled") << QByteArray("scribbled");
        QTest::newRow("text where the header is") << QByteArray("text");
    }

    void foreignAndDamagedFiles() {
        QFETCH(QByteArray, kind);
        const QString path = newPath();
        auto sqlite = [&](const char* sql) {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_close(db);
        };
        auto realFile = [&](const Layout& l, int records) {
            KeyedFile w(l, QStringLiteral("W"));
            w.setName(path);
            QVERIFY(w.create() && w.open());
            for (int i = 0; i < records; ++i)
                QVERIFY(addSmall(w, QStringLiteral("t%1").arg(i), {}, 0,
                                 QString(20, QLatin1Char('n'))) > 0);
        };
        QFile out(path);
        if (kind == "garbage") {
            QVERIFY(out.open(QIODevice::WriteOnly));
            QByteArray junk(9000, '\0');
            for (char& ch : junk) ch = char(QRandomGenerator::global()->bounded(256));
            out.write(junk);
            out.close();
        } else if (kind == "empty") {
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.close();
        } else if (kind == "text") {
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("Coin,Category\n\"Dime\",\"US\"\n");
            out.close();
        } else if (kind == "sqlite") {
            sqlite("CREATE TABLE t(x)");
        } else if (kind == "other") {
            realFile(otherLayout(), 3);
        } else if (kind == "trigger") {
            realFile(smallLayout(), 3);
            sqlite("CREATE TRIGGER t AFTER INSERT ON records BEGIN DELETE FROM records; END");
        } else if (kind == "truncated" || kind == "scribbled") {
            realFile(smallLayout(), 300);
            QVERIFY(out.open(QIODevice::ReadWrite));
            if (kind == "truncated") {
                out.resize(out.size() / 3);
            } else {
                out.seek(100);
                out.write(QByteArray(2000, '\x55'));
            }
            out.close();
        }
        const QByteArray before = readAll(path);
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        const bool opened = f.open();
        if (opened) {
            // A damaged file may open; reading it must then fail cleanly.
            QVERIFY(kind == "truncated" || kind == "scribbled");
            Record r(f.layout());
            CHECK_OK(f.set());
            while (f.next(r)) {
            }
            QVERIFY(errorCode() == NoRecErr || errorCode() == FileSystemErr ||
                    errorCode() == BadRecErr);
            f.close();
        } else {
            QVERIFY2(errorCode() == BadRecErr || errorCode() == FileSystemErr,
                     qPrintable(errorDump()));
            if (kind != "truncated" && kind != "scribbled") QCOMPARE(errorCode(), int(BadRecErr));
            QCOMPARE(readAll(path), before);
        }
        QVERIFY(!f.isOpen());
    }

    void readOnlyFileOrFolderFailsCleanly() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        const QString roFile = dir.filePath("rofile.tvl");
        const QString roDir = dir.filePath("rodir");
        QVERIFY(QDir().mkpath(roDir));
        const QString inRoDir = roDir + "/coins.tvl";
        for (const QString& p : {roFile, inRoDir}) {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, p);
            addSmall(f, "kept");
        }
        ::chmod(QFile::encodeName(roFile).constData(), 0444);
        ::chmod(QFile::encodeName(inRoDir).constData(), 0666);
        ::chmod(QFile::encodeName(roDir).constData(), 0555);
        const QByteArray before1 = readAll(roFile), before2 = readAll(inRoDir);
        // Root may write anything: check as an ordinary user then.
        auto attempt = [&](const QString& p) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            f.setName(p);
            if (f.open()) return 101;
            if (errorCode() != FileSystemErr || fileErrorText().isEmpty()) return 102;
            if (fileErrorCode() != QString::number(EACCES)) return 103;
            f.setName(p);
            KeyedFile g(smallLayout(), QStringLiteral("G"));
            g.setName(p);
            if (g.create()) return 104;
            if (errorCode() != FileSystemErr) return 105;
            if (!g.open(ReadOnly | DenyNone)) return 106;
            Record r(g.layout());
            if (!g.fetch(1, r) || r.text(Title) != QLatin1String("kept")) return 107;
            if (g.add(r)) return 108;
            return 0;
        };
        QCOMPARE(inChild([&] { return attempt(roFile); }), 0);
        QCOMPARE(inChild([&] { return attempt(inRoDir); }), 0);
        QCOMPARE(readAll(roFile), before1);
        QCOMPARE(readAll(inRoDir), before2);
        QCOMPARE(QDir(roDir).entryList(QDir::Files | QDir::Hidden), QStringList{"coins.tvl"});
        ::chmod(QFile::encodeName(roDir).constData(), 0755);
    }

    void transactionsRollBack() {
        const QString path = newPath();
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, path);
        addSmall(f, "one");
        addSmall(f, "two");
        CHECK_OK(f.begin());
        QVERIFY(f.inTransaction());
        QVERIFY(!f.begin());
        addSmall(f, "three");
        Record r(f.layout());
        CHECK_OK(f.fetch(1, r));
        r.setText(Title, "changed");
        CHECK_OK(f.put(r));
        CHECK_OK(f.erase(2));
        CHECK_OK(f.rollback());
        QVERIFY(!f.inTransaction());
        QCOMPARE(f.records(), 2);
        CHECK_OK(f.fetch(1, r));
        QCOMPARE(r.text(Title), QStringLiteral("one"));
        CHECK_OK(f.fetch(2, r));
        QVERIFY(!f.commit());

        CHECK_OK(f.begin());
        QVERIFY(addSmall(f, "four") > 2);
        CHECK_OK(f.commit());
        // A transaction left open at close is rolled back.
        CHECK_OK(f.begin());
        addSmall(f, "lost");
        f.close();
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 3);
        // Inside a quick scan a transaction is nested and still rolls back.
        CHECK_OK(f.sendCommand("QUICKSCAN=on"));
        CHECK_OK(f.begin());
        addSmall(f, "nested");
        CHECK_OK(f.rollback());
        CHECK_OK(f.sendCommand("QUICKSCAN=off"));
        QCOMPARE(f.records(), 3);
        // The quick scan ends inside the caller's transaction: its commit
        // makes the work visible to other readers at once.
        CHECK_OK(f.sendCommand("QUICKSCAN=on"));
        CHECK_OK(f.begin());
        CHECK_OK(f.sendCommand("QUICKSCAN=off"));
        addSmall(f, "seen");
        CHECK_OK(f.commit());
        KeyedFile reader(smallLayout(), QStringLiteral("R"));
        reader.setName(path);
        CHECK_OK(reader.open(ReadOnly | DenyNone));
        QCOMPARE(reader.records(), 4);
    }

    void streamingAndQuickScanKeepEverything() {
        const QString path = newPath();
        {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
            CHECK_OK(f.stream());
            for (int i = 0; i < 500; ++i) addSmall(f, QStringLiteral("s%1").arg(i));
            // Another connection sees nothing before the flush...
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &st, nullptr);
            QCOMPARE(sqlite3_step(st), SQLITE_ROW);
            QCOMPARE(sqlite3_column_int(st, 0), 0);
            sqlite3_finalize(st);
            sqlite3_close(db);
            CHECK_OK(f.flush());
            CHECK_OK(f.stream());
            for (int i = 0; i < 500; ++i) addSmall(f, QStringLiteral("t%1").arg(i));
            // ...and the second run is kept by the close alone.
        }
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.sendCommand("QUICKSCAN=on"));  // given while closed
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 1000);
        addSmall(f, "during scan");
        CHECK_OK(f.sendCommand("quickscan=off"));
        QVERIFY(!f.sendCommand("QUICKSCAN=sideways"));
        QVERIFY(!f.sendCommand("Nonsense"));
        // A smaller page cache for one pass: the records read the same.
        CHECK_OK(f.sendCommand("Cache=256"));
        QCOMPARE(f.records(), 1001);
        QVERIFY(!f.sendCommand("Cache=lots"));
        QVERIFY(!f.sendCommand("Cache=8"));
        f.close();
        QVERIFY(!f.sendCommand("Cache=2000"));
        QCOMPARE(errorCode(), 37);
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 1001);
    }

    void copyAndCreate() {
        const QString path = newPath(), target = newPath();
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, path);
        addSmall(f, "one");
        addSmall(f, "two");
        CHECK_OK(f.erase(2));
        f.close();
        QFile(target).open(QIODevice::WriteOnly);  // replaced
        CHECK_OK(KeyedFile::copy(path, target));
        KeyedFile g(smallLayout(), QStringLiteral("G"));
        g.setName(target);
        CHECK_OK(g.open());
        QCOMPARE(g.records(), 1);
        QCOMPARE(addSmall(g, "three"), 3);  // the copy keeps the handed-out positions
        // The target is open: not replaced.
        QVERIFY(!KeyedFile::copy(path, target));
        QCOMPARE(errorCode(), IsLockedErr);
        g.close();
        QVERIFY(!KeyedFile::copy(home_->file("absent.tvl"), target));
        QCOMPARE(errorCode(), NoFileErr);
        QVERIFY(!KeyedFile::copy(target, target));

        // create replaces the file with an empty one, with the usual permissions.
        CHECK_OK(g.create());
        const mode_t mask = umask(0);
        umask(mask);
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0666 & ~mask);
        CHECK_OK(g.open());
        QCOMPARE(g.records(), 0);
        QCOMPARE(addSmall(g, "new"), 1);
        const QStringList left = QDir(home_->path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left) QVERIFY2(!name.startsWith('.'), qPrintable(name));
    }

    void staticDeclarationClosesAtExit() {
        const QString path = newPath();
        {
            KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
            f.setName(path);
            CHECK_OK(f.create());
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KF_STREAM_AT_EXIT", path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        f.setName(path);
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 100);
    }

    void closeAllClosesEveryFile() {
        KeyedFile a(smallLayout(), QStringLiteral("A"));
        KeyedFile b(smallLayout(), QStringLiteral("B"));
        makeFile(a, newPath());
        makeFile(b, newPath());
        CHECK_OK(a.stream());
        addSmall(a, "streamed");
        View v(b);
        CHECK_OK(v.open());
        closeAllFiles();  // what the halt box runs
        QVERIFY(!a.isOpen() && !b.isOpen());
        Record r(b.layout());
        QVERIFY(!v.next(r));
        CHECK_OK(a.open());
        QCOMPARE(a.records(), 1);
        KeyedFile::closeAll();
        QVERIFY(!a.isOpen());
    }
};

// Run as a process of its own: a declaration that is a function-local static,
// left open and streaming when the program ends normally.
int streamIntoStaticDeclaration(const QString& path) {
    static KeyedFile file(collectionLayout(), QStringLiteral("CollectionFile"));
    file.setName(path);
    if (!file.open() || !file.stream()) return 2;
    Record r(collectionLayout());
    for (int i = 0; i < 100; ++i) {
        r.setText(F::Title, QStringLiteral("at exit %1").arg(i));
        if (!file.add(r)) return 3;
    }
    return 0;  // the static's destructor closes the file
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("KF_STREAM_AT_EXIT"))
        return streamIntoStaticDeclaration(qEnvironmentVariable("KF_STREAM_AT_EXIT"));
    QCoreApplication app(argc, argv);
    TestKeyedFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keyedfile.moc"
