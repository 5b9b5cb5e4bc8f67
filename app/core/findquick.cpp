// Find's search texts: their compact form, the quick tests made from them
// before any text is folded, and where a folded search text occurs as a
// whole run of characters.
#include "app/core/findfold.h"
#include "app/core/findfold_p.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Thirty-two bytes at a time where the processor has AVX2, checked once.
#define TV_FIND_AVX2 1
#include <immintrin.h>
#endif

namespace tv {

using namespace foldtables;

namespace {

#ifdef TV_FIND_AVX2
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The places `i` (up to n - m) where t[i + a] is one of `av` and t[i + b]
// one of `bv` (at most four values each), thirty-two or sixteen at a time,
// each handed to `check` until it answers true: whether one did.
#ifdef TV_FIND_AVX2
template <class Check>
__attribute__((target("avx2"))) size_t placesAvx2(const char* t, size_t n, size_t m, size_t a,
                                                  const std::string& av, size_t b,
                                                  const std::string& bv, const Check& check,
                                                  bool* found) {
    const size_t ac = av.size(), bc = bv.size();
    __m256i f[4], l[4];
    for (size_t k = 0; k < 4; ++k) {
        f[k] = _mm256_set1_epi8(av[k < ac ? k : 0]);
        l[k] = _mm256_set1_epi8(bv[k < bc ? k : 0]);
    }
    size_t i = 0;
    for (; i + m - 1 + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + b));
        __m256i fx = _mm256_cmpeq_epi8(x, f[0]), ly = _mm256_cmpeq_epi8(y, l[0]);
        for (size_t k = 1; k < ac; ++k) fx = _mm256_or_si256(fx, _mm256_cmpeq_epi8(x, f[k]));
        for (size_t k = 1; k < bc; ++k) ly = _mm256_or_si256(ly, _mm256_cmpeq_epi8(y, l[k]));
        unsigned hits = unsigned(_mm256_movemask_epi8(_mm256_and_si256(fx, ly)));
        while (hits) {
            if (check(i + unsigned(__builtin_ctz(hits)))) {
                *found = true;
                return i;
            }
            hits &= hits - 1;
        }
    }
    return i;
}
#endif

template <class Check>
bool anyPlace(const char* t, size_t n, size_t m, size_t a, const std::string& av, size_t b,
              const std::string& bv, const Check& check) {
    if (n < m) return false;
    size_t i = 0;
#ifdef TV_FIND_AVX2
    if (hasAvx2()) {
        bool found = false;
        i = placesAvx2(t, n, m, a, av, b, bv, check, &found);
        if (found) return true;
    }
#endif
#ifdef __SSE2__
    const size_t ac = av.size(), bc = bv.size();
    __m128i f[4], l[4];
    for (size_t k = 0; k < 4; ++k) {
        f[k] = _mm_set1_epi8(av[k < ac ? k : 0]);
        l[k] = _mm_set1_epi8(bv[k < bc ? k : 0]);
    }
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + b));
        __m128i fx = _mm_cmpeq_epi8(x, f[0]), ly = _mm_cmpeq_epi8(y, l[0]);
        for (size_t k = 1; k < ac; ++k) fx = _mm_or_si128(fx, _mm_cmpeq_epi8(x, f[k]));
        for (size_t k = 1; k < bc; ++k) ly = _mm_or_si128(ly, _mm_cmpeq_epi8(y, l[k]));
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_and_si128(fx, ly)));
        while (hits) {
            if (check(i + unsigned(__builtin_ctz(hits)))) return true;
            hits &= hits - 1;
        }
    }
#endif
    auto among = [](const std::string& values, char c) {
        for (char v : values)
            if (v == c) return true;
        return false;
    };
    for (; i + m <= n; ++i)
        if (among(av, t[i + a]) && among(bv, t[i + b]) && check(i)) return true;
    return false;
}

