#pragma once
// A list text held compactly: its UTF-8 bytes once, shared by every copy (8
// bytes in a row, a copy is a count raised), for the browse lists of many
// thousand lines. UTF-8 byte order is code point order, so the
// list order (compareListText: trailing blanks ignored, by code point, a text
// before every longer text it begins) is a comparison of bytes; an unpaired
// surrogate is held as U+FFFD, as compareListText reads it.
//
// A QString is made only where one is asked for (toString), such as for a
// line painted.
#include <QString>
#include <QStringView>
#include <atomic>
#include <string_view>
#include <vector>

namespace tv {

class ListText {
  public:
    ListText() = default;
    ListText(QStringView text);  // NOLINT: a text converts without ceremony
    ListText(const QString& text) : ListText(QStringView(text)) {}  // NOLINT
    // From UTF-8 bytes; malformed sequences read as QString::fromUtf8 does.
    static ListText fromUtf8(std::string_view bytes);
    // From UTF-8 bytes when they are well-formed (no surrogates, no overlong
    // forms): true with *out set; false, *out untouched, otherwise.
    static bool fromWellFormedUtf8(std::string_view bytes, ListText* out);

    ListText(const ListText& o) noexcept : d_(o.d_) {
        if (d_) chunkOf(d_)->live.fetch_add(1, std::memory_order_relaxed);
    }
    ListText(ListText&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
    ListText& operator=(const ListText& o) noexcept {
        ListText(o).swap(*this);
        return *this;
    }
    ListText& operator=(ListText&& o) noexcept {
        ListText(std::move(o)).swap(*this);
        return *this;
    }
    ~ListText() {
        if (d_) release(chunkOf(d_));
    }
    void swap(ListText& o) noexcept { std::swap(d_, o.d_); }

    bool isEmpty() const { return !d_; }
    // All blanks (or empty).
    bool isBlank() const { return compared().empty(); }
    // The bytes, and the bytes without trailing blanks (what the order reads).
    std::string_view utf8() const {
        if (!d_) return {};
        return {d_->bytes, d_->size != Big ? d_->size : chunkOf(d_)->bigSize};
    }
    std::string_view compared() const {
        if (!d_) return {};
        return {d_->bytes, d_->size != Big ? d_->compared : chunkOf(d_)->bigCompared};
    }
    QString toString() const;
    operator QString() const { return toString(); }  // NOLINT

    // The first character (code point), -1 when the text is blank.
    char32_t firstCharacter() const;

    // Texts are written one after another into blocks of this size (at an
    // address that is a multiple of it), each block counting the texts in
    // it and their copies: 4 bytes a text besides its own, no allocation
    // each. A block goes when its count does; a longer text has a block of
    // its own.
    static constexpr size_t BlockSize = size_t(1) << 16;

  private:
    static constexpr quint16 Big = 0xFFFF;  // size: the block holds the sizes
    struct Chunk {
        std::atomic<quint32> live;  // texts and copies in it, +1 while texts are added
        quint32 used;               // bytes, this header included
        quint32 bigSize, bigCompared;
    };
    struct Data {
        quint16 size;      // bytes
        quint16 compared;  // bytes without trailing blanks
        char bytes[2];
    };
    static Chunk* chunkOf(const Data* d) {
        return reinterpret_cast<Chunk*>(reinterpret_cast<quintptr>(d) & ~quintptr(BlockSize - 1));
    }
    static void release(Chunk* c) noexcept;
    static ListText make(std::string_view utf8);
    friend struct ListTextBlocks;
    Data* d_ = nullptr;
};

// The list order of compareListText, on the held bytes.
inline int compareListText(const ListText& a, const ListText& b) {
    const int c = a.compared().compare(b.compared());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
inline bool isBlank(const ListText& s) {
    return s.isBlank();
}
inline bool operator==(const ListText& a, const ListText& b) {
    return a.utf8() == b.utf8();
}
inline bool operator==(const ListText& a, const QString& b) {
    return a.toString() == b;
}
inline bool operator==(const QString& a, const ListText& b) {
    return b == a;
}

// The indexes 0..n-1 of `texts` in the order of compareListText; equal texts
// keep their given order (a stable sort).
std::vector<quint32> listTextOrder(const std::vector<const ListText*>& texts);

}  // namespace tv
