#include "app/core/findfold.h"

#include <string.h>

#include <QChar>
#include <QList>
#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tv {

namespace {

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

bool continues(char32_t c) {
    // Marks, and the vowels and finals of a decomposed Hangul syllable.
    if (c >= 0x1160 && c <= 0x11FF) return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Mark_Enclosing;
}

int encode(char32_t c, char* out) {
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

Fold computeFold(char32_t c, bool ignoreCase) {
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

FoldTable& table(bool ignoreCase) {
    static FoldTable kept(false), folded(true);
    return ignoreCase ? folded : kept;
}

// For each code point, the other code points whose fold holds it: a text
// can only fold to one holding `y` when it holds `y` itself (if `y` folds to
// itself) or one of those. Built on first use, once for each mode.
const std::unordered_map<char32_t, std::vector<char32_t>>& inverse(bool ignoreCase) {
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

Compact computeCompact(char32_t c, bool ignoreCase) {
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
                for (unsigned cont = 0x80; cont <= 0xBF; ++cont) {
                    const Compact& e = bmp_[(lead & 0x1F) << 6 | (cont & 0x3F)];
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
    Spots spots_[32];
    std::unique_ptr<Compact[]> bmp_;
    std::unique_ptr<Above[]> above_;
};

CompactTable& compactTable(bool ignoreCase) {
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

}  // namespace

TextFolder::TextFolder(bool ignoreCase) : ignoreCase_(ignoreCase) {}

bool TextFolder::isAscii(std::string_view text) {
    const char* p = text.data();
    size_t i = 0;
    const size_t n = text.size();
#ifdef __SSE2__
    for (; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any)) return false;
    }
    for (; i + 16 <= n; i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))))
            return false;
#endif
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    return true;
}

std::string_view TextFolder::fold(std::string_view text) {
    FoldTable& folds = table(ignoreCase_);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (out_.size() < n + 32) out_.resize(n + n / 2 + 32);
    char* o = out_.data();
    size_t w = 0, i = 0;
    quint8 lastClass = 0;  // of the last code point written
    while (i < n) {
        if (w + 32 > out_.size()) {
            out_.resize(out_.size() * 2);
            o = out_.data();
        }
#ifdef __SSE2__
        if (i + 16 <= n) {
            // Up to sixteen ASCII characters at once: the vector is written
            // whole and the ASCII bytes before the first other one are kept.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const unsigned others = unsigned(_mm_movemask_epi8(v));
            const unsigned ascii = others ? unsigned(__builtin_ctz(others)) : 16u;
            if (ascii) {
                __m128i r = v;
                if (ignoreCase_) {
                    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                                        _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), v));
                    r = _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), r);
                i += ascii;
                w += ascii;
                lastClass = 0;
                continue;
            }
        }
#endif
        if (p[i] < 0x80) {
            const unsigned c = p[i];
            o[w++] = char(ignoreCase_ && c >= 'a' && c <= 'z' ? c - 32 : c);
            ++i;
            lastClass = 0;
            continue;
        }
        // A run of characters beyond ASCII, up to the next ASCII byte.
        while (i < n && p[i] >= 0x80) {
            if (w + 32 > out_.size()) {
                out_.resize(out_.size() * 2);
                o = out_.data();
            }
            const unsigned c = p[i];
            // CJK ideographs (U+4000..U+9FFF): no case, no decomposition.
            if (c >= 0xE4 && c <= 0xE9 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
                (p[i + 2] & 0xC0) == 0x80) {
                memcpy(o + w, p + i, 3);
                i += 3;
                w += 3;
                lastClass = 0;
                continue;
            }
            int size = 1;
            char32_t cp;
            if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                cp = char32_t((c & 0x1F) << 6 | (p[i + 1] & 0x3F));  // Latin, Greek, Cyrillic...
                size = 2;
            } else {
                cp = decode(p + i, n - i, &size);
            }
            const Fold& f = folds.get(cp);
            // A mark that goes before the one written last in the canonical
            // order, or a fold too long for the table: the whole text the
            // slow way.
            if (!f.fits || (f.firstClass != 0 && f.firstClass < lastClass)) return foldSlowly(text);
            memcpy(o + w, f.bytes, sizeof f.bytes);
            w += f.length;
            i += size_t(size);
            lastClass = f.lastClass;
        }
    }
    return std::string_view(out_.data(), w);
}

std::string_view TextFolder::foldSlowly(std::string_view text) {
    std::vector<qsizetype> from;
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    out_ = foldWithSources(s, ignoreCase_, &from);
    return out_;
}

namespace {

inline bool isLowerAscii(unsigned c) {
    return c - 'a' < 26u;
}

#ifdef __SSE2__
inline __m128i lowerAsciiMask(__m128i v) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                         _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), v));
}

