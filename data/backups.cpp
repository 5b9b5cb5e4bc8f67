#include "data/backups.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>

#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "runtime/keyedfile/keyedfile.h"
#include "runtime/profile/profile.h"

namespace tv {
namespace {

const QString kSection = QStringLiteral("Backups");
const QString kEnabled = QStringLiteral("Enabled");
const QString kFolder = QStringLiteral("Folder");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
constexpr int kNewest = 10, kDays = 30, kMonths = 12;

// What the last failure was, in words.
QString reason() {
    if (errorCode() == FileSystemErr && !fileErrorText().isEmpty()) return fileErrorText();
    return errorText();
}

// Digests of backups already read, by path, size and time of change: the
// newest backup is compared with every new copy.
struct DigestCache {
    QMutex mutex;
    QHash<QString, QPair<QString, QByteArray>> byPath;
};
DigestCache& digestCache() {
    static DigestCache cache;
    return cache;
}
QString stamp(const QString& path) {
    const QFileInfo info(path);
    return QString::number(info.size()) + QLatin1Char('/') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}
QByteArray digestOf(const QString& path) {
    const QString s = stamp(path);
    auto& cache = digestCache();
    {
        QMutexLocker lock(&cache.mutex);
        const auto it = cache.byPath.constFind(path);
        if (it != cache.byPath.constEnd() && it->first == s) return it->second;
    }
    const QByteArray d = kf::liveDigest(path, collectionLayout());
    if (!d.isEmpty()) {
        QMutexLocker lock(&cache.mutex);
        cache.byPath.insert(path, {s, d});
    }
    return d;
}
void remember(const QString& path, const QByteArray& digest) {
    auto& cache = digestCache();
    QMutexLocker lock(&cache.mutex);
    cache.byPath.insert(path, {stamp(path), digest});
}

bool makeFolder(const QString& folder) {
    if (QFileInfo(folder).isDir()) return true;
    if (!QDir().mkpath(folder)) {
        setSystemError(errno ? errno : EACCES);
        return false;
    }
    // Backups hold the whole collection: for the user's eyes only.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

}  // namespace

QString scratchFolder(qint64 bytes) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {};
    struct statfs fs;
    struct statvfs vfs;
    constexpr long kTmpfs = 0x01021994;
    if (::statfs(runtime.constData(), &fs) != 0 || fs.f_type != kTmpfs) return {};
    if (::statvfs(runtime.constData(), &vfs) != 0) return {};
    if (qint64(vfs.f_bavail) * qint64(vfs.f_frsize) < 3 * bytes) return {};
    if (::access(runtime.constData(), W_OK) != 0) return {};
    return QFile::decodeName(runtime);
}

BackupSettings backupSettings() {
    BackupSettings s;
    const QString on = GetIni(kSection, kEnabled, QString(), IniFile).trimmed();
    s.enabled = on != QLatin1String("0") && on.compare(QLatin1String("off"), Qt::CaseInsensitive) &&
                on.compare(QLatin1String("no"), Qt::CaseInsensitive) &&
                on.compare(QLatin1String("false"), Qt::CaseInsensitive);
    const QString folder = GetIni(kSection, kFolder, QString(), IniFile).trimmed();
    s.folder = folder.isEmpty() ? defaultBackupsFolder() : QDir::cleanPath(folder);
    if (QDir::isRelativePath(s.folder))
        s.folder = QDir::cleanPath(defaultBackupsFolder() + QLatin1Char('/') + s.folder);
    return s;
}

void saveBackupSettings(const BackupSettings& settings) {
    PutIni(kSection, kEnabled, settings.enabled ? QStringLiteral("1") : QStringLiteral("0"),
           IniFile);
    const QString folder =
        QDir::cleanPath(settings.folder) == defaultBackupsFolder() ? QString() : settings.folder;
    PutIni(kSection, kFolder, folder, IniFile);
}

QString defaultBackupsFolder() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/trovella/backups"));
}

