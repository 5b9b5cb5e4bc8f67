// backups FILE and restore FILE BACKUP: the automatic backups of a
// collection, and putting one of them back.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "cli/commands.h"
#include "data/backups.h"
#include "runtime/base/pendingerror.h"

namespace tv::cli {

namespace {
QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
}  // namespace

int backups(const QStringList& args) {
    if (args.size() != 1) return usage(QStringLiteral("trovella-cli backups FILE"));
    const QString collection = absolute(args.first());
    QStringList damaged;
    const QList<BackupInfo> list = listBackups(collection, &damaged);
    for (const BackupInfo& b : list)
        std::printf("%s  %s  %lld coins  %s\n", qPrintable(QFileInfo(b.path).fileName()),
                    qPrintable(backupDisplayTime(b.when)), static_cast<long long>(b.coins),
                    qPrintable(displaySize(b.bytes)));
    for (const QString& d : damaged) std::fprintf(stderr, "left out, damaged: %s\n", qPrintable(d));
    if (list.isEmpty())
        std::fprintf(stderr, "no backups of %s in %s\n", qPrintable(collection),
                     qPrintable(backupFolderFor(collection)));
    return 0;
}

int restore(const QStringList& args) {
    if (args.size() != 2) return usage(QStringLiteral("trovella-cli restore FILE BACKUP"));
    const QString collection = absolute(args[0]);
    // A backup named as the list shows it is looked for in the collection's folder.
    QString backup = args[1];
    if (!backup.contains(QLatin1Char('/')) && !QFileInfo::exists(backup))
        backup = backupFolderFor(collection) + QLatin1Char('/') + backup;
    QString message;
    if (!restoreBackup(collection, absolute(backup), QDateTime::currentDateTime(), &message)) {
        std::printf("error: %s\n", qPrintable(message));
        return 1;
    }
    std::printf("%s\n", qPrintable(message));
    return 0;
}

}  // namespace tv::cli