// Where to look first for a run of bytes each of a few values (`values`):
// the first and the last place of the most telling kind, second bytes of
// characters and ASCII letters and digits before first bytes (a text in
// Greek is full of few first bytes), then other ASCII. False when none
// has at most four values.
bool tellingPlaces(const std::vector<std::string>& values, size_t* first, size_t* last) {
    auto score = [&](size_t i) {
        const std::string& v = values[i];
        if (v.empty() || v.size() > 4) return -1;
        int worst = 2;
        for (char c : v) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0xC0)
                worst = 0;
            else if (b < 0x80 && !QChar::isLetterOrNumber(b))
                worst = std::min(worst, 1);
        }
        return worst;
    };
    int best = -1;
    for (size_t i = 0; i < values.size(); ++i) best = std::max(best, score(i));
    if (best < 0) return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (score(i) == best) {
            *first = i;
            break;
        }
    for (size_t i = values.size(); i-- > 0;)
        if (score(i) == best) {
            *last = i;
            break;
        }
    return true;
}

}  // namespace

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

SameWidthSearch::SameWidthSearch(std::string_view compact, bool ignoreCase)
    : ignoreCase_(ignoreCase), pattern_(compact) {
    const Compact* two = compactTable(ignoreCase).twoBytes();
    const auto* p = reinterpret_cast<const unsigned char*>(compact.data());
    const size_t m = compact.size();
    if (m == 0) return;
    // For each byte of the pattern, the values it may take as stored: the
    // bytes of the characters whose compact fold is the pattern's character
    // there, in the same place.
    std::vector<std::string> values(m);
    for (size_t i = 0; i < m;) {
        int size = 1;
        points_ += decode(p + i, m - i, &size);
        if (p[i] < 0x80) {
            for (unsigned x = 0; x < 0x80; ++x)
                if ((ignoreCase && x - 'a' < 26u ? x - 32 : x) == p[i]) values[i] += char(x);
            ++i;
        } else if (p[i] - 0xC2u <= 0xDFu - 0xC2u && i + 1 < m && (p[i + 1] & 0xC0) == 0x80) {
            for (char32_t x = 0x80; x < 0x800; ++x) {
                const Compact& e = two[x];
                if (!CompactTable::keepsWidth(e) || e.bytes[0] != compact[i] ||
                    e.bytes[1] != compact[i + 1])
                    continue;
                char b[4];
                encode(x, b);
                for (int k = 0; k < 2; ++k)
                    if (values[i + k].find(b[k]) == std::string::npos) values[i + k] += b[k];
            }
            i += 2;
        } else {
            // A character of three or four bytes: left to the folds.
            return;
        }
    }
    for (const std::string& v : values)
        if (v.empty()) {
            never_ = usable_ = true;
            return;
        }
    if (!tellingPlaces(values, &first_, &last_)) return;
    firstValues_ = values[first_];
    lastValues_ = values[last_];
    // For each first byte of two, the second bytes of the characters that
    // neither keep their width nor are harmless.
    for (unsigned lead = 0xC2; lead <= 0xDF; ++lead) {
        LeadSpots& spots = spots_[lead - 0xC0];
        for (unsigned cont = 0x80; cont <= 0xBF; ++cont) {
            const Compact& e = two[(lead & 0x1F) << 6 | (cont & 0x3F)];
            if (CompactTable::keepsWidth(e) || harmless(e)) continue;
            if (spots.count < 2) spots.conts[spots.count] = static_cast<unsigned char>(cont);
            ++spots.count;
        }
    }
    usable_ = true;
}

bool SameWidthSearch::harmless(const Compact& e) const {
    if (e.info & kNone) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(e.bytes);
    const size_t length = e.info & kLength;
    for (size_t i = 0; i < length;) {
        int size = 1;
        if (points_.find(decode(b + i, length - i, &size)) != std::u32string::npos) return false;
        i += size_t(size);
    }
    return true;
}

