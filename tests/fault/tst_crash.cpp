// The program killed (SIGKILL) at random moments while it saves entries,
// imports and exports, and what it leaves behind checked each time: the
// collection passes SQLite's integrity check and `trovella-cli check`, every
// save the program had acknowledged is there as a live entry, and a
// conversion's target is either as it was or complete, its source untouched.
//
// TROVELLA_KILLS sets the kills of each kind (default a short form for CI;
// bench/crash.sh runs the long form). Each kind ends with a line of figures.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include "data/record.h"
#include "exchange/csvformat.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/fault/faultsupport.h"
#include "tests/testsupport.h"

using namespace tv;

using namespace tv::test;

namespace {

int killsOfEachKind(int shortForm) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TROVELLA_KILLS", &ok);
    return ok && n > 0 ? n : shortForm;
}

bool sameRecords(const QList<kf::Record>& a, const QList<kf::Record>& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (!a[i].sameValues(b[i])) return false;
    return true;
}

QStringList leftovers(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.trovella-*")}, QDir::Files | QDir::Hidden);
}

// Every hidden file of a folder: the temporaries of whatever ran there.
QStringList hiddenFiles(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Overwrites the root page of an index of a closed file with zeros: the
// index can then not even be dropped, and the rebuild writes the file anew
// from its records.
bool zeroIndexRoot(const QString& path, const char* index) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    qint64 root = -1, pageSize = -1;
    if (sqlite3_prepare_v2(db,
                           "SELECT rootpage, (SELECT page_size FROM pragma_page_size()) FROM "
                           "sqlite_master WHERE name = ?1",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, index, -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW) {
            root = sqlite3_column_int64(st, 0);
            pageSize = sqlite3_column_int64(st, 1);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    QFile f(path);
    if (root < 1 || !f.open(QIODevice::ReadWrite) || !f.seek((root - 1) * pageSize)) return false;
    return f.write(QByteArray(int(pageSize), '\0')) == pageSize;
}

}  // namespace

class TestCrash : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        QVERIFY2(QFileInfo(driverPath()).isExecutable(), qPrintable(driverPath()));
    }

    // Saves, new entries and deletes, as the main window makes them.
    void killedWhileEditing() { editAndKill(QStringLiteral("edits.tvl"), {}); }
    // The same while the copy of the opened state for the automatic backups
    // is under way, so that every write first copies what it overwrites.
    void killedWhileEditingDuringABackupCopy() {
        editAndKill(QStringLiteral("edits-backup.tvl"), {QStringLiteral("backups")});
    }

  private:
    void editAndKill(const QString& name, const QStringList& extra) {
        const QString file = home_->file(name);
        QVERIFY(test::writeCollection(file, {}));
        QRandomGenerator random(QRandomGenerator::global()->generate());
        Acknowledged acknowledged;
        const int kills = killsOfEachKind(8);
        int killed = 0, lost = 0, wrong = 0;
        while (killed < kills) {
            const Run run = runAndKill(
                driverPath(),
                QStringList{QStringLiteral("edit"), file, QString::number(random.generate()),
                            QStringLiteral("1000000")} +
                    extra,
                random.bounded(1000));
            QVERIFY2(run.killed, qPrintable(run.lines.join(QLatin1Char('\n'))));
            ++killed;
            acknowledged.read(run.lines);
            QVERIFY2(acknowledged.boxes.isEmpty(), qPrintable(acknowledged.boxes.join('\n')));

            const test::CliRun check = test::runCli({QStringLiteral("check"), file});
            QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
            QCOMPARE(kf::KeyedFile::integrityCheck(file), QStringLiteral("ok"));
            int openError = 0;
            const QMap<int, QStringList> live = liveEntries(file, &openError);
            QCOMPARE(openError, 0);
            const QMap<int, QString>& saved = acknowledged.entries;
            for (auto it = saved.cbegin(); it != saved.cend(); ++it)
                if (!acknowledged.allowed(it.key(), live.value(it.key()))) {
                    qWarning("lost: entry %d saved as \"%s\", found \"%s\"", it.key(),
                             qPrintable(it.value()), qPrintable(live.value(it.key()).join('|')));
                    ++lost;
                }
            for (auto it = live.cbegin(); it != live.cend(); ++it)
                if (!saved.contains(it.key()) && !acknowledged.allowed(it.key(), it.value())) {
                    qWarning("unexpected: entry %d as \"%s\"", it.key(),
                             qPrintable(it.value().join('|')));
                    ++wrong;
                }
            // Go on from what the file holds.
            acknowledged.entries.clear();
            for (auto it = live.cbegin(); it != live.cend(); ++it)
                acknowledged.entries[it.key()] = it.value().first();
        }
        qInfo(
            "editing%s: %d kills, %d operations acknowledged, %d acknowledged saves lost, %d "
            "entries that should not be there, %d entries at the end",
            extra.isEmpty() ? "" : " (backup copy under way)", killed, acknowledged.acks, lost,
            wrong, int(acknowledged.entries.size()));
        QCOMPARE(lost, 0);
        QCOMPARE(wrong, 0);
    }

  private slots:

    void killedWhileImporting() {
        const QString dir = home_->file(QStringLiteral("imports"));
        QVERIFY(QDir().mkpath(dir));
        const QString source = dir + QStringLiteral("/big.csv");
        QByteArray bytes;
        for (const kf::Record& r : entriesWithHistories(3000, QStringLiteral("New %1")))
            csv::appendLine(r, bytes);
        QVERIFY(test::writeBytes(source, bytes));
        // The complete result, and the old collection an import replaces.
        const QString reference = dir + QStringLiteral("/reference.tvl");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(test::runCli({QStringLiteral("import"), source, reference}).exitCode, 0);
        const qint64 duration = clock.elapsed();
        const QList<kf::Record> complete = test::readRecords(reference);
        QCOMPARE(complete.size(), 3001);
        const QString oldFile = dir + QStringLiteral("/old.tvl");
        QVERIFY(test::writeRecords(oldFile, entriesWithHistories(20, QStringLiteral("Old %1"))));
        const QByteArray old = test::readBytes(oldFile);

        const QString target = dir + QStringLiteral("/target.TVL");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        const int kills = killsOfEachKind(6);
        int killed = 0, keptOld = 0, completed = 0, neither = 0;
        while (killed < kills) {
            const bool replacing = killed % 2 == 0;
            QFile::remove(target);
            if (replacing) QVERIFY(test::writeBytes(target, old));
            const Run run =
                runAndKill(test::cliPath(),
                           {QStringLiteral("import"), source, target, QStringLiteral("--force")},
                           random.bounded(duration * 6 / 5 + 1));
            if (!run.killed) continue;
            ++killed;
            QCOMPARE(test::readBytes(source), bytes);
            if (!QFile::exists(target) ? !replacing : test::readBytes(target) == old) {
                ++keptOld;
                continue;
            }
            int openError = 0;
            const bool whole = kf::KeyedFile::integrityCheck(target) == QLatin1String("ok") &&
                               sameRecords(test::readRecords(target, &openError), complete) &&
                               openError == 0;
            if (whole) {
                ++completed;
            } else {
                qWarning("import killed: the target is neither the old file nor complete");
                ++neither;
            }
        }
        // The next import tidies what the killed ones left.
        QCOMPARE(test::runCli({QStringLiteral("import"), source, target, QStringLiteral("--force")})
                     .exitCode,
                 0);
        QCOMPARE(leftovers(dir), QStringList());
        qInfo("importing: %d kills, target old %d, complete %d, neither %d", killed, keptOld,
              completed, neither);
        QCOMPARE(neither, 0);
    }

    // Bringing over another catalogue: the target is the old file or the
    // whole new collection, and a whole one finds every picture it names.
    void killedWhileBringingOver() {
        const QString dir = home_->file(QStringLiteral("bringing"));
        QVERIFY(QDir().mkpath(dir));
        const QString source = QStringLiteral(TROVELLA_FIXTURES "/peers/tellico-coins.tc");
        const QString reference = dir + QStringLiteral("/reference.tvl");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(test::runCli({QStringLiteral("import-from"), source, reference}).exitCode, 0);
        const qint64 duration = clock.elapsed();
        QList<kf::Record> complete = test::readRecords(reference);
        QCOMPARE(complete.size(), 5);
        const QByteArray old = test::readBytes(reference);

        const QString target = dir + QStringLiteral("/target.tvl");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        const int kills = killsOfEachKind(6);
        int killed = 0, keptOld = 0, completed = 0, neither = 0;
        while (killed < kills) {
            QVERIFY(test::writeBytes(target, old));
            const Run run = runAndKill(
                test::cliPath(),
                {QStringLiteral("import-from"), source, target, QStringLiteral("--force")},
                random.bounded(duration * 6 / 5 + 1));
            if (!run.killed) continue;
            ++killed;
            if (test::readBytes(target) == old) {
                ++keptOld;
                continue;
            }
            QList<kf::Record> got = test::readRecords(target);
            bool whole = got.size() == complete.size();
            for (int i = 1; whole && i < got.size(); ++i) {
                // The picture folder's name depends on the folders earlier runs left.
                kf::Record a = got[i], b = complete[i];
                a.setText(F::GraphicFile, a.text(F::GraphicFile).section(QLatin1Char('/'), -1));
                b.setText(F::GraphicFile, b.text(F::GraphicFile).section(QLatin1Char('/'), -1));
                a.setText(F::Songs, QString());
                b.setText(F::Songs, QString());
                whole = a.sameValues(b) &&
                        (got[i].isBlank(F::GraphicFile) ||
                         QFileInfo::exists(dir + QLatin1Char('/') + got[i].text(F::GraphicFile)));
            }
            if (whole) {
                ++completed;
            } else {
                qWarning("import-from killed: the target is neither the old file nor complete");
                ++neither;
            }
        }
        QCOMPARE(
            test::runCli({QStringLiteral("import-from"), source, target, QStringLiteral("--force")})
                .exitCode,
            0);
        QCOMPARE(leftovers(dir), QStringList());
        QCOMPARE(QDir(dir).entryList({QStringLiteral(".*pictures*")},
                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        qInfo("bringing over: %d kills, target old %d, complete %d, neither %d", killed, keptOld,
              completed, neither);
        QCOMPARE(neither, 0);
    }

    void killedWhileExporting() {
        const QString dir = home_->file(QStringLiteral("exports"));
        QVERIFY(QDir().mkpath(dir));
        const QString source = dir + QStringLiteral("/big.tvl");
        QVERIFY(test::writeRecords(source, entriesWithHistories(6000, QStringLiteral("Coin %1"))));
        const QByteArray collection = test::readBytes(source);
        const QString reference = dir + QStringLiteral("/reference.CSV");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(test::runCli({QStringLiteral("export"), source, reference}).exitCode, 0);
        const qint64 duration = clock.elapsed();
        const QByteArray complete = test::readBytes(reference);
        const QByteArray old = "\"the old export\"\r\n";

        const QString target = dir + QStringLiteral("/target.CSV");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        const int kills = killsOfEachKind(6);
        int killed = 0, keptOld = 0, completed = 0, neither = 0;
        while (killed < kills) {
            const bool replacing = killed % 2 == 0;
            QFile::remove(target);
            if (replacing) QVERIFY(test::writeBytes(target, old));
            const Run run =
                runAndKill(test::cliPath(),
                           {QStringLiteral("export"), source, target, QStringLiteral("--force")},
                           random.bounded(duration * 6 / 5 + 1));
            if (!run.killed) continue;
            ++killed;
            QCOMPARE(test::readBytes(source), collection);
            const bool exists = QFile::exists(target);
            const QByteArray now = test::readBytes(target);
            if (!exists ? !replacing : now == old)
                ++keptOld;
            else if (now == complete)
                ++completed;
            else {
                qWarning(
                    "export killed: the target is neither the old file nor complete "
                    "(%lld bytes)",
                    static_cast<long long>(now.size()));
                ++neither;
            }
        }
        QCOMPARE(test::runCli({QStringLiteral("export"), source, target, QStringLiteral("--force")})
                     .exitCode,
                 0);
        QCOMPARE(leftovers(dir), QStringList());
        qInfo("exporting: %d kills, target old %d, complete %d, neither %d", killed, keptOld,
              completed, neither);
        QCOMPARE(neither, 0);
    }

    // A restore from a backup killed at any moment: the collection is its
    // old self or the backup's, whole; the backup is untouched.
    void killedWhileRestoring() {
        const QString dir = home_->file(QStringLiteral("restores"));
        QVERIFY(QDir().mkpath(dir));
        const QString collection = dir + QStringLiteral("/coins.tvl");
        const QString backup = home_->file(QStringLiteral("then.tvl"));
        QVERIFY(test::writeRecords(backup, entriesWithHistories(5000, QStringLiteral("T%1 then"))));
        const QByteArray backupBytes = test::readBytes(backup);
        const QList<kf::Record> now = entriesWithHistories(6000, QStringLiteral("N%1 now"));
        QVERIFY(test::writeRecords(collection, now));
        const QByteArray nowBytes = test::readBytes(collection);
        // Timed as the killed runs go: the present state is then backed up
        // already, and found to be the same.
        qint64 duration = 0;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(test::writeBytes(collection, nowBytes));
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(test::runCli({QStringLiteral("restore"), collection, backup}).exitCode, 0);
            duration = clock.elapsed();
        }

        QRandomGenerator random(QRandomGenerator::global()->generate());
        const int kills = killsOfEachKind(6);
        int killed = 0, old = 0, restored = 0, neither = 0;
        while (killed < kills) {
            QVERIFY(test::writeBytes(collection, nowBytes));
            const Run run =
                runAndKill(test::cliPath(), {QStringLiteral("restore"), collection, backup},
                           random.bounded(duration * 6 / 5 + 1));
            if (!run.killed) continue;
            ++killed;
            QCOMPARE(test::readBytes(backup), backupBytes);
            QCOMPARE(kf::KeyedFile::integrityCheck(collection), QStringLiteral("ok"));
            const QMap<int, QStringList> live = liveEntries(collection, nullptr);
            const QString first = live.value(0).value(0);
            if (live.size() == 6000 && first == QLatin1String("N0 now"))
                ++old;
            else if (live.size() == 5000 && first == QLatin1String("T0 then"))
                ++restored;
            else {
                qWarning("restore killed: %lld entries, the first %s",
                         static_cast<long long>(live.size()), qPrintable(first));
                ++neither;
            }
        }
        qInfo("restoring: %d kills, collection old %d, restored %d, neither %d", killed, old,
              restored, neither);
        QCOMPARE(neither, 0);
    }

    // Save As copies the collection beside its new name and renames the copy
    // into place: killed, it leaves the new name absent or the whole copy,
    // and its hidden temporary is tidied by the next run in that folder.
    void killedWhileSavingAs() {
        const QString dir = home_->file(QStringLiteral("saveas"));
        QVERIFY(QDir().mkpath(dir));
        const QString source = dir + QStringLiteral("/big.tvl");
        QVERIFY(test::writeRecords(source, entriesWithHistories(6000, QStringLiteral("Coin %1"))));
        const QList<kf::Record> complete = test::readRecords(source);
        const QString reference = dir + QStringLiteral("/reference.tvl");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runAndKill(driverPath(), {QStringLiteral("saveas"), source, reference}, 120000)
                     .exitCode,
                 0);
        const qint64 duration = clock.elapsed();
        QVERIFY(QFile::remove(reference));

        const QString target = dir + QStringLiteral("/copy.tvl");
        QRandomGenerator random(QRandomGenerator::global()->generate());
        const int kills = killsOfEachKind(6);
        int killed = 0, absent = 0, completed = 0, neither = 0, leftBehind = 0;
        while (killed < kills) {
            QFile::remove(target);
            const Run run = runAndKill(driverPath(), {QStringLiteral("saveas"), source, target},
                                       random.bounded(duration * 6 / 5 + 1));
            if (!run.killed) continue;
            ++killed;
            if (!hiddenFiles(dir).isEmpty()) ++leftBehind;
            // Only the temporaries' own name: nothing else is left hidden.
            QCOMPARE(hiddenFiles(dir), leftovers(dir));
            if (!QFile::exists(target)) {
                ++absent;
                continue;
            }
            int openError = 0;
            if (kf::KeyedFile::integrityCheck(target) == QLatin1String("ok") &&
                sameRecords(test::readRecords(target, &openError), complete) && openError == 0) {
                ++completed;
            } else {
                qWarning("Save As killed: the copy is neither absent nor complete");
                ++neither;
            }
        }
        QFile::remove(target);
        QCOMPARE(
            runAndKill(driverPath(), {QStringLiteral("saveas"), source, target}, 120000).exitCode,
            0);
        QCOMPARE(hiddenFiles(dir), QStringList());
        qInfo("Save As: %d kills, copy absent %d, complete %d, neither %d, temporaries left %d",
              killed, absent, completed, neither, leftBehind);
        QCOMPARE(neither, 0);
    }

    // File > New builds the empty collection beside its name and renames it
    // into place. New is quick, so each run is killed a random moment after
    // the driver says the window is ready: the new name is absent or a
    // sound collection, and the next New tidies what killed ones left.
    void killedWhileMakingNew() {
        const QString dir = home_->file(QStringLiteral("new"));
        QVERIFY(QDir().mkpath(dir));
        const QString current = home_->file(QStringLiteral("current.tvl"));
        QVERIFY(test::writeRecords(current, entriesWithHistories(20, QStringLiteral("Coin %1"))));
        const QString target = dir + QStringLiteral("/Newfile.tvl");
        // Kills after "ready"; returns how long New took when not killed.
        auto runNew = [&](qint64 killAfterUs, bool* killed) {
            QProcess p;
            p.start(driverPath(), {QStringLiteral("new"), current, target});
            *killed = false;
            if (!p.waitForStarted()) return qint64(-1);
            QByteArray out;
            while (!out.contains("ready\n") && p.waitForReadyRead(30000)) out += p.readAll();
            QElapsedTimer clock;
            clock.start();
            if (killAfterUs >= 0) {
                ::usleep(useconds_t(killAfterUs));
                if (p.state() == QProcess::Running) {
                    ::kill(pid_t(p.processId()), SIGKILL);
                    *killed = true;
                }
            }
            p.waitForFinished(30000);
            return clock.nsecsElapsed() / 1000;
        };
        bool killed = false;
        const qint64 durationUs = runNew(-1, &killed);
        QVERIFY(durationUs > 0);
        QVERIFY(QFile::exists(target));

        QRandomGenerator random(QRandomGenerator::global()->generate());
        const int kills = killsOfEachKind(6);
        int done = 0, absent = 0, sound = 0, broken = 0, leftBehind = 0, runs = 0;
        while (done < kills && runs < kills * 20) {
            ++runs;
            QFile::remove(target);
            runNew(random.bounded(durationUs * 6 / 5 + 1), &killed);
            if (!killed) continue;
            ++done;
            if (!hiddenFiles(dir).isEmpty()) ++leftBehind;
            QCOMPARE(hiddenFiles(dir), leftovers(dir));
            if (!QFile::exists(target)) {
                ++absent;
                continue;
            }
            int openError = -1;
            const QList<kf::Record> records = test::readRecords(target, &openError);
            if (kf::KeyedFile::integrityCheck(target) == QLatin1String("ok") && openError == 0 &&
                records.size() <= 1)
                ++sound;
            else
                ++broken;
        }
        QFile::remove(target);
        runNew(-1, &killed);
        QVERIFY(QFile::exists(target));
        QCOMPARE(hiddenFiles(dir), QStringList());
        qInfo("New: %d kills in %d runs, file absent %d, sound %d, broken %d, temporaries left %d",
              done, runs, absent, sound, broken, leftBehind);
        QCOMPARE(broken, 0);
    }

    // rebuild-keys on a key that cannot even be dropped writes the file anew
    // beside itself: killed, the collection keeps every record, and the
    // next run mends it and tidies what the killed ones left.
    void killedWhileRebuildingKeys() {
        const QString dir = home_->file(QStringLiteral("rebuild"));
        QVERIFY(QDir().mkpath(dir));
        const QString damaged = home_->file(QStringLiteral("damaged.tvl"));
        QVERIFY(test::writeRecords(damaged, entriesWithHistories(6000, QStringLiteral("Coin %1"))));
        const QList<kf::Record> complete = test::readRecords(damaged);
        QVERIFY(zeroIndexRoot(damaged, "key_TitleKeyKey"));
        const QByteArray spoiled = test::readBytes(damaged);
        const QString target = dir + QStringLiteral("/coins.tvl");
        QVERIFY(test::writeBytes(target, spoiled));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(test::runCli({QStringLiteral("rebuild-keys"), target}).exitCode, 0);
        const qint64 duration = clock.elapsed();

        QRandomGenerator random(QRandomGenerator::global()->generate());
        const int kills = killsOfEachKind(6);
        int killed = 0, leftBehind = 0, lost = 0;
        while (killed < kills) {
            QVERIFY(test::writeBytes(target, spoiled));
            const Run run = runAndKill(test::cliPath(), {QStringLiteral("rebuild-keys"), target},
                                       random.bounded(duration * 6 / 5 + 1));
            if (!run.killed) continue;
            ++killed;
            if (!hiddenFiles(dir).isEmpty()) ++leftBehind;
            QCOMPARE(hiddenFiles(dir), leftovers(dir));
            // Whatever the kill cut short, the next run ends with every record.
            const test::CliRun again = test::runCli({QStringLiteral("rebuild-keys"), target});
            if (again.exitCode != 0 || !sameRecords(test::readRecords(target), complete)) {
                qWarning("rebuild-keys killed: %s", qPrintable(again.out));
                ++lost;
            }
            QVERIFY2(hiddenFiles(dir).isEmpty(),
                     qPrintable(hiddenFiles(dir).join(' ') + again.out));
        }
        qInfo("rebuild-keys: %d kills, temporaries left %d, records lost %d", killed, leftBehind,
              lost);
        QCOMPARE(lost, 0);
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
