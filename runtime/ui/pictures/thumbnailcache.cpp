#include "runtime/ui/pictures/thumbnailcache.h"

#include <QFileInfo>

namespace tv {

Picture ThumbnailCache::thumbnail(const QString& path, const QSize& fit) {
    const QFileInfo info(path);
    const qint64 bytes = info.exists() ? info.size() : -1;
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.path == path && e.fit == fit && e.bytes == bytes && e.modified == modified) {
            ++hits_;
            entries_.move(i, 0);
            return entries_.first().picture;
        }
    }
    Entry e{path, fit, bytes, modified, loadPicture(path, fit)};
    entries_.prepend(e);
    while (entries_.size() > capacity_) entries_.removeLast();
    return e.picture;
}

}  // namespace tv
