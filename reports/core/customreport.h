#pragma once
// The custom report: which fields print for each entry, the field that
// orders it and a range of that field's values. The dialog (CustomOptions)
// sets these globals; CustomReport2 reads them. They keep their values from
// one use of the dialog to the next while the program runs.
#include <QList>
#include <QString>

#include "data/queue.h"
#include "reports/core/definitions.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv {

// The eighteen check boxes: 1 prints the field (see customFields()).
inline quint8 PrintTitle = 0, PrintStar1 = 0, PrintStar2 = 0, PrintStar3 = 0, PrintCategory = 0,
              PrintReview = 0, PrintRating = 0, PrintLocation = 0, PrintDirector = 0,
              PrintProducer = 0, PrintLength = 0, PrintValue = 0, PrintDate = 0, PrintCondition = 0,
              PrintCustom1 = 0, PrintCustom2 = 0, PrintBigReview = 0, PrintCast = 0;
inline QString CustomKey;  // text 40: the Sort By choice, a field label
inline QString RangeLow;   // text 100
inline QString RangeHigh;  // text 100
inline quint8 CancelPrint = 0;

// CustomQueue: the distinct values of the Sort By field, ascending.
struct CustomQueueRow {
    QString QueueKey;  // text 150
};
Queue<CustomQueueRow>& CustomQueue();

namespace reports {

constexpr int CustomKeyWidth = 40;
constexpr int RangeWidth = 100;
constexpr int QueueKeyWidth = 150;

// One field of the custom report, in the order the bands print.
struct CustomField {
    int field;         // record field
    int label;         // n of Field[n]; 0 for the two long texts
    quint8* flag;      // its check box
    QString band;      // band of the layout (the field's name)
    QString key;       // key that orders the report by it; empty: not a Sort By choice
    const char* name;  // the check box's object name
};
const QList<CustomField>& customFields();

// The entry of customFields() that `customKey` names (its label over the
// label's width, trailing blanks ignored; tried in the order of the Sort By
// rules), or nullptr when it names none.
const CustomField* customFieldOf(const QString& customKey);

// The value of a field as the range lists and the range filter see it:
// texts without trailing blanks, Value as plain decimal text ("1500.00").
QString customValueText(const kf::Record& record, int field);

// Rebuilds CustomQueue from `file` for the field CustomKey names: every
// record after the opening record, in file order, whatever its Deleted flag;
// blank values left out; then the duplicates rule (an entry's first 80
// characters against the next entry). The file is opened for reading when
// it is not open (and closed again). False with the pending error when the
// file cannot be read; the queue then holds what was read before. When
// CustomKey names no field, the queue is left empty and the file unread.
bool BuildCustomQueue(kf::KeyedFile& file);

// What CustomReport2 runs: RangeLow and RangeHigh given their defaults ("0"
// and twelve z's) when blank; the live entries only, in the order of the
// field CustomKey names and within the range of its values (when it names
// none: every live entry in file order, the opening record left out); the
// bands of the checked fields and the separator.
ReportDefinition customDefinition();

}  // namespace reports
}  // namespace tv
