#include "cli/commands.h"

namespace tv::cli {
int exportCsv(const QStringList&) { return usage(QStringLiteral("trovella-cli export FILE.tvl [OUT.csv] [--force]")); }
int importCsv(const QStringList&) { return usage(QStringLiteral("trovella-cli import FILE.csv [OUT.tvl] [--force]")); }
}  // namespace tv::cli
