#pragma once
// How the edit panel shows and accepts amounts and dates.
#include <QString>

namespace tv {

// "$1,234.50" for 123450 cents, "-$3.00" for -300; empty for zero.
QString formatAmount(qint64 cents);
// Accepts an amount with or without the dollar sign and the thousands
// separators ("$1,234.50", "1234.5", "-12", " 7 "); empty text is zero.
// False for anything else and for more than 7 digits (5 before the point).
bool parseAmount(const QString& text, qint64* cents);

// The date field holds a day number written as digits; it shows and accepts
// month/day/four-digit year. Empty text is no date (an empty field).
QString formatDateField(const QString& stored);
bool parseDateField(const QString& text, QString* stored);

}  // namespace tv
