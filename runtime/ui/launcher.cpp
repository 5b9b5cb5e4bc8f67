#include "runtime/ui/launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace tv {

bool openWebPage(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace tv
