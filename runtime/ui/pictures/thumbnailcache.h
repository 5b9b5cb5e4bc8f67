#pragma once
// The last few thumbnails shown, so that going back and forth between
// entries does not decode their photographs again.
#include <QDateTime>
#include <QList>

#include "runtime/ui/pictures/picturefile.h"

namespace tv {

class ThumbnailCache {
  public:
    explicit ThumbnailCache(int capacity = 8) : capacity_(capacity) {}

    // The picture at `path` decoded to fit `fit`: from the cache when the
    // same file, unchanged since (size and modification time), was asked for
    // at the same fit; otherwise read and kept, the oldest entry making room.
    // Failed reads are kept too.
    Picture thumbnail(const QString& path, const QSize& fit);
    void clear() { entries_.clear(); }
    int size() const { return int(entries_.size()); }
    int hits() const { return hits_; }

  private:
    struct Entry {
        QString path;
        QSize fit;
        qint64 bytes = -1;
        QDateTime modified;
        Picture picture;
    };
    int capacity_;
    int hits_ = 0;
    QList<Entry> entries_;  // the most recently used first
};

}  // namespace tv
