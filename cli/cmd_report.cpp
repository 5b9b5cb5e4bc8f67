#include "cli/commands.h"

namespace tv::cli {
int report(const QStringList&) { return usage(QStringLiteral("trovella-cli report NAME FILE OUT.pdf [--from N --to M]")); }
}  // namespace tv::cli
