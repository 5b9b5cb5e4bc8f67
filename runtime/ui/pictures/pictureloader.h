#pragma once
// Loading pictures for the window without ever decoding on its thread: a
// request returns at once with a ticket, and the picture (or the reason
// there is none) comes back later as ready() on the window's thread. A
// request that is no longer wanted is cancelled, and its decoder killed.
//
// A thumbnail comes, in this order, from the thumbnails shown since the
// program started, from the desktop's thumbnail cache (thumbnailstore.h),
// or from the decoder program (decoderprocess.h), which takes a
// photograph's own EXIF thumbnail when it is large enough; what the decoder
// made goes into the desktop's cache. A file once refused, unchanged since,
// is refused again without being read.
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/ui/pictures/picturefile.h"

namespace tv {

class PictureLoader : public QObject {
    Q_OBJECT
  public:
    // The program's one loader (made on first use, ended with the
    // application object).
    static PictureLoader& instance();

    // The picture at `path` fitted to `fit` pixels: as a thumbnail (cached)
    // or for the full-size view (decoded each time). Returns the ticket
    // ready() will carry.
    quint64 thumbnail(const QString& path, const QSize& fit);
    quint64 fullView(const QString& path, const QSize& fit);
    // The answer for `ticket` is no longer wanted: it never comes.
    void cancel(quint64 ticket);

    // Forgets the thumbnails kept in memory (the desktop's cache stays).
    void forgetThumbnails();
    int thumbnailsKept() const;
    // Requests answered so far and how: decoder runs, desktop cache reads,
    // memory hits, known failures.
    struct Counts {
        int decoded = 0, fromStore = 0, fromMemory = 0, knownFailures = 0;
    };
    Counts counts() const;
    // True while any request is waiting or running.
    bool busy() const;

    ~PictureLoader() override;

  signals:
    void ready(quint64 ticket, const tv::Picture& picture);

  private:
    explicit PictureLoader(QObject* parent);
    quint64 start(const QString& path, const QSize& fit, bool thumbnail);
    // Hands the thumbnail to `deliver` as soon as it is known, then keeps it.
    void loadThumbnail(const QString& path, const QSize& fit, const std::atomic<bool>& stop,
                       const std::function<void(const Picture&)>& deliver);
    void finish(quint64 ticket, const Picture& picture);

    struct Kept {
        QString path;
        QSize fit;
        qint64 bytes = -1;
        qint64 mtime = 0;
        Picture picture;
    };
    QThreadPool pool_;
    QHash<quint64, std::shared_ptr<std::atomic<bool>>> pending_;  // window thread only
    quint64 next_ = 0;
    mutable std::mutex mutex_;  // guards kept_ and counts_
    QList<Kept> kept_;          // the most recently used first
    Counts counts_;
};

}  // namespace tv