// The first bytes of characters of two bytes met in a text so far whose
// characters nearly all keep their bytes, with the second bytes of those
// that do not (CompactTable::spotsOf): up to four.
struct LeadSlots {
    int count = 0;
    unsigned leads[4] = {};
    __m128i lead[4], spot[4][2];
    int spots[4] = {};
    void add(unsigned a, const CompactTable::Spots& s) {
        for (int k = 0; k < count; ++k)
            if (leads[k] == a) return;
        if (count == 4 || s.count > 2) return;
        leads[count] = a;
        lead[count] = _mm_set1_epi8(char(a));
        spots[count] = s.count;
        for (int k = 0; k < s.count; ++k) spot[count][k] = _mm_set1_epi8(s.conts[k]);
        ++count;
    }
};

inline __m128i firstOfTwo(__m128i v) {
    // 0xC2..0xDF: as signed bytes, -62..-33.
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)),
                         _mm_cmpgt_epi8(_mm_set1_epi8(-32), v));
}

inline __m128i secondOfMore(__m128i v) {
    return _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)));
}

// Whether the sixteen bytes at p (the byte before them and the one after
// them readable; p at a character's first byte) are ASCII and characters of
// two bytes that keep their bytes, each with a first byte in `seen`: then
// how many bytes to go on by (fifteen when the last is a first byte), else 0.
inline size_t sameTwoBytes16(const unsigned char* p, const LeadSlots& seen) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    const __m128i first = firstOfTwo(v), second = secondOfMore(v);
    const __m128i ascii = _mm_cmpgt_epi8(v, _mm_set1_epi8(-1));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ascii, first), second)) != 0xFFFF) return 0;
    // Each first byte followed by a second, each second after a first.
    if (_mm_movemask_epi8(_mm_andnot_si128(secondOfMore(next), first)) ||
        _mm_movemask_epi8(_mm_andnot_si128(firstOfTwo(before), second)))
        return 0;
    __m128i known = _mm_setzero_si128(), spotted = _mm_setzero_si128();
    for (int k = 0; k < seen.count; ++k) {
        const __m128i is = _mm_cmpeq_epi8(v, seen.lead[k]);
        known = _mm_or_si128(known, is);
        for (int q = 0; q < seen.spots[k]; ++q)
            spotted =
                _mm_or_si128(spotted, _mm_and_si128(is, _mm_cmpeq_epi8(next, seen.spot[k][q])));
    }
    if (_mm_movemask_epi8(_mm_andnot_si128(known, first)) || _mm_movemask_epi8(spotted)) return 0;
    return (_mm_movemask_epi8(first) & 0x8000) ? 15 : 16;
}
#endif

}  // namespace

bool TextFolder::foldCompact(std::string_view text, std::string_view* result) {
    // Kept in a local: the bytes written could otherwise be this object's.
    const bool ic = ignoreCase_;
    CompactTable& compacts = compactTable(ic);
    const Compact* two = compacts.twoBytes();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    // One step over the character beyond ASCII at i: its compact fold in
    // `e`, its size in `size`, or `none` for malformed bytes or a character
    // without one. CJK ideographs (U+4000..U+9FFF), which have no case and
    // no decomposition, come out as `e` == nullptr.
    const Compact* e = nullptr;
    size_t size = 0;
    bool none = false;
    auto step = [&]() __attribute__((always_inline)) {
        const unsigned c = p[i];
        char32_t cp;
        e = nullptr;
        if (c < 0xE0) {
            // Latin, Greek, Cyrillic, Hebrew, Arabic...
            if (c < 0xC2 || i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) {
                none = true;
                return;
            }
            cp = char32_t((c & 0x1F) << 6 | (p[i + 1] & 0x3F));
            size = 2;
        } else if (c <= 0xE9 && c >= 0xE4 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
                   (p[i + 2] & 0xC0) == 0x80) {
            size = 3;
            return;
        } else {
            int bytes = 0;
            if (!decodeStrict(p + i, n - i, &cp, &bytes)) {
                none = true;
                return;
            }
            size = size_t(bytes);
        }
        e = &compacts.get(cp);
        none = e->info & kNone;
    };
    // The start that stays as it is: nothing is copied until a character
    // changes. ASCII goes as many bytes as come in a row at once, up to
    // sixteen.
    bool changed = false;
#ifdef __SSE2__
    LeadSlots seen;
#endif
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
#ifdef __SSE2__
            if (i + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const unsigned others = unsigned(_mm_movemask_epi8(v));
                const unsigned ascii = others ? unsigned(__builtin_ctz(others)) : 16u;
                if (ic) {
                    const unsigned lower =
                        unsigned(_mm_movemask_epi8(lowerAsciiMask(v))) & ((1u << ascii) - 1u);
                    if (lower) {
                        i += unsigned(__builtin_ctz(lower));
                        changed = true;
                        break;
                    }
                }
                i += ascii;
                continue;
            }
#endif
            if (ic && isLowerAscii(c)) {
                changed = true;
                break;
            }
            ++i;
            continue;
        }
        if (c - 0xC2u <= 0xDFu - 0xC2u) {
            // A run of characters of two bytes (Greek, Cyrillic...), with
            // single ASCII bytes between them, up to one that changes.
            size_t j = i;
            while (j + 1 < n) {
#ifdef __SSE2__
                if (!ic && seen.count && j > 0 && j + 17 <= n) {
                    const size_t ahead = sameTwoBytes16(p + j, seen);
                    if (ahead) {
                        j += ahead;
                        continue;
                    }
                }
#endif
                const unsigned a = p[j], b = p[j + 1];
                if (a < 0x80) {
                    if ((ic && isLowerAscii(a)) || b < 0x80) break;
                    ++j;
                    continue;
                }
                if (a - 0xC2u > 0xDFu - 0xC2u || (b & 0xC0) != 0x80) break;
                if ((two[(a & 0x1F) << 6 | (b & 0x3F)].info & (kSame | kNone)) != kSame) break;
#ifdef __SSE2__
                if (!ic) seen.add(a, compacts.spotsOf(a));
#endif
                j += 2;
            }
            if (j > i) {
                i = j;
                continue;
            }
        }
        step();
        if (none) return false;
        if (e && !(e->info & kSame)) {
            changed = true;
            break;
        }
        i += size;
    }
    if (!changed) {
        *result = text;
        return true;
    }
    // A character's compact fold is at most seven bytes, and at most 3.5
    // for each byte it takes: 4n bytes hold any text's, with room for the
    // whole vectors and folds written past its end.
    if (out_.size() < 4 * n + 16) out_.resize(4 * n + 16);
    char* o = out_.data();
    memcpy(o, p, i);
    size_t w = i;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
