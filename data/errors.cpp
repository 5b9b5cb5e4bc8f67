#include "data/errors.h"

#include <QFile>

#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"

namespace tv {
namespace {

constexpr int kErrorTextWidth = 150;

struct Warning {
    int id;
    const char* title;
    Icon icon;
    int buttons;
    int defaultButton;
    const char* halt;  // halt text after the box; nullptr when the warning returns
};

const Warning kWarnings[] = {
    {InvalidFile, "Invalid File", Icon::Exclamation, BUTTON_OK, BUTTON_OK, "Invalid File!"},
    {InvalidKey, "Invalid Key", Icon::Question, BUTTON_YES | BUTTON_NO, BUTTON_YES, nullptr},
    {KeyRebuildError, "Key Rebuild Error", Icon::Exclamation, BUTTON_OK, BUTTON_OK,
     "Error Rebuilding Key!"},
    {FileCreationError, "File Creation Error", Icon::Exclamation, BUTTON_OK, BUTTON_OK,
     "File Creation Error!"},
    {CreatedFileOpenError, "File Creation Error", Icon::Exclamation, BUTTON_OK, BUTTON_OK,
     "File Creation Error!"},
    {FileAccessError, "File Access Error", Icon::Exclamation, BUTTON_OK, BUTTON_OK, nullptr},
    {RecordRetrievalError, "Record Retrieval Error", Icon::Exclamation, BUTTON_OK, BUTTON_OK,
     nullptr},
    {ViewOpenError, "View Open Error", Icon::Exclamation, BUTTON_OK, BUTTON_OK, nullptr},
};

QString warningText(int id, const QString& e, const QString& f) {
    switch (id) {
        case InvalidFile:
            return "Error: (" + e + ") accessing " + f + ".  Press OK to end this application.";
        case InvalidKey:
            return f + " key file is invalid.  Do you want to rebuild the key?";
        case KeyRebuildError:
            return "Error: (" + e + ") repairing key for " + f +
                   ".  Press OK to end this application.";
        case FileCreationError:
            return "Error: (" + e + ") creating " + f + ".  Press OK to end this application.";
        case CreatedFileOpenError:
            return "Error: (" + e + ") opening created file:" + f +
                   ".  Press OK to end this application.";
        case FileAccessError:
            return "File (" + f + ") could not be opened.  Error: " + e + ".";
        case RecordRetrievalError:
            return "Error: (" + e + ") attempting to access a record from the " + f +
                   " file.  Returning to previous window.";
        case ViewOpenError:
            return "Error: (" + e +
                   ") attempting to open the current VIEW. Filter and Range Limits ignored.";
        default:
            return {};
    }
}

bool isCollection(const kf::KeyedFile& file) {
    return file.layout().name == collectionLayout().name;
}

// Creates the missing file and opens it; returns from CheckOpen on success,
// halts otherwise. A new collection file gets its opening record before
// anyone else sees it, so that its first record in file order is the
// opening record.
void createFile(kf::KeyedFile& file, int openMode) {
    if (!file.create()) StandardWarning(FileCreationError, file.name());
    if (isCollection(file)) {
        if (!file.open(kf::StandardMode)) StandardWarning(CreatedFileOpenError, file.name());
        kf::Record opening(file.layout());
        makeOpeningRecord(opening);
        if (!file.add(opening)) {
            // Leave no collection file behind that lacks its opening record.
            const SavedError failed;
            file.close();
            QFile::remove(file.name());
            failed.restore();
            StandardWarning(FileCreationError, file.name());
        }
        file.close();
    }
    if (!file.open(openMode)) StandardWarning(CreatedFileOpenError, file.name());
}

}  // namespace

QString composeErrorText() {
    const int code = errorCode();
    QString text;
    if (code == FileSystemErr)
        text = rtrim(fileErrorText()) + QStringLiteral(" (") + rtrim(fileErrorCode()) +
               QLatin1Char(')');
    else
        text = rtrim(errorText()) + QStringLiteral(" (") + QString::number(code) + QLatin1Char(')');
    return fitText(text, kErrorTextWidth);
}

int StandardWarning(int id, const QString& text1) {
    const QString errorText = composeErrorText();  // before anything is shown
    const Warning* w = nullptr;
    for (const Warning& candidate : kWarnings)
        if (candidate.id == id) w = &candidate;
    if (!w) return 0;
    const int pressed =
        Message(warningText(id, errorText, rtrim(text1)), QString::fromLatin1(w->title), w->icon,
                w->buttons, w->defaultButton);
    if (w->halt) Halt(QString::fromLatin1(w->halt));
    if (id == InvalidKey) {
        // Only an explicit Yes rebuilds the keys; No, or a box closed
        // without an answer, ends the program.
        if (pressed != BUTTON_YES) Halt(QStringLiteral("Invalid Key!"));
        return BUTTON_YES;
    }
    return pressed;
}

void CheckOpen(kf::KeyedFile& file, int overrideCreate, int overrideOpenMode) {
    const int openMode = overrideOpenMode >= 0 ? overrideOpenMode : kf::StandardMode;
    file.open(openMode);
    if (errorCode() == IsLockedErr) {
        file.sendCommand(QStringLiteral("Recover=10"));
        file.open(openMode);
    }
    switch (errorCode()) {
        case NoError:
        case IsOpenErr:
            return;
        case NoFileErr:
            if (overrideCreate == 1) {
                createFile(file, openMode);
                return;
            }
            StandardWarning(FileCreationError, file.name());
            break;
        case BadRecErr:
            StandardWarning(InvalidFile, file.name());
            break;
        case BadKeyErr:
            StandardWarning(InvalidKey, file.name());
            if (!file.buildKeys()) StandardWarning(KeyRebuildError, file.name());
            file.open(openMode);
            break;
        default:
            break;
    }
    if (errorCode() != NoError && errorCode() != IsOpenErr) {
        StandardWarning(FileAccessError, file.name());
        // The callers rely on the file being open: whatever the box
        // returned, the program cannot go on.
        Halt(QStringLiteral("Disk Error"));
    }
}

int CheckError() {
    const int code = errorCode();
    if (code == NoError) return 0;
    const int pressed = Message(QStringLiteral("Error: ") + errorText(), QString(), Icon::None,
                                BUTTON_OK, BUTTON_OK);
    return pressed != 0 ? code : 0;
}

void CheckError(const QString& caption) {
    if (errorCode() == NoError) return;
    Message(QString(10, QLatin1Char(' ')) + errorText(), caption, Icon::Exclamation, BUTTON_OK,
            BUTTON_OK);
}

}  // namespace tv
