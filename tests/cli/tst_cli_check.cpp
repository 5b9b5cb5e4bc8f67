// trovella-cli check, rebuild-keys and list, run as a separate process.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cstring>

#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

using test::CliRun;
using test::runCli;
using test::TestEntry;

// Overwrites the root page of a table or index of a closed file with zeros.
bool zeroRootPage(const QString& path, const QString& name) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    qint64 root = -1, pageSize = -1;
    const QByteArray sql =
        "SELECT rootpage, (SELECT page_size FROM pragma_page_size()) FROM "
        "sqlite_master WHERE name = '" +
        name.toUtf8() + "'";
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        root = sqlite3_column_int64(st, 0);
        pageSize = sqlite3_column_int64(st, 1);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    QFile f(path);
    if (root < 1 || !f.open(QIODevice::ReadWrite) || !f.seek((root - 1) * pageSize)) return false;
    return f.write(QByteArray(int(pageSize), '\0')) == pageSize;
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

class TestCliCheck : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        QVERIFY2(QFile::exists(test::cliPath()), "TROVELLA_CLI must name trovella-cli");
        good_ = home_->file("good.tvl");
        QVERIFY(test::writeCollection(good_,
                                      {{"beta", ""},
                                       {"Alpha", "1900"},
                                       {"Zed", "", "", 1},  // an earlier version or a deleted entry
                                       {"", "1850"},        // blank title: not an entry
                                       {"Écu", "1641"},
                                       {"Alpha", "1900"},
                                       {"Zed", ""}}));
    }
    void cleanup() { kf::KeyedFile::closeAll(); }

    void checkCountsLiveEntries() {
        const CliRun r = runCli({"check", good_});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("ok: 5 live entries, 8 records\n"));
    }

    void checkOfEmptyCollection() {
        const QString path = home_->file("empty.tvl");
        QVERIFY(test::writeCollection(path, {}));
        const CliRun r = runCli({"check", path});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("ok: 0 live entries, 1 records\n"));
    }

    void listPrintsTitleKeysInCharacterOrder() {
        const QByteArray before = digest(good_);
        const CliRun r = runCli({"list", good_});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("Alpha (1900)\nAlpha (1900)\nZed ()\nbeta ()\nÉcu (1641)\n"));
        QCOMPARE(digest(good_), before);
    }

    // The listing keeps the stored bytes and orders them as the browse list
    // does: by code point, above U+FFFF too (where UTF-16 order differs), a
    // line before the longer lines it begins.
    void listOrderIsTheBrowseListOrder() {
        const QStringList titles = {
            QString::fromUcs4(U"Mark \U0001F600"),
            QString::fromUtf8("Mark \xef\xbc\xa1"),  // U+FF21
            QString::fromUcs4(U"Mark \U00010400"),        QStringLiteral("Mark"),
            QString::fromUtf8("Mark \xc3\xa9"),           QStringLiteral("Mark e"),
            QString::fromUtf8("\xe6\x98\x8e\xe6\xb2\xbb")};
        QList<TestEntry> coins;
        for (const QString& t : titles) coins.append({t, ""});
        const QString path = home_->file("order.tvl");
        QVERIFY(test::writeCollection(path, coins));
        QStringList want;
        for (const QString& t : titles) want << t + QStringLiteral(" ()");
        std::stable_sort(want.begin(), want.end(), [](const QString& a, const QString& b) {
            return compareListText(a, b) < 0;
        });
        const CliRun r = runCli({"list", path});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, want.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void listReadsAFileHeldByAnotherProcess() {
        kf::KeyedFile& held = CollectionFile();
        held.setName(good_);
        QVERIFY(held.open(kf::StandardMode));
        const CliRun r = runCli({"list", good_});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.count('\n'), 5);
    }

    void failures_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("check missing") << "check"
                                       << "missing.tvl"
                                       << "error: File Not Found (2)\n";
        QTest::newRow("list missing") << "list"
                                      << "missing.tvl"
                                      << "error: File Not Found (2)\n";
        QTest::newRow("check other layout") << "check"
                                            << "other.tvl"
                                            << "error: Invalid Record Declaration (47)\n";
        QTest::newRow("list other layout") << "list"
                                           << "other.tvl"
                                           << "error: Invalid Record Declaration (47)\n";
    }
    void failures() {
        QFETCH(QString, command);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QString path = home_->file(file);
        if (file == "other.tvl" && !QFile::exists(path)) {
            QVERIFY(test::writeOtherLayoutFile(path));
        }
        const QByteArray before = digest(path);
        const CliRun r = runCli({command, path});
        QCOMPARE(r.out, expected);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(digest(path), before);  // nothing created, nothing repaired
        QCOMPARE(QFile::exists(path), !before.isEmpty());
    }

    void missingKeysReportedThenRebuilt() {
        const QString path = home_->file("keys.tvl");
        QVERIFY(test::writeCollection(path, {{"Solidus", "400"}}));
        QVERIFY(test::appendWithoutKeys(path, TestEntry("Follis")));
        const QByteArray before = digest(path);
        CliRun r = runCli({"check", path});
        QCOMPARE(r.out, QString("error: Key File Must Be Rebuilt (46)\n"));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(digest(path), before);

        r = runCli({"rebuild-keys", path});
        QCOMPARE(r.exitCode, 0);
        r = runCli({"check", path});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("ok: 2 live entries, 3 records\n"));
        r = runCli({"list", path});
        QCOMPARE(r.out, QString("Follis ()\nSolidus (400)\n"));
    }

    // The quick check finds a damaged key that no file-order read meets:
    // 46, so that the program offers the rebuild; after it, all is well.
    // Damage in the records is SQLite's own error.
    void checkRunsTheQuickCheck_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("error");
        QTest::newRow("key") << "key_TitleKeyKey"
                             << "error: Key File Must Be Rebuilt (46)\n";
        QTest::newRow("records") << "records"
                                 << "error: database disk image is malformed (11)\n";
    }
    void checkRunsTheQuickCheck() {
        QFETCH(QString, object);
        QFETCH(QString, error);
        const QString path = home_->file(object + ".tvl");
        QList<TestEntry> entries;
        for (int i = 0; i < 300; ++i) {
            TestEntry e(QStringLiteral("Coin %1").arg(i), QString::number(1800 + i));
            e.texts[F::Contents] = QString(200, QLatin1Char('h'));
            entries << e;
        }
        QVERIFY(test::writeCollection(path, entries));
        QVERIFY(zeroRootPage(path, object));

        CliRun r = runCli({"check", path});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.startsWith("damage: ") && r.out.endsWith(error), qPrintable(r.out));
        r = runCli({"rebuild-keys", path});
        if (object == "records") {
            QCOMPARE(r.exitCode, 1);
            return;
        }
        QCOMPARE(r.exitCode, 0);
        r = runCli({"check", path});
        QCOMPARE(r.out, QString("ok: 300 live entries, 301 records\n"));
    }

    // A pipe would block the open for good; a folder is no collection.
    void notPlainFiles() {
        const QString fifo = home_->file("pipe.tvl");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
        const QString folder = home_->file("folder.tvl");
        QVERIFY(QDir().mkdir(folder));
        for (const char* command : {"check", "list", "rebuild-keys"}) {
            CliRun r = runCli({command, fifo}, 20000);
            QCOMPARE(r.out, QString("error: Not a plain file (22)\n"));
            QCOMPARE(r.exitCode, 1);
            r = runCli({command, folder}, 20000);
            QCOMPARE(r.out, QString("error: File Not Found (2)\n"));
            QCOMPARE(r.exitCode, 1);
        }
    }

    // A collection the program holds open, or a read-only one, is checked
    // without writing anything; damaged keys are reported with a note that
    // they could not be marked for rebuilding.
    void checkHeldOrReadOnly() {
        QList<TestEntry> entries;
        for (int i = 0; i < 300; ++i)
            entries << TestEntry(QStringLiteral("Coin %1").arg(i), QString::number(1800 + i));
        const QString damaged = home_->file("held-damaged.tvl");
        QVERIFY(test::writeCollection(damaged, entries));
        QVERIFY(zeroRootPage(damaged, "key_TitleKeyKey"));
        const QByteArray goodBefore = digest(good_), damagedBefore = digest(damaged);
        const QString note = QStringLiteral(
            "note: the keys could not be marked for rebuilding: the file is read-only or held "
            "open by another program\n");

        kf::KeyedFile& held = CollectionFile();
        held.setName(good_);
        QVERIFY(held.open(kf::StandardMode));
        CliRun r = runCli({"check", good_});
        QCOMPARE(r.out, QString("ok: 5 live entries, 8 records\n"));
        QCOMPARE(r.exitCode, 0);
        held.close();
        QCOMPARE(digest(good_), goodBefore);

        held.setName(damaged);
        QVERIFY(held.open(kf::StandardMode));
        r = runCli({"check", damaged});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.startsWith("damage: ") &&
                     r.out.endsWith(note + "error: Key File Must Be Rebuilt (46)\n"),
                 qPrintable(r.out));
        held.close();
        QCOMPARE(digest(damaged), damagedBefore);

        if (::geteuid() == 0) return;  // root writes read-only files
        for (const QString& path : {good_, damaged})
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        r = runCli({"check", good_});
        QCOMPARE(r.out, QString("ok: 5 live entries, 8 records\n"));
        r = runCli({"check", damaged});
        QVERIFY2(r.out.endsWith(note + "error: Key File Must Be Rebuilt (46)\n"),
                 qPrintable(r.out));
        for (const QString& path : {good_, damaged})
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(digest(damaged), damagedBefore);
    }

    // New keys mend nothing in the records: where check refuses a record
    // (a number outside its field's range, 47), so does rebuild-keys.
    void rebuildKeysFailsWhereCheckStillRefuses() {
        const QString path = home_->file("out-of-range.tvl");
        QVERIFY(test::writeCollection(path, {{"Solidus", "400"}, {"Follis", ""}}));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // The keys' collation, for the index entries the update rewrites.
        sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr,
                                 [](void*, int n1, const void* a, int n2, const void* b) {
                                     const int c = memcmp(a, b, size_t(std::min(n1, n2)));
                                     return c ? c : n1 - n2;
                                 });
        QCOMPARE(sqlite3_exec(db, "UPDATE records SET Deleted = 300 WHERE tv_position = 2", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        CliRun r = runCli({"check", path});
        QCOMPARE(r.out, QString("error: Invalid Record Declaration (47)\n"));
        r = runCli({"rebuild-keys", path});
        QCOMPARE(r.out, QString("damage: the keys were rebuilt, but the records are damaged\n"
                                "error: Invalid Record Declaration (47)\n"));
        QCOMPARE(r.exitCode, 1);
    }

    void rebuildKeysFailures() {
        CliRun r = runCli({"rebuild-keys", home_->file("missing.tvl")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString("error: File Not Found (2)\n"));
        QVERIFY(!QFile::exists(home_->file("missing.tvl")));

        kf::KeyedFile& held = CollectionFile();
        held.setName(good_);
        QVERIFY(held.open(kf::StandardMode));
        r = runCli({"rebuild-keys", good_});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString("error: File Is Already Locked (32)\n"));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        QTest::newRow("check without file") << QStringList{"check"} << "trovella-cli check FILE";
        QTest::newRow("check with two")
            << QStringList{"check", "a", "b"} << "trovella-cli check FILE";
        QTest::newRow("list without file") << QStringList{"list"} << "trovella-cli list FILE";
        QTest::newRow("rebuild-keys without file")
            << QStringList{"rebuild-keys"} << "trovella-cli rebuild-keys FILE";
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        const CliRun r = runCli(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("usage: " + line), qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }

    // The reports and conversions run in trovella-cli-full, which
    // trovella-cli starts in its place from its own folder.
    void otherCommandsRunInTheFullTool() {
        const QString csv = home_->file("handed.csv");
        CliRun r = runCli({"export", good_, csv});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(csv));
        r = runCli({"no-such-command", good_});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("       trovella-cli export FILE.tvl"), qPrintable(r.err));
        r = runCli({});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("usage: trovella-cli check FILE"), qPrintable(r.err));

        // A copy without the full tool beside it still lists, and says what
        // it cannot run.
        const QString alone = home_->file("alone/trovella-cli");
        QVERIFY(QDir().mkpath(QFileInfo(alone).path()));
        QVERIFY(QFile::copy(test::cliPath(), alone));
        auto run = [&](const QStringList& args) {
            QProcess p;
            p.start(alone, args);
            CliRun out;
            if (!p.waitForFinished(60000)) return out;
            out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            out.out = QString::fromUtf8(p.readAllStandardOutput());
            return out;
        };
        r = run({"list", good_});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.count('\n'), 5);
        r = run({"export", good_, home_->file("never.csv")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out,
                 QString("error: %1 cannot be run: No such file or directory (system error 2)\n")
                     .arg(QFileInfo(alone).path() + "/trovella-cli-full"));
        QVERIFY(!QFile::exists(home_->file("never.csv")));
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    QString good_;
};

QTEST_GUILESS_MAIN(TestCliCheck)
#include "tst_cli_check.moc"
