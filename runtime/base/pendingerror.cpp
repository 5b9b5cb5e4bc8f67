#include "runtime/base/pendingerror.h"

#include <cstring>

namespace tv {
namespace {
struct Pending {
    int code = 0;
    QString text;
    QString lowerCode;
    QString lowerText;
    bool system = false;  // lowerCode is an errno value
};
// Each thread has its own: work done off the main thread (a backup being
// compacted) never disturbs the error the main thread is about to test.
Pending& pending() {
    static thread_local Pending p;
    return p;
}
}  // namespace

QString standardErrorText(int code) {
    switch (code) {
        case 0: return {};
        case 2: return QStringLiteral("File Not Found");
        case 32: return QStringLiteral("File Is Already Locked");
        case 33: return QStringLiteral("Record Not Available");
        case 46: return QStringLiteral("Key File Must Be Rebuilt");
        case 47: return QStringLiteral("Invalid Record Declaration");
        case 52: return QStringLiteral("File Already Open");
        case 90: return QStringLiteral("File System Error");
        case 5: return QStringLiteral("Access Denied");
        case 8: return QStringLiteral("Insufficient Memory");
        case 30: return QStringLiteral("Entry Not Found");
        case 35: return QStringLiteral("Record Not Found");
        case 37: return QStringLiteral("File Not Open");
        default: return QStringLiteral("Error %1").arg(code);
    }
}

int errorCode() { return pending().code; }
QString errorText() { return pending().text; }
QString fileErrorCode() { return pending().lowerCode; }
QString fileErrorText() { return pending().lowerText; }
bool fileErrorIsSystem() { return pending().system; }

void clearError() { pending() = Pending{}; }

void setError(int code, const QString& text) {
    Pending& p = pending();
    p.code = code;
    p.text = text.isEmpty() ? standardErrorText(code) : text;
    p.lowerCode.clear();
    p.lowerText.clear();
    p.system = false;
}

void setFileSystemError(const QString& lowerCode, const QString& lowerText) {
    Pending& p = pending();
    p.code = FileSystemErr;
    p.text = standardErrorText(FileSystemErr);
    p.lowerCode = lowerCode;
    p.lowerText = lowerText;
    p.system = false;
}

void setSystemError(int err) {
    setFileSystemError(QString::number(err), QString::fromLocal8Bit(std::strerror(err)));
    pending().system = true;
}

SavedError::SavedError()
    : code_(pending().code),
      text_(pending().text),
      lowerCode_(pending().lowerCode),
      lowerText_(pending().lowerText),
      system_(pending().system) {}

void SavedError::restore() const {
    Pending& p = pending();
    p.code = code_;
    p.text = text_;
    p.lowerCode = lowerCode_;
    p.lowerText = lowerText_;
    p.system = system_;
}

}  // namespace tv
