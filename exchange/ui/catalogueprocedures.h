#pragma once
// The File menu's "Import From Another Catalogue…" and "Export For
// Spreadsheet…": file dialogs for the files, the progress window while
// records are copied, the error box when the run stops, and what was done
// in the status line.
#include <QString>

namespace tv {

// Asks for a collection of another program or a spreadsheet's CSV, then for
// the name of the new collection (the source's name with .tvl beside it),
// and brings it over. Returns the new collection's path when the user chose
// to open it at once; empty otherwise.
QString ImportFromCatalogue();

// Asks for the CSV file to write (the collection's name with .csv beside
// it) and writes the coins of `collection` (the one the window shows) for a
// spreadsheet.
void ExportForSpreadsheet(const QString& collection);

}  // namespace tv
