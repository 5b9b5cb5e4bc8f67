// trovella-cli check, list, export and report over damaged collections: no
// run may hang, crash or draw a sanitizer report; every run ends with a
// result or one clear "error:" line; check gives the answer the damage
// calls for, and what it calls a sound collection lists and exports whole.
//
// The short form runs here; the long form is tools/damaged-files.sh, which
// runs this test over a thousand files or more with a sanitizer build of
// trovella-cli. Settings: DAMAGE_FILES (number of files), DAMAGE_SEED,
// DAMAGE_JOBS (runs at a time), DAMAGE_TIMEOUT (seconds per run).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include "damagegen.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

int setting(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Run {
    int file = 0;
    QString command;
    QStringList args;
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    bool hung = false;
    int exitCode = -1;
    bool crashed = false;
    QString out, err;
};

// The last line of an output ("" when there is none).
QString lastLine(const QString& out) {
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

bool sanitizerReport(const QString& err) {
    return err.contains(QLatin1String("runtime error:")) ||
           err.contains(QLatin1String("AddressSanitizer")) ||
           err.contains(QLatin1String("UndefinedBehaviorSanitizer")) ||
           err.contains(QLatin1String("LeakSanitizer"));
}

}  // namespace

class TestDamagedFiles : public QObject {
    Q_OBJECT

  private slots:
    void cliOverDamagedFiles() {
        QVERIFY2(QFile::exists(test::cliPath()), "TROVELLA_CLI must name trovella-cli");
        test::IsolatedHome home;
        const int count = setting("DAMAGE_FILES", 56);
        const int jobs = setting("DAMAGE_JOBS", 6);
        const int timeoutMs = setting("DAMAGE_TIMEOUT", 30) * 1000;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto files =
            test::makeDamagedFiles(dir.path(), count, quint32(setting("DAMAGE_SEED", 20261221)));
        QCOMPARE(files.size(), count);

        std::vector<Run> runs;
        for (int i = 0; i < files.size(); ++i) {
            const QString& p = files[i].path;
            const QString base = dir.filePath(QStringLiteral("out%1").arg(i));
            const QList<QStringList> commands = {
                {"check", p},
                {"list", p},
                {"export", p, base + ".csv", "--force"},
                {"report", i % 2 ? "JustValueReport" : "JustTitleReport", p, base + ".pdf"}};
            for (const QStringList& args : commands) {
                Run r;
                r.file = i;
                r.command = args.first();
                r.args = args;
                runs.push_back(std::move(r));
            }
        }
        // The runs, `jobs` at a time, each killed after the timeout. Two commands
        // never run on one file at once: a writer's lock would make the other
        // answer "already locked", which says nothing about the damage.
        size_t done = 0;
        std::vector<size_t> waiting(runs.size());
        for (size_t i = 0; i < runs.size(); ++i) waiting[i] = i;
        std::vector<Run*> active;
        auto fileBusy = [&](int file) {
            for (const Run* a : active)
                if (a->file == file) return true;
            return false;
        };
        while (done < runs.size()) {
            for (auto w = waiting.begin(); active.size() < size_t(jobs) && w != waiting.end();) {
                Run& r = runs[*w];
                if (fileBusy(r.file)) {
                    ++w;
                    continue;
                }
                w = waiting.erase(w);
                r.process = std::make_unique<QProcess>();
                r.process->start(test::cliPath(), r.args);
                r.clock.start();
                active.push_back(&r);
            }
            for (auto it = active.begin(); it != active.end();) {
                Run& r = **it;
                if (!r.process->waitForFinished(10) && r.process->state() != QProcess::NotRunning) {
                    if (r.clock.elapsed() < timeoutMs) {
                        ++it;
                        continue;
                    }
                    r.hung = true;
                    r.process->kill();
                    r.process->waitForFinished(5000);
                }
                r.crashed = r.process->exitStatus() == QProcess::CrashExit;
                r.exitCode = r.process->exitCode();
                r.out = QString::fromUtf8(r.process->readAllStandardOutput());
                r.err = QString::fromUtf8(r.process->readAllStandardError());
                r.process.reset();
                it = active.erase(it);
                ++done;
            }
        }

        // Every outcome, then the figures.
        int hangs = 0, crashes = 0, reports = 0, unclear = 0, wrong = 0;
        std::map<QString, int> outcomes;
        std::map<int, qint64> liveByFile;
        QStringList problems;
        for (const Run& r : runs) {
            const test::DamagedFile& f = files[r.file];
            const QString what = f.kind + QLatin1Char(' ') + r.command + QLatin1String(": ");
            if (r.hung) {
                ++hangs;
                problems << what + QStringLiteral("no end within the timeout");
                continue;
            }
            if (sanitizerReport(r.err)) {
                ++reports;
                problems << what + r.err.left(2000);
            }
            if (r.crashed || (r.exitCode != 0 && r.exitCode != 1)) {
                ++crashes;
                problems << what + QStringLiteral("ended with %1").arg(r.exitCode);
                continue;
            }
            const QString last = lastLine(r.out);
            if (r.exitCode == 1 && !last.startsWith(QLatin1String("error: "))) {
                ++unclear;
                problems << what + QStringLiteral("failed without a clear error: ") + r.out;
                continue;
            }
            const QString outcome =
                r.exitCode == 0 ? QStringLiteral("done")
                                : last.section(QLatin1Char('('), -1).chopped(1).prepend("error ");
            ++outcomes[r.command + QLatin1Char(' ') + outcome];
            if (r.command != QLatin1String("check")) continue;
            // check's answer for the damage that calls for one.
            QString expected;
            if (f.check == QLatin1String("ok"))
                expected = QStringLiteral("ok: ");
            else if (f.check == QLatin1String("90"))
                expected = QStringLiteral("error: ");
            else if (f.check != QLatin1String("any"))
                expected = QStringLiteral("(%1)").arg(f.check);
            const bool matches =
                expected.isEmpty() ||
                (f.check == QLatin1String("ok") ? last.startsWith(expected)
                 : f.check == QLatin1String("90")
                     ? r.exitCode == 1 && !last.contains(QRegularExpression("\\((2|32|46|47)\\)$"))
                     : last.endsWith(expected));
            if (!matches) {
                ++wrong;
                problems << what + QStringLiteral("expected %1, got: ").arg(f.check) + r.out;
            }
            if (r.exitCode == 0) liveByFile[r.file] = last.section(' ', 1, 1).toLongLong();
        }
        // A collection that check calls sound lists and exports all its entries.
        for (const Run& r : runs) {
            const auto live = liveByFile.find(r.file);
            if (live == liveByFile.end() || r.hung) continue;
            const test::DamagedFile& f = files[r.file];
            qint64 got = -1;
            if (r.command == QLatin1String("list") && r.exitCode == 0)
                got = r.out.count(QLatin1Char('\n'));
            else if (r.command == QLatin1String("export") && r.exitCode == 0)
                got = test::readBytes(dir.filePath(QStringLiteral("out%1.csv").arg(r.file)))
                          .count('\n');
            else
                continue;
            // The export writes the opening record too.
            const qint64 want = live->second + (r.command == QLatin1String("export") ? 1 : 0);
            if (r.command == QLatin1String("list") ? got != want : got < want) {
                ++wrong;
                problems << f.kind + QLatin1Char(' ') + r.command +
                                QStringLiteral(": %1 lines for %2 live entries")
                                    .arg(got)
                                    .arg(live->second);
            }
        }

        qInfo(
            "files %d, runs %zu, hangs %d, crashes %d, sanitizer reports %d, unclear %d, "
            "wrong answers %d",
            int(files.size()), runs.size(), hangs, crashes, reports, unclear, wrong);
        for (const auto& [outcome, n] : outcomes) qInfo("  %-28s %d", qPrintable(outcome), n);
        for (const QString& p : problems) qWarning("%s", qPrintable(p.left(3000)));
        QCOMPARE(hangs, 0);
        QCOMPARE(crashes, 0);
        QCOMPARE(reports, 0);
        QCOMPARE(unclear, 0);
        QCOMPARE(wrong, 0);
    }
};

QTEST_GUILESS_MAIN(TestDamagedFiles)
#include "tst_damaged_files.moc"
