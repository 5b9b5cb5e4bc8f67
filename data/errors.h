#pragma once
// Error reporting and the opening of keyed files.
#include <QString>

#include "runtime/keyedfile/keyedfile.h"

namespace tv {

enum WarningId : int {
    InvalidFile = 1,
    InvalidKey = 2,
    KeyRebuildError = 3,
    FileCreationError = 4,
    CreatedFileOpenError = 5,
    FileAccessError = 30,
    RecordRetrievalError = 35,
    ViewOpenError = 36,
};

// The composed error description of the pending error, cut to 150.
QString composeErrorText();

// Shows numbered warning `id` about `text1`; warnings 1, 3, 4 and 5 halt.
int StandardWarning(int id, const QString& text1 = {});

// Opens `file` in the standard mode (or overrideOpenMode when >= 0),
// recovering from a lock, a missing file (created when overrideCreate is 1)
// and damaged keys; halts on what it cannot recover from.
void CheckOpen(kf::KeyedFile& file, int overrideCreate, int overrideOpenMode = -1);

// Untitled form: shows the pending error, returns its code (0 when none or
// when the box was closed without a button).
int CheckError();
// Titled form: shows the pending error under `caption`.
void CheckError(const QString& caption);

}  // namespace tv
