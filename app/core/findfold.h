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
#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

class TextFolder {
  public:
    explicit TextFolder(bool ignoreCase);
    bool ignoresCase() const { return ignoreCase_; }
    // The fold of `utf8` (malformed bytes read as U+FFFD), valid until the
    // next call.
    std::string_view fold(std::string_view utf8);
    // Whether `utf8` is all ASCII.
    static bool isAscii(std::string_view utf8);

  private:
    std::string_view foldSlowly(std::string_view utf8);
    bool ignoreCase_;
    std::string out_;
};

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
