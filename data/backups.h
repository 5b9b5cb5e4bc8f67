#pragma once
// Backups of a collection: where they go, what they are named, which are
// kept, which may be offered for a restore, and the restore itself.
//
// Each collection has a folder of its own under the backups folder,
// "<collection name>-<short hash of its full path>", holding compacted
// copies named by the local date and time they were taken
// ("2026-12-21_15-52-16.tvl"). Kept: the newest 10, the newest of each of
// the last 30 days and the newest of each of the last 12 months.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace tv {

// The settings, in Trovella.ini's section "Backups": "Enabled" (1 or 0) and
// "Folder" (blank: the default folder).
struct BackupSettings {
    bool enabled = true;
    QString folder;  // the backups folder, absolute
};
BackupSettings backupSettings();
void saveBackupSettings(const BackupSettings& settings);
// $XDG_DATA_HOME/trovella/backups.
QString defaultBackupsFolder();

// The folder of one collection's backups inside `backupsFolder` (the
// settings' folder when empty). Not created.
QString backupFolderFor(const QString& collection, const QString& backupsFolder = {});

// The name of a backup taken at `when`, and the time a name stands for
// (invalid for any other file).
QString backupFileName(const QDateTime& when);
QDateTime backupTime(const QString& fileName);

// Of copies taken at `copies`, those the rule no longer keeps at `now`.
QList<QDateTime> backupsToRemove(const QList<QDateTime>& copies, const QDateTime& now);

struct StoredBackup {
    QString path;
    QDateTime when;
};
// The backups in a collection's folder, newest first (no check made).
QList<StoredBackup> storedBackups(const QString& folder);

// Keeps the finished copy `scratch` as the backup of a collection taken at
// `when` in the collection's folder `folder` (made when missing): compacted,
// unless it holds the same entries as the newest backup there, which then
// stands for it. Then removes what the rule no longer keeps at `when`,
// never `spare`. `scratch` is removed in every case. Any thread may run it.
// Returns the backup's path; empty with the pending error on failure.
// `paced`: the compacted copy is written out at a measured pace, so that
// the saves of a collection open meanwhile never wait behind it.
QString storeBackup(const QString& scratch, const QString& folder, const QDateTime& when,
                    const QString& spare = {}, bool paced = false);
// A folder in memory for the copies on their way to a backup: the desktop's
// runtime folder ($XDG_RUNTIME_DIR) when it is a tmpfs with room for
// `bytes` three times over; empty when there is none. What a copy writes
// there never reaches a disk.
QString scratchFolder(qint64 bytes);
// Removes from `folder` what the rule no longer keeps at `now`.
void pruneBackups(const QString& folder, const QDateTime& now, const QString& spare = {});

// A backup of a collection that nobody has open, taken now (`when`).
QString backupClosedCollection(const QString& collection, const QString& folder,
                               const QDateTime& when, const QString& spare = {});

// A backup that may be offered: it passed SQLite's quick check and is a
// collection.
struct BackupInfo {
    QString path;
    QDateTime when;
    qint64 coins = 0;  // entries listed
    qint64 bytes = 0;
};
// The backups of `collection` that may be offered, newest first; `damaged`
// gets the paths of those left out.
QList<BackupInfo> listBackups(const QString& collection, QStringList* damaged = nullptr);
// The same for one file; false (pending error) when it may not be offered.
// Opens nothing of this process's declarations: any thread may run it.
bool inspectBackup(const QString& path, BackupInfo* info);

// Replaces `collection` (closed, open nowhere) by the backup `backup`: the
// backup is checked, the present state is backed up first, then the
// collection is replaced as a whole, and the folder pruned. On any failure
// the collection is as it was and the pending error says why; `message`
// (when given) receives what the user is told either way.
bool restoreBackup(const QString& collection, const QString& backup, const QDateTime& now,
                   QString* message = nullptr);

// "12/21/2026 15:52:16" for lists and messages.
QString backupDisplayTime(const QDateTime& when);
// "1.4 MB" and the like.
QString displaySize(qint64 bytes);

}  // namespace tv
