#pragma once
// Conversion of a collection file to an exchange (CSV) file and back,
// without windows: the procedures ToCSV / FromCSV (exchange/ui) and
// trovella-cli's export / import drive these and show what they leave.
//
// Both leave the pending error on failure. The collection the main window
// holds open (CollectionFile) is never read, written or replaced by them.
#include <QByteArray>
#include <QString>
#include <functional>

#include "runtime/keyedfile/keyedfile.h"

namespace tv {

// The file last chosen for a conversion (shared by export and import) and
// the name derived from it for the file to write.
inline QString SourceName;
inline QString TargetName;

// `path` with everything after the last "." of its file name replaced by
// `extension`; ".extension" appended when the file name has no ".".
QString replaceExtension(const QString& path, const QString& extension);

namespace csv {

// `path` itself when it names something or nothing in its folder differs
// from it only in case; otherwise that existing name, so that a conversion
// replaces the file the user sees rather than making a second one beside it
// ("coins.CSV" for "coins.csv").
QString existingSpelling(const QString& path);

// What the caller sees of a conversion.
struct Hooks {
    // Asked before an existing target is replaced; false stops the run
    // with nothing changed. Unset: the target is replaced.
    std::function<bool(const QString& target)> confirmReplace;
    // Both files are open and the records are about to be copied.
    std::function<void()> started;
    // One more record written; `count` records so far.
    std::function<void(quint32 count)> recordWritten;
    // Every record is written, `count` in all; what follows (building the
    // keys, syncing) may still take a while.
    std::function<void(quint32 count)> recordsDone;
};

enum class Outcome {
    Done,      // every record converted
    Declined,  // the user kept the existing target; nothing changed
    Failed,    // stopped by the pending error
};

// The record copy of a conversion: every field except GivenTo, DateGiven and
// ListByStars, which stay blank and 0.
void AssignRecord(const kf::Record& from, kf::Record& to);

// Writes every record of the collection `source`, in file order, to the
// exchange file `target` (replaced when it exists). The collection is only
// read: it may be held open for writing by others, or be read-only. Done
// ends with a notice in the status line ("Wrote 50 coins to PATH").
Outcome exportCollection(const QString& source, const QString& target, const Hooks& hooks = {});

// How an export writes its file: the bytes that open it, and the line of
// each record (appended to `out`; false leaves the record out and uncounted).
struct ExportFormat {
    QByteArray header;
    std::function<bool(const kf::Record& record, QByteArray& out)> appendRecord;
};
// The same with the lines of `format`.
Outcome exportCollection(const QString& source, const QString& target, const Hooks& hooks,
                         const ExportFormat& format);

// Builds the collection `target` (replaced when it exists) from the exchange
// file `source`, one record per exchange record, and builds its keys. Done
// ends with a notice in the status line ("Made NAME.tvl with 50 coins from
// PATH").
Outcome importCollection(const QString& source, const QString& target, const Hooks& hooks = {});

}  // namespace csv
}  // namespace tv
