#include "runtime/base/fixedtext.h"

#include <QList>
#include <algorithm>

namespace tv {

QString rtrim(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' ')) --n;
    return n == s.size() ? s : s.left(n);
}

int charCount(const QString& s) {
    int count = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

QString fitText(const QString& s, int width) {
    if (s.size() <= width) return rtrim(s);  // UTF-16 units >= characters
    int count = 0;
    qsizetype i = 0;
    while (i < s.size() && count < width) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            i += 2;
        else
            ++i;
        ++count;
    }
    return rtrim(s.left(i));
}

int compareText(const QString& a, const QString& b) {
    // One order for the keys and the lists: by code point, also where a
    // character above U+FFFF shares its first surrogate with another.
    return compareListText(QStringView(a), QStringView(b));
}

namespace {

// The code point that starts at s[i] (i < n), with the number of units it
// takes; an unpaired surrogate reads as U+FFFD.
char32_t codePointAt(const QChar* s, qsizetype n, qsizetype i, int* units) {
    const char16_t u = s[i].unicode();
    *units = 1;
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
        *units = 2;
        return QChar::surrogateToUcs4(u, s[i + 1].unicode());
    }
    return QChar::isSurrogate(u) ? char32_t(0xFFFD) : char32_t(u);
}

}  // namespace

int compareListText(QStringView a, QStringView b) {
    const qsizetype na = trimmedLength(a), nb = trimmedLength(b);
    const QChar* pa = a.data();
    const QChar* pb = b.data();
    const qsizetype n = std::min(na, nb);
    qsizetype i = 0;
    while (i < n && pa[i] == pb[i]) ++i;
    if (i < n) {
        if (!pa[i].isSurrogate() && !pb[i].isSurrogate())
            return pa[i].unicode() < pb[i].unicode() ? -1 : 1;
        // Surrogates: compare code points from the character that holds
        // the first difference (a pair whose high half is shared starts one
        // unit earlier).
        if (i > 0 && pa[i - 1].isHighSurrogate()) --i;
        qsizetype ia = i, ib = i;
        while (ia < na && ib < nb) {
            int ua = 0, ub = 0;
            const char32_t ca = codePointAt(pa, na, ia, &ua);
            const char32_t cb = codePointAt(pb, nb, ib, &ub);
            if (ca != cb) return ca < cb ? -1 : 1;
            ia += ua;
            ib += ub;
        }
        if (ia < na) return 1;
        if (ib < nb) return -1;
        return 0;
    }
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

}  // namespace tv
