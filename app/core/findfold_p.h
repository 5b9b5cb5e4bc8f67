#pragma once
// The tables behind Find's folding (findfold.h), shared by the folding of
// texts, the quick tests made from a search text and the stored-bytes
// search, with the look for two telling bytes the last two share. Not for
// use outside app/core/findfold*.cpp and app/core/findquick.cpp.
#include <string.h>

#include <QChar>
#include <QList>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Thirty-two bytes at a time where the processor has AVX2, checked once.
#define TV_FIND_AVX2 1
#include <immintrin.h>
#endif

namespace tv::foldtables {

#ifdef TV_FIND_AVX2
inline bool hasAvx2() {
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
inline bool tellingPlaces(const std::vector<std::string>& values, size_t* first, size_t* last) {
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

// A character's fold: its bytes (when they fit), the canonical combining
// classes of its first and last code points, and its code points with
// their classes (for the folds that keep track of where each byte came from).
struct Fold {
    bool known = false;
    bool fits = false;  // `bytes` holds the fold
    quint8 length = 0;  // bytes in `bytes`
    quint8 firstClass = 0, lastClass = 0;
    char bytes[12] = {};
    std::vector<std::pair<char32_t, quint8>> points;
};

inline bool continues(char32_t c) {
    // Marks, and the vowels and finals of a decomposed Hangul syllable.
    if (c >= 0x1160 && c <= 0x11FF) return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Mark_Enclosing;
}

inline int encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

inline Fold computeFold(char32_t c, bool ignoreCase) {
    Fold f;
    f.known = true;
    QString s = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
    if (ignoreCase) s = s.toUpper().normalized(QString::NormalizationForm_D);
    int bytes = 0;
    for (uint p : s.toUcs4()) {
        f.points.emplace_back(char32_t(p), quint8(QChar::combiningClass(char32_t(p))));
        char b[4];
        bytes += encode(char32_t(p), b);
    }
    if (!f.points.empty()) {
        f.firstClass = f.points.front().second;
        f.lastClass = f.points.back().second;
    }
    if (bytes <= int(sizeof f.bytes)) {
        f.fits = true;
        for (const auto& [p, ccc] : f.points) f.length += quint8(encode(p, f.bytes + f.length));
    }
    return f;
}

// The folds of the Basic Multilingual Plane, filled on first use; those
// above it in a map.
class FoldTable {
  public:
    explicit FoldTable(bool ignoreCase) : ignoreCase_(ignoreCase), bmp_(new Fold[0x10000]) {}
    const Fold& get(char32_t c) {
        if (c < 0x10000 && bmp_[c].known) [[likely]]
            return bmp_[c];
        return firstGet(c);
    }

  private:
    [[gnu::noinline]] const Fold& firstGet(char32_t c) {
        if (c < 0x10000) {
            Fold& f = bmp_[c];
            if (!f.known) f = computeFold(c, ignoreCase_);
            return f;
        }
        auto it = above_.find(c);
        if (it == above_.end()) it = above_.emplace(c, computeFold(c, ignoreCase_)).first;
        return it->second;
    }
    bool ignoreCase_;
    std::unique_ptr<Fold[]> bmp_;
    std::unordered_map<char32_t, Fold> above_;
};

inline FoldTable& table(bool ignoreCase) {
    static FoldTable kept(false), folded(true);
    return ignoreCase ? folded : kept;
}

// For each code point, the other code points whose fold holds it: a text
// can only fold to one holding `y` when it holds `y` itself (if `y` folds to
// itself) or one of those. Built on first use, once for each mode.
inline const std::unordered_map<char32_t, std::vector<char32_t>>& inverse(bool ignoreCase) {
    static std::unordered_map<char32_t, std::vector<char32_t>> maps[2];
    static bool built[2] = {false, false};
    auto& map = maps[ignoreCase ? 1 : 0];
    if (built[ignoreCase ? 1 : 0]) return map;
    built[ignoreCase ? 1 : 0] = true;
    FoldTable& folds = table(ignoreCase);
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c >= 0x10000 && QChar::decompositionTag(c) != QChar::Canonical &&
            (!ignoreCase || QChar::toUpper(c) == c))
            continue;  // above U+FFFF only these two change a character
        if (c >= 0x10000 && QChar::category(c) == QChar::Other_NotAssigned) continue;
        const Fold& f = folds.get(c);
        if (f.points.size() == 1 && f.points[0].first == c) continue;
        for (const auto& [point, ccc] : f.points)
            if (point != c) map[point].push_back(c);
    }
    // ASCII letters fold to ASCII letters.
    if (ignoreCase)
        for (char32_t c = 'a'; c <= 'z'; ++c) map[c - 32].push_back(c);
    return map;
}

// The code point at p (n bytes left) and its bytes, false for malformed
// input.
inline bool decodeStrict(const unsigned char* p, size_t n, char32_t* cp, int* size) {
    const unsigned c = p[0];
    if (c >= 0xC2 && c <= 0xDF) {
        if (n < 2 || (p[1] & 0xC0) != 0x80) return false;
        *cp = char32_t((c & 0x1F) << 6 | (p[1] & 0x3F));
        *size = 2;
        return true;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
        const char32_t v = char32_t((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return false;
        *cp = v;
        *size = 3;
        return true;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
            return false;
        const char32_t v =
            char32_t((c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
        if (v < 0x10000 || v > 0x10FFFF) return false;
        *cp = v;
        *size = 4;
        return true;
    }
    return false;
}

// A character's compact fold (findfold.h): its bytes, and in `info` how
// many there are, whether they are the character's own bytes, or that it
// has none; 0 until worked out.
struct Compact {
    char bytes[7];
    quint8 info;
};
constexpr quint8 kLength = 0x0F, kSame = 0x40, kNone = 0x80;

inline Compact computeCompact(char32_t c, bool ignoreCase) {
    Compact out{};
    out.info = kNone;
    const auto& points = table(ignoreCase).get(c).points;
    int length = 0;
    for (size_t k = 0; k < points.size();) {
        // A letter (no mark, combining class 0), then only its marks.
        if (points[k].second != 0 || continues(points[k].first)) return out;
        std::vector<char32_t> letter{points[k++].first};
        while (k < points.size() && continues(points[k].first)) letter.push_back(points[k++].first);
        const QString folded = QString::fromUcs4(letter.data(), qsizetype(letter.size()));
        const QList<uint> composed = folded.normalized(QString::NormalizationForm_C).toUcs4();
        if (composed.size() != 1) return out;
        const char32_t one = char32_t(composed.front());
        const QList<uint> back =
            QString::fromUcs4(&one, 1).normalized(QString::NormalizationForm_D).toUcs4();
        if (back.size() != qsizetype(letter.size()) ||
            !std::equal(letter.begin(), letter.end(), back.begin(),
                        [](char32_t a, uint b) { return a == char32_t(b); }))
            return out;
        char b[4];
        const int n = encode(one, b);
        if (length + n > int(sizeof out.bytes)) return out;
        memcpy(out.bytes + length, b, size_t(n));
        length += n;
    }
    if (length == 0) return out;
    char own[4];
    const int ownLength = encode(c, own);
    out.info = quint8(length);
    if (ownLength == length && memcmp(own, out.bytes, size_t(length)) == 0) out.info |= kSame;
    return out;
}

// The compact folds of the Basic Multilingual Plane, worked out on first
// use; those above it through a small cache.
class CompactTable {
  public:
    explicit CompactTable(bool ignoreCase)
        : ignoreCase_(ignoreCase), bmp_(new Compact[0x10000]()), above_(new Above[kAbove]()) {}
    const Compact& get(char32_t c) {
        if (c < 0x10000 && bmp_[c].info) [[likely]]
            return bmp_[c];
        return firstGet(c);
    }
    // The table indexed by code point, every character of two bytes in
    // UTF-8 (U+0080..U+07FF) worked out.
    const Compact* twoBytes() {
        if (!twoBytesKnown_) [[unlikely]] {
            for (char32_t c = 0x80; c < 0x800; ++c) get(c);
            for (unsigned lead = 0xC2; lead <= 0xDF; ++lead) {
                Spots& s = spots_[lead - 0xC0];
                Spots& w = widthSpots_[lead - 0xC0];
                for (unsigned cont = 0x80; cont <= 0xBF; ++cont) {
                    const Compact& e = bmp_[(lead & 0x1F) << 6 | (cont & 0x3F)];
                    if (!keepsWidth(e)) {
                        if (w.count < 2) w.conts[w.count] = char(cont);
                        ++w.count;
                    }
                    if ((e.info & (kSame | kNone)) == kSame) continue;
                    if (s.count < 2) s.conts[s.count] = char(cont);
                    ++s.count;
                }
            }
            twoBytesKnown_ = true;
        }
        return bmp_.get();
    }
    // The second bytes after a first byte of two (0xC2..0xDF) of the
    // characters that change or have no compact fold: `count` of them, the
    // first two in `conts`.
    struct Spots {
        int count = 0;
        char conts[2] = {};
    };
    const Spots& spotsOf(unsigned lead) const { return spots_[lead - 0xC0]; }
    // The same for the characters whose compact fold is not a single
    // character of two bytes (keepsWidth).
    const Spots& widthSpotsOf(unsigned lead) const { return widthSpots_[lead - 0xC0]; }
    // Whether the compact fold of a character of two bytes is a single
    // character of two bytes.
    static bool keepsWidth(const Compact& e) {
        return !(e.info & kNone) && (e.info & kLength) == 2 &&
               static_cast<unsigned char>(e.bytes[0]) - 0xC2u <= 0xDFu - 0xC2u;
    }
    // The same for a character of three bytes.
    static bool keepsThreeBytes(const Compact& e) {
        return !(e.info & kNone) && (e.info & kLength) == 3 &&
               static_cast<unsigned char>(e.bytes[0]) - 0xE0u <= 0xEFu - 0xE0u;
    }

  private:
    static constexpr size_t kAbove = 1024;
    struct Above {
        char32_t point = 0;
        Compact compact{};
    };
    [[gnu::noinline]] const Compact& firstGet(char32_t c) {
        if (c < 0x10000) return bmp_[c] = computeCompact(c, ignoreCase_);
        Above& a = above_[c % kAbove];
        if (a.point != c || !a.compact.info) a = {c, computeCompact(c, ignoreCase_)};
        return a.compact;
    }
    bool ignoreCase_;
    bool twoBytesKnown_ = false;
    Spots spots_[32], widthSpots_[32];
    std::unique_ptr<Compact[]> bmp_;
    std::unique_ptr<Above[]> above_;
};

inline CompactTable& compactTable(bool ignoreCase) {
    static CompactTable kept(false), folded(true);
    return ignoreCase ? folded : kept;
}

// The code point at p (n bytes left); `*size` its bytes. Malformed input
// reads as U+FFFD, one byte at a time.
inline char32_t decode(const unsigned char* p, size_t n, int* size) {
    const unsigned c = p[0];
    *size = 1;
    if (c < 0x80) return c;
    auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF && cont(1)) {
        *size = 2;
        return char32_t((c & 0x1F) << 6 | (p[1] & 0x3F));
    }
    if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
        const char32_t v = char32_t((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
            *size = 3;
            return v;
        }
        return 0xFFFD;
    }
    if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        const char32_t v =
            char32_t((c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
        if (v >= 0x10000 && v <= 0x10FFFF) {
            *size = 4;
            return v;
        }
    }
    return 0xFFFD;
}

// Appends folds to a buffer, holding back a run of marks until it ends so
// that it goes out in canonical order (by combining class, stable).
class Writer {
  public:
    Writer(std::string& out, std::vector<qsizetype>* from) : out_(out), from_(from) {}
    void point(char32_t p, quint8 ccc, qsizetype source) {
        if (ccc == 0) {
            flush();
            put(p, source);
        } else {
            marks_.push_back({p, ccc, source});
        }
    }
    void flush() {
        if (marks_.empty()) return;
        std::stable_sort(marks_.begin(), marks_.end(),
                         [](const Mark& a, const Mark& b) { return a.ccc < b.ccc; });
        for (const Mark& m : marks_) put(m.point, m.source);
        marks_.clear();
    }

  private:
    struct Mark {
        char32_t point;
        quint8 ccc;
        qsizetype source;
    };
    void put(char32_t p, qsizetype source) {
        char b[4];
        const int n = encode(p, b);
        out_.append(b, size_t(n));
        if (from_) from_->insert(from_->end(), size_t(n), source);
    }
    std::string& out_;
    std::vector<qsizetype>* from_;
    std::vector<Mark> marks_;
};

inline void upperAsciiInto(const unsigned char* in, size_t n, char* out) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = in[i];
        out[i] = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
}

}  // namespace tv::foldtables
