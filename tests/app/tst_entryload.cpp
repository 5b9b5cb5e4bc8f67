// The entry list read in ranges by several threads gives exactly what one
// reading in file order and a stable sort give: the same rows in the same
// order (equal texts in file order), the category names met in the same
// order, the same records left for the purge and the same artist names,
// the same stop at a damaged record; on plain and on odd stored texts
// (malformed UTF-8, longer than the field, trailing blanks, characters
// above U+FFFF), in both orders; and the window's lists come out alike.
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/core/browser.h"
#include "app/core/entryload.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

namespace {

struct Loaded {
    struct Row {
        qint64 position;
        std::string title, star;
        quint32 category;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    QStringList names;  // category names in the order first asked for
    std::vector<qint64> purge;
    QSet<QString> artists;
};

// Numbers category names as the window does (blank: none), remembering the
// order in which they were first asked for.
auto numbering(QStringList* names) {
    return [names](const QString& c) -> quint32 {
        if (isBlank(c)) return 0;
        const qsizetype at = names->indexOf(c);
        if (at >= 0) return quint32(at + 1);
        names->append(c);
        return quint32(names->size());
    };
}

Loaded::Row rowOf(const EntryRow& e) {
    return {e.Pointer, std::string(e.TitleKey.utf8()), std::string(e.StarKey.utf8()), e.Category};
}

// One reading in file order, as the window reads a small file, then a
// stable sort.
Loaded oneReading(kf::KeyedFile& f, bool byStars) {
    Loaded out;
    auto number = numbering(&out.names);
    std::vector<EntryRow> rows;
    kf::Record r(collectionLayout());
    f.setScanFields({F::Title, F::Category, F::Artist, F::Deleted, F::ArtistKey, F::TitleKey});
    bool first = true;
    if (f.set(0)) {
        while (f.next(r)) {
            if (first) {
                first = false;
                continue;
            }
            if (r.number(F::Deleted) != 0 || isBlank(r.text(F::Title))) {
                out.purge.push_back(r.position());
                continue;
            }
            EntryRow e;
            e.Pointer = r.position();
            e.TitleKey = r.text(F::TitleKey);
            e.StarKey = r.text(F::ArtistKey);
            e.Category = number(r.text(F::Category));
            if (!r.text(F::Artist).isEmpty()) out.artists.insert(r.text(F::Artist));
            rows.push_back(e);
        }
    }
    f.setScanFields({});
    const auto field = byStars ? &EntryRow::StarKey : &EntryRow::TitleKey;
    std::stable_sort(rows.begin(), rows.end(), [field](const EntryRow& a, const EntryRow& b) {
        return compareListText(a.*field, b.*field) < 0;
    });
    for (const EntryRow& e : rows) out.rows.push_back(rowOf(e));
    return out;
}

Loaded inParts(kf::KeyedFile& f, bool byStars, int parts, bool* ok) {
    Loaded out;
    // Forced, the rows are also merged in as many ranges, however few.
    setEntryLoadParts(parts);
    EntryLoad load(byStars, true);
    *ok = load.read(f, parts);
    if (!*ok) return out;
    load.take(numbering(&out.names), [&](EntryRow&& e) { out.rows.push_back(rowOf(e)); });
    out.purge = load.purge;
    out.artists = load.artists;
    return out;
}

// Titles that tie (equal list texts in several places of the file), every
// spelling of a category, blank and deleted entries, artists and none.
QList<Coin> coins() {
    QList<Coin> out;
    const QStringList titles{QStringLiteral("Aureus"),  QStringLiteral("Crown"),
                             QStringLiteral("Ducat"),   QStringLiteral("Écu"),
                             QStringLiteral("Solidus"), QStringLiteral("Thaler")};
    const QStringList categories{QStringLiteral("Gold"),   QStringLiteral("gold"),
                                 QStringLiteral("Silver"), QString(),
                                 QStringLiteral("GOLD"),   QStringLiteral("Bronze")};
    for (int i = 0; i < 160; ++i) {
        const QString title = i % 23 == 5 ? QStringLiteral("   ") : titles[(i * 5) % titles.size()];
        const QString artist = i % 4 == 0 ? QString() : QStringLiteral("%1").arg(1500 + (i % 9));
        out << Coin(title, artist, categories[(i / 7) % categories.size()], i % 11 == 3 ? 1 : 0);
    }
    return out;
}

}  // namespace

class TestEntryLoad : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    int files_ = 0;

