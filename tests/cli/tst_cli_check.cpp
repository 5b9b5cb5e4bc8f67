// trovella-cli check, rebuild-keys and list, run as a separate process.
#include <QCryptographicHash>
#include <QFile>
#include <QTest>

#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/pendingerror.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

using test::CliRun;
using test::runCli;
using test::TestEntry;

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
        QTest::newRow("check held") << "check"
                                    << "held"
                                    << "error: File Is Already Locked (32)\n";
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
        if (file == "held") {
            path = good_;
            kf::KeyedFile& held = CollectionFile();
            held.setName(path);
            QVERIFY(held.open(kf::StandardMode));
        } else if (file == "other.tvl" && !QFile::exists(path)) {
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

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    QString good_;
};

QTEST_GUILESS_MAIN(TestCliCheck)
#include "tst_cli_check.moc"
