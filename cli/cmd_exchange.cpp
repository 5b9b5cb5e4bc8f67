// trovella-cli import-from / export-sheet: collections of other catalogue
// programs and spreadsheets brought over, and a collection written for
// spreadsheets.
#include <cstdio>

#include "cli/commands.h"
#include "data/labels.h"
#include "exchange/importfrom.h"
#include "exchange/sheetexport.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"

namespace tv::cli {
namespace {

// SOURCE TARGET [--force]
bool parse(QStringList args, QString* source, QString* target, bool* force) {
    *force = args.removeAll(QStringLiteral("--force")) > 0;
    if (args.size() != 2) return false;
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--"))) return false;
    *source = args.at(0);
    *target = args.at(1);
    return true;
}

template <typename Run>
int run(const QString& target, bool force, Run convert) {
    // Columns are matched, and headers written, by the labels the program shows.
    SetDefaultLabels();
    LoadFieldLabels();
    csv::Hooks hooks;
    bool refused = false;
    hooks.confirmReplace = [&](const QString&) {
        refused = !force;
        return force;
    };
    if (convert(hooks) == csv::Outcome::Done) {
        std::printf("%s\n", lastStatus().toUtf8().constData());
        return 0;
    }
    if (refused) {
        std::printf("error: %s already exists (--force replaces it)\n", qPrintable(target));
        return 1;
    }
    return failWithPendingError();
}

}  // namespace

int importFrom(const QStringList& args) {
    QString source, target;
    bool force;
    if (!parse(args, &source, &target, &force))
        return usage(QStringLiteral("trovella-cli import-from SOURCE TARGET.tvl [--force]"));
    return run(target, force, [&](const csv::Hooks& hooks) {
        return exchange::importFrom(source, target, hooks);
    });
}

int exportSheet(const QStringList& args) {
    QString source, target;
    bool force;
    if (!parse(args, &source, &target, &force))
        return usage(QStringLiteral("trovella-cli export-sheet FILE.tvl OUT.csv [--force]"));
    return run(target, force, [&](const csv::Hooks& hooks) {
        return exchange::exportForSpreadsheet(source, target, hooks);
    });
}

}  // namespace tv::cli
