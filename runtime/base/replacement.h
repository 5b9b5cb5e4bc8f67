#pragma once
// A file that replaces another (or takes its name when there is none) as a
// whole: it is built under a temporary name in the target's folder and moved
// over the target only when complete, so that the target is always either
// as it was or the complete new file, whatever stops the run in between.
//
// Temporaries are named ".NAME.trovella-PURPOSE-XXXXXX". Every replacement
// holds a shared lock on its folder for its whole life; the first one that
// finds the folder free of others removes the temporaries a killed run left
// there (with their journals and the keyed file layer's own temporaries
// beside them, and the ".NAME.tvl.XXXXXX" collections that earlier versions
// of the keyed file layer made).
#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace tv {

class Replacement {
  public:
    // `purpose` names the temporaries ("export", "import"). A target that is a
    // symbolic link is followed: the file it names is replaced, not the link.
    Replacement(const QString& target, const QString& purpose);
    ~Replacement();  // removes the temporary unless commit() moved it into place
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // The file that will be replaced (the link's file for a link).
    QString target() const { return target_; }

    // Makes the empty temporary with permissions `mode` (before the umask),
    // open for writing: fd(). Pending error on failure: 2 for a missing
    // folder, 5 when the folder refuses us, otherwise 90 with the system's.
    bool create(mode_t mode = 0666);
    QString path() const { return path_; }
    int fd() const { return fd_; }

    // Syncs and closes the temporary (fd() becomes -1), e.g. before another
    // layer opens it by name. Pending error on failure.
    bool finish();

    // Moves the finished temporary over the target and syncs the folder.
    // Pending error on failure; the target is then as it was.
    bool commit();

    // Removes what killed runs left in `folder`, if no replacement is under
    // way there. Done by create() too.
    static void removeLeftovers(const QString& folder);

  private:
    QString target_, purpose_, path_;
    int fd_ = -1;
    int folderFd_ = -1;
    bool committed_ = false;
};

// The mkstemp pattern of every temporary made beside `target`:
// ".NAME.trovella-PURPOSE-XXXXXX" in the target's folder.
QByteArray temporaryPattern(const QString& target, const QString& purpose);

// Holds a folder for the life of a temporary that another layer makes there
// under temporaryPattern() (the keyed file's new, copied and rebuilt
// files), as a Replacement holds it: what killed runs left there is removed
// first when nobody else holds the folder, and no one removes this run's
// temporary while the hold lasts.
class FolderHold {
  public:
    explicit FolderHold(const QString& folder);
    ~FolderHold();
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

  private:
    int fd_ = -1;
};

// Sets the pending error for a failed system call on a file: 2 for a missing
// file or folder, 5 "Access Denied" for a refusal, otherwise 90 with the
// system's error number and text.
void setFileOpenError(int err);

}  // namespace tv
