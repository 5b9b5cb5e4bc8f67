// trovella-cli: the companion command-line tool for scripting and checks.
// Built twice: as trovella-cli with QtCore alone (TROVELLA_CLI_CORE), which
// runs the file checks, the listing and the backups and hands every other
// command to trovella-cli-full beside it; and as trovella-cli-full, which
// runs them all.
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#ifndef TROVELLA_CLI_CORE
#include <QGuiApplication>
#endif

#include "cli/commands.h"

namespace {
void printUsage() {
    std::fprintf(stderr,
                 "usage: trovella-cli check FILE\n"
                 "       trovella-cli rebuild-keys FILE\n"
                 "       trovella-cli list FILE\n"
                 "       trovella-cli report NAME FILE OUT.pdf [--from N --to M]\n"
                 "       trovella-cli custom FILE OUT.pdf --sort LABEL [--from TEXT] [--to TEXT]"
                 " [--fields LABEL,...]\n"
                 "       trovella-cli export FILE.tvl [OUT.csv] [--force]\n"
                 "       trovella-cli import FILE.csv [OUT.tvl] [--force]\n"
                 "       trovella-cli backups FILE\n"
                 "       trovella-cli restore FILE BACKUP\n"
                 "       trovella-cli import-from SOURCE TARGET.tvl [--force]\n"
                 "       trovella-cli export-sheet FILE.tvl OUT.csv [--force]\n");
}
#ifdef TROVELLA_CLI_CORE
// Runs trovella-cli-full, from the folder of this program, with the same
// arguments; returns only when it cannot be run.
int runFull(char** argv) {
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? size_t(n) : 0);
    if (self.empty()) self = argv[0];
    const size_t slash = self.rfind('/');
    const std::string full =
        (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
        "/trovella-cli-full";
    argv[0] = const_cast<char*>(full.c_str());
    execv(full.c_str(), argv);
    const int err = errno;
    std::printf("error: %s cannot be run: %s (system error %d)\n", full.c_str(), std::strerror(err),
                err);
    return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Reports render through QtGui (fonts, pictures); no window is ever shown.
    // The file checks and the listing need no more than QtCore, which
    // starts in a fraction of the time, and more so without QtGui's
    // libraries loaded at all.
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool coreOnly = first.isEmpty() || first == "check" || first == "list" ||
                          first == "rebuild-keys" || first == "backups" || first == "restore";
#ifdef TROVELLA_CLI_CORE
    if (!coreOnly) return runFull(argv);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
#ifdef TROVELLA_CLI_CORE
    app = std::make_unique<QCoreApplication>(argc, argv);
#else
    if (coreOnly)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);
#endif
    QStringList args = app->arguments().mid(1);
    if (args.isEmpty()) {
        printUsage();
        return 2;
    }
    const QString command = args.takeFirst();
    using namespace tv::cli;
    if (command == QLatin1String("check")) return check(args);
    if (command == QLatin1String("rebuild-keys")) return rebuildKeys(args);
    if (command == QLatin1String("list")) return list(args);
    if (command == QLatin1String("backups")) return backups(args);
    if (command == QLatin1String("restore")) return restore(args);
#ifndef TROVELLA_CLI_CORE
    if (command == QLatin1String("report")) return report(args);
    if (command == QLatin1String("custom")) return custom(args);
    if (command == QLatin1String("export")) return exportCsv(args);
    if (command == QLatin1String("import")) return importCsv(args);
    if (command == QLatin1String("import-from")) return importFrom(args);
    if (command == QLatin1String("export-sheet")) return exportSheet(args);
#endif
    printUsage();
    return 2;
}
