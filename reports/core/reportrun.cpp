#include "reports/core/reportrun.h"

#include <QHash>
#include <QtGlobal>
#include <algorithm>

#include "data/errors.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"

// The layouts are compiled in; a static library's resources need an explicit
// start so the linker keeps them.
static void initReportLayouts() {
    Q_INIT_RESOURCE(reports);
}

namespace tv::reports {

namespace {

class ViewCursor : public RecordCursor {
  public:
    explicit ViewCursor(kf::KeyedFile& file) : view_(file) {}
    bool setOrder(const QString& keyName) override { return view_.setOrder(keyName); }
    bool setFilter(const kf::Filter& filter) override { return view_.setFilter(filter); }
    bool open() override { return view_.open(); }
    bool next(kf::Record& record) override { return view_.next(record); }
    void close() override { view_.close(); }

  private:
    kf::View view_;
};

CursorFactory& cursorFactory() {
    static CursorFactory f;
    return f;
}

// The variables a layout can name: every field of the collection record by
// its name, the labels Field1..Field18, and the totals.
enum Special : int { LabelBase = 1000, TotalValue = 2000, TotalBuyPrice = 2001 };

const QHash<QString, int>& variableIndex() {
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const kf::Layout& layout = collectionLayout();
        for (int i = 0; i < layout.fields.size(); ++i) h.insert(layout.fields[i].name, i);
        for (int n = 1; n <= 18; ++n) h.insert(QStringLiteral("Field%1").arg(n), LabelBase + n);
        h.insert(QStringLiteral("TotalValue"), TotalValue);
        h.insert(QStringLiteral("TotalBuyPrice"), TotalBuyPrice);
        return h;
    }();
    return index;
}

const QString kMarlwood = QStringLiteral("Marlwood");

}  // namespace

void setCursorFactory(CursorFactory factory) {
    cursorFactory() = std::move(factory);
}

std::unique_ptr<RecordCursor> makeCursor(kf::KeyedFile& file) {
    if (cursorFactory()) return cursorFactory()(file);
    return makeViewCursor(file);
}

std::unique_ptr<RecordCursor> makeViewCursor(kf::KeyedFile& file) {
    return std::make_unique<ViewCursor>(file);
}

QString percentText(int percent) {
    return QStringLiteral("%1% Completed").arg(percent, 3);
}

ReportRun::ReportRun(const ReportDefinition& definition)
    : ReportRun(definition, CollectionFile()) {}

ReportRun::ReportRun(const ReportDefinition& definition, kf::KeyedFile& file)
    : definition_(definition), file_(file), record_(file.layout()) {
    report_.setResolver([this](const QString& name) { return resolve(name); });
}

ReportRun::~ReportRun() {
    finish();
}

void ReportRun::start() {
    LocalRequest = GlobalRequest;
    LocalResponse = RequestCancelled_;
    GlobalRequest = 0;
    GlobalResponse = 0;

    if (file_.useCount == 0) CheckOpen(file_, 1);
    ++file_.useCount;
    FilesOpened = true;

    RecordsProcessed = 0;
    PercentProgress = 0;
    Thermometer = 0;

    file_.sendCommand(QStringLiteral("QUICKSCAN=on"));
    quickScan_ = true;
}

bool ReportRun::openView() {
    // The first record in file order is the opening record. (A file that
    // is not open is reported by the view below.)
    if (definition_.skipOpeningRecord && file_.isOpen() &&
        !file_.scanRaw({F::Deleted}, [this](const kf::RawRow& row) {
            openingRecord_ = row.position();
            return false;
        }))
        StandardWarning(ViewOpenError);
    view_ = makeCursor(file_);
    if (!view_->setOrder(definition_.key) || !view_->setFilter(filterOf(definition_)))
        StandardWarning(ViewOpenError);
    if (!view_->open()) StandardWarning(ViewOpenError);

    GetNextRecord();
    ValidateRecord();
    if (RecordStatus == 1) {
        ended_ = true;
        return false;
    }
    initReportLayouts();
    if (!report_.open(definition_.layout)) {
        layoutFailed_ = true;
        failure_ = composeErrorText();
        LocalResponse = RequestCancelled_;
        ended_ = true;
        return false;
    }
    return true;
}

