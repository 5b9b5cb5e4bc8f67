#include <cstdio>

#include "cli/commands.h"
#include "runtime/base/pendingerror.h"

namespace tv::cli {

int failWithPendingError() {
    const bool lower = errorCode() == FileSystemErr;
    std::printf("error: %s (%s)\n", qPrintable(lower ? fileErrorText() : errorText()),
                qPrintable(lower ? fileErrorCode() : QString::number(errorCode())));
    return 1;
}

int usage(const QString& line) {
    std::fprintf(stderr, "usage: %s\n", qPrintable(line));
    return 2;
}

int check(const QStringList&) { return usage(QStringLiteral("trovella-cli check FILE")); }
int rebuildKeys(const QStringList&) { return usage(QStringLiteral("trovella-cli rebuild-keys FILE")); }
int list(const QStringList&) { return usage(QStringLiteral("trovella-cli list FILE")); }

}  // namespace tv::cli
