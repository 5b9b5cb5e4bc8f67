#include "runtime/base/textorder.h"

#include <algorithm>
#include <string>

#include "runtime/base/fixedtext.h"

namespace tv {

namespace {

// A text as the sort reads it: units whose numeric order is the code point
// order, trailing blanks left out.
struct Folded {
    const char16_t* units = nullptr;
    quint32 length = 0;
};

// Units at or above U+D800 are moved so that every surrogate (the halves of
// the characters above U+FFFF) sorts after U+E000..U+FFFF; below that the
// unit order is already the code point order.
inline char16_t fixUp(char16_t u) {
    if (u < 0xD800) return u;
    return u < 0xE000 ? char16_t(u + 0x2000) : char16_t(u - 0x800);
}

// Folds a text holding surrogates: unpaired ones become U+FFFD (as
// compareListText reads them), then every unit is moved by fixUp().
std::u16string foldSurrogates(QStringView s) {
    std::u16string out;
    out.reserve(size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        char16_t u = s[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out.push_back(fixUp(u));
            out.push_back(fixUp(s[++i].unicode()));
            continue;
        }
        if (QChar::isSurrogate(u)) u = 0xFFFD;
        out.push_back(fixUp(u));
    }
    return out;
}

struct Item {
    quint64 hi = 0, lo = 0;  // units depth..depth+7 of the folded text, zero after its end
    quint32 rest = 0;        // the text's length when it ends within them, else Open
    quint32 index = 0;
};
constexpr quint32 Open = 0xFFFFFFFFu;

inline bool itemLess(const Item& a, const Item& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (a.rest != b.rest) return a.rest < b.rest;
    return a.index < b.index;
}

// Loads the eight units from `depth` on. A text that ends within them sorts
// by its length among equal units: it is a beginning of every longer text
// whose units match (those hold zeros where it has ended).
inline quint64 fourUnits(const char16_t* p) {
    // Four units as one number, the first the highest.
    return quint64(p[0]) << 48 | quint64(p[1]) << 32 | quint64(p[2]) << 16 | quint64(p[3]);
}

inline void load(Item& item, const Folded& f, quint32 depth) {
    if (f.length >= depth + 8) {
        item.hi = fourUnits(f.units + depth);
        item.lo = fourUnits(f.units + depth + 4);
        item.rest = f.length == depth + 8 ? f.length : Open;
        return;
    }
    quint64 v[2] = {0, 0};
    for (quint32 k = 0; k < 8; ++k) {
        const quint32 at = depth + k;
        const quint64 u = at < f.length ? f.units[at] : 0;
        v[k / 4] |= u << (48 - 16 * (k % 4));
    }
    item.hi = v[0];
    item.lo = v[1];
    item.rest = f.length <= depth + 8 ? f.length : Open;
}

}  // namespace

std::vector<quint32> listTextOrder(const std::vector<QStringView>& texts) {
    const size_t n = texts.size();
    std::vector<Folded> folded(n);
    std::vector<std::u16string> spare;  // folded copies of the texts that needed one
    std::vector<size_t> spareFor;       // which text each copy belongs to
    for (size_t i = 0; i < n; ++i) {
        const QStringView s = texts[i].first(trimmedLength(texts[i]));
        const bool plain =
            std::none_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0xD800; });
        if (plain) {
            folded[i] = {reinterpret_cast<const char16_t*>(s.utf16()), quint32(s.size())};
        } else {
            spare.push_back(foldSurrogates(s));
            spareFor.push_back(i);
        }
    }
    // Pointed at once every copy is in place (moving short strings moves their units).
    for (size_t k = 0; k < spare.size(); ++k)
        folded[spareFor[k]] = {spare[k].data(), quint32(spare[k].size())};

    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        items[i].index = quint32(i);
        load(items[i], folded[i], 0);
    }
    std::sort(items.begin(), items.end(), itemLess);

    // Runs of equal units whose texts go on are sorted again on the next
    // eight units, until every run is settled.
    struct Run {
        size_t from, to;
        quint32 depth;
    };
    std::vector<Run> runs;
    auto findRuns = [&](size_t from, size_t to, quint32 depth) {
        for (size_t i = from; i < to;) {
            size_t j = i + 1;
            if (items[i].rest == Open) {
                while (j < to && items[j].rest == Open && items[j].hi == items[i].hi &&
                       items[j].lo == items[i].lo)
                    ++j;
                if (j - i > 1) runs.push_back({i, j, depth + 8});
            }
            i = j;
        }
    };
    findRuns(0, n, 0);
    while (!runs.empty()) {
        const Run r = runs.back();
        runs.pop_back();
        for (size_t i = r.from; i < r.to; ++i) load(items[i], folded[items[i].index], r.depth);
        std::sort(items.begin() + std::ptrdiff_t(r.from), items.begin() + std::ptrdiff_t(r.to),
                  itemLess);
        findRuns(r.from, r.to, r.depth);
    }

    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = items[i].index;
    return order;
}

}  // namespace tv
