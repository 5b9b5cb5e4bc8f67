// Find's search texts: their compact form, the quick tests made from them
// before any text is folded, and where a folded search text occurs as a
// whole run of characters.
#include "app/core/findfold.h"
#include "app/core/findfold_p.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tv {

using namespace foldtables;

std::string compactPattern(std::string_view pattern, bool ignoreCase) {
    if (pattern.empty()) return {};
    const QString composed = QString::fromUtf8(pattern.data(), qsizetype(pattern.size()))
                                 .normalized(QString::NormalizationForm_C);
    const QByteArray bytes = composed.toUtf8();
    const std::string_view u(bytes.constData(), size_t(bytes.size()));
    // Every character its own compact fold, and the full folds of them all
    // the pattern again.
    TextFolder folder(ignoreCase);
    std::string_view compact;
    if (!folder.foldCompact(u, &compact) || compact != u) return {};
    std::vector<qsizetype> from;
    if (foldWithSources(composed, ignoreCase, &from) != pattern) return {};
    return std::string(u);
}

std::vector<StoredRun> storedRunsOf(std::string_view pattern, bool ignoreCase, size_t most) {
    FoldTable& folds = table(ignoreCase);
    const auto& from = inverse(ignoreCase);
    struct Point {
        char32_t c;
        size_t at;
    };
    std::vector<Point> points;
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
    for (size_t i = 0; i < pattern.size();) {
        int size = 1;
        points.push_back({decode(p + i, pattern.size() - i, &size), i});
        i += size_t(size);
    }
    points.push_back({0, pattern.size()});
    // The characters a whole character of the pattern can be stored as in a
    // text that holds the pattern: itself, and every other one whose fold
    // is that character alone. One whose fold holds it among other letters
    // (the "SS" of "ß", the "FI" of "ﬁ") counts only where those letters
    // agree with the pattern's around it, and then makes a run end, as does
    // a mark after it; one whose fold holds it with marks after it cannot
    // give it whole. Empty: no way of telling.
    const size_t count = points.size() - 1;
    auto agrees = [&](size_t k, const std::vector<std::pair<char32_t, quint8>>& f, size_t j) {
        for (size_t q = 0; q < f.size(); ++q) {
            const ptrdiff_t at = ptrdiff_t(k) - ptrdiff_t(j) + ptrdiff_t(q);
            if (at >= 0 && size_t(at) < count && points[size_t(at)].c != f[q].first) return false;
        }
        return true;
    };
    auto waysOf = [&](size_t k) -> std::vector<char32_t> {
        const char32_t x = points[k].c;
        if (x == 0xFFFD || continues(x) || QChar::combiningClass(x) != 0) return {};
        if (k + 2 < points.size() && continues(points[k + 1].c)) return {};
        const auto& self = folds.get(x).points;
        if (self.size() != 1 || self.front().first != x) return {};
        std::vector<char32_t> ways{x};
        const auto it = from.find(x);
        if (it == from.end()) return ways;
        for (char32_t other : it->second) {
            const auto& f = folds.get(other).points;
            for (size_t j = 0; j < f.size(); ++j) {
                if (f[j].first != x || (j + 1 < f.size() && continues(f[j + 1].first))) continue;
                if (f.size() == 1) {
                    ways.push_back(other);
                    break;
                }
                if (agrees(k, f, j)) return {};
            }
        }
        if (ways.size() > 4) return {};
        return ways;
    };
    std::vector<StoredRun> runs;
    StoredRun run;
    auto finish = [&] {
        if (run.bytes.size() >= 2) runs.push_back(run);
        run.bytes.clear();
    };
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const std::vector<char32_t> ways = waysOf(k);
        if (ways.empty()) {
            finish();
            continue;
        }
        std::vector<std::string> forms;
        bool oneWidth = true;
        for (char32_t w : ways) {
            char b[4];
            forms.emplace_back(b, size_t(encode(w, b)));
            oneWidth = oneWidth && forms.back().size() == forms.front().size();
        }
        const size_t width = oneWidth ? forms.front().size() : 1;
        for (size_t byte = 0; byte < width; ++byte) {
            std::string values;
            for (const std::string& f : forms)
                if (values.find(f[byte]) == std::string::npos) values += f[byte];
            run.bytes.push_back(values);
        }
        // The next character's place is not known after one of several widths.
        if (!oneWidth) finish();
    }
    finish();
    for (StoredRun& r : runs) {
        // Its longest stretch of bytes of one value each, found by a plain
        // search where that is long enough to be telling and to be found
        // fast (a few bytes are found faster by their first and last).
        size_t at = 0, length = 0;
        for (size_t k = 0, start = 0; k < r.bytes.size(); ++k) {
            if (r.bytes[k].size() != 1) {
                start = k + 1;
                continue;
            }
            if (k + 1 - start > length) {
                at = start;
                length = k + 1 - start;
            }
        }
        if (length >= 5)
            for (size_t k = at; k < at + length; ++k) r.exact += r.bytes[k];
        r.telling = tellingPlaces(r.bytes, &r.firstAt, &r.lastAt);
    }
    std::stable_sort(runs.begin(), runs.end(), [](const StoredRun& a, const StoredRun& b) {
        return a.bytes.size() > b.bytes.size();
    });
    if (runs.size() > most) runs.resize(most);
    return runs;
}

