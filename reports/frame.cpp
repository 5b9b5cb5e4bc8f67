#include "reports/frame.h"

#include "data/errors.h"
#include "data/globals.h"
#include "reports/core/reportrun.h"
#include "reports/preview.h"
#include "reports/printing.h"
#include "reports/progress.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"

namespace tv::reports {

namespace {

// A layout that cannot be read or a page that cannot be written: the run
// ends and the user learns why.
void reportFailure(const ReportRun& run) {
    Message(QStringLiteral("Error: (") + run.failure() + QStringLiteral(") making the pages of ") +
                run.definition().procedure + QStringLiteral(".  Nothing was printed."),
            QStringLiteral("Report Error"), Icon::Exclamation, BUTTON_OK, BUTTON_OK);
}

// Sends the pages; a printer that fails (rather than a print dialog that
// was cancelled) is reported.
void printPages(const report::Report& report, QWidget* parent) {
    clearError();
    if (PrintStoredPages(report, parent) || errorCode() == NoError) return;
    Message(QStringLiteral("Error: (") + composeErrorText() +
                QStringLiteral(") printing the report.  Nothing more was printed."),
            QStringLiteral("Print"), Icon::Exclamation, BUTTON_OK, BUTTON_OK);
}

}  // namespace

void runReport(const ReportDefinition& definition, QWidget* parent) {
    ReportRun run(definition);
    run.start();
    {
        ProgressWindow window(run, parent);
        window.exec();
    }
    run.endLoop();
    if (run.layoutFailed() || run.renderFailed()) {
        reportFailure(run);
    } else if (run.completed()) {
        ReportPreview(PrintPreviewQueue, parent);
        if (GlobalResponse == RequestCompleted) {
            if (run.report().pagesToSend().isEmpty())
                Message(QStringLiteral("There are no pages to print in the chosen range."),
                        QStringLiteral("Print"), Icon::Exclamation, BUTTON_OK, BUTTON_OK);
            else
                printPages(run.report(), parent);
        }
    }
    run.finish();
}

}  // namespace tv::reports