QString backupFolderFor(const QString& collection, const QString& backupsFolder) {
    const QFileInfo info(collection);
    QString full = info.absoluteFilePath();
    if (info.exists()) full = info.canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(full), QCryptographicHash::Sha256).toHex();
    QString name = info.completeBaseName();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name.prepend(QLatin1Char('_'));
    const QString base = backupsFolder.isEmpty() ? backupSettings().folder : backupsFolder;
    return base + QLatin1Char('/') + name + QLatin1Char('-') + QString::fromLatin1(hash.left(8));
}

QString backupFileName(const QDateTime& when) {
    return when.toLocalTime().toString(kTimeFormat) + QStringLiteral(".tvl");
}

QDateTime backupTime(const QString& fileName) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d)(-\\d+)?\\.tvl$"));
    const auto m = pattern.match(fileName);
    if (!m.hasMatch()) return {};
    QDateTime t = QDateTime::fromString(m.captured(1), kTimeFormat);
    // Copies taken within one second: "-2", "-3" order them.
    if (t.isValid() && m.capturedLength(2) > 0) t = t.addMSecs(m.captured(2).mid(1).toInt());
    return t;
}

QList<QDateTime> backupsToRemove(const QList<QDateTime>& copies, const QDateTime& now) {
    QList<QDateTime> sorted = copies;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const QDate today = now.toLocalTime().date();
    const int thisMonth = today.year() * 12 + today.month() - 1;
    QSet<qint64> keep;  // indexes into sorted
    QSet<QDate> daysTaken;
    QSet<int> monthsTaken;
    for (int i = 0; i < sorted.size(); ++i) {
        const QDate day = sorted[i].toLocalTime().date();
        const int month = day.year() * 12 + day.month() - 1;
        bool kept = i < kNewest;
        const qint64 daysAgo = day.daysTo(today);
        if (daysAgo < kDays && !daysTaken.contains(day)) {
            daysTaken.insert(day);
            kept = true;
        }
        if (thisMonth - month < kMonths && !monthsTaken.contains(month)) {
            monthsTaken.insert(month);
            kept = true;
        }
        if (kept) keep.insert(i);
    }
    QList<QDateTime> remove;
    for (int i = 0; i < sorted.size(); ++i)
        if (!keep.contains(i)) remove << sorted[i];
    return remove;
}

QList<StoredBackup> storedBackups(const QString& folder) {
    QList<StoredBackup> list;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("*.tvl")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QDateTime when = backupTime(name);
        if (when.isValid()) list.append({dir.filePath(name), when});
    }
    std::sort(list.begin(), list.end(),
              [](const StoredBackup& a, const StoredBackup& b) { return a.when > b.when; });
    return list;
}

void pruneBackups(const QString& folder, const QDateTime& now, const QString& spare) {
    const QList<StoredBackup> stored = storedBackups(folder);
    QList<QDateTime> times;
    for (const StoredBackup& s : stored) times << s.when;
    const QList<QDateTime> remove = backupsToRemove(times, now);
    const QString spared = QFileInfo(spare).absoluteFilePath();
    for (const StoredBackup& s : stored)
        if (remove.contains(s.when) && QFileInfo(s.path).absoluteFilePath() != spared)
            QFile::remove(s.path);
}

QString storeBackup(const QString& scratch, const QString& folder, const QDateTime& when,
                    const QString& spare, bool paced) {
    clearError();
    struct Remover {
        QString path;
        ~Remover() { QFile::remove(path); }
    } remover{scratch};
    if (!makeFolder(folder)) return {};
    const QByteArray digest = kf::liveDigest(scratch, collectionLayout());
    if (digest.isEmpty()) {
        if (errorCode() == 0) setError(BadRecErr);
        return {};
    }
    const QList<StoredBackup> stored = storedBackups(folder);
    if (!stored.isEmpty() && digestOf(stored.first().path) == digest) {
        // The same entries as the newest backup: that one stands for this copy.
        pruneBackups(folder, when, spare);
        clearError();
        return stored.first().path;
    }
    QString name = backupFileName(when);
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = when.toLocalTime().toString(kTimeFormat) + QStringLiteral("-%1.tvl").arg(n);
    const QString target = folder + QLatin1Char('/') + name;
    if (!kf::compactCopy(scratch, target, paced)) return {};
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    remember(target, digest);
    pruneBackups(folder, when, spare);
    clearError();
    return target;
}

