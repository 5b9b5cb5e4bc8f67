#pragma once
// The export for spreadsheets: RFC 4180 CSV in UTF-8, a header line of the
// current field labels followed by Picture, History, Details, Created and
// Changed; one line per live coin (the opening record, earlier versions
// and deleted entries left out); dates as yyyy-mm-dd, amounts as plain
// decimals (blank when zero, as the window shows them), pictures by their
// full path. Importing the file back (importfrom.h) gives the same coins.
#include <QString>

#include "exchange/csvconvert.h"

namespace tv::exchange {

// Writes the coins of the collection `source` to `target` (replaced when it
// exists, all-or-nothing); the export shows "Wrote N coins to TARGET". `written`
// receives the number of coins of a run that is Done.
csv::Outcome exportForSpreadsheet(const QString& source, const QString& target,
                                  const csv::Hooks& hooks = {}, int* written = nullptr);

// One value as a CSV cell: quoted when it holds a comma, a quote, a line
// break or blanks at either end; inner quotes doubled.
QString sheetCell(const QString& value);

}  // namespace tv::exchange
