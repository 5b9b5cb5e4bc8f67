#pragma once
// Day numbers and times of day, local.
//   day number: days since 28 December 1800 (day 0); 1 January 1801 is day 4.
//   time of day: hundredths of a second since local midnight, plus one.
#include <QDate>
#include <QTime>

namespace tv {

int dayNumber(const QDate& date);
QDate dateOfDay(int dayNumber);  // invalid for day numbers <= 0 is not special: day 0 is valid
int timeNumber(const QTime& time);

int today();  // day number of the local date now
int clockTime();  // time of day now

// "mm/dd/yyyy"; empty for day 0 or less (no date).
QString formatDate(int dayNumber);
// Parses month/day/four-digit year (1 or 2 digit month and day, "/" or "-");
// returns false for anything else or an impossible date (13/45/2020).
bool parseDate(const QString& text, int* dayNumber);

}  // namespace tv
