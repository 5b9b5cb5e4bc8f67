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
        auto deliver = [this, self, ticket, stop](const Picture& picture) {
            if (stop->load()) return;
            QMetaObject::invokeMethod(
                this,
                [self, ticket, picture] {
                    if (self) self->finish(ticket, picture);
                },
                Qt::QueuedConnection);
        };
        if (thumbnail) {
            loadThumbnail(absolute, room, *stop, deliver);
        } else {
            const Picture picture = runDecoder(absolute, room, {}, stop.get()).picture;
            {
                std::lock_guard lock(mutex_);
                ++counts_.decoded;
            }
            deliver(picture);
        }
    });
    return ticket;
}

void PictureLoader::finish(quint64 ticket, const Picture& picture) {
    if (!pending_.remove(ticket)) return;  // cancelled meanwhile
    emit ready(ticket, picture);
}

void PictureLoader::loadThumbnail(const QString& path, const QSize& fit,
                                  const std::atomic<bool>& stop,
                                  const std::function<void(const Picture&)>& deliver) {
    Picture p;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return deliver(p);  // Missing: no such file, or a folder, a FIFO, a device
    const qint64 bytes = st.st_size, mtime = st.st_mtim.tv_sec;
    if (bytes == 0 || bytes > PictureLimits::maxFileBytes) {
        p.result = bytes == 0 ? PictureResult::NotAPicture : PictureResult::TooLarge;
        return deliver(p);
    }
    bool kept = false;
    {
        std::lock_guard lock(mutex_);
        for (qsizetype i = 0; i < kept_.size(); ++i) {
            const Kept& k = kept_[i];
            if (k.path == path && k.fit == fit && k.bytes == bytes && k.mtime == mtime) {
                ++counts_.fromMemory;
                kept_.move(i, 0);
                p = kept_.first().picture;
                if (p.loaded()) p.source = PictureSource::MemoryCache;
                kept = true;
                break;
            }
        }
    }
    if (kept) return deliver(p);
    auto keep = [&](const Picture& picture) {
        std::lock_guard lock(mutex_);
        kept_.prepend({path, fit, bytes, mtime, picture});
        while (kept_.size() > kKeptThumbnails) kept_.removeLast();
    };
    auto count = [&](int Counts::*which) {
        std::lock_guard lock(mutex_);
        ++(counts_.*which);
    };
    if (thumbnails::knownFailure(path, mtime)) {
        p.result = PictureResult::Damaged;
        count(&Counts::knownFailures);
        keep(p);
        return deliver(p);
    }
    const thumbnails::Found found = thumbnails::find(path, mtime, bytes, fit);
    if (!found.image.isNull()) {
        p.result = PictureResult::Loaded;
        p.image = found.image;
        p.naturalSize = found.naturalSize;
        p.source = PictureSource::ThumbnailCache;
        count(&Counts::fromStore);
        keep(p);
        return deliver(p);
    }

    // Decoded at the size of the desktop's cache that holds this size, so
    // that the thumbnail serves file managers too.
    const int side = thumbnails::sideFor(fit);
    const QSize decodeFit = side ? QSize(side, side) : fit;
    const DecoderRun run = runDecoder(path, decodeFit, fit, &stop);
    count(&Counts::decoded);
    if (run.cancelled) return;
    p = run.picture;
    if (!p.loaded()) {
        if (run.lasting()) keep(p);
        deliver(p);
        if (run.lasting()) thumbnails::saveFailure(path, mtime);
        return;
    }
    const QImage made = p.image;
    p.image = fittedImage(made, p.naturalSize, fit);
    keep(p);
    // Shown first, kept in the desktop's cache after: at the size asked
    // for, or (an EXIF thumbnail smaller than that) at the largest size it
    // fills.
    deliver(p);
    int keptSide = 0;
    for (int s : thumbnails::sides()) {
        const QSize full = fittedSize(p.naturalSize, QSize(s, s));
        if ((!side || s <= side) && made.width() >= full.width() && made.height() >= full.height())
            keptSide = s;
    }
    if (keptSide) thumbnails::save(path, mtime, bytes, p.naturalSize, made, keptSide);
}

}  // namespace tv