#ifdef __SSE2__
            if (i + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const unsigned others = unsigned(_mm_movemask_epi8(v));
                const unsigned ascii = others ? unsigned(__builtin_ctz(others)) : 16u;
                const __m128i r =
                    ic ? _mm_sub_epi8(v, _mm_and_si128(lowerAsciiMask(v), _mm_set1_epi8(0x20))) : v;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), r);
                i += ascii;
                w += ascii;
                continue;
            }
#endif
            o[w++] = char(ic && isLowerAscii(c) ? c - 32 : c);
            ++i;
            continue;
        }
        if (c - 0xC2u <= 0xDFu - 0xC2u) {
            // A run of characters of two bytes, with single ASCII bytes
            // between them.
            size_t j = i;
            while (j + 1 < n) {
                const unsigned a = p[j], b = p[j + 1];
                if (a < 0x80) {
                    if (b < 0x80) break;
                    o[w++] = char(ic && isLowerAscii(a) ? a - 32 : a);
                    ++j;
                    continue;
                }
                if (a - 0xC2u > 0xDFu - 0xC2u || (b & 0xC0) != 0x80) break;
                const Compact& f = two[(a & 0x1F) << 6 | (b & 0x3F)];
                if (f.info & kNone) break;
                memcpy(o + w, f.bytes, sizeof f.bytes);
                w += f.info & kLength;
                j += 2;
            }
            if (j > i) {
                i = j;
                continue;
            }
        }
        step();
        if (none) return false;
        if (e) {
            memcpy(o + w, e->bytes, sizeof e->bytes);
            w += e->info & kLength;
        } else {
            memcpy(o + w, p + i, 3);
            w += 3;
        }
        i += size;
    }
    *result = std::string_view(o, w);
    return true;
}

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
        for (size_t k = 0; k < m; ++k)
            if (run.bytes[k].find(t[at + k]) == std::string::npos) return false;
        return true;
    };
    size_t i = 0;
#ifdef __SSE2__
    // Candidates where the first and the last byte may be the run's, sixteen
    // places at a time; then each candidate byte by byte.
    const std::string& first = run.bytes.front();
    const std::string& last = run.bytes.back();
    __m128i f[4], l[4];
    for (size_t k = 0; k < 4; ++k) {
        f[k] = _mm_set1_epi8(first[k < first.size() ? k : 0]);
        l[k] = _mm_set1_epi8(last[k < last.size() ? k : 0]);
    }
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
        __m128i fa = _mm_cmpeq_epi8(a, f[0]), lb = _mm_cmpeq_epi8(b, l[0]);
        for (size_t k = 1; k < first.size(); ++k) fa = _mm_or_si128(fa, _mm_cmpeq_epi8(a, f[k]));
        for (size_t k = 1; k < last.size(); ++k) lb = _mm_or_si128(lb, _mm_cmpeq_epi8(b, l[k]));
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_and_si128(fa, lb)));
        while (hits) {
            if (holdsAt(i + unsigned(__builtin_ctz(hits)))) return true;
            hits &= hits - 1;
        }
    }
#endif
    for (; i + m <= n; ++i)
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