    // The collection of coins(), then `sql` run on it. Changes to indexed
    // fields go in with the keys dropped, and the keys are built again.
    QString makeFile(const QString& sql, bool keyed = false) {
        const QString path = home_->file(QStringLiteral("load%1.tvl").arg(++files_));
        if (const QString master = masters_.value(sql); !master.isEmpty())
            return QFile::copy(master, path) ? path : QString();
        masters_.insert(sql, path + QStringLiteral(".master"));
        const QString made = makeMaster(sql, keyed, path + QStringLiteral(".master"));
        return !made.isEmpty() && QFile::copy(made, path) ? path : QString();
    }
    QHash<QString, QString> masters_;

    static QString makeMaster(const QString& sql, bool keyed, const QString& path) {
        if (!test::writeCollection(path, coins())) return {};
        if (sql.isEmpty()) return path;
        if (!keyed) return test::execOnFile(path, sql) ? path : QString();
        QString drop;
        for (const kf::KeyDecl& k : collectionLayout().keys)
            drop += QStringLiteral("DROP INDEX IF EXISTS \"key_%1\";").arg(k.name);
        if (!test::execOnFile(path, drop + sql)) return {};
        kf::KeyedFile f(collectionLayout(), QStringLiteral("Keys"));
        f.setName(path);
        return f.buildKeys() ? path : QString();
    }

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() {
        setEntryLoadParts(0);
        CollectionFile().close();
        clearError();
    }

