#pragma once
// Settings-file access: read and write one value of an INI file named
// without a folder. The file lives in the per-user configuration folder
// (XDG: ~/.config/trovella/); the file name is matched without regard to
// letter case, so "Trovella.INI" and "Trovella.ini" are one file.
//
// Plain `[section]` and `key=value` lines; section and key names are found
// whatever their letter case; values up to 1,024 characters are stored as
// given (trailing blanks removed); unknown lines are kept; the file is
// replaced atomically. Nothing is reported: an unreadable file gives the
// default, a failed write is lost.
#include <QString>

namespace tv {

QString GetIni(const QString& section, const QString& key, const QString& defaultValue,
               const QString& file);
void PutIni(const QString& section, const QString& key, const QString& value, const QString& file);

// The web addresses of the Help menu's "Go to" items ("HomePage", "MakerPage"),
// kept apart from the program's settings in links.ini, section [Links], of
// the same folder. A missing, empty or non-web (http/https) value gives the
// built-in address.
QString GetLink(const QString& key);

// The folder that holds the settings files (created on the first write).
QString profileFolder();
// Tests point the profile service at a folder of their own.
void setProfileFolder(const QString& folder);

}  // namespace tv
