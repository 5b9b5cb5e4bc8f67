// The raw scan of an open file in ranges read at once by several threads:
// the same rows as one raw scan, whatever the number of parts and the gaps
// in the positions; what it refuses; and that its extra connections leave
// the file's own locks in place.
#include <sqlite3.h>

#include <QFile>
#include <QProcess>
#include <QtTest>
#include <mutex>

#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::kf;

namespace {

enum { Title, Deleted, Notes };

const Layout& partsLayout() {
    static const Layout l = [] {
        Layout l;
        l.name = QStringLiteral("Parts");
        l.fields = {{QStringLiteral("Title"), FieldType::Text, 12},
                    {QStringLiteral("Deleted"), FieldType::Byte, 0},
                    {QStringLiteral("Notes"), FieldType::Text, 200}};
        KeyDecl title;
        title.name = QStringLiteral("TitleKey");
        title.components = {Title};
        l.keys = {title};
        return l;
    }();
    return l;
}

struct Seen {
    qint64 position;
    std::string title;
    qint64 deleted;
    bool operator==(const Seen&) const = default;
};

QString errorDump() {
    return QStringLiteral("%1 %2 [%3: %4]")
        .arg(errorCode())
        .arg(errorText(), fileErrorCode(), fileErrorText());
}

#define CHECK_OK(expr) QVERIFY2((expr), qPrintable(errorDump()))

}  // namespace

