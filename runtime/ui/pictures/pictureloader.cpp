#include "runtime/ui/pictures/pictureloader.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "runtime/ui/pictures/decoderprocess.h"
#include "runtime/ui/pictures/thumbnailstore.h"

namespace tv {
namespace {

constexpr int kKeptThumbnails = 64;

PictureLoader* theLoader = nullptr;

QImage fittedImage(const QImage& image, const QSize& natural, const QSize& fit) {
    const QSize shown = fittedSize(natural.isValid() ? natural : image.size(), fit);
    if (image.isNull() || image.size() == shown || image.width() < shown.width() ||
        image.height() < shown.height())
        return image;
    return image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

PictureLoader& PictureLoader::instance() {
    if (!theLoader) {
        theLoader = new PictureLoader(QCoreApplication::instance());
        QObject::connect(theLoader, &QObject::destroyed, [] { theLoader = nullptr; });
    }
    return *theLoader;
}

PictureLoader::PictureLoader(QObject* parent) : QObject(parent) {
    pool_.setMaxThreadCount(3);
    pool_.setExpiryTimeout(5000);
}

PictureLoader::~PictureLoader() {
    for (const auto& stop : std::as_const(pending_)) stop->store(true);
    pool_.waitForDone();
    stopSpareDecoders();
}

quint64 PictureLoader::thumbnail(const QString& path, const QSize& fit) {
    return start(path, fit, true);
}

quint64 PictureLoader::fullView(const QString& path, const QSize& fit) {
    return start(path, fit, false);
}

void PictureLoader::cancel(quint64 ticket) {
    if (auto stop = pending_.take(ticket)) stop->store(true);
}

bool PictureLoader::busy() const {
    return !pending_.isEmpty() || pool_.activeThreadCount() > 0;
}

void PictureLoader::forgetThumbnails() {
    std::lock_guard lock(mutex_);
    kept_.clear();
}

int PictureLoader::thumbnailsKept() const {
    std::lock_guard lock(mutex_);
    return int(kept_.size());
}

PictureLoader::Counts PictureLoader::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

quint64 PictureLoader::start(const QString& path, const QSize& fit, bool thumbnail) {
    const quint64 ticket = ++next_;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    pending_.insert(ticket, stop);
    const QString absolute = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    const QSize room = fit.expandedTo(QSize(1, 1));
    QPointer<PictureLoader> self(this);
    pool_.start([this, self, ticket, stop, absolute, room, thumbnail] {
        if (stop->load()) return;
        Picture picture;
        if (thumbnail) {
            picture = loadThumbnail(absolute, room, *stop);
        } else {
            picture = runDecoder(absolute, room, {}, stop.get()).picture;
            std::lock_guard lock(mutex_);
            ++counts_.decoded;
        }
        if (stop->load()) return;
        QMetaObject::invokeMethod(
            this,
            [self, ticket, picture] {
                if (self) self->finish(ticket, picture);
            },
            Qt::QueuedConnection);
    });
    return ticket;
}

void PictureLoader::finish(quint64 ticket, const Picture& picture) {
    if (!pending_.remove(ticket)) return;  // cancelled meanwhile
    emit ready(ticket, picture);
}

Picture PictureLoader::loadThumbnail(const QString& path, const QSize& fit,
                                     const std::atomic<bool>& stop) {
    Picture p;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return p;  // Missing: no such file, or a folder, a FIFO, a device
    const qint64 bytes = st.st_size, mtime = st.st_mtim.tv_sec;
    if (bytes == 0 || bytes > PictureLimits::maxFileBytes) {
        p.result = bytes == 0 ? PictureResult::NotAPicture : PictureResult::TooLarge;
        return p;
    }
    {
        std::lock_guard lock(mutex_);
        for (qsizetype i = 0; i < kept_.size(); ++i) {
            const Kept& k = kept_[i];
            if (k.path == path && k.fit == fit && k.bytes == bytes && k.mtime == mtime) {
                ++counts_.fromMemory;
                kept_.move(i, 0);
                Picture hit = kept_.first().picture;
                if (hit.loaded()) hit.source = PictureSource::MemoryCache;
                return hit;
            }
        }
    }
    auto keep = [&](const Picture& picture) {
        std::lock_guard lock(mutex_);
        kept_.prepend({path, fit, bytes, mtime, picture});
        while (kept_.size() > kKeptThumbnails) kept_.removeLast();
    };
    if (thumbnails::knownFailure(path, mtime)) {
        p.result = PictureResult::Damaged;
        {
            std::lock_guard lock(mutex_);
            ++counts_.knownFailures;
        }
        keep(p);
        return p;
    }
    const thumbnails::Found found = thumbnails::find(path, mtime, bytes, fit);
    if (!found.image.isNull()) {
        p.result = PictureResult::Loaded;
        p.image = found.image;
        p.naturalSize = found.naturalSize;
        p.source = PictureSource::ThumbnailCache;
        {
            std::lock_guard lock(mutex_);
            ++counts_.fromStore;
        }
        keep(p);
        return p;
    }

    // Decoded at the size of the desktop's cache that holds this size, so
    // that the thumbnail serves file managers too.
    const int side = thumbnails::sideFor(fit);
    const QSize decodeFit = side ? QSize(side, side) : fit;
    const DecoderRun run = runDecoder(path, decodeFit, fit, &stop);
    {
        std::lock_guard lock(mutex_);
        ++counts_.decoded;
    }
    if (run.cancelled) return run.picture;
    p = run.picture;
    if (p.loaded()) {
        // Kept at the size asked for, or (an EXIF thumbnail smaller than
        // that) at the largest size it fills.
        int keptSide = 0;
        for (int s : thumbnails::sides()) {
            const QSize full = fittedSize(p.naturalSize, QSize(s, s));
            if ((!side || s <= side) && p.image.width() >= full.width() &&
                p.image.height() >= full.height())
                keptSide = s;
        }
        if (keptSide) thumbnails::save(path, mtime, bytes, p.naturalSize, p.image, keptSide);
        p.image = fittedImage(p.image, p.naturalSize, fit);
        keep(p);
    } else if (run.lasting()) {
        thumbnails::saveFailure(path, mtime);
        keep(p);
    }
    return p;
}

}  // namespace tv
