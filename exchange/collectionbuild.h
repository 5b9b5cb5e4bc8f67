#pragma once
// The all-or-nothing build of a new collection file, shared by every import
// (the exchange CSV and the files of other catalogue programs): the records
// are written under a temporary name beside the target, keys and all, and
// the finished file is moved over the target only then. A failure or a kill
// leaves the target as it was (absent, or the old file).
#include <QString>
#include <functional>

#include "exchange/csvconvert.h"
#include "runtime/base/pendingerror.h"

namespace tv::csv {

// Keeps the pending error of a failure while files are closed behind it.
class KeepError {
  public:
    ~KeepError() { saved_.restore(); }

  private:
    SavedError saved_;
};

// True when `path` is the collection the main window holds open (the
// conversions treat it as locked and never open it themselves).
bool heldByMainWindow(const QString& path);

// The target of a conversion may not be the file it reads, nor the main
// window's collection: false with error 32 when it is.
bool targetFree(const QString& source, const QString& target);

struct BuildSteps {
    // Fills `record` (already cleared) with the next record to write and
    // returns true; false at the end with error 33 pending, or with the
    // error that stops the build.
    std::function<bool(kf::Record& record)> next;
    // Runs once the new collection is complete, just before it takes the
    // target's place (files that belong with it are moved into place here).
    // False stops the build with its pending error.
    std::function<bool()> beforeCommit;
    // beforeCommit succeeded but the collection could not take its place.
    std::function<void()> notCommitted;
};

// Builds the collection `target` from the records `steps.next` gives, read
// from `source`. Asks hooks.confirmReplace before an existing target is
// replaced. A file whose name differs from `target` only in case is the
// target (existingSpelling). `listed` (when given) receives the number of
// coins the main window will list (live entries with a title, the opening
// record left out).
Outcome buildCollection(const QString& source, const QString& target, const BuildSteps& steps,
                        const Hooks& hooks, quint32* listed = nullptr);

}  // namespace tv::csv
