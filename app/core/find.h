#pragma once
// Find: the search of every live entry of the collection for a text, the
// command that shows the entries found under a tab of their own, and the
// marking of the found text in the edit fields of each entry displayed.
// No widgets: the dialog and the window's part are app/find.cpp.
//
// What is searched, field by field and never across two fields: every text
// field as it is stored (titles, the list texts TitleKey and ArtistKey, the
// history, the description, the picture file name and every other text);
// the buy date as the edit panel shows it (mm/dd/yyyy); both amounts as the
// edit panel shows them ("$1,234.50") and in their plain decimal form
// ("1234.5"), nothing for a zero amount. Flags and the created and changed
// stamps are never shown, and never searched.
#include <QList>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "app/core/browser.h"
#include "app/core/findfold.h"
#include "data/record.h"

namespace tv {

// The search text (30 characters; upper case after a search that ignored
// case) and whether letter case is ignored (1). Kept for the whole run.
inline QString FindString;
inline quint8 IgnoreCase = 0;

// The upper-case form compared when case is ignored: the full Unicode
// mapping, the one the case-insensitive keys compare by, so "é" matches "É"
// and "ß" matches "SS" (its upper case is two letters).
QString upperCaseOf(const QString& text);

// An amount in plain decimal notation: no currency sign, no separators,
// trailing zeros after the point removed and the point with them
// ("12.5" for 1250 cents, "100" for 10000, "-0.05"); empty for zero.
QString plainAmount(qint64 cents);

// A search text made ready for matching stored texts: canonically
// equivalent texts match, and a match covers whole characters (findfold.h).
class FindPattern {
  public:
    // `text` with trailing blanks removed (leading blanks count).
    FindPattern(const QString& text, bool ignoreCase);
    bool isEmpty() const { return utf8_.empty(); }
    bool ignoresCase() const { return ignoreCase_; }
    // Whether a stored text (UTF-8) holds the pattern.
    bool in(std::string_view text) const;
    // Where the pattern first occurs in `text`: the first character (UTF-16
    // index) and the number of characters of `text` the match covers
    // (differs from the pattern's length when case is ignored and a
    // character's upper case is longer). -1 when it does not occur.
    qsizetype indexIn(const QString& text, qsizetype* length) const;
    // Whether the pattern could occur in an amount's text at all.
    bool mayBeAmount() const { return amountLike_; }

  private:
    bool ignoreCase_;
    bool asciiPattern_ = true;           // the folded pattern is ASCII
    bool amountLike_ = false;            // only digits, "$", ",", "." and "-"
    QString pattern_;                    // as given, trailing blanks removed
    mutable TextFolder folder_;          // the folds of the texts searched
    std::string utf8_;                   // pattern_ folded (findfold.h)
    std::string compact_;                // compactPattern(utf8_, ...)
    mutable SameWidthSearch sameWidth_;  // of compact_
    std::vector<StoredRun> storedRuns_;  // storedRunsOf(utf8_, ...)
    std::vector<std::string> anchors_;   // anchorsOf(utf8_, ...)
    mutable std::string fold_;           // scratch: an ASCII text in upper case
};

// Whether a record holds the pattern, by the rules above. The opening
// record and the live flag are the scan's business, not this one's.
bool recordHolds(const kf::Record& record, const FindPattern& pattern);

// A read of the collection file in file order, as KeyedFile::scanRaw does it.
using RawScan = std::function<bool(const QList<int>& fields,
                                   const std::function<bool(const kf::RawRow&)>& visit)>;

struct FoundEntries {
    QList<EntryRow> rows;  // in ascending order of SortKey; equal keys in file order
    bool complete = true;  // false: a read failed part way (the pending error tells)
};

// Reads every record after the opening record in file order and lists the
// live ones that hold the pattern: SortKey = TitleKey (KeyType 1), or
// ArtistKey (KeyType 2) when the title key is blank.
FoundEntries findEntries(const FindPattern& pattern, const RawScan& scan);
FoundEntries findEntries(const FindPattern& pattern);  // the collection file

// Tests put a read of their own in place of the collection file's (a read
// that fails part way); nullptr restores it.
void setFindScan(RawScan scan);

// The Find command after its dialog has run: nothing when FindString is
// blank; otherwise the label "Has "…"", FindString upper-cased when case is
// ignored, the search, and then the message "No Matching Albums Were Found"
// (the find tab, if any, goes) or the entries under the find tab.
void runFind(Browser& browser);

// The text to mark in one edit field: `length` characters from `start`
// (0-based) of the text the field shows.
struct FindMark {
    int field = 0;
    int start = 0;
    int length = 0;
};

// The marks of the displayed entry, in the order they are made (the input
// focus ends in the last): the first occurrence of `findString` (trailing
// blanks removed) in Artist, Location, Media, Producer, Condition, Value,
// Label, CopyDate, LentTo, Rating, Engineer, Title, Custom1 and Custom2.
// Value is searched in its plain decimal form, then as shown; the mark is
// the matching characters of the shown amount.
QList<FindMark> findMarks(const kf::Record& record, const QString& findString, bool ignoreCase);

}  // namespace tv
