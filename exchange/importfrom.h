#pragma once
// Bringing over a collection of another catalogue program, or a CSV with a
// header line from a spreadsheet, into a new collection file. The kind of
// the source is told by its content:
//   a zip holding tellico.xml (Tellico's .tc), or Tellico's bare XML;
//   an SQLite file with a table of coins (OpenNumismat's .db);
//   text with a header line (a spreadsheet's or another program's CSV).
// Every value goes to the field it means, or into the Details text as a
// "Title: value" line; pictures are written into "NAME pictures" beside the
// new collection and stored relative to it. The collection is built
// all-or-nothing, as the CSV import builds it, and the run ends by showing
// "Brought over N coins and M pictures from SOURCE; K fields went into
// Details" in the status line.
#include <QString>

#include "exchange/catalogue.h"
#include "exchange/csvconvert.h"

namespace tv::exchange {

enum class SourceKind { Unknown, TellicoZip, TellicoXml, OpenNumismat, HeaderCsv };

// The kind of the file `path` by its first bytes. Unknown (with the pending
// error) for one that cannot be read, is not a plain file, or is none of
// these. (An SQLite file that is a Trovella collection is refused when it
// is opened as a source, with a word on File > Open.)
SourceKind sourceKind(const QString& path);

// Builds the collection `target` from `source`. `tally` (when given)
// receives the counts of a run that is Done.
csv::Outcome importFrom(const QString& source, const QString& target, const csv::Hooks& hooks = {},
                        Tally* tally = nullptr);

}  // namespace tv::exchange
