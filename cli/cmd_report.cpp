// trovella-cli report: runs a report procedure on a collection without any
// window and writes the pages it would print to a PDF file.
#include <QFileInfo>
#include <cstdio>

#include "cli/commands.h"
#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/definitions.h"
#include "reports/core/reportrun.h"
#include "runtime/base/pendingerror.h"

namespace tv::cli {

namespace {

const QString kUsage = QStringLiteral("trovella-cli report NAME FILE OUT.pdf [--from N --to M]");

int fail(const QString& text) {
    std::printf("error: %s\n", qPrintable(text));
    return 1;
}

// A page number of the range: a whole number from 1 up.
bool parsePage(const QString& text, int* page) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1) return false;
    *page = n;
    return true;
}

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

int report(const QStringList& args) {
    QStringList positional;
    int from = -1, to = -1;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            int* target = a == QLatin1String("--from") ? &from : &to;
            if (*target != -1 || i + 1 >= args.size() || !parsePage(args[i + 1], target))
                return usage(kUsage);
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(kUsage);
        } else {
            positional << a;
        }
    }
    if (positional.size() != 3) return usage(kUsage);
    const reports::ReportDefinition* definition = reports::findReport(positional[0]);
    if (!definition) {
        std::fprintf(stderr, "unknown report: %s (one of %s)\n", qPrintable(positional[0]),
                     qPrintable(reports::reportProcedures().join(QStringLiteral(", "))));
        return usage(kUsage);
    }
    return writeReportPdf(*definition, positional[1], positional[2], from, to);
}

int writeReportPdf(const reports::ReportDefinition& definition, const QString& file,
                   const QString& out, int from, int to) {
    if (sameFile(file, out))
        return fail(QStringLiteral("the PDF would replace the collection %1").arg(file));

    // The headings carry the user's labels.
    SetDefaultLabels();
    LoadFieldLabels();

    // Read only, and never created: a missing collection is an error here.
    kf::KeyedFile& collection = CollectionFile();
    if (!QFileInfo(file).isFile()) {
        setError(NoFileErr);
        return failWithPendingError();
    }
    collection.setName(file);
    if (!collection.open(kf::ReadOnly | kf::DenyNone)) return failWithPendingError();
    // This command counts as the file's user, so the run leaves it open for us.
    collection.useCount = 1;

    int status = 0;
    {
        reports::ReportRun run(definition);
        run.start();
        if (!run.openView()) {
            if (run.layoutFailed())
                status = fail(run.failure());
            else if (run.readFailed())
                status = fail(QStringLiteral("Record Retrieval Error: ") + run.readError());
            else
                status = fail(QStringLiteral("%1 found no entry to print in %2; %3 not written")
                                  .arg(definition.procedure, file, out));
        } else {
            run.setPageRange(from, to);
            while (!run.cycle()) {
            }
            run.endLoop();
            const report::Report& pages = run.report();
            if (run.renderFailed()) {
                status = fail(run.failure());
            } else if (run.readFailed()) {
                status = fail(QStringLiteral("Record Retrieval Error: %1; %2 not written")
                                  .arg(run.readError(), out));
            } else if (pages.pagesToSend().isEmpty()) {
                const QString range =
                    to < 1 ? QStringLiteral("from page %1 on").arg(from)
                           : QStringLiteral("in pages %1 to %2").arg(from < 1 ? 1 : from).arg(to);
                status = fail(
                    QStringLiteral("the report has %1 page(s), none of them %2; %3 not written")
                        .arg(pages.pageCount())
                        .arg(range, out));
            } else if (!pages.writePdf(out, definition.procedure)) {
                status = failWithPendingError();
            } else {
                std::printf("%s: %d of %d page(s), %d entr%s, written to %s\n",
                            qPrintable(definition.procedure), int(pages.pagesToSend().size()),
                            pages.pageCount(), run.recordsProcessed(),
                            run.recordsProcessed() == 1 ? "y" : "ies", qPrintable(out));
            }
        }
        run.finish();
    }
    collection.useCount = 0;
    collection.close();
    return status;
}

}  // namespace tv::cli
