#include "runtime/base/fixedtext.h"

#include <QList>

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
    // Code-point order: UTF-16 order differs from it only above U+FFFF,
    // where surrogates sort below U+E000..U+FFFF; compare via UCS-4 then.
    const QString ta = rtrim(a), tb = rtrim(b);
    const qsizetype n = std::min(ta.size(), tb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ca = ta.at(i), cb = tb.at(i);
        if (ca == cb) continue;
        if (ca.isSurrogate() || cb.isSurrogate()) {
            const auto ua = ta.mid(i).toUcs4(), ub = tb.mid(i).toUcs4();
            return ua < ub ? -1 : (ub < ua ? 1 : 0);
        }
        return ca.unicode() < cb.unicode() ? -1 : 1;
    }
    return ta.size() < tb.size() ? -1 : (ta.size() > tb.size() ? 1 : 0);
}

}  // namespace tv
