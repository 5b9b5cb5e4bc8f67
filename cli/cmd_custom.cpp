// trovella-cli custom: the custom report with the choices of its dialog given
// as options, written to a PDF file without any window.
#include <cstdio>

#include "cli/commands.h"
#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/customreport.h"
#include "runtime/base/fixedtext.h"

namespace tv::cli {

namespace {

const QString kUsage = QStringLiteral(
    "trovella-cli custom FILE OUT.pdf --sort LABEL [--from TEXT] [--to TEXT] "
    "[--fields LABEL,LABEL,...]");

// The check box a field label (or "History", "Details") stands for.
quint8* flagOf(const QString& label) {
    const QString wanted = rtrim(label);
    for (const reports::CustomField& f : reports::customFields()) {
        const QString name = f.label > 0              ? rtrim(Field[f.label])
                             : f.field == F::Contents ? QStringLiteral("History")
                                                      : QStringLiteral("Details");
        if (name == wanted) return f.flag;
    }
    return nullptr;
}

QString fieldNames() {
    QStringList names;
    for (const reports::CustomField& f : reports::customFields())
        names << (f.label > 0              ? rtrim(Field[f.label])
                  : f.field == F::Contents ? QStringLiteral("History")
                                           : QStringLiteral("Details"));
    return names.join(QStringLiteral(", "));
}

}  // namespace

int custom(const QStringList& args) {
    SetDefaultLabels();
    LoadFieldLabels();
    QStringList positional;
    QString sort, low, high, fields;
    bool haveSort = false, haveLow = false, haveHigh = false, haveFields = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        struct Option {
            const char* name;
            QString* value;
            bool* seen;
        };
        const Option options[] = {{"--sort", &sort, &haveSort},
                                  {"--from", &low, &haveLow},
                                  {"--to", &high, &haveHigh},
                                  {"--fields", &fields, &haveFields}};
        bool matched = false;
        for (const Option& o : options) {
            if (a != QLatin1String(o.name)) continue;
            if (*o.seen || i + 1 >= args.size()) return usage(kUsage);
            *o.value = args[++i];
            *o.seen = matched = true;
        }
        if (matched) continue;
        if (a.startsWith(QLatin1String("--"))) return usage(kUsage);
        positional << a;
    }
    if (positional.size() != 2 || !haveSort) return usage(kUsage);

    for (const reports::CustomField& f : reports::customFields()) *f.flag = 0;
    if (haveFields) {
        for (const QString& label : fields.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            quint8* flag = flagOf(label);
            if (!flag) {
                std::fprintf(stderr, "unknown field: %s (one of %s)\n", qPrintable(label),
                             qPrintable(fieldNames()));
                return usage(kUsage);
            }
            *flag = 1;
        }
    }
    CustomKey = rtrim(fitText(sort, reports::CustomKeyWidth));
    RangeLow = rtrim(fitText(low, reports::RangeWidth));
    RangeHigh = rtrim(fitText(high, reports::RangeWidth));
    if (!reports::customFieldOf(CustomKey))
        std::printf("note: \"%s\" names no field of the report: entries in file order, no range\n",
                    qPrintable(CustomKey));
    return writeReportPdf(reports::customDefinition(), positional[0], positional[1], -1, -1);
}

}  // namespace tv::cli
