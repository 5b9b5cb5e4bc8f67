// trovella-cli list beside the sqlite3 shell giving the same lines, each as
// a whole process from start to exit with its output written to a file, at
// small and large sizes and with light and heavy texts; medians of 7 runs
// after one that warms the page cache.
//
//   bench_cli                       10,000, 20,000 and 100,000 entries
//   BENCH_SIZES=5000,400000         any sizes (N/5 superseded records each)
//   BENCH_DIR=folder                keeps the collections there, built once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "bench/collection.h"
#include "bench/process.h"

using namespace tv;
using tv::bench::runProcess;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString keep = qEnvironmentVariable("BENCH_DIR");
    const QDir dir(keep.isEmpty() ? temporary.path() : keep);
    const std::string cli =
        QFile::encodeName(QCoreApplication::applicationDirPath() + "/../bin/trovella-cli")
            .toStdString();
    // The lines the list prints: the live entries with a title after the
    // opening record, by title key, equal keys in file order.
    const std::string sql =
        "SELECT TitleKey FROM records WHERE tv_position > (SELECT min(tv_position) FROM records) "
        "AND Deleted = 0 AND Title <> '' ORDER BY TitleKey, tv_position";
    const QString ours = dir.filePath(QStringLiteral("ours.txt"));
    const QString bare = dir.filePath(QStringLiteral("bare.txt"));
    std::printf("%-9s %-6s %8s %10s %10s %7s\n", "entries", "texts", "file MB", "list ms",
                "sqlite3 ms", "ratio");
    std::vector<int> sizes{10000, 20000, 100000};
    if (!qEnvironmentVariableIsEmpty("BENCH_SIZES")) sizes = bench::sizes(10000);
    for (int live : sizes) {
        for (bool light : {true, false}) {
            const QString path =
                dir.filePath(QStringLiteral("list-%1-%2.tvl").arg(live).arg(light));
            if ((keep.isEmpty() || !QFile::exists(path)) &&
                !bench::buildCollection(path, live, live / 5, light)) {
                std::fprintf(stderr, "building the collection failed\n");
                return 1;
            }
            const std::string file = QFile::encodeName(path).toStdString();
            std::vector<double> list, shell;
            runProcess({cli, "list", file}, ours);
            runProcess({"sqlite3", "-readonly", file, sql}, bare);
            for (int i = 0; i < 7; ++i) {
                list.push_back(runProcess({cli, "list", file}, ours));
                shell.push_back(runProcess({"sqlite3", "-readonly", file, sql}, bare));
            }
            const bool same = contents(ours) == contents(bare);
            const double a = bench::median(list), b = bench::median(shell);
            std::printf("%-9d %-6s %8.0f %10.1f %10.1f %7.2f%s\n", live, light ? "light" : "heavy",
                        double(QFile(path).size()) / 1e6, a, b, a / b,
                        same ? "" : "  OUTPUTS DIFFER");
            std::fflush(stdout);
            if (keep.isEmpty()) QFile::remove(path);
        }
    }
    std::printf("medians of 7; goal: every ratio within 1.5\n");
    return 0;
}
