// trovella-cli backups and restore, run as a separate process.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "data/backups.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/testsupport.h"

using namespace tv;
using test::runCli;
using test::TestEntry;

namespace {

QList<TestEntry> coins(int n, const QString& prefix) {
    QList<TestEntry> list;
    for (int i = 0; i < n; ++i) list << TestEntry(QStringLiteral("%1 %2").arg(prefix).arg(i));
    return list;
}

QStringList titles(const QString& path) {
    QStringList out;
    const QList<kf::Record> records = test::readRecords(path);
    for (int i = 1; i < records.size(); ++i)
        if (records[i].number(F::Deleted) == 0) out << records[i].text(F::Title);
    return out;
}

}  // namespace

class TestCliBackups : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }

    void listThenRestoreByName() {
        const QString path = home_->file("My Coins.tvl");
        QVERIFY(test::writeCollection(path, coins(3, "Then")));
        const QString folder = backupFolderFor(path);
        QVERIFY(QDir().mkpath(folder));
        const QDateTime older(QDate(2026, 12, 19), QTime(8, 15, 0));
        const QDateTime newer(QDate(2026, 12, 20), QTime(18, 45, 30));
        QVERIFY(kf::compactCopy(path, folder + "/" + backupFileName(older)));
        QVERIFY(test::writeCollection(path, coins(5, "Middle")));
        QVERIFY(kf::compactCopy(path, folder + "/" + backupFileName(newer)));
        const QString damaged = folder + "/" + backupFileName(older.addDays(-1));
        QVERIFY(test::writeBytes(damaged, test::readBytes(path).left(3000)));
        QVERIFY(test::writeCollection(path, coins(8, "Now")));

        // Relative to the current folder, as a user types it.
        QDir::setCurrent(home_->path());
        const test::CliRun list = runCli({"backups", "My Coins.tvl"});
        QCOMPARE(list.exitCode, 0);
        const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("2026-12-20_18-45-30.tvl  12/20/2026 18:45:30  5 coins  "),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("2026-12-19_08-15-00.tvl  12/19/2026 08:15:00  3 coins  "),
                 qPrintable(lines[1]));
        QVERIFY2(list.err.contains("left out, damaged: " + damaged), qPrintable(list.err));

        const test::CliRun restored =
            runCli({"restore", "My Coins.tvl", "2026-12-19_08-15-00.tvl"});
        QCOMPARE(restored.exitCode, 0);
        QVERIFY2(restored.out.startsWith("Restored " + path), qPrintable(restored.out));
        QCOMPARE(titles(path), (QStringList{"Then 0", "Then 1", "Then 2"}));
        // The state before the restore is the newest backup now.
        const test::CliRun after = runCli({"backups", path});
        QVERIFY2(after.out.split('\n', Qt::SkipEmptyParts).first().contains("  8 coins  "),
                 qPrintable(after.out));
    }

    void refusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("damaged backup") << "damaged"
                                        << "is damaged or not a collection";
        QTest::newRow("no such backup") << "missing"
                                        << "is damaged or not a collection";
        QTest::newRow("collection open in another process") << "held"
                                                            << "File Is Already Locked";
    }
    void refusals() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        const QString path = home_->file("refused-" + kind + ".tvl");
        QVERIFY(test::writeCollection(path, coins(3, "Then")));
        const QString backup = home_->file("refused-" + kind + "-backup.tvl");
        QVERIFY(kf::compactCopy(path, backup));
        QVERIFY(test::writeCollection(path, coins(4, "Now")));
        if (kind == "damaged") QVERIFY(test::writeBytes(backup, QByteArray(8192, 'x')));
        if (kind == "missing") QVERIFY(QFile::remove(backup));
        std::unique_ptr<test::HeldByChild> child;
        if (kind == "held") {
            child = std::make_unique<test::HeldByChild>(path, 20000);
            QVERIFY(child->locked());
        }
        const QByteArray before = test::readBytes(path);
        const test::CliRun run = runCli({"restore", path, backup});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.startsWith("error: ") && run.out.contains(said) &&
                     run.out.contains("unchanged"),
                 qPrintable(run.out));
        child.reset();
        QCOMPARE(test::readBytes(path), before);
    }

    void usageLines() {
        QCOMPARE(runCli({"backups"}).exitCode, 2);
        QCOMPARE(runCli({"restore", "only-one.tvl"}).exitCode, 2);
        QVERIFY(runCli({}).err.contains("trovella-cli restore FILE BACKUP"));
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_GUILESS_MAIN(TestCliBackups)
#include "tst_cli_backups.moc"
