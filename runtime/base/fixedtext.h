#pragma once
// Fixed-width text: values are held without trailing blanks and cut to the
// field's width, counted in characters (code points), never inside one.
#include <QString>

namespace tv {

// Removes trailing blanks (spaces only, as the fixed-width fields pad with them).
QString rtrim(const QString& s);

// Number of characters (code points) in s.
int charCount(const QString& s);

// s cut to at most `width` characters at a character boundary, trailing
// blanks removed: the value a fixed-width field of that width holds.
QString fitText(const QString& s, int width);

// True when s is empty or all blanks.
inline bool isBlank(const QString& s) {
    return rtrim(s).isEmpty();
}

// Comparison of fixed-width texts: trailing blanks ignored, by character code.
int compareText(const QString& a, const QString& b);

// The order of the browse lists: trailing blanks ignored, then by character
// code (code point) position by position, a text before every longer text it
// begins. Compares in place; characters above U+FFFF compare by their code
// points, and an unpaired surrogate counts as U+FFFD.
int compareListText(QStringView a, QStringView b);
inline int compareListText(const QString& a, const QString& b) {
    return compareListText(QStringView(a), QStringView(b));
}

// Length of s without its trailing blanks.
inline qsizetype trimmedLength(QStringView s) {
    qsizetype n = s.size();
    const QChar* d = s.data();
    while (n > 0 && d[n - 1] == QLatin1Char(' ')) --n;
    return n;
}

}  // namespace tv
