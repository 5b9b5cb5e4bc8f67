#pragma once
// The pending error of the file layer. Every file, view and list operation
// leaves one behind (code 0 = success); callers test it after the fact.
#include <QString>

namespace tv {

enum ErrorCodes : int {
    NoError = 0,
    NoFileErr = 2,          // "File Not Found"
    IsLockedErr = 32,       // "File Is Already Locked"
    NoRecErr = 33,          // "Record Not Available"
    BadKeyErr = 46,         // "Key File Must Be Rebuilt"
    BadRecErr = 47,         // "Invalid Record Declaration"
    IsOpenErr = 52,         // "File Already Open"
    FileSystemErr = 90,     // "File System Error": see fileErrorCode()/fileErrorText()
};

// The standard text for a code ("File Not Found" for 2, ...); empty for 0.
QString standardErrorText(int code);

int errorCode();
QString errorText();
// Only meaningful when errorCode() == 90: the lower layer's own code and text
// (an SQLite result code, an errno value).
QString fileErrorCode();
QString fileErrorText();

void clearError();
// Sets code with its standard text (or `text` when given).
void setError(int code, const QString& text = {});
// Sets 90 with the lower layer's own code and text.
void setFileSystemError(const QString& lowerCode, const QString& lowerText);
// Sets 90 with an operating-system error number (errno) and the system's
// text for it. fileErrorIsSystem() then tells such a number apart from the
// program's own codes and SQLite's.
void setSystemError(int err);
bool fileErrorIsSystem();

// The whole pending error, taken when made and put back by restore(), for
// clean-up steps that would replace the error of a failure.
class SavedError {
  public:
    SavedError();
    void restore() const;

  private:
    int code_;
    QString text_, lowerCode_, lowerText_;
    bool system_;
};

}  // namespace tv
