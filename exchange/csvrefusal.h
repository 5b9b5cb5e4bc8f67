#pragma once
// What the CSV import refuses before it builds anything: files that are not
// exchange files of this program (a database, binary data, "Unicode text"
// of a spreadsheet, another program's CSV with its header line), and values
// no field of a collection can hold. Each refusal leaves error 47 pending
// with a text that names the line and the field and points to the import
// meant for files of other programs.
#include "exchange/csvformat.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv::csv {

// Looks at the start of the file open on `fd` (read with pread, the
// position is kept) and at what reader.start() found there. False, with the
// refusal pending, for an SQLite database or a UTF-16/32 byte-order mark.
bool refuseForeignStart(int fd, const Reader& reader);

// The refusal of the collection the main window has open as the source.
bool refuseOpenCollection();

// Looks at the record `reader` has just read into `record` (exchange
// layout): NUL bytes read so far, a number its field cannot hold, a date or
// time outside the calendar, and, in the first record, anything that is not
// the shape of a line this program writes. False, with the refusal pending.
bool refuseOddRecord(const Reader& reader, const kf::Record& record, bool first);

}  // namespace tv::csv
