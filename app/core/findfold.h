#pragma once
// Find's folding and matching: a text and a search text are compared in
// their canonical decomposition (a precomposed "é" and "e" followed by the
// combining acute accent are the same text), and, when letter case is
// ignored, in the upper case of each character by the full mapping ("ß"
// folds to "SS"). A match never ends between a letter and the marks that
// belong to it, so "e" is not found in "é", whichever way it is stored.
//
// Texts are folded as UTF-8 into a buffer that is reused: ASCII runs sixteen
// bytes at a time, other characters through a table of their folded bytes
// filled on first use, the characters that have neither case nor
// decomposition (most of Chinese and Japanese writing) copied as they are.
// Nothing is allocated per text once the buffer has grown.
//
// Most texts are searched in a shorter form, their compact fold: each
// character replaced by the composed form of its fold ("é" stays "é",
// "ά" becomes "Ά" when case is ignored, "ß" becomes "SS"). It serves where
// the fold of every character is a letter followed by its own marks only,
// and that composes back into characters whose decomposition it is: then
// the compact folds hold each other exactly where the full folds hold each
// other as whole characters, and a plain byte search answers. A text stored
// in the composed form, as typed, is searched without being copied when
// case is kept; a text with a loose mark, a character that composes with
// the one before it, or malformed bytes, has no compact fold and takes the
// full one.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

namespace foldtables {
struct Compact;
}

class TextFolder {
  public:
    explicit TextFolder(bool ignoreCase);
    bool ignoresCase() const { return ignoreCase_; }
    // The fold of `utf8` (malformed bytes read as U+FFFD), valid until the
    // next call.
    std::string_view fold(std::string_view utf8);
    // The compact fold of `utf8`, valid until the next call: `utf8` itself
    // where no character changes. False when a character has none.
    bool foldCompact(std::string_view utf8, std::string_view* out);
    // Whether `utf8` is all ASCII.
    static bool isAscii(std::string_view utf8);

  private:
    std::string_view foldSlowly(std::string_view utf8);
    bool ignoreCase_;
    std::string out_;
};

// The compact fold of a folded `pattern`, whose full fold is `pattern`
// again; empty when there is none (the pattern starts with a mark, say).
std::string compactPattern(std::string_view pattern, bool ignoreCase);

// The search of a compact pattern (compactPattern) of ASCII and characters
// of two bytes in the texts made of ASCII, characters of two bytes whose
// compact fold is a single character of two bytes (most Latin, Greek and
// Cyrillic writing; not a mark, "ß" or "ı"), and now and then one of three
// bytes whose compact fold is one of three (a dash, a quotation mark, "€";
// not the Kelvin sign). Their compact fold is then theirs character for
// character, each of the same width, and holds the pattern exactly where
// the stored bytes hold characters whose compact folds are the pattern's.
// A character of another width does no harm where its compact fold holds
// none of the pattern's characters ("ß" in a text searched for a word
// without "S"): no match can take it in. The text is checked for being of
// that kind sixty-four bytes at a time, two telling bytes of the pattern
// are looked for sixteen or thirty-two places at a time, and each place
// found is compared character by character. Nothing is folded or copied.
class SameWidthSearch {
  public:
    enum Answer { No, Yes, Unknown };  // Unknown: not a text of that kind
    SameWidthSearch() = default;       // answers Unknown
    SameWidthSearch(std::string_view compact, bool ignoreCase);
    Answer in(std::string_view text);

  private:
    struct Carry;
    bool ofTheKind(const unsigned char* p, size_t n);
    int blocks(const unsigned char* p, size_t n, size_t* at, Carry* carry, unsigned* lead) const;
    int blocksAvx2(const unsigned char* p, size_t n, size_t* at, Carry* carry,
                   unsigned* lead) const;  // x86-64 with AVX2 only
    int takeOn(unsigned lead);             // 1: taken on; 0: not of the kind; -1: no room left
    // The first bytes of three among the `unknown` bytes of the block at
    // `b` (p + at, or its padded copy): 1 when each starts a character whose
    // compact fold is one character of three bytes, at most four of them
    // (their bits in `*threes`); -1 when one is no such first byte (`*lead`);
    // 0 otherwise.
    int threeBytes(const unsigned char* p, size_t n, size_t at, const unsigned char* b,
                   quint64 unknown, quint64* threes, unsigned* lead) const;
    bool matchesAt(const unsigned char* t) const;
    bool usable_ = false;  // a pattern with telling bytes
    bool never_ = false;   // a character no text of the kind can hold
    bool ignoreCase_ = false;
    std::string pattern_;
    size_t first_ = 0, last_ = 0;           // where the telling bytes are in the pattern
    std::string firstValues_, lastValues_;  // the values they may take as stored
    // The first bytes of characters of two bytes met so far, each with the
    // second bytes of those that do not keep their width (at most two).
    static constexpr int kSlots = 6;
    struct Slot {
        unsigned char lead;
        int spots;
        unsigned char spot[2];
    };
    Slot slots_[kSlots] = {};
    // The code points of the pattern: a character whose compact fold holds
    // none of them can take no part in a match, whatever its width.
    std::u32string points_;
    bool harmless(const foldtables::Compact& e) const;
    struct LeadSpots {
        int count = 0;
        unsigned char conts[2] = {};
    };
    LeadSpots spots_[32];  // by first byte - 0xC0
    int slotCount_ = 0;
};

// A quick test before folding: runs of bytes that every text holding the
// folded `pattern` holds as it is stored, each byte one of a few values.
// Each comes from a run of whole characters of the pattern that are stored
// in at most four ways each (a Greek capital as itself or its small
// letters, a CJK ideograph as itself), all but the last with a single
// width: the bytes of each, or the first one of the last. The `most`
// longest of two bytes or more, longest first.
struct StoredRun {
    std::vector<std::string> bytes;  // for each byte, the values it may take
    std::string exact;               // bytes of one value each, in a row, when telling
    bool telling = false;            // bytes at firstAt and lastAt looked for first
    size_t firstAt = 0, lastAt = 0;
};
std::vector<StoredRun> storedRunsOf(std::string_view pattern, bool ignoreCase, size_t most);

// Whether `text` may hold `run`: false only when it does not hold it.
bool mayHold(std::string_view text, const StoredRun& run);

// Whether `text` holds one of `anchors` (anchorsOf).
bool holdsAnyOf(std::string_view text, const std::vector<std::string>& anchors);

// Where the folded `pattern` first occurs in the folded `text` as a whole
// run of characters (not followed by a mark that belongs to its last
// character); npos when nowhere.
size_t findWhole(std::string_view text, std::string_view pattern);

// A quick test before folding: the texts that can hold the folded
// `pattern` all hold one of these byte strings (the raw forms of the
// pattern's character that has the fewest, at most `most`); empty when no
// character of the pattern has so few.
std::vector<std::string> anchorsOf(std::string_view pattern, bool ignoreCase, size_t most);

// The fold of a QString, with, for each byte of the fold, the UTF-16 index
// of the character of `text` it came from (and one more entry: text.size()).
std::string foldWithSources(const QString& text, bool ignoreCase, std::vector<qsizetype>* from);

}  // namespace tv
