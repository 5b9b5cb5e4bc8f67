#include "reports/printing.h"

#include <QPrintDialog>
#include <QPrinter>

#include "runtime/base/pendingerror.h"
#include "runtime/report/report.h"

namespace tv {

namespace {
PrintDialogHook& hook() {
    static PrintDialogHook h;
    return h;
}
}  // namespace

void setPrintDialogHook(PrintDialogHook h) {
    hook() = std::move(h);
}

bool PrintStoredPages(const report::Report& report, QWidget* parent) {
    const QList<int> pages = report.pagesToSend();
    if (pages.isEmpty()) return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);  // page images are laid out on the whole sheet
    printer.setDocName(report.layout().name);
    printer.setCreator(QStringLiteral("Trovella"));
    printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter),
                    report.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(0, 0, 0, 0)));
    bool go = false;
    if (hook()) {
        go = hook()(&printer);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Print Report"));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        go = dialog.exec() == QDialog::Accepted;
    }
    if (!go) return false;
    printer.setFullPage(true);
    return report.send(&printer);
}

}  // namespace tv
