#pragma once
// Helpers shared by the tests: every test run gets its own temporary home
// (HOME, XDG folders, the settings folder) so nothing touches the user's;
// small collection files written as the program writes them; trovella-cli
// run as a second process; a collection held by another process; Halt()
// caught instead of ending the test; what a PDF file says.
#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

#include "data/record.h"
#include "testconfig.h"

namespace tv::test {

// Call at the start of initTestCase(): points HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and the profile folder into a fresh
// temporary folder.
class IsolatedHome {
  public:
    IsolatedHome();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
};

// Path of the trovella-cli executable (set by ctest), for tests that need a
// second process.
QString cliPath();

// ---- Files ----------------------------------------------------------------

// The bytes of a file; "<missing>" when it cannot be read.
QByteArray readBytes(const QString& path);
// Writes `bytes` to `path`, replacing what was there; false when it cannot.
bool writeBytes(const QString& path, const QByteArray& bytes);

// ---- Collection files -----------------------------------------------------

// One entry of a collection written by a test: text fields by field index,
// amounts in cents.
struct TestEntry {
    TestEntry(const QString& title = {}, const QString& artist = {}, const QString& category = {},
              int deleted = 0);
    QMap<int, QString> texts;
    qint64 value = 0;
    qint64 buyPrice = 0;
    int deleted = 0;
    bool stamped = false;   // CreatedDate and CreatedTime set when written
    bool listTexts = true;  // TitleKey and ArtistKey built (BuildKeys)
};

// The collection record an entry stands for.
kf::Record recordOf(const TestEntry& entry);

// Writes `records` as they are, in order, into a new collection file at
// `path` (replacing one there), in one transaction; false on any failure.
bool writeRecords(const QString& path, const QList<kf::Record>& records);

// A new collection file at `path`: its opening record, then one record per
// entry in file order; false on any failure.
bool writeCollection(const QString& path, const QList<TestEntry>& entries);

// Appends an entry to the closed collection at `path` without updating the
// keys: the next open finds them to be rebuilt (46).
bool appendWithoutKeys(const QString& path, const TestEntry& entry);

// A keyed file of another layout at `path`: a database of ours, but no
// collection (47 on opening it as one).
bool writeOtherLayoutFile(const QString& path);

// Every record of the collection at `path` in file order, read through a
// declaration of its own. When it cannot be opened: an empty list, and
// *openError the pending error of the failed open (0 when it opened).
QList<kf::Record> readRecords(const QString& path, int* openError = nullptr);

// The titles of an open file's records in the order of the key `keyName`;
// {"<no view>"} when that view cannot be set up.
QStringList titlesByKey(kf::KeyedFile& file, const QString& keyName);

// ---- List order -----------------------------------------------------------

// The list order done the plain way: trailing blanks dropped, the rest as
// code points (an unpaired surrogate reads as U+FFFD) compared one by one.
int referenceCompare(const QString& a, const QString& b);

// `count` titles that differ in the ways collections do: case, accents,
// digits, blanks inside and at the end, punctuation, long shared
// beginnings, one title in several cases, characters above U+FFFF (two
// sharing their first half), unpaired surrogates, empty and blank texts.
QStringList awkwardTitles(int count, quint32 seed = 1729);

// ---- Other processes ------------------------------------------------------

// What a finished run of trovella-cli left.
struct CliRun {
    int exitCode = -1;  // -1: did not end in time, or crashed
    QString out;
    QString err;
};

// Runs trovella-cli with `args` and waits for it to end.
CliRun runCli(const QStringList& args, int timeoutMs = 60000);

// A child process that opens the collection at `path` in the standard mode
// and holds it for `ms` milliseconds: another process, from the file layer's
// point of view. The destructor ends the child.
class HeldByChild {
  public:
    HeldByChild(const QString& path, int ms);
    ~HeldByChild();
    HeldByChild(const HeldByChild&) = delete;
    HeldByChild& operator=(const HeldByChild&) = delete;
    bool locked() const { return locked_; }  // the child has the file open

  private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

// ---- Web pages ------------------------------------------------------------

// While it lives, the addresses the program hands to the desktop (https,
// http, file, mailto) are kept here instead of being opened.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    OpenedUrls();
    ~OpenedUrls() override;
    QList<QUrl> urls;

  public slots:
    void open(const QUrl& url) { urls << url; }
};

// ---- Halt -----------------------------------------------------------------

// While one lives, Halt() throws instead of ending the process, so a test can
// look at what led there; nested ones are fine.
class HaltCatcher {
  public:
    HaltCatcher();
    ~HaltCatcher();
    HaltCatcher(const HaltCatcher&) = delete;
    HaltCatcher& operator=(const HaltCatcher&) = delete;
};

// Runs `fn` with Halt() caught; true when it halted.
bool halts(const std::function<void()>& fn);

// ---- PDF files (poppler-utils) --------------------------------------------

// The text of one page (1-based) or of every page (0), in reading order;
// empty when pdftotext fails.
QString pdfText(const QString& pdf, int page = 0);
// The text as laid out on the pages (pdftotext -layout), every run of white
// space one blank; empty when pdftotext fails.
QString pdfLayoutText(const QString& pdf);
// What pdfinfo says of the file.
QString pdfInfo(const QString& pdf);
// The number of pages; -1 when it cannot be told.
int pdfPages(const QString& pdf);

}  // namespace tv::test
