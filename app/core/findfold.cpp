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
    __m128i any = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (_mm_movemask_epi8(any)) return false;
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
