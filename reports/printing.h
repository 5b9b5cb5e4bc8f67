#pragma once
// Sending a report run's stored pages to a printer chosen in the system print
// dialog (CUPS printers, or printing to a PDF file). Only the pages within
// the run's first/last page setting are sent; what prints is what the
// preview showed.
#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace tv {
namespace report {
class Report;
}

// A report's readable caption ("Title list", "Sorted by Coin"), and the
// name a printed copy is given: the caption and the collection's name
// ("Title list – My Coins").
QString reportCaption(const QString& procedure);
QString printedDocumentName(const QString& procedure);

// Shows the print dialog and prints; after a print to a file the status
// line says what was written where. False when the user cancelled the
// dialog or nothing could be printed.
bool PrintStoredPages(const report::Report& report, QWidget* parent = nullptr);

// Tests and scripts replace the dialog: the hook gets the printer set up for
// the report and answers whether to print. nullptr restores the dialog.
using PrintDialogHook = std::function<bool(QPrinter*)>;
void setPrintDialogHook(PrintDialogHook hook);

}  // namespace tv
