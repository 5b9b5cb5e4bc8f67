#pragma once
// What the bare SQLite baselines of the benchmarks share, so that each does
// the same work as our code with the same settings: the connection settings
// the keyed file uses, its upper-case collation written out plainly, the
// collection sizes to run, and a few measuring helpers.
#include <sqlite3.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/base/fixedtext.h"

namespace tv::bench {

// The collation of the case-insensitive keys: upper-case forms by character
// code, trailing blanks ignored (ASCII in place, anything else through QString).
inline int upperCollation(void*, int n1, const void* p1, int n2, const void* p2) {
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    while (n1 > 0 && a[n1 - 1] == ' ') --n1;
    while (n2 > 0 && b[n2 - 1] == ' ') --n2;
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
        unsigned ca = a[i], cb = b[i];
        if ((ca | cb) & 0x80) {
            const QString ua =
                QString::fromUtf8(reinterpret_cast<const char*>(a + i), n1 - i).toUpper();
            const QString ub =
                QString::fromUtf8(reinterpret_cast<const char*>(b + i), n2 - i).toUpper();
            return compareText(ua, ub);
        }
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

// A bare connection set up as the keyed file sets up its own: the same
// collation, page cache, journal, synchronous writes and no zeroing of
// freed pages (Debian's build zeroes them by default).
inline sqlite3* openBare(const QString& path, bool write, bool create = false) {
    sqlite3* db = nullptr;
    const int flags = !write ? SQLITE_OPEN_READONLY
                             : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK)
        return db;
    sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr, upperCollation);
    sqlite3_exec(db,
                 "PRAGMA cache_size=-16384; PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE; "
                 "PRAGMA synchronous=FULL",
                 nullptr, nullptr, nullptr);
    return db;
}

// The collection sizes to run: BENCH_SIZES="100000,400000", or
// BENCH_LARGE=1 for 100,000 and 400,000; otherwise `fallback` alone.
inline std::vector<int> sizes(int fallback) {
    std::vector<int> out;
    const QByteArray list = qgetenv("BENCH_SIZES");
    for (const QByteArray& n : list.split(','))
        if (n.trimmed().toInt() > 0) out.push_back(n.trimmed().toInt());
    if (out.empty() && qgetenv("BENCH_LARGE") == "1") out = {100000, 400000};
    if (out.empty()) out = {fallback};
    return out;
}

inline double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace tv::bench