bool SameWidthSearch::matchesAt(const unsigned char* t) const {
    // The text is of the kind: a first byte of two is followed by its second.
    const Compact* two = compactTable(ignoreCase_).twoBytes();
    const auto* p = reinterpret_cast<const unsigned char*>(pattern_.data());
    const size_t m = pattern_.size();
    for (size_t k = 0; k < m;) {
        const unsigned x = t[k];
        if (p[k] < 0x80) {
            if ((ignoreCase_ && x - 'a' < 26u ? x - 32 : x) != p[k]) return false;
            ++k;
            continue;
        }
        if (x - 0xC2u > 0xDFu - 0xC2u) return false;
        const Compact& e = two[(x & 0x1F) << 6 | (t[k + 1] & 0x3F)];
        if (static_cast<unsigned char>(e.bytes[0]) != p[k] ||
            static_cast<unsigned char>(e.bytes[1]) != p[k + 1])
            return false;
        k += 2;
    }
    return true;
}

int SameWidthSearch::takeOn(unsigned c) {
    if (c - 0xC2u > 0xDFu - 0xC2u) return 0;
    const LeadSpots& spots = spots_[c - 0xC0];
    if (spots.count > 2) return 0;
    if (slotCount_ == kSlots) {
        // Full with the first bytes of other texts: start afresh.
        slotCount_ = 0;
        return -1;
    }
    const unsigned char c0 = spots.conts[0], c1 = spots.count == 2 ? spots.conts[1] : c0;
    slots_[slotCount_++] = {static_cast<unsigned char>(c), spots.count, {c0, c1}};
    return 1;
}

// Where a check of the blocks of sixty-four bytes has got to: whether the
// last byte before was a first byte, of all and of each slot.
struct SameWidthSearch::Carry {
    quint64 lead = 0;  // second bytes due at the start of the next block
    quint64 slot[kSlots] = {};
};

int SameWidthSearch::threeBytes(const unsigned char* p, size_t n, size_t at, const unsigned char* b,
                                quint64 unknown, quint64* threes, unsigned* lead) const {
    quint64 found = 0;
    int count = 0;
    for (quint64 u = unknown; u; u &= u - 1) {
        const int k = __builtin_ctzll(u);
        if (b[k] - 0xE0u > 0xEFu - 0xE0u) {
            *lead = b[k];
            return -1;
        }
        found |= quint64(1) << k;
        ++count;
    }
    if (count > 4) return 0;  // Chinese or Japanese writing, say
    CompactTable& compacts = compactTable(ignoreCase_);
    for (quint64 u = found; u; u &= u - 1) {
        const size_t k = at + size_t(__builtin_ctzll(u));
        char32_t cp;
        int size;
        if (!decodeStrict(p + k, n - k, &cp, &size)) return 0;
        const Compact& e = compacts.get(cp);
        if (!CompactTable::keepsThreeBytes(e) && !harmless(e)) return 0;
    }
    *threes = found;
    return 1;
}

// The second bytes due at the start of the next block after one with
// `leads` first bytes of two and `threes` of three.
static quint64 carried(quint64 leads, quint64 threes) {
    return (leads >> 63) | (threes >> 63) * 3 | ((threes >> 62) & 1);
}

// Every byte beyond ASCII a known first byte or a second byte, the second
// bytes exactly those after a first byte, and none a spot of the first byte
// before it: the blocks from `*at` on, as bit masks, up to the end (1), a
// block that breaks the rules (0) or one that holds a first byte not met
// before (-1; `*at` that block, `*lead` that byte). A few characters of
// three bytes in a block are looked up one by one (threeBytes). The last
// block is read padded with ASCII, so that a first byte at the very end is
// seen without its second.
#ifdef __SSE2__
namespace {
inline quint64 mask64(__m128i a, __m128i b, __m128i c, __m128i d) {
    return quint64(unsigned(_mm_movemask_epi8(a))) | quint64(unsigned(_mm_movemask_epi8(b))) << 16 |
           quint64(unsigned(_mm_movemask_epi8(c))) << 32 |
           quint64(unsigned(_mm_movemask_epi8(d))) << 48;
}
}  // namespace