bool mayHold(std::string_view text, const StoredRun& run) {
    const size_t m = run.bytes.size();
    if (m == 0) return true;
    if (text.size() < m) return false;
    if (!run.exact.empty())
        return memmem(text.data(), text.size(), run.exact.data(), run.exact.size()) != nullptr;
    const char* t = text.data();
    const size_t n = text.size();
    auto holdsAt = [&](size_t at) {
        for (size_t k = 0; k < m; ++k) {
            bool among = false;
            for (char v : run.bytes[k]) among = among || v == t[at + k];
            if (!among) return false;
        }
        return true;
    };
    // Candidates where the two telling bytes may be the run's; then each
    // candidate byte by byte.
    if (run.telling)
        return anyPlace(t, n, m, run.firstAt, run.bytes[run.firstAt], run.lastAt,
                        run.bytes[run.lastAt], holdsAt);
    for (size_t i = 0; i + m <= n; ++i)
        if (holdsAt(i)) return true;
    return false;
}

bool holdsAnyOf(std::string_view text, const std::vector<std::string>& anchors) {
    const char* t = text.data();
    const size_t n = text.size();
    size_t i = 0;
#ifdef __SSE2__
    // Candidates where an anchor's first two bytes match, sixteen places at
    // a time (anchors are characters beyond ASCII: two bytes at least).
    const bool twoBytes = std::all_of(anchors.begin(), anchors.end(),
                                      [](const std::string& a) { return a.size() >= 2; });
    if (!anchors.empty() && anchors.size() <= 4 && twoBytes) {
        __m128i firsts[4], seconds[4];
        for (size_t a = 0; a < anchors.size(); ++a) {
            firsts[a] = _mm_set1_epi8(anchors[a][0]);
            seconds[a] = _mm_set1_epi8(anchors[a][1]);
        }
        for (; i + 17 <= n; i += 16) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 1));
            __m128i any = _mm_setzero_si128();
            for (size_t a = 0; a < anchors.size(); ++a)
                any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(v0, firsts[a]),
                                                      _mm_cmpeq_epi8(v1, seconds[a])));
            unsigned hits = unsigned(_mm_movemask_epi8(any));
            while (hits) {
                const size_t at = i + unsigned(__builtin_ctz(hits));
                for (const std::string& a : anchors)
                    if (at + a.size() <= n && memcmp(t + at, a.data(), a.size()) == 0) return true;
                hits &= hits - 1;
            }
        }
    }
#endif
    for (; i < n; ++i)
        for (const std::string& a : anchors)
            if (i + a.size() <= n && memcmp(t + i, a.data(), a.size()) == 0) return true;
    return false;
}

std::vector<std::string> anchorsOf(std::string_view pattern, bool ignoreCase, size_t most) {
    FoldTable& folds = table(ignoreCase);
    const auto& from = inverse(ignoreCase);
    std::vector<std::string> best;
    bool found = false;
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
    for (size_t i = 0; i < pattern.size();) {
        int size = 1;
        const char32_t y = decode(p + i, pattern.size() - i, &size);
        i += size_t(size);
        if (y < 0x80 || y == 0xFFFD) continue;  // many letters fold to ASCII
        std::vector<std::string> raw;
        const Fold& self = folds.get(y);
        auto add = [&](char32_t c) {
            char b[4];
            raw.emplace_back(b, size_t(encode(c, b)));
        };
        if (self.points.size() == 1 && self.points[0].first == y) add(y);
        if (auto it = from.find(y); it != from.end())
            for (char32_t c : it->second) add(c);
        if (raw.empty() || raw.size() > most) continue;
        if (!found || raw.size() < best.size()) {
            best = std::move(raw);
            found = true;
        }
    }
    return best;
}

size_t findWhole(std::string_view text, std::string_view pattern) {
    if (pattern.empty() || text.size() < pattern.size()) return std::string_view::npos;
    size_t from = 0;
    while (from + pattern.size() <= text.size()) {
        const void* hit =
            memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
        if (!hit) return std::string_view::npos;
        const size_t at = size_t(static_cast<const char*>(hit) - text.data());
        const size_t end = at + pattern.size();
        int size = 0;
        if (end >= text.size() ||
            !continues(decode(reinterpret_cast<const unsigned char*>(text.data()) + end,
                              text.size() - end, &size)))
            return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

std::string foldWithSources(const QString& text, bool ignoreCase, std::vector<qsizetype>* from) {
    FoldTable& folds = table(ignoreCase);
    std::string out;
    from->clear();
    Writer writer(out, from);
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype w = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i).unicode(), text.at(i + 1).unicode());
            w = 2;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        for (const auto& [point, ccc] : folds.get(c).points) writer.point(point, ccc, i);
        i += w;
    }
    writer.flush();
    from->push_back(text.size());
    return out;
}

}  // namespace tv
