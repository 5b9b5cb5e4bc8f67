#pragma once
// The desktop's shared thumbnail cache, as the freedesktop Thumbnail
// Managing Standard lays it out: $XDG_CACHE_HOME/thumbnails/normal (at most
// 128 pixels), large (256), x-large (512) and xx-large (1024), one PNG per
// picture named by the MD5 of its file URI and carrying Thumb::URI and
// Thumb::MTime; failures in fail/trovella-VERSION. File managers read what
// we write and we read what they wrote.
#include <QImage>
#include <QSize>
#include <QString>

namespace tv::thumbnails {

// $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails.
QString root();

// The file URI of an absolute path (file:///coins/1921%20dollar.jpg).
QString uriOf(const QString& absolutePath);

// The largest side of each size's thumbnails, smallest first, and its folder.
QList<int> sides();
QString folderOf(int side);

// The smallest side whose thumbnails hold a picture fitted to `shown`; 0
// when `shown` is larger than every size.
int sideFor(const QSize& shown);

// The file of `uri`'s thumbnail of that side.
QString fileFor(const QString& uri, int side);

struct Found {
    QImage image;       // fitted to `shown`; null when none was found
    QSize naturalSize;  // the picture's own size, as the thumbnail says
};

// A thumbnail of the file at `path` (modified at `mtime`, in seconds since
// the epoch, `bytes` long) large enough to show fitted to `shown`; the
// smallest that is. Thumbnails of another modification time are ignored.
Found find(const QString& path, qint64 mtime, qint64 bytes, const QSize& shown);

// Keeps `image` (fitted to `side`) as the thumbnail of that size of the
// file at `path`, written beside its place and renamed into it. False when
// it could not be written.
bool save(const QString& path, qint64 mtime, qint64 bytes, const QSize& naturalSize,
          const QImage& image, int side);

// A file that was refused, unchanged since, is refused again without a read.
bool knownFailure(const QString& path, qint64 mtime);
void saveFailure(const QString& path, qint64 mtime);

}  // namespace tv::thumbnails
