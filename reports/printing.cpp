#include "reports/printing.h"

#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

#include "data/globals.h"
#include "data/places.h"
#include "reports/core/definitions.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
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

QString reportCaption(const QString& procedure) {
    if (procedure == QLatin1String("PrintTitleList")) return QStringLiteral("Title list");
    if (procedure == QLatin1String("TitleReport")) return QStringLiteral("Full report");
    if (procedure == QLatin1String("TitleReviewReport")) return QStringLiteral("History report");
    if (procedure.startsWith(QLatin1String("CustomReport"))) return QStringLiteral("Custom report");
    const reports::ReportDefinition* d = reports::findReport(procedure);
    bool label = false;
    for (const reports::ReportDefinition& l : reports::labelReports())
        label = label || l.procedure == procedure;
    if (d && !label && d->headingLabel >= 1 && d->headingLabel <= 18)
        return QStringLiteral("Sorted by ") + rtrim(Field[d->headingLabel]);
    // The label stocks: "Avery5160", "NoteCard5315"...
    QString spaced;
    for (const QChar c : procedure) {
        if (!spaced.isEmpty() && (c.isUpper() || (c.isDigit() && !spaced.back().isDigit())))
            spaced += QLatin1Char(' ');
        spaced += c;
    }
    return spaced;
}

QString printedDocumentName(const QString& procedure) {
    QString collection = CollectionFile().name();
    if (collection.isEmpty()) collection = rtrim(CollectionFileName);
    const QString name = QFileInfo(collection).completeBaseName();
    const QString caption = reportCaption(procedure);
    return name.isEmpty() ? caption : caption + QStringLiteral(" \u2013 ") + name;
}

bool PrintStoredPages(const report::Report& report, QWidget* parent) {
    const QList<int> pages = report.pagesToSend();
    if (pages.isEmpty()) return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);  // page images are laid out on the whole sheet
    // The print dialog offers a PDF under this name, in the folder current
    // while it is shown: the user's documents folder.
    printer.setDocName(printedDocumentName(report.layout().name));
    printer.setCreator(QStringLiteral("Trovella"));
    printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter),
                    report.layout().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(0, 0, 0, 0)));
    bool go = false;
    const QString current = QDir::currentPath();
    QDir::setCurrent(documentsFolder());
    if (hook()) {
        go = hook()(&printer);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Print Report"));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        go = dialog.exec() == QDialog::Accepted;
    }
    QDir::setCurrent(current);
    if (!go) return false;
    printer.setFullPage(true);
    if (!report.send(&printer)) return false;
    if (!printer.outputFileName().isEmpty())
        showStatus(
            QStringLiteral("Printed %1 page(s) of %2 to %3")
                .arg(pages.size())
                .arg(printer.docName(), QFileInfo(printer.outputFileName()).absoluteFilePath()));
    return true;
}

}  // namespace tv
