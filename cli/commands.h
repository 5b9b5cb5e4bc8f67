#pragma once
// The commands of trovella-cli. Each returns the process exit status:
// 0 success, 1 failure (after printing "error: TEXT (CODE)"), 2 usage error.
#include <QStringList>

namespace tv::reports {
struct ReportDefinition;
}

namespace tv::cli {

int check(const QStringList& args);        // check FILE
int rebuildKeys(const QStringList& args);  // rebuild-keys FILE
int list(const QStringList& args);         // list FILE
int report(const QStringList& args);       // report NAME FILE OUT.pdf [--from N --to M]
int exportCsv(const QStringList& args);    // export FILE.tvl [OUT.csv] [--force]
int importCsv(const QStringList& args);    // import FILE.csv [OUT.tvl] [--force]
int backups(const QStringList& args);      // backups FILE
int restore(const QStringList& args);      // restore FILE BACKUP
int importFrom(const QStringList& args);   // import-from SOURCE TARGET.tvl [--force]
int exportSheet(const QStringList& args);  // export-sheet FILE.tvl OUT.csv [--force]

// Runs a report procedure on the collection FILE (read only) and writes the
// pages within from..to (-1: open) to OUT; the exit status of `report`.
int writeReportPdf(const reports::ReportDefinition& definition, const QString& file,
                   const QString& out, int from, int to);
// custom FILE OUT.pdf --sort LABEL [--from TEXT] [--to TEXT] [--fields LABEL,...]
int custom(const QStringList& args);

// Prints the pending error as "error: TEXT (CODE)" (90: the layer's text and
// code, an operating-system error number as "system error N") and returns 1.
int failWithPendingError();
// Prints the usage line of `command` to stderr and returns 2.
int usage(const QString& line);

}  // namespace tv::cli