int SameWidthSearch::blocks(const unsigned char* p, size_t n, size_t* at, Carry* carry,
                            unsigned* lead) const {
    const int count = slotCount_;
    __m128i leadOf[kSlots], spot0[kSlots], spot1[kSlots];
    for (int k = 0; k < count; ++k) {
        leadOf[k] = _mm_set1_epi8(char(slots_[k].lead));
        spot0[k] = _mm_set1_epi8(char(slots_[k].spot[0]));
        spot1[k] = _mm_set1_epi8(char(slots_[k].spot[1]));
    }
    const __m128i below = _mm_set1_epi8(-64);  // 0x80..0xBF as signed bytes: below -64
    alignas(16) unsigned char tail[64];
    for (size_t i = *at; i < n; i += 64) {
        const unsigned char* b = p + i;
        if (n - i < 64) {
            memset(tail, 0, sizeof tail);
            memcpy(tail, b, n - i);
            b = tail;
        }
        const auto* x = reinterpret_cast<const __m128i*>(b);
        const __m128i v0 = _mm_loadu_si128(x), v1 = _mm_loadu_si128(x + 1);
        const __m128i v2 = _mm_loadu_si128(x + 2), v3 = _mm_loadu_si128(x + 3);
        const quint64 others = mask64(v0, v1, v2, v3);
        const quint64 seconds = mask64(_mm_cmpgt_epi8(below, v0), _mm_cmpgt_epi8(below, v1),
                                       _mm_cmpgt_epi8(below, v2), _mm_cmpgt_epi8(below, v3));
        quint64 leads = 0, after[kSlots];
        bool spotted = false;
        for (int k = 0; k < count; ++k) {
            const __m128i l = leadOf[k];
            const quint64 these = mask64(_mm_cmpeq_epi8(v0, l), _mm_cmpeq_epi8(v1, l),
                                         _mm_cmpeq_epi8(v2, l), _mm_cmpeq_epi8(v3, l));
            leads |= these;
            after[k] = these >> 63;
            if (slots_[k].spots == 0) continue;
            const __m128i s0 = spot0[k], s1 = spot1[k];
            const quint64 spots =
                mask64(_mm_or_si128(_mm_cmpeq_epi8(v0, s0), _mm_cmpeq_epi8(v0, s1)),
                       _mm_or_si128(_mm_cmpeq_epi8(v1, s0), _mm_cmpeq_epi8(v1, s1)),
                       _mm_or_si128(_mm_cmpeq_epi8(v2, s0), _mm_cmpeq_epi8(v2, s1)),
                       _mm_or_si128(_mm_cmpeq_epi8(v3, s0), _mm_cmpeq_epi8(v3, s1)));
            spotted = spotted || (spots & ((these << 1) | carry->slot[k]));
        }
        quint64 threes = 0;
        if (const quint64 unknown = others & ~(leads | seconds)) {
            const int known = threeBytes(p, n, i, b, unknown, &threes, lead);
            if (known <= 0) {
                *at = i;
                return known;
            }
        }
        if (spotted || seconds != ((leads << 1) | (threes << 1) | (threes << 2) | carry->lead))
            return 0;
        for (int k = 0; k < count; ++k) carry->slot[k] = after[k];
        carry->lead = carried(leads, threes);
    }
    *at = n;
    return 1;
}
#endif

