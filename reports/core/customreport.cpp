#include "reports/core/customreport.h"

#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"

namespace tv {

Queue<CustomQueueRow>& CustomQueue() {
    static Queue<CustomQueueRow> queue(
        [](const CustomQueueRow& a, const CustomQueueRow& b) { return a.QueueKey < b.QueueKey; });
    return queue;
}

namespace reports {

namespace {

// The plain decimal text of an amount in cents: "1500.00", "-0.05".
QString plainAmount(qint64 cents) {
    const bool negative = cents < 0;
    const quint64 v = negative ? quint64(-cents) : quint64(cents);
    const QString s =
        QStringLiteral("%1.%2").arg(v / 100).arg(int(v % 100), 2, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + s : s;
}

}  // namespace

const QList<CustomField>& customFields() {
    static const QList<CustomField> table = {
        {F::Title, 1, &PrintTitle, QStringLiteral("Title"), K::TitleKeyKey, "PrintTitle"},
        {F::Artist, 3, &PrintStar1, QStringLiteral("Artist"), K::ArtistKeyKey, "PrintStar1"},
        {F::Location, 4, &PrintStar2, QStringLiteral("Location"), K::LocationKey, "PrintStar2"},
        {F::Media, 5, &PrintStar3, QStringLiteral("Media"), K::MediaKey, "PrintStar3"},
        {F::Category, 2, &PrintCategory, QStringLiteral("Category"), K::CategoryKey,
         "PrintCategory"},
        {F::Condition, 13, &PrintDirector, QStringLiteral("Condition"), K::ConditionKey,
         "PrintDirector"},
        {F::Producer, 12, &PrintProducer, QStringLiteral("Producer"), K::ProducerKey,
         "PrintProducer"},
        {F::LentTo, 15, &PrintRating, QStringLiteral("LentTo"), K::LentToKey, "PrintRating"},
        {F::Rating, 6, &PrintReview, QStringLiteral("Rating"), K::RatingKey, "PrintReview"},
        {F::Engineer, 11, &PrintCondition, QStringLiteral("Engineer"), K::EngineerKey,
         "PrintCondition"},
        {F::Value, 8, &PrintValue, QStringLiteral("Value"), K::ValueKey, "PrintValue"},
        {F::Length, 7, &PrintLength, QStringLiteral("Length"), K::LengthKey, "PrintLength"},
        {F::Label, 9, &PrintLocation, QStringLiteral("Label"), K::LabelKey, "PrintLocation"},
        {F::CopyDate, 10, &PrintDate, QStringLiteral("CopyDate"), K::CopyDateKey, "PrintDate"},
        {F::Custom1, 17, &PrintCustom1, QStringLiteral("Custom1"), K::Custom1Key, "PrintCustom1"},
        {F::Custom2, 18, &PrintCustom2, QStringLiteral("Custom2"), K::Custom2Key, "PrintCustom2"},
        {F::Contents, 0, &PrintBigReview, QStringLiteral("Contents"), QString(), "PrintBigReview"},
        {F::Songs, 0, &PrintCast, QStringLiteral("Songs"), QString(), "PrintCast"},
    };
    return table;
}

const CustomField* customFieldOf(const QString& customKey) {
    if (isBlank(customKey)) return nullptr;
    // The order in which the labels are tried; the first that matches wins.
    static const int order[] = {1, 3, 4, 5, 2, 6, 15, 9, 13, 12, 7, 8, 10, 11, 17, 18};
    for (int n : order) {
        const int width = labelWidth(n);
        if (rtrim(customKey.left(width)) != rtrim(Field[n].left(width))) continue;
        for (const CustomField& f : customFields())
            if (f.label == n) return &f;
    }
    return nullptr;
}

QString customValueText(const kf::Record& record, int field) {
    if (field == F::Value) return plainAmount(record.number(F::Value));
    return rtrim(record.text(field));
}

bool BuildCustomQueue(kf::KeyedFile& file) {
    Queue<CustomQueueRow>& queue = CustomQueue();
    queue.free();
    const CustomField* field = customFieldOf(CustomKey);
    if (!field) {  // a Sort By naming no field gives no values
        clearError();
        return true;
    }
    const bool opened = !file.isOpen();
    if (opened && !file.open(kf::ReadOnly | kf::DenyNone)) return false;
    kf::Record record(file.layout());
    // Only the Sort By field is read: the long texts stay on disk.
    bool ok = file.setScanFields({field->field});
    ok = ok && file.set(0);
    bool first = true;
    while (ok) {
        if (!file.next(record)) {
            ok = errorCode() == NoRecErr;
            break;
        }
        if (first) {  // the opening record
            first = false;
            continue;
        }
        const QString value = fitText(customValueText(record, field->field), QueueKeyWidth);
        if (!isBlank(value)) queue.add({rtrim(value)});
    }
    const int error = errorCode();
    const QString text = errorText();
    if (file.isOpen()) file.setScanFields({});
    if (opened) file.close();
    if (!ok) {
        setError(error, text);
        return false;
    }
    // Duplicates: an entry's first 80 characters against the next entry.
    for (int i = 1; i < queue.records(); ++i) {
        const QString head = rtrim(queue.get(i).QueueKey.left(80));
        while (i + 1 <= queue.records() && rtrim(queue.get(i + 1).QueueKey) == head)
            queue.remove(i + 1);
    }
    clearError();
    return true;
}

ReportDefinition customDefinition() {
    if (isBlank(RangeLow)) RangeLow = QStringLiteral("0");
    if (isBlank(RangeHigh)) RangeHigh = QStringLiteral("zzzzzzzzzzzz");
    ReportDefinition d;
    d.procedure = QStringLiteral("CustomReport2");
    d.layout = QStringLiteral(":/reports/CustomReport2.json");
    d.ownFilter = true;
    d.filter.all = {kf::Condition{F::Deleted, kf::Condition::Equal, 0}};
    if (const CustomField* f = customFieldOf(CustomKey)) {
        d.key = f->key;
        const bool amount = f->field == F::Value;
        d.filter.all += {
            kf::Condition{f->field, kf::Condition::AtLeast, rtrim(RangeLow), true, amount},
            kf::Condition{f->field, kf::Condition::AtMost, rtrim(RangeHigh), true, amount},
        };
    } else {
        // No field to order by or to range over: the live entries in file
        // order.
        d.skipOpeningRecord = true;
    }
    for (const CustomField& f : customFields())
        if (*f.flag) d.bands << f.band;
    d.bands << QStringLiteral("separator");
    return d;
}

}  // namespace reports
}  // namespace tv