void ReportRun::setPageRange(int first, int last) {
    report_.setPageRange(first, last);
    report_.setPageImageMode(&PrintPreviewQueue);
}

bool ReportRun::cycle() {
    if (ended_) return true;
    for (int i = 0; i < RecordsPerCycle; ++i) {
        if (!printDetail()) {
            renderFailed_ = true;
            failure_ = composeErrorText();
            LocalResponse = RequestCancelled_;
            ended_ = true;
            return true;
        }
        GetNextRecord();
        ValidateRecord();
        if (RecordStatus == 1) {
            LocalResponse = RequestCompleted_;
            ended_ = true;
            return true;
        }
        // From here on an interrupted run counts as cancelled.
        LocalResponse = RequestCancelled_;
    }
    return false;
}

void ReportRun::cancel() {
    LocalResponse = RequestCancelled_;
    ended_ = true;
}

void ReportRun::endLoop() {
    ended_ = true;
    if (quickScan_) {
        file_.sendCommand(QStringLiteral("QUICKSCAN=off"));
        quickScan_ = false;
    }
    if (definition_.totals && report_.isOpen() && !report_.print(QStringLiteral("totals")) &&
        completed()) {
        renderFailed_ = true;
        failure_ = composeErrorText();
        LocalResponse = RequestCancelled_;
    }
    if (completed() && !report_.endPage()) {
        renderFailed_ = true;
        failure_ = composeErrorText();
        LocalResponse = RequestCancelled_;
    }
    // "From page n" with an open end: pages n to the last, none when n is
    // past the last (rather than the last page alone).
    const int first = report_.firstPage(), last = report_.lastPage();
    if (first > 0 && last <= 0) report_.setPageRange(first, std::max(first, report_.pageCount()));
}

void ReportRun::finish() {
    if (finished_) return;
    finished_ = true;
    ended_ = true;
    if (quickScan_) {
        file_.sendCommand(QStringLiteral("QUICKSCAN=off"));
        quickScan_ = false;
    }
    // The view goes before the file it reads.
    if (view_) {
        view_->close();
        view_.reset();
    }
    report_.close();
    PrintPreviewQueue.clear();
    if (FilesOpened) {
        FilesOpened = false;
        if (--file_.useCount <= 0) {
            file_.useCount = 0;
            file_.close();
        }
    }
    GlobalResponse = LocalResponse != 0 ? LocalResponse : RequestCancelled_;
}

bool ReportRun::GetNextRecord() {
    bool fetched = view_ && view_->next(record_);
    if (fetched && openingRecord_ > 0 && record_.position() == openingRecord_)
        fetched = view_->next(record_);
    if (!fetched) {
        if (errorCode() != NoRecErr) {
            readError_ = composeErrorText();
            StandardWarning(RecordRetrievalError, kMarlwood);
        }
        LocalResponse = RequestCancelled_;
        return false;
    }
    LocalResponse = RequestCompleted_;
    ++RecordsProcessed;
    if (PercentProgress == 100) return true;
    PercentProgress = std::min(100, RecordsProcessed * 100 / RecordsToProcess);
    if (PercentProgress != Thermometer) {
        Thermometer = PercentProgress;
        if (onProgress) onProgress();
    }
    return true;
}

void ReportRun::ValidateRecord() {
    RecordStatus = LocalResponse == RequestCancelled_ ? 1 : 0;
}

bool ReportRun::printDetail() {
    if (definition_.bands.isEmpty()) {
        if (!report_.print(QStringLiteral("detail"))) return false;
    } else {
        for (const QString& band : definition_.bands)
            if (!report_.print(band)) return false;
    }
    if (definition_.totals) {
        totalValue_ += record_.number(F::Value);
        totalBuyPrice_ += record_.number(F::BuyPrice);
    }
    return true;
}

QVariant ReportRun::resolve(const QString& name) const {
    const auto it = variableIndex().constFind(name);
    if (it == variableIndex().constEnd()) return {};
    const int index = it.value();
    if (index == TotalValue) return totalValue_;
    if (index == TotalBuyPrice) return totalBuyPrice_;
    if (index > LabelBase && index <= LabelBase + 18) return rtrim(Field[index - LabelBase]);
    if (index == F::LendDate) return record_.text(F::LendDate).trimmed().toInt();
    return record_.value(index);
}

}  // namespace tv::reports