#ifdef TV_FIND_AVX2
__attribute__((target("avx2"))) int SameWidthSearch::blocksAvx2(const unsigned char* p, size_t n,
                                                                size_t* at, Carry* carry,
                                                                unsigned* lead) const {
    const int count = slotCount_;
    __m256i leadOf[kSlots], spot0[kSlots], spot1[kSlots];
    for (int k = 0; k < count; ++k) {
        leadOf[k] = _mm256_set1_epi8(char(slots_[k].lead));
        spot0[k] = _mm256_set1_epi8(char(slots_[k].spot[0]));
        spot1[k] = _mm256_set1_epi8(char(slots_[k].spot[1]));
    }
    const __m256i below = _mm256_set1_epi8(-64);
    auto mask = [](__m256i a, __m256i b) __attribute__((target("avx2"))) {
        return quint64(unsigned(_mm256_movemask_epi8(a))) |
               quint64(unsigned(_mm256_movemask_epi8(b))) << 32;
    };
    alignas(32) unsigned char tail[64];
    for (size_t i = *at; i < n; i += 64) {
        const unsigned char* b = p + i;
        if (n - i < 64) {
            memset(tail, 0, sizeof tail);
            memcpy(tail, b, n - i);
            b = tail;
        }
        const auto* x = reinterpret_cast<const __m256i*>(b);
        const __m256i v0 = _mm256_loadu_si256(x), v1 = _mm256_loadu_si256(x + 1);
        const quint64 others = mask(v0, v1);
        const quint64 seconds = mask(_mm256_cmpgt_epi8(below, v0), _mm256_cmpgt_epi8(below, v1));
        quint64 leads = 0, after[kSlots];
        bool spotted = false;
        for (int k = 0; k < count; ++k) {
            const __m256i l = leadOf[k];
            const quint64 these = mask(_mm256_cmpeq_epi8(v0, l), _mm256_cmpeq_epi8(v1, l));
            leads |= these;
            after[k] = these >> 63;
            if (slots_[k].spots == 0) continue;
            const __m256i s0 = spot0[k], s1 = spot1[k];
            const quint64 spots =
                mask(_mm256_or_si256(_mm256_cmpeq_epi8(v0, s0), _mm256_cmpeq_epi8(v0, s1)),
                     _mm256_or_si256(_mm256_cmpeq_epi8(v1, s0), _mm256_cmpeq_epi8(v1, s1)));
            spotted = spotted || (spots & ((these << 1) | carry->slot[k]));
        }
        quint64 threes = 0;
        if (const quint64 unknown = others & ~(leads | seconds)) {
            const int known = threeBytes(p, n, i, b, unknown, &threes, lead);
            if (known <= 0) {
                *at = i;
                return known;
            }
        }
        if (spotted || seconds != ((leads << 1) | (threes << 1) | (threes << 2) | carry->lead))
            return 0;
        for (int k = 0; k < count; ++k) carry->slot[k] = after[k];
        carry->lead = carried(leads, threes);
    }
    *at = n;
    return 1;
}
#endif

bool SameWidthSearch::ofTheKind(const unsigned char* p, size_t n) {
#ifdef __SSE2__
    Carry carry;
    size_t at = 0;
    bool restarted = false;
    for (;;) {
        unsigned lead = 0;
        int read;
#ifdef TV_FIND_AVX2
        if (hasAvx2())
            read = blocksAvx2(p, n, &at, &carry, &lead);
        else
#endif
            read = blocks(p, n, &at, &carry, &lead);
        if (read >= 0) return read == 1 && carry.lead == 0;
        // A first byte not met before: one of two bytes whose characters
        // nearly all keep their width is taken on, and its block read again;
        // with no room left, the slots of earlier texts go and this text is
        // read again from its start.
        const int taken = takeOn(lead);
        if (taken == 0 || (taken < 0 && restarted)) return false;
        if (taken < 0) {
            restarted = true;
            carry = Carry();
            at = 0;
        }
    }
#else
    const Compact* two = compactTable(ignoreCase_).twoBytes();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c - 0xC2u > 0xDFu - 0xC2u || i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return false;
        const Compact& e = two[(c & 0x1F) << 6 | (p[i + 1] & 0x3F)];
        if (!CompactTable::keepsWidth(e) && !harmless(e)) return false;
        i += 2;
    }
    return true;
#endif
}

SameWidthSearch::Answer SameWidthSearch::in(std::string_view text) {
    if (!usable_) return Unknown;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (!ofTheKind(t, n)) return Unknown;
    const size_t m = pattern_.size();
    if (never_) return No;
    return anyPlace(text.data(), n, m, first_, firstValues_, last_, lastValues_,
                    [&](size_t at) { return matchesAt(t + at); })
               ? Yes
               : No;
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