QString backupClosedCollection(const QString& collection, const QString& folder,
                               const QDateTime& when, const QString& spare) {
    clearError();
    if (!makeFolder(folder)) return {};
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.copy-XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        setSystemError(errno);
        return {};
    }
    ::close(fd);
    const QString scratch = QFile::decodeName(pattern);
    // A straight compacted copy first (SQLite's read lock for its length):
    // nobody else has the file open.
    if (!kf::compactCopy(collection, scratch)) {
        QFile::remove(scratch);
        return {};
    }
    return storeBackup(scratch, folder, when, spare);
}

bool inspectBackup(const QString& path, BackupInfo* info) {
    clearError();
    QStringList findings;
    if (!kf::quickCheckFile(path, &findings)) return false;
    // Read through SQLite alone, so that the window can check its list on
    // a thread of its own.
    qint64 coins = 0;
    bool first = true;
    const auto count = [&](const kf::RawRow& row) {
        if (first) {
            first = false;  // the opening record
            return true;
        }
        if (row.number(0) == 0 && !row.text(1).empty()) ++coins;
        return true;
    };
    const bool ok =
        kf::KeyedFile::scanClosed(path, collectionLayout(), {F::Deleted, F::Title}, count);
    if (!ok) return false;
    clearError();
    if (info) {
        info->path = path;
        info->when = backupTime(QFileInfo(path).fileName());
        info->coins = coins;
        info->bytes = QFileInfo(path).size();
    }
    return true;
}

QList<BackupInfo> listBackups(const QString& collection, QStringList* damaged) {
    QList<BackupInfo> list;
    if (damaged) damaged->clear();
    for (const StoredBackup& s : storedBackups(backupFolderFor(collection))) {
        BackupInfo info;
        if (inspectBackup(s.path, &info))
            list << info;
        else if (damaged)
            *damaged << s.path;
    }
    clearError();
    return list;
}

bool restoreBackup(const QString& collection, const QString& backup, const QDateTime& now,
                   QString* message) {
    auto fail = [&](const QString& text) {
        if (message) *message = text;
        return false;
    };
    clearError();
    const QString name = QFileInfo(collection).fileName();
    BackupInfo info;
    if (!inspectBackup(backup, &info))
        return fail(QStringLiteral("The backup %1 cannot be restored: it is damaged or not a "
                                   "collection (%2). %3 is unchanged.")
                        .arg(backup, reason(), name));
    if (!kf::KeyedFile::readyForReplacement(collection))
        return fail(QStringLiteral("%1 cannot be replaced: %2. It is unchanged.")
                        .arg(collection, reason()));
    const QString folder = backupFolderFor(collection);
    if (QFileInfo::exists(collection) &&
        backupClosedCollection(collection, folder, now, backup).isEmpty())
        return fail(QStringLiteral("The present state of %1 could not be backed up first (%2), "
                                   "so nothing was restored. It is unchanged.")
                        .arg(name, reason()));
    if (!kf::KeyedFile::copy(backup, collection))
        return fail(QStringLiteral("%1 could not be restored from the backup (%2). It is "
                                   "unchanged.")
                        .arg(collection, reason()));
    pruneBackups(folder, now);
    clearError();
    const QString done = QStringLiteral("Restored %1 (%2 coins) from the backup of %3: %4")
                             .arg(collection)
                             .arg(info.coins)
                             .arg(backupDisplayTime(info.when), backup);
    if (message) *message = done;
    showStatus(done);
    return true;
}

QString backupDisplayTime(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

QString displaySize(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

}  // namespace tv
