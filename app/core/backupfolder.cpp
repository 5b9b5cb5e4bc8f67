/*
 * Turns typed text into a cleaned path and tests by doing whether backups can go there: missing
 * parts are created, then a scratch file is written and removed. An empty answer from the test
 * means success.
 */
#include "app/core/backupfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace tv {
namespace {

QString reasonOf(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

QString typedBackupsFolder(const QString& text) {
    QString folder = text.trimmed();
    if (folder.isEmpty()) return {};
    // "~/b" keeps its slash through mid(1) and becomes home + "/b"; "~x/b" is left alone and later
    // refused as relative.
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    return QDir::cleanPath(folder);
}

QString backupsFolderProblem(const QString& folder) {
    if (folder.isEmpty()) return QStringLiteral("no folder is named");
    if (QDir::isRelativePath(folder))
        return QStringLiteral("it is not a full path (one that starts with / or ~)");
    // Made part by part, so that the reason is the one of the part that failed.
    const QStringList parts = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (int i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // stat follows symbolic links, so a link to a folder passes.
        if (::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is a file").arg(path);
            continue;
        }
        if (errno != ENOENT) return reasonOf(errno);
        // Backups hold whole collections: a folder made for them is the owner's.
        const mode_t mode = i + 1 == parts.size() ? 0700 : 0777;
        // EEXIST means another process made the part since the stat, which is no failure.
        if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST) return reasonOf(errno);
    }
    // mkstemp replaces the X's in place, so probe then holds the real name for unlink.
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.trovella-try-XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return reasonOf(errno);
    const char byte = 0;
    const bool written = ::write(fd, &byte, 1) == 1;
    // Saved now because close and unlink may overwrite errno.
    const int err = errno;
    ::close(fd);
    ::unlink(probe.constData());
    if (!written) return reasonOf(err);
    return {};
}

}  // namespace tv
