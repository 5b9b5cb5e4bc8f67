#pragma once
// One run of a report procedure without any window: the use counter of the
// collection file, the record view in the report's order and filter, the
// record loop in slices, the page images and the release of all of it.
//
// A window drives it (reports/frame.h: the progress window, the page range
// dialog, the preview, the printer); the command-line tool drives the same
// steps unattended. The order of the calls:
//
//   ReportRun run(definition);
//   run.start();                       // counts itself into the file
//   if (run.openView()) {              // false: no record passes the filter
//       run.setPageRange(from, to);    // after the page range dialog said Print
//       while (!run.cycle()) {}        // one slice of 25 records per call
//   }
//   run.endLoop();                     // last page, totals
//   ... preview, printing (run.report()) ...
//   run.finish();                      // layout closed, queue emptied, file released
//
// finish() is also run by the destructor, so every way out releases the file.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "reports/core/definitions.h"
#include "runtime/keyedfile/keyedfile.h"
#include "runtime/report/report.h"

namespace tv::reports {

// The record view a run reads from. The real one is a kf::View over the
// collection file; tests put their own in front of it to make it fail.
class RecordCursor {
  public:
    virtual ~RecordCursor() = default;
    virtual bool setOrder(const QString& keyName) = 0;
    virtual bool setFilter(const kf::Filter& filter) = 0;
    virtual bool open() = 0;
    virtual bool next(kf::Record& record) = 0;  // false with 33 at the end
    virtual void close() = 0;
};

using CursorFactory = std::function<std::unique_ptr<RecordCursor>(kf::KeyedFile&)>;
// nullptr restores the real record view.
void setCursorFactory(CursorFactory factory);
// The cursor a run reads through (the factory's, else the real view), and
// the real view itself.
std::unique_ptr<RecordCursor> makeCursor(kf::KeyedFile& file);
std::unique_ptr<RecordCursor> makeViewCursor(kf::KeyedFile& file);

// "  7% Completed": the percentage right-aligned in three positions.
QString percentText(int percent);

class ReportRun {
  public:
    static constexpr int RecordsToProcess = 500;  // the estimate behind the percentage
    static constexpr int RecordsPerCycle = 25;

    explicit ReportRun(const ReportDefinition& definition);
    ReportRun(const ReportDefinition& definition, kf::KeyedFile& file);
    ~ReportRun();
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    // Start steps: responses cleared, the file opened through CheckOpen when
    // nobody else counts on it, the use counter raised, fast sequential
    // reading on.
    void start();

    // Order and filter of the record view (warning 36 when they cannot be
    // set or the view cannot be opened; the run goes on), the first record
    // and, when there is one, the layout opened. False when no record was
    // found: the run has ended empty.
    bool openView();
    // False when the layout could not be opened (the pending error tells why).
    bool layoutOpen() const { return report_.isOpen(); }
    bool layoutFailed() const { return layoutFailed_; }

    // The pages to send and the page-image mode into PrintPreviewQueue.
    void setPageRange(int first, int last);

    // One slice: up to RecordsPerCycle detail bands, each followed by the
    // fetch of the next record. True when the loop has ended (no further
    // record, or a read error, or cancel()).
    bool cycle();
    // Cancel button, closed window or the page range dialog's Cancel.
    void cancel();

    // After the loop: fast reading off, the totals band (when the report has
    // one and its layout is open), and for a completed run the last page.
    void endLoop();

    // Layout closed, page images and PrintPreviewQueue emptied, the use
    // counter lowered (the file closed at 0) and GlobalResponse set.
    // Idempotent.
    void finish();

    bool completed() const { return LocalResponse == RequestCompleted_; }
    int recordsProcessed() const { return RecordsProcessed; }
    int percent() const { return PercentProgress; }
    // The value the progress bar shows, and its text.
    int thermometer() const { return Thermometer; }
    QString progressText() const { return percentText(Thermometer); }
    // Called whenever the thermometer changes.
    std::function<void()> onProgress;

    const ReportDefinition& definition() const { return definition_; }
    report::Report& report() { return report_; }
    const report::Report& report() const { return report_; }
    // Rendering errors (a page image that could not be written) end the loop.
    bool renderFailed() const { return renderFailed_; }
    // The composed error text ("TEXT (CODE)") of a layout or rendering failure.
    QString failure() const { return failure_; }
    // A fetch that failed with anything but the end of the view (warning 35
    // was shown); the composed error text of that failure.
    bool readFailed() const { return !readError_.isEmpty(); }
    QString readError() const { return readError_; }

  private:
    bool GetNextRecord();
    void ValidateRecord();
    bool printDetail();
    QVariant resolve(const QString& name) const;

    static constexpr int RequestCompleted_ = 1;
    static constexpr int RequestCancelled_ = 2;

    ReportDefinition definition_;
    kf::KeyedFile& file_;
    kf::Record record_;
    std::unique_ptr<RecordCursor> view_;
    report::Report report_;

    int LocalRequest = 0;
    int LocalResponse = 0;
    bool FilesOpened = false;
    int RecordsProcessed = 0;
    int PercentProgress = 0;
    int RecordStatus = 0;
    int Thermometer = 0;

    qint64 openingRecord_ = 0;  // its position, when the run leaves it out
    bool quickScan_ = false;
    bool ended_ = false;
    bool finished_ = false;
    bool layoutFailed_ = false;
    bool renderFailed_ = false;
    QString readError_;
    QString failure_;
    qint64 totalValue_ = 0;
    qint64 totalBuyPrice_ = 0;
};

}  // namespace tv::reports
