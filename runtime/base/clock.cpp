#include "runtime/base/clock.h"

#include <QDateTime>
#include <QRegularExpression>

namespace tv {
namespace {
const QDate& epoch() {
    static const QDate d(1800, 12, 28);
    return d;
}
}  // namespace

int dayNumber(const QDate& date) { return int(epoch().daysTo(date)); }
QDate dateOfDay(int n) { return epoch().addDays(n); }
int timeNumber(const QTime& t) { return t.msecsSinceStartOfDay() / 10 + 1; }

int today() { return dayNumber(QDate::currentDate()); }
int clockTime() { return timeNumber(QTime::currentTime()); }

QString formatDate(int n) {
    if (n <= 0) return {};
    return dateOfDay(n).toString(QStringLiteral("MM/dd/yyyy"));
}

bool parseDate(const QString& text, int* n) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})[/-](\\d{1,2})[/-](\\d{4})\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    const QDate d(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    if (!d.isValid() || d <= epoch()) return false;
    *n = dayNumber(d);
    return true;
}

}  // namespace tv
