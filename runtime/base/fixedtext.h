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
inline bool isBlank(const QString& s) { return rtrim(s).isEmpty(); }

// Comparison of fixed-width texts: trailing blanks ignored, by character code.
int compareText(const QString& a, const QString& b);

}  // namespace tv
