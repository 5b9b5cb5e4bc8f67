// The collection file in use: the choice at start-up, the full load, and
// the File menu's New, Open and Save As.
#include <QDir>
#include <QFileInfo>

#include "app/core/browser_p.h"
#include "app/core/folders.h"
#include "app/core/listmodels.h"
#include "data/errors.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "runtime/profile/profile.h"

namespace tv {

namespace {
const QString kAll = QStringLiteral("ALL");
const QString kSection = QStringLiteral("CurrentFile");
const QString kKey = QStringLiteral("MarlwoodFile");

bool sameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}
// Relative picture paths name files beside the collection: in a copy in
// another folder each is stored again, by the rule a chosen picture is
// stored by, so that it names the same file from the copy. A path that
// would not fit its field stays as it was, and the user is told.
void relinkPictures(const QString& from, const QString& to) {
    const QString fromFolder = QFileInfo(from).absolutePath();
    const QString toFolder = QFileInfo(to).absolutePath();
    if (QFileInfo(fromFolder).canonicalFilePath() == QFileInfo(toFolder).canonicalFilePath())
        return;
    auto& file = CollectionFile();
    file.close();
    file.setName(to);
    if (!file.open(kf::StandardMode)) {
        clearError();
        return;  // the reload says what is wrong with the copy
    }
    const int width = collectionLayout().fields[F::GraphicFile].width;
    QList<kf::Record> changed;
    int tooLong = 0;
    kf::Record r(collectionLayout());
    if (file.set(0)) {
        while (file.next(r)) {
            const QString graphic = rtrim(r.text(F::GraphicFile));
            if (graphic.isEmpty() || QDir::isAbsolutePath(graphic)) continue;
            const QString picture = resolvePicture(graphic, from);
            QString stored = storedPicturePath(picture, to);
            if (stored.size() > width) stored = QDir(toFolder).relativeFilePath(picture);
            if (stored.size() > width) {
                ++tooLong;
                continue;
            }
            if (stored == graphic) continue;
            r.setText(F::GraphicFile, stored);
            changed.append(r);
        }
    }
    clearError();
    bool ok = changed.isEmpty() || file.begin();
    for (const kf::Record& c : changed) ok = ok && file.put(c);
    if (!changed.isEmpty() && ok) ok = file.commit();
    if (!ok) {
        CheckError(QStringLiteral("Can't Copy Trovella"));
        file.rollback();
        clearError();
        showStatus(QStringLiteral("The copy's pictures could not be linked again: they show "
                                  "as missing in %1")
                       .arg(to));
    } else if (tooLong > 0) {
        showStatus(QStringLiteral("%1 pictures of the copy could not be linked again: their "
                                  "paths from %2 are longer than %3 characters")
                       .arg(tooLong)
                       .arg(toFolder)
                       .arg(width));
    }
    file.close();
}
}  // namespace

QString Browser::resolvePicturePath(const QString& graphic) const {
    return resolvePicture(graphic, resolveCollectionName(CollectionFileName));
}

void Browser::createCollectionFile() {
    auto& file = CollectionFile();
    file.close();
    file.setName(resolveCollectionName(CollectionFileName));
    clearError();
    file.create();
    CheckError(QStringLiteral("Can't Create File"));
    clearError();
    file.open(kf::StandardMode);
    CheckError(QStringLiteral("Can't Open New File"));
    clearError();
    kf::Record& r = Collection();
    makeOpeningRecord(r);
    r.setPosition(0);
    if (file.isOpen())
        file.add(r);
    else
        setError(NoFileErr);
    CheckError(QStringLiteral("Can't Add First Record"));
    clearError();
    file.close();
    r.clear();
    r.setPosition(0);
    enableAddCommands();
}

bool Browser::startUp() {
    Handler h(this);
    const bool newFile = findCollectionFile();
    OpenCollection();
    return newFile;
}

bool Browser::findCollectionFile(const QString& startFile) {
    if (!startFile.isEmpty()) {
        CollectionFile().close();
        CollectionFileName = startFile;
        return false;
    }
    bool newFile = false;
    CollectionFileName = rtrim(GetIni(kSection, kKey, QString(), IniFile));
    if (isBlank(CollectionFileName)) {
        // First start: the example collection, else a new file.
        if (copyShippedExample) firstStartSetup();
        CollectionFileName = ExampleFileName;
        auto& file = CollectionFile();
        file.close();
        file.setName(resolveCollectionName(CollectionFileName));
        const bool opened = file.open(kf::StandardMode);
        file.close();
        clearError();
        if (!opened) {
            CollectionFileName = NewFileName;
            // A new file of an earlier first start may hold the user's coins
            // by now: it is opened, never replaced.
            if (!QFileInfo::exists(resolveCollectionName(NewFileName))) {
                createCollectionFile();
                newFile = true;
            }
        }
    }
    return newFile;
}

