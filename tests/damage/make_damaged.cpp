// trovella-damaged FOLDER COUNT [SEED]: writes COUNT damaged collections into
// FOLDER and prints one line per file: path, kind, what `check` must answer.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "damagegen.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = args.size() == 3 || args.size() == 4;
    const int count = ok ? args[2].toInt(&ok) : 0;
    const quint32 seed = args.size() == 4 ? args[3].toUInt() : 1;
    if (!ok || count < 1 || !QDir().mkpath(args[1])) {
        std::fprintf(stderr, "usage: trovella-damaged FOLDER COUNT [SEED]\n");
        return 2;
    }
    const auto files = tv::test::makeDamagedFiles(args[1], count, seed);
    for (const auto& f : files)
        std::printf("%s\t%s\t%s\n", qPrintable(f.path), qPrintable(f.kind), qPrintable(f.check));
    return files.size() == count ? 0 : 1;
}
