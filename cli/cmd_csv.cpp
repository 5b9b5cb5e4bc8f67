// trovella-cli export / import: the CSV conversions without windows.
#include <cstdio>

#include "cli/commands.h"
#include "exchange/csvconvert.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"

namespace tv::cli {
namespace {

// FILE [OUT] [--force]
bool parse(QStringList args, QString* source, QString* target, bool* force) {
    *force = args.removeAll(QStringLiteral("--force")) > 0;
    if (args.isEmpty() || args.size() > 2) return false;
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--"))) return false;
    *source = args.at(0);
    if (args.size() == 2) *target = args.at(1);
    return true;
}

int run(csv::Outcome (*convert)(const QString&, const QString&, const csv::Hooks&),
        const QString& source, const QString& target, bool force) {
    csv::Hooks hooks;
    bool refused = false;
    QString existing;
    hooks.confirmReplace = [&](const QString& name) {
        refused = !force;
        existing = name;
        return force;
    };
    const csv::Outcome outcome = convert(source, target, hooks);
    if (outcome == csv::Outcome::Done) {
        std::printf("%s\n", lastStatus().toUtf8().constData());
        return 0;
    }
    if (refused) {
        std::printf("error: %s already exists (--force replaces it)\n",
                    existing.toUtf8().constData());
        return 1;
    }
    return failWithPendingError();
}

}  // namespace

int exportCsv(const QStringList& args) {
    QString source, target;
    bool force;
    if (!parse(args, &source, &target, &force))
        return usage(QStringLiteral("trovella-cli export FILE.tvl [OUT.csv] [--force]"));
    if (target.isEmpty()) target = replaceExtension(source, QStringLiteral("csv"));
    return run(csv::exportCollection, source, target, force);
}

int importCsv(const QStringList& args) {
    QString source, target;
    bool force;
    if (!parse(args, &source, &target, &force))
        return usage(QStringLiteral("trovella-cli import FILE.csv [OUT.tvl] [--force]"));
    if (target.isEmpty()) target = replaceExtension(source, QStringLiteral("tvl"));
    return run(csv::importCollection, source, target, force);
}

}  // namespace tv::cli
