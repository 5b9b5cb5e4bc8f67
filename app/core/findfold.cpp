#include "app/core/findfold.h"

#include "app/core/findfold_p.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tv {

using namespace foldtables;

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

}  // namespace tv
