#include "runtime/base/listtext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tv {

namespace {

void putUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Whether `s` is well-formed UTF-8 without surrogates or overlong forms.
bool wellFormed(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        while (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        char32_t v = 0, min = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1, v = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, v = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, v = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (end - p <= n) return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            v = (v << 6) | (p[i] & 0x3F);
        }
        if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        p += n + 1;
    }
    return true;
}

}  // namespace

// The block each thread adds its texts to.
struct ListTextBlocks {
    ListText::Chunk* current = nullptr;
    ~ListTextBlocks() {
        if (current) ListText::release(current);
    }
    static ListText::Chunk* newChunk(size_t size) {
        void* p = std::aligned_alloc(ListText::BlockSize, size);
        if (!p) throw std::bad_alloc();
        auto* c = static_cast<ListText::Chunk*>(p);
        new (&c->live) std::atomic<quint32>(1);
        c->used = sizeof(ListText::Chunk);
        c->bigSize = c->bigCompared = 0;
        return c;
    }
};

namespace {
thread_local ListTextBlocks blocks;
// Longer texts get a block of their own.
constexpr size_t kLongest = 4096;
}  // namespace

void ListText::release(Chunk* c) noexcept {
    if (c->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        c->live.~atomic();
        std::free(c);
    }
}

ListText ListText::make(std::string_view utf8) {
    ListText t;
    if (utf8.empty()) return t;
    size_t compared = utf8.size();
    while (compared > 0 && utf8[compared - 1] == ' ') --compared;
    const size_t need = (offsetof(Data, bytes) + utf8.size() + 1) & ~size_t(1);
    Chunk* c = nullptr;
    Data* d = nullptr;
    if (utf8.size() > kLongest) {
        const size_t size = (sizeof(Chunk) + need + BlockSize - 1) & ~(BlockSize - 1);
        c = ListTextBlocks::newChunk(size);
        d = reinterpret_cast<Data*>(reinterpret_cast<char*>(c) + c->used);
        d->size = d->compared = Big;
        c->bigSize = quint32(utf8.size());
        c->bigCompared = quint32(compared);
    } else {
        Chunk*& current = blocks.current;
        if (!current || current->used + need > BlockSize) {
            if (current) release(current);
            current = ListTextBlocks::newChunk(BlockSize);
        }
        c = current;
        d = reinterpret_cast<Data*>(reinterpret_cast<char*>(c) + c->used);
        c->used += quint32(need);
        c->live.fetch_add(1, std::memory_order_relaxed);
        d->size = quint16(utf8.size());
        d->compared = quint16(compared);
    }
    std::memcpy(d->bytes, utf8.data(), utf8.size());
    t.d_ = d;
    return t;
}

ListText::ListText(QStringView text) {
    if (text.isEmpty()) return;
    std::string out;
    out.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            out.push_back(char(u));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            putUtf8(out, QChar::surrogateToUcs4(u, text[++i].unicode()));
        } else {
            putUtf8(out, QChar::isSurrogate(u) ? char32_t(0xFFFD) : char32_t(u));
        }
    }
    *this = make(out);
}

bool ListText::fromWellFormedUtf8(std::string_view bytes, ListText* out) {
    if (!wellFormed(bytes)) return false;
    *out = make(bytes);
    return true;
}

ListText ListText::fromUtf8(std::string_view bytes) {
    if (wellFormed(bytes)) return make(bytes);
    return ListText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
}

QString ListText::toString() const {
    const std::string_view s = utf8();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

char32_t ListText::firstCharacter() const {
    if (isBlank()) return char32_t(-1);
    const auto* p = reinterpret_cast<const unsigned char*>(d_->bytes);
    // (Well-formed UTF-8: a lead byte has its continuation bytes.)
    const unsigned char c = p[0];
    if (c < 0x80) return c;
    if ((c & 0xE0) == 0xC0) return char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
    if ((c & 0xF0) == 0xE0)
        return char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
           (p[3] & 0x3F);
}

namespace {
struct Item {
    quint64 hi = 0, lo = 0;  // the first 16 compared bytes, big-endian, zero after the end
    const char* bytes = nullptr;
    quint32 length = 0;
    quint32 index = 0;
};

inline quint64 loadBigEndian(const char* p, size_t n) {
    quint64 v = 0;
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? quint64(quint8(p[i])) : 0);
    return v;
}
}  // namespace

std::vector<quint32> listTextOrder(const std::vector<const ListText*>& texts) {
    std::vector<Item> items(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string_view s = texts[i]->compared();
        Item& it = items[i];
        it.bytes = s.data();
        it.length = quint32(s.size());
        it.index = quint32(i);
        it.hi = loadBigEndian(s.data(), s.size());
        it.lo = s.size() > 8 ? loadBigEndian(s.data() + 8, s.size() - 8) : 0;
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.hi != b.hi) return a.hi < b.hi;
        if (a.lo != b.lo) return a.lo < b.lo;
        // Equal first 16 bytes: a text that ends there begins the other.
        if (a.length > 16 && b.length > 16) {
            const int c =
                std::memcmp(a.bytes + 16, b.bytes + 16, std::min(a.length, b.length) - 16);
            if (c != 0) return c < 0;
        }
        if (a.length != b.length) return a.length < b.length;
        return a.index < b.index;
    });
    std::vector<quint32> order(items.size());
    for (size_t i = 0; i < items.size(); ++i) order[i] = items[i].index;
    return order;
}

}  // namespace tv
