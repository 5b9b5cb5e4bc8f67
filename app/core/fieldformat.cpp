#include "app/core/fieldformat.h"

#include <QRegularExpression>

#include "runtime/base/clock.h"

namespace tv {

QString formatAmount(qint64 cents) {
    if (cents == 0) return {};
    const bool negative = cents < 0;
    // Negated unsigned: the most negative number has no positive counterpart.
    const quint64 v = negative ? 0 - quint64(cents) : quint64(cents);
    QString whole = QString::number(v / 100);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
    return QStringLiteral("%1$%2.%3")
        .arg(negative ? QStringLiteral("-") : QString(), whole)
        .arg(v % 100, 2, 10, QLatin1Char('0'));
}

bool parseAmount(const QString& text, qint64* cents) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *cents = 0;
        return true;
    }
    // Sign before or after the dollar sign; digits either grouped by commas
    // in threes or not grouped at all; up to two decimals.
    static const QRegularExpression re(
        QStringLiteral("^(-?)\\s*\\$?\\s*(-?)(\\d{1,3}(?:,\\d{3})+|\\d+)?(?:\\.(\\d{0,2}))?$"));
    const auto m = re.match(t);
    if (!m.hasMatch()) return false;
    if (!m.captured(1).isEmpty() && !m.captured(2).isEmpty()) return false;
    QString whole = m.captured(3);
    const QString decimals = m.captured(4);
    if (whole.isEmpty() && decimals.isEmpty()) return false;  // "$", "-", "."
    whole.remove(QLatin1Char(','));
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0'))) whole.remove(0, 1);
    if (whole.size() > 5) return false;
    qint64 v = whole.toLongLong() * 100;
    if (!decimals.isEmpty()) v += decimals.leftJustified(2, QLatin1Char('0')).toLongLong();
    const bool negative = !m.captured(1).isEmpty() || !m.captured(2).isEmpty();
    *cents = negative ? -v : v;
    return true;
}

QString formatDateField(const QString& stored) {
    bool ok = false;
    const int day = stored.trimmed().toInt(&ok);
    if (!ok) return stored.trimmed();  // not a day number: shown as it is stored
    return formatDate(day);
}

bool parseDateField(const QString& text, QString* stored) {
    if (text.trimmed().isEmpty()) {
        stored->clear();
        return true;
    }
    int day = 0;
    if (!parseDate(text, &day)) return false;
    *stored = QString::number(day);
    return true;
}

}  // namespace tv
