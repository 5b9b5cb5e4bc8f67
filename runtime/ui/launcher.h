#pragma once
// Opening a web page in the desktop's browser, without waiting for it.
#include <QString>

namespace tv {

// Opens an http or https address with the desktop's URL handler (no shell
// is involved). Returns false, showing nothing, for an empty or malformed
// address, another scheme, or when the desktop could not open it.
bool openWebPage(const QString& address);

}  // namespace tv