void Browser::OpenCollection() {
    Handler h(this);
    auto& file = CollectionFile();
    setCaption(windowTitlePrefix() + QStringLiteral(" (") + rtrim(CollectionFileName) +
               QLatin1Char(')'));
    CurrentText = kAll;
    enableAddCommands();
    ListByStars = false;
    emit sortSwitchChanged(false);
    // The pending add and the undo entries name records of the previous load
    // (which this load purges) or of another file.
    forgetHistory();

    // Every tab but ALL goes: the category tabs and a find tab.
    while (tabs_.size() > 1) {
        const int last = int(tabs_.size());
        tabs_.removeLast();
        emit tabRemoved(last);
    }
    PendingFind = 0;
    sheet_ = 1;
    CurrentTab = 1;
    tabActive_ = false;  // loadEntries resets the list model

    file.close();
    file.setName(resolveCollectionName(CollectionFileName));
    // Not examined otherwise: a file that fails to open lists nothing. A file
    // another window holds is shown, read-only, with the reason.
    heldElsewhere_ = !file.open(kf::StandardMode) && errorCode() == IsLockedErr;
    if (heldElsewhere_) {
        clearError();
        file.open(kf::ReadOnly | kf::DenyNone);
        Message(QStringLiteral("File (%1) could not be opened for changes: it is in use by "
                               "another Trovella window.  Error: File Is Already Locked (32).  "
                               "Its coins are shown here, but nothing can be changed until "
                               "that window closes and the file is opened again.")
                    .arg(file.name()),
                QStringLiteral("File Access Error"), Icon::Exclamation);
    }
    for (const char* c : {"Delete", "CoinDelete"})
        setEnabled(QString::fromLatin1(c), !heldElsewhere_);
    enableAddCommands();
    clearError();
    PutIni(kSection, kKey, rtrim(CollectionFileName), IniFile);

    loadEntries(true);

    for (int i = 1; i <= CategoryQueue.records(); ++i) {
        const QString& name = CategoryQueue.get(i).Name;
        tabs_.append(name);
        emit tabInserted(int(tabs_.size()), name);
    }
    selectTab(1);
    selectLine(AllQueue.isEmpty() ? 0 : 1);
    setTotal(AllQueue.records());
    if (AllQueue.isEmpty()) {
        clearBuffer();
        setLetter(0);
        refreshPicture();
    } else {
        DisplaySelection();
    }
    emit collectionOpened();
}

void Browser::fileNew(const QString& path) {
    Handler h(this);
    if (path.isEmpty() || !keepShownEntry()) return;
    finishPurge();
    CollectionFile().close();
    CollectionFileName = path;
    createCollectionFile();
    OpenCollection();
}

void Browser::fileOpen(const QString& path) {
    Handler h(this);
    if (path.isEmpty() || !keepShownEntry()) return;
    finishPurge();
    CollectionFile().close();
    CollectionFileName = path;
    OpenCollection();
}

void Browser::fileSaveAs(const QString& path) {
    Handler h(this);
    // The copy takes the displayed entry's edits with it.
    if (path.isEmpty() || !keepShownEntry()) return;
    ChangeFile = path;
    auto& file = CollectionFile();
    const QString from = resolveCollectionName(CollectionFileName);
    const QString to = resolveCollectionName(ChangeFile);
    finishPurge();
    clearError();
    file.close();
    if (errorCode() != 0) {
        // What the close could not write stays out of the copy too.
        CheckError(QStringLiteral("Can't Close Trovella"));
        clearError();
    }
    // A copy onto the file itself would destroy it: the program simply goes
    // on with the file.
    if (!sameFile(from, to)) {
        if (!kf::KeyedFile::copy(from, to)) {
            // The copy is not there: the program stays with the original.
            CheckError(QStringLiteral("Can't Copy Trovella"));
            clearError();
            OpenCollection();
            return;
        }
        relinkPictures(from, to);
    }
    CollectionFileName = ChangeFile;
    OpenCollection();
}

}  // namespace tv
