#pragma once
// Where the user's own files start: the desktop's Documents folder, in a
// folder of the program's ("~/Documents/Trovella"). New collections, Save As,
// conversions and printed PDFs are offered there; the program's own files
// (settings, the example collection, backups) stay in the XDG folders.
#include <QString>

namespace tv {

// QStandardPaths::DocumentsLocation + "/Trovella", made when missing (the
// home folder's "Trovella" when the desktop names no Documents folder).
// Absolute, without a trailing slash.
QString documentsFolder(bool make = true);
// The program's own data folder ($XDG_DATA_HOME/trovella), where the
// example collection lives.
QString programDataFolder();
// Where a file the user makes from `path` goes: a name in the program's
// data folder is moved to the documents folder, any other stays.
QString userFileTarget(const QString& path);

}  // namespace tv
