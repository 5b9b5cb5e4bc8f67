// Backups checked on threads of their own while the main thread opens and
// closes collection files: every check gives the result it gives alone, and
// the declarations of the main thread are never disturbed.
#include <QDir>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "data/backups.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/testsupport.h"

using namespace tv;

class TestBackupThreads : public QObject {
    Q_OBJECT
    std::unique_ptr<test::IsolatedHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }

    void checksOnThreadsBesideOpenFiles() {
        // Three good backups of 1, 2 and 3 coins, and a foreign file.
        const QString folder = home_->file("backups");
        QVERIFY(QDir().mkpath(folder));
        QStringList paths;
        for (int n = 1; n <= 3; ++n) {
            QList<test::TestEntry> entries;
            for (int i = 0; i < n; ++i)
                entries << test::TestEntry(QStringLiteral("Coin %1").arg(i));
            paths << folder + QStringLiteral("/b%1.tvl").arg(n);
            QVERIFY(test::writeCollection(paths.last(), entries));
        }
        paths << folder + "/foreign.tvl";
        QVERIFY(test::writeOtherLayoutFile(paths.last()));
        const QString open = home_->file("open.tvl");
        QVERIFY(test::writeCollection(open, {test::TestEntry("Aureus")}));

        std::atomic<int> wrong{0}, done{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int round = 0; round < 100; ++round)
                    for (int i = 0; i < paths.size(); ++i) {
                        BackupInfo info;
                        const bool ok = inspectBackup(paths[i], &info);
                        if (ok != (i < 3) || (ok && info.coins != i + 1)) ++wrong;
                    }
                ++done;
            });
        // Meanwhile declarations are opened and closed here, and read.
        int opened = 0;
        while (done < 4) {
            kf::KeyedFile file(collectionLayout(), QStringLiteral("Main"));
            file.setName(open);
            if (file.open(kf::ReadOnly | kf::DenyWrite) && file.records() == 2) ++opened;
            file.close();
        }
        for (std::thread& t : threads) t.join();
        QCOMPARE(wrong.load(), 0);
        QVERIFY(opened > 0);
        // Nothing of the checks was left open: the file can be had alone.
        kf::KeyedFile alone(collectionLayout(), QStringLiteral("Alone"));
        alone.setName(paths.first());
        QVERIFY(alone.open(kf::ReadWrite | kf::DenyAll));
        alone.close();
    }
};

QTEST_MAIN(TestBackupThreads)
#include "tst_backupthreads.moc"
