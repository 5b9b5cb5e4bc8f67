// trovella-cli: the companion command-line tool for scripting and checks.
#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "runtime/base/messagebox.h"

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
}  // namespace

int main(int argc, char** argv) {
    // Reports render through QtGui (fonts, pictures); no window is ever shown.
    // The file checks and the listing need no more than QtCore, which
    // starts in a fraction of the time.
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool coreOnly = first == "check" || first == "list" || first == "rebuild-keys" ||
                          first == "backups" || first == "restore";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    if (coreOnly)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);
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
    if (command == QLatin1String("report")) return report(args);
    if (command == QLatin1String("custom")) return custom(args);
    if (command == QLatin1String("export")) return exportCsv(args);
    if (command == QLatin1String("import")) return importCsv(args);
    if (command == QLatin1String("backups")) return backups(args);
    if (command == QLatin1String("restore")) return restore(args);
    if (command == QLatin1String("import-from")) return importFrom(args);
    if (command == QLatin1String("export-sheet")) return exportSheet(args);
    printUsage();
    return 2;
}
