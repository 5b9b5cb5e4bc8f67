#include "exchange/csvrefusal.h"

#include <unistd.h>

#include <QDate>
#include <cstring>

#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "runtime/base/clock.h"
#include "runtime/base/pendingerror.h"

namespace tv::csv {
namespace {

constexpr int LastTimeOfDay = 8'640'000;  // 23:59:59.99

int lastDay() {
    static const int day = dayNumber(QDate(9999, 12, 31));
    return day;
}

// The field's name as the user knows it: its label, else the record's own name.
QString fieldName(int field) {
    const int label = labelOfField(field);
    if (label > 0) {
        if (!Field[label].trimmed().isEmpty()) return Field[label].trimmed();
        if (Def[label].isEmpty()) SetDefaultLabels();
        if (!Def[label].isEmpty()) return Def[label];
    }
    return collectionLayout().fields[field].name;
}

QString where(int line, int value) {
    QString s = QStringLiteral("Line %1").arg(line);
    if (value > 0 && value <= ValuesPerLine)
        s += QStringLiteral(", value %1 (%2)").arg(value).arg(fieldName(fieldOfValue(value - 1)));
    return s;
}

QString shown(const QByteArray& text) {
    return QLatin1Char('"') + decodeText(text.constData(), text.size()).trimmed() +
           QLatin1Char('"');
}

bool refuse(const QString& what) {
    setError(BadRecErr,
             what + QStringLiteral(". Nothing was imported: this is not a Trovella CSV file. "
                                   "Files of other programs come in through File > "
                                   "\u201cImport From Another Catalogue\u2026\u201d "
                                   "(trovella-cli import-from)."));
    return false;
}

QString rangeOf(int field) {
    switch (collectionLayout().fields[field].type) {
        case kf::FieldType::Amount:
            return QStringLiteral("amounts run from -99999.99 to 99999.99");
        case kf::FieldType::Byte:
            return QStringLiteral("it holds 0 to 255");
        default:
            return QStringLiteral("it holds -2147483648 to 2147483647");
    }
}

// Days and times of the record: a day from 0 (no date) to the last day of
// the year 9999, a time from 0 (none) to the last hundredth of a day.
bool refuseCalendar(const Reader& reader, const kf::Record& r) {
    const int line = reader.recordLine();
    const QString buyDate = r.text(F::LendDate).trimmed();
    if (!buyDate.isEmpty()) {
        bool digits = true;
        for (QChar c : buyDate) digits = digits && c.isDigit() && c.unicode() < 0x80;
        bool ok = false;
        const qint64 day = digits ? buyDate.toLongLong(&ok) : -1;
        if (!ok || day > lastDay())
            return refuse(where(line, 2) + QStringLiteral(": \"") + buyDate +
                          QStringLiteral("\" is not a day number (0 to %1)").arg(lastDay()));
    }
    struct Stamp {
        int field, value;
        qint64 last;
    };
    for (const Stamp s :
         {Stamp{F::CreatedDate, 22, lastDay()}, Stamp{F::CreatedTime, 23, LastTimeOfDay},
          Stamp{F::ChangedDate, 24, lastDay()}, Stamp{F::ChangedTime, 25, LastTimeOfDay}}) {
        const qint64 v = r.number(s.field);
        if (v < 0 || v > s.last)
            return refuse(where(line, s.value) +
                          QStringLiteral(": %1 is outside 0 to %2").arg(v).arg(s.last));
    }
    return true;
}

}  // namespace

bool refuseForeignStart(int fd, const Reader& reader) {
    char head[16] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n == ssize_t(sizeof head) && std::memcmp(head, "SQLite format 3", 16) == 0)
        return refuse(
            QStringLiteral("Line 1: the file is a database (a collection, perhaps: "
                           "open it with File > Open)"));
    if (!reader.foreignMark().isEmpty())
        return refuse(QStringLiteral("Line 1: the file is written in ") + reader.foreignMark() +
                      QStringLiteral(" (it starts with its byte-order mark); a Trovella CSV "
                                     "file is UTF-8"));
    return true;
}

bool refuseOpenCollection() {
    return refuse(
        QStringLiteral("Line 1: the file is a database, the collection the window "
                       "has open"));
}

bool refuseOddRecord(const Reader& reader, const kf::Record& record, bool first) {
    if (reader.nulLine() > 0)
        return refuse(QStringLiteral("Line %1: the file holds NUL bytes, so it is binary data, "
                                     "not text")
                          .arg(reader.nulLine()));
    const Oddity& range = reader.rangeOddity();
    if (range.kind != Oddity::None) {
        const int field = fieldOfValue(range.value - 1);
        return refuse(where(range.line, range.value) + QStringLiteral(": ") + shown(range.text) +
                      QStringLiteral(" does not fit (") + rangeOf(field) + QLatin1Char(')'));
    }
    if (first) {
        const Oddity& shape = reader.shapeOddity();
        switch (shape.kind) {
            case Oddity::None:
            case Oddity::OutOfRange:
                break;
            case Oddity::TooManyValues:
                return refuse(QStringLiteral("Line %1 holds more than %2 values, the number a "
                                             "Trovella CSV line holds")
                                  .arg(shape.line)
                                  .arg(ValuesPerLine));
            case Oddity::QuotedNumber:
            case Oddity::NotANumber:
                return refuse(where(shape.line, shape.value) + QStringLiteral(": ") +
                              shown(shape.text) +
                              QStringLiteral(" stands where a number belongs (a header line?)"));
        }
    }
    return refuseCalendar(reader, record);
}

}  // namespace tv::csv