class TestKeyedParts : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    int files_ = 0;

    // A file of `count` records titled by number, then the positions listed
    // in `removed` erased (gaps), left open.
    QString makeFile(KeyedFile& f, int count, const QList<qint64>& removed = {}) {
        const QString path = home_->file(QStringLiteral("parts%1.db").arg(++files_));
        f.setName(path);
        if (!f.create() || !f.open()) return {};
        Record r(partsLayout());
        f.begin();
        for (int i = 1; i <= count; ++i) {
            r.clear();
            r.setPosition(0);
            r.setText(Title, QStringLiteral("t%1").arg(i));
            r.setNumber(Deleted, i % 7 == 0 ? 1 : 0);
            r.setText(Notes, QString(i % 50, QLatin1Char('n')));
            f.add(r);
        }
        for (qint64 p : removed) f.erase(p);
        f.commit();
        return path;
    }

    static std::vector<Seen> plainScan(KeyedFile& f) {
        std::vector<Seen> out;
        f.scanRaw({Title, Deleted}, [&](const RawRow& row) {
            out.push_back({row.position(), std::string(row.text(0)), row.number(1)});
            return true;
        });
        return out;
    }

    // The parts' rows in part order; checks that each part runs in position
    // order and below the next, and that finished() comes once after a part.
    static bool partScan(KeyedFile& f, int parts, std::vector<Seen>* out, QString* wrong) {
        std::vector<std::vector<Seen>> byPart(static_cast<size_t>(parts));
        std::vector<int> finished(static_cast<size_t>(parts), 0);
        std::mutex m;
        const bool ok = f.scanParts(
            {Title, Deleted}, parts,
            [&](int part, const RawRow& row) {
                byPart[size_t(part)].push_back(
                    {row.position(), std::string(row.text(0)), row.number(1)});
                return true;
            },
            [&](int part) {
                std::lock_guard lock(m);
                ++finished[size_t(part)];
            });
        qint64 last = 0;
        for (size_t p = 0; p < byPart.size(); ++p) {
            for (const Seen& s : byPart[p]) {
                if (s.position <= last)
                    *wrong = QStringLiteral("position %1 out of order").arg(s.position);
                last = s.position;
                out->push_back(s);
            }
            if (ok && finished[p] > 1) *wrong = QStringLiteral("part %1 finished twice").arg(p);
        }
        return ok;
    }

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() { clearError(); }

    void sameRowsAsOneScan_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<QList<qint64>>("removed");
        QTest::addColumn<int>("parts");
        const QList<qint64> gaps{1, 2, 3, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 299, 300};
        for (int parts : {1, 2, 3, 8}) {
            QTest::addRow("300 records, %d parts", parts) << 300 << QList<qint64>{} << parts;
            QTest::addRow("300 with gaps, %d parts", parts) << 300 << gaps << parts;
        }
        QTest::newRow("more parts than records") << 5 << QList<qint64>{} << 16;
        QTest::newRow("one record") << 1 << QList<qint64>{} << 4;
        QTest::newRow("one left of many") << 40 << [] {
            QList<qint64> all;
            for (qint64 p = 1; p < 40; ++p) all << p;
            return all;
        }() << 6;
        QTest::newRow("empty file") << 0 << QList<qint64>{} << 4;
    }
    void sameRowsAsOneScan() {
        QFETCH(int, records);
        QFETCH(QList<qint64>, removed);
        QFETCH(int, parts);
        KeyedFile f(partsLayout(), QStringLiteral("Parts"));
        QVERIFY(!makeFile(f, records, removed).isEmpty());
        const std::vector<Seen> want = plainScan(f);
        QCOMPARE(want.size(), size_t(records - removed.size()));
        CHECK_OK(f.begin());
        std::vector<Seen> got;
        QString wrong;
        CHECK_OK(partScan(f, parts, &got, &wrong));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(got == want);
        CHECK_OK(f.commit());
    }

    // A raw row's text holds at most the field's width in characters, cut
    // at a character, whatever its bytes (a foreign file may hold more).
    void rawTextsCutToWidth_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        const QString e = QStringLiteral("\u00e9"), han = QStringLiteral("\u6f22");
        const QString clef = QStringLiteral("\U0001D11E");
        QTest::newRow("ASCII within") << QString(200, 'a') << QString(200, 'a');
        QTest::newRow("ASCII over") << QString(250, 'a') << QString(200, 'a');
        QTest::newRow("two-byte within") << e.repeated(200) << e.repeated(200);
        QTest::newRow("two-byte over") << e.repeated(201) << e.repeated(200);
        QTest::newRow("three-byte within") << han.repeated(200) << han.repeated(200);
        QTest::newRow("three-byte over") << han.repeated(230) << han.repeated(200);
        QTest::newRow("four-byte over") << clef.repeated(210) << clef.repeated(200);
        QTest::newRow("mixed, cut inside a block")
            << QString(7, 'a') + e.repeated(100) + han.repeated(100)
            << QString(7, 'a') + e.repeated(100) + han.repeated(93);
    }
    void rawTextsCutToWidth() {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        KeyedFile f(partsLayout(), QStringLiteral("Parts"));
        const QString path = makeFile(f, 3);
        QVERIFY(!path.isEmpty());
        f.close();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "UPDATE records SET Notes = ?1 WHERE tv_position = 2", -1, &st,
                           nullptr);
        const QByteArray bytes = stored.toUtf8();
        sqlite3_bind_text(st, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
        CHECK_OK(f.open());
        QString got;
        CHECK_OK(f.scanRaw({Notes}, [&](const RawRow& row) {
            if (row.position() == 2)
                got = QString::fromUtf8(row.text(0).data(), qsizetype(row.text(0).size()));
            return true;
        }));
        QCOMPARE(got, read);
        f.close();
    }

    // A part whose visit says stop ends alone; the others read on.
    void aPartStopsAlone() {
        KeyedFile f(partsLayout(), QStringLiteral("Parts"));
        QVERIFY(!makeFile(f, 400).isEmpty());
        CHECK_OK(f.begin());
        std::vector<int> rows(4, 0);
        CHECK_OK(f.scanParts({Title}, 4, [&](int part, const RawRow&) {
            ++rows[size_t(part)];
            return part != 1;
        }));
        QCOMPARE(rows[1], 1);
        QCOMPARE(rows[0] + rows[2] + rows[3], 300);
        CHECK_OK(f.commit());
    }

    void refusals() {
        KeyedFile f(partsLayout(), QStringLiteral("Parts"));
        const QString path = makeFile(f, 100);
        QVERIFY(!path.isEmpty());
        auto never = [](int, const RawRow&) { return true; };
        // Outside a transaction the parts could see different states.
        QVERIFY(!f.scanParts({Title}, 3, never));
        QVERIFY(errorCode() != 0);
        // A field the layout does not have.
        CHECK_OK(f.begin());
        QVERIFY(!f.scanParts({Title, 9}, 3, never));
        QCOMPARE(errorCode(), int(BadRecErr));
        CHECK_OK(f.commit());

        // The path names another file by now (the open one was moved away
        // and another put in its place): nothing is read from that one.
        KeyedFile other(partsLayout(), QStringLiteral("Other"));
        const QString otherPath = makeFile(other, 7);
        other.close();
        QVERIFY(QFile::rename(path, path + QStringLiteral(".moved")));
        QVERIFY(QFile::rename(otherPath, path));
        CHECK_OK(f.begin());
        int visited = 0;
        QVERIFY(!f.scanParts({Title}, 3, [&](int, const RawRow&) {
            ++visited;
            return true;
        }));
        QCOMPARE(errorCode(), int(NoFileErr));
        CHECK_OK(f.commit());
        // The file's own connection still reads the file it opened.
        QCOMPARE(plainScan(f).size(), size_t(100));
        f.close();
    }

    // The extra connections close while the file's transaction goes on: its
    // shared lock must stay, so another process cannot write until the
    // transaction ends.
    void locksOutlastTheParts() {
        KeyedFile f(partsLayout(), QStringLiteral("Parts"));
        const QString path = makeFile(f, 2000);
        QVERIFY(!path.isEmpty());
        auto foreignWrite = [&] {
            QProcess p;
            p.start(
                QStringLiteral("sqlite3"),
                {QStringLiteral("-cmd"), QStringLiteral(".timeout 0"), path,
                 QStringLiteral("UPDATE records SET Notes = 'foreign' WHERE tv_position = 5;")});
            if (!p.waitForFinished(20000)) return -1;
            return p.exitCode();
        };
        CHECK_OK(f.begin());
        CHECK_OK(f.scanParts({Title}, 4, [](int, const RawRow&) { return true; }));
        QVERIFY2(foreignWrite() != 0, "another process wrote during the transaction");
        CHECK_OK(f.commit());
        f.close();
        QCOMPARE(foreignWrite(), 0);
    }
};

QTEST_GUILESS_MAIN(TestKeyedParts)
#include "tst_keyedparts.moc"