    void sameAsOneReading_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<int>("parts");
        QTest::addColumn<bool>("byStars");
        const QString odd =
            QStringLiteral(
                // malformed UTF-8, longer than the field, trailing blanks,
                // characters above U+FFFF, a blank artist
                "UPDATE records SET TitleKey = CAST(X'41FF42C0AF' AS TEXT) WHERE tv_position = 12;"
                "UPDATE records SET TitleKey = '%1' WHERE tv_position = 40;"
                "UPDATE records SET TitleKey = 'Crown (1501)   ' WHERE tv_position = 41;"
                "UPDATE records SET TitleKey = '\U0001D50A (1)', ArtistKey = '\U0001F600 x' "
                "  WHERE tv_position IN (70, 130);"
                "UPDATE records SET ArtistKey = '%2' WHERE tv_position = 80;"
                "UPDATE records SET Category = 'Gold   ' WHERE tv_position = 90;"
                "UPDATE records SET Category = '%2' WHERE tv_position = 91;"
                "UPDATE records SET Artist = '    ' WHERE tv_position = 100;"
                "UPDATE records SET Artist = CAST(X'31FE' AS TEXT) WHERE tv_position = 101;")
                .arg(QString(60, QLatin1Char('Z')), QString(90, QLatin1Char('y')));
        const struct {
            const char* name;
            QString sql;
            bool keyed;
        } files[] = {
            {"plain", {}, false},
            {"odd texts", odd, true},
            {"damaged in the middle",
             QStringLiteral("UPDATE records SET Deleted = 'x' WHERE tv_position = 60"), false},
            {"number out of range",
             QStringLiteral("UPDATE records SET Deleted = 300 WHERE tv_position = 121"), false},
            {"damaged opening record",
             QStringLiteral("UPDATE records SET Deleted = 'x' WHERE tv_position = 1"), false},
            {"every entry deleted",
             QStringLiteral("UPDATE records SET Deleted = 1 WHERE tv_position > 1"), true},
            {"two entries left",
             QStringLiteral("UPDATE records SET Deleted = 1 WHERE tv_position > 3"), true},
        };
        for (const auto& file : files)
            for (int parts : {1, 2, 3, 7})
                for (bool byStars : {false, true})
                    QTest::addRow("%s, %d parts, %s", file.name, parts, byStars ? "date" : "title")
                        << file.sql << file.keyed << parts << byStars;
    }
    void sameAsOneReading() {
        QFETCH(QString, sql);
        QFETCH(bool, keyed);
        QFETCH(int, parts);
        QFETCH(bool, byStars);
        const QString path = makeFile(sql, keyed);
        QVERIFY(!path.isEmpty());
        kf::KeyedFile f(collectionLayout(), QStringLiteral("Load"));
        f.setName(path);
        QVERIFY(f.open());
        const Loaded want = oneReading(f, byStars);
        QVERIFY(f.begin());
        bool ok = false;
        const Loaded got = inParts(f, byStars, parts, &ok);
        QVERIFY(ok);
        QVERIFY(f.commit());
        // The file is what the row says: odd texts read back as odd, a
        // damaged record stops the reading.
        auto holds = [&](const std::string& bytes) {
            return std::any_of(want.rows.begin(), want.rows.end(),
                               [&](const Loaded::Row& r) { return r.title == bytes; });
        };
        if (keyed && !sql.contains(QStringLiteral("Deleted"))) {
            QVERIFY(
                holds("A\xEF\xBF\xBD"
                      "B\xEF\xBF\xBD\xEF\xBF\xBD"));
            QVERIFY(holds(std::string(50, 'Z')));
            QVERIFY(want.names.contains(QStringLiteral("Gold")));
            QVERIFY(want.names.contains(QString(80, QLatin1Char('y'))));
        }
        if (sql.contains(QStringLiteral("Deleted = 1")))
            QVERIFY(want.rows.size() <= 2);
        else if (sql.contains(QStringLiteral("Deleted")))
            QVERIFY(want.rows.size() < 110);
        else
            QVERIFY(want.rows.size() > 120);
        QCOMPARE(got.rows.size(), want.rows.size());
        for (size_t i = 0; i < want.rows.size(); ++i)
            QVERIFY2(got.rows[i] == want.rows[i],
                     qPrintable(QStringLiteral("line %1: position %2, not %3")
                                    .arg(i + 1)
                                    .arg(got.rows[i].position)
                                    .arg(want.rows[i].position)));
        QCOMPARE(got.names, want.names);
        QVERIFY(got.purge == want.purge);
        QCOMPARE(got.artists, want.artists);
    }

    // The window's lists, categories and artists, read both ways.
    void windowListsAlike() {
        const QString path = makeFile({});
        QVERIFY(!path.isEmpty());
        ScriptedMessages messages;
        struct Lists {
            std::vector<Loaded::Row> all;
            QStringList categories, artists;
            QList<QList<qint64>> byCategory;
        };
        auto open = [&](int parts, bool byStars) {
            setEntryLoadParts(parts);
            Lists out;
            // The purge of the first reading is left undone: both read the same file.
            auto b = std::make_unique<Browser>();
            b->ListByStars = byStars;
            CollectionFileName = path;
            b->OpenCollection();
            for (const EntryRow& e : b->AllQueue.rows()) {
                Loaded::Row r = rowOf(e);
                r.category = 0;
                out.all.push_back(r);
                out.categories << b->categoryName(e.Category);
            }
            QStringList names;
            for (const NameRow& n : b->CategoryQueue.rows()) {
                names << n.Name;
                QList<qint64> positions;
                if (const Queue<EntryRow>* list = b->categoryList(n.Name))
                    for (const EntryRow& e : list->rows()) positions << e.Pointer;
                out.byCategory << positions;
            }
            out.categories << names;
            for (const NameRow& n : b->ArtistQueue.rows()) out.artists << n.Name;
            CollectionFile().close();
            return out;
        };
        for (bool byStars : {false, true}) {
            const Lists one = open(1, byStars), four = open(4, byStars);
            QVERIFY(!one.all.empty());
            QVERIFY(four.all == one.all);
            QCOMPARE(four.categories, one.categories);
            QCOMPARE(four.byCategory, one.byCategory);
            QCOMPARE(four.artists, one.artists);
        }
    }
};

QTEST_MAIN(TestEntryLoad)
#include "tst_entryload.moc"
