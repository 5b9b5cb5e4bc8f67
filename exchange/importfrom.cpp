#include "exchange/importfrom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "data/record.h"
#include "exchange/collectionbuild.h"
#include "exchange/sources.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"
#include "runtime/base/statusline.h"

namespace tv::exchange {
namespace {

bool refuse(const QString& path, const QString& why) {
    setError(BadRecErr, QDir::toNativeSeparators(path) + QStringLiteral(": ") + why);
    return false;
}

// The first bytes of a plain file. The file is opened without blocking, so
// that a pipe or a device never holds the run.
bool firstBytes(const QString& path, QByteArray* head) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        setFileOpenError(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        ::close(fd);
        if (folder)
            setError(NoFileErr);
        else
            setFileSystemError(QString::number(EINVAL), QStringLiteral("Not a plain file"));
        return false;
    }
    head->resize(512);
    ssize_t n;
    do n = ::read(fd, head->data(), size_t(head->size()));
    while (n < 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (n < 0) {
        setSystemError(err);
        return false;
    }
    head->resize(qsizetype(n));
    return true;
}

}  // namespace

SourceKind sourceKind(const QString& path) {
    clearError();
    QByteArray head;
    if (!firstBytes(path, &head)) return SourceKind::Unknown;
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return SourceKind::TellicoZip;
    if (head.startsWith(QByteArray("SQLite format 3\0", 16))) return SourceKind::OpenNumismat;
    QByteArray text = head;
    if (text.startsWith("\xEF\xBB\xBF")) text = text.mid(3);
    const QByteArray start = text.trimmed().left(256);
    if (start.startsWith("<?xml") || start.startsWith("<tellico") ||
        start.startsWith("<!DOCTYPE")) {
        if (text.contains("<tellico") || text.contains("tellico")) return SourceKind::TellicoXml;
        refuse(path, QStringLiteral("XML that is not a Tellico collection"));
        return SourceKind::Unknown;
    }
    if (head.isEmpty()) {
        refuse(path, QStringLiteral("an empty file"));
        return SourceKind::Unknown;
    }
    return SourceKind::HeaderCsv;
}

csv::Outcome importFrom(const QString& source, const QString& target, const csv::Hooks& hooks,
                        Tally* tally) {
    clearError();
    if (csv::heldByMainWindow(source)) {
        setError(IsLockedErr);
        return csv::Outcome::Failed;
    }
    std::unique_ptr<CatalogueSource> from;
    switch (sourceKind(source)) {
        case SourceKind::Unknown:
            return csv::Outcome::Failed;
        case SourceKind::TellicoZip:
            from = tellicoSource(source, true);
            break;
        case SourceKind::TellicoXml:
            from = tellicoSource(source, false);
            break;
        case SourceKind::OpenNumismat:
            from = openNumismatSource(source);
            break;
        case SourceKind::HeaderCsv:
            from = headerCsvSource(source, target);
            break;
    }
    // Everything that can be checked before the target is touched is.
    if (!from->open()) return csv::Outcome::Failed;

    Tally counts;
    PictureFolder pictures(target);
    bool opening = true;
    csv::BuildSteps steps;
    steps.next = [&](kf::Record& record) {
        if (opening) {
            // The first record of a collection is its opening record.
            opening = false;
            makeOpeningRecord(record);
            return true;
        }
        for (;;) {
            record.clear();
            CoinMapper coin(record, counts);
            if (!from->next(coin, pictures)) return false;
            if (coin.empty()) continue;
            return coin.finish();
        }
    };
    steps.beforeCommit = [&] { return pictures.moveIntoPlace(); };
    steps.notCommitted = [&] { pictures.takeBack(); };
    const csv::Outcome outcome = csv::buildCollection(source, target, steps, hooks);
    if (outcome != csv::Outcome::Done) return outcome;
    counts.pictures += pictures.count();
    showStatus(broughtOverText(counts, source));
    if (tally) *tally = counts;
    return outcome;
}

}  // namespace tv::exchange
