#pragma once
// The backups folder a user names in the settings: read from what was typed,
// and tried before it is kept.
#include <QString>

namespace tv {

// The folder typed: a leading "~" is the home folder; cleaned. Empty when
// nothing but blanks was typed.
QString typedBackupsFolder(const QString& text);

// Why backups cannot go to `folder`, in words ("" when they can). The
// folder is made when missing (the last part for its owner only) and a file
// is written in it and removed again.
QString backupsFolderProblem(const QString& folder);

}  // namespace tv
