// Find's search, in their stored bytes, of the texts whose compact fold keeps
// the width of their characters (SameWidthSearch, findfold.h).
#include "app/core/findfold.h"
#include "app/core/findfold_p.h"

namespace tv {

using namespace foldtables;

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

}  // namespace tv
