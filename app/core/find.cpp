#include "app/core/find.h"

#include <string.h>

#include <algorithm>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "app/core/fieldformat.h"
#include "app/core/findfold.h"
#include "data/errors.h"
#include "data/globals.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"

namespace tv {

namespace {

bool isAmountChar(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('$') ||
           c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('-');
}

// Writes `n` ASCII bytes of `in` to `out` in upper case; false (out partly
// written) when `in` holds a byte beyond ASCII.
bool upperAscii(const char* in, size_t n, char* out) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i before_a = _mm_set1_epi8('a' - 1);
    const __m128i after_z = _mm_set1_epi8('z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(v)) return false;
        // Bytes below 0x80 compare as the same signed numbers.
        const __m128i lower =
            _mm_and_si128(_mm_cmpgt_epi8(v, before_a), _mm_cmpgt_epi8(after_z, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_sub_epi8(v, _mm_and_si128(lower, caseBit)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c & 0x80) return false;
        out[i] = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return true;
}

// An amount's two texts, written into `out`: the plain form, or the form
// the edit panel shows ("-$1,234.50"). Returns the length; 0 for zero.
int amountText(qint64 cents, bool shown, char* out) {
    if (cents == 0) return 0;
    const bool negative = cents < 0;
    const quint64 v = negative ? 0 - quint64(cents) : quint64(cents);
    quint64 whole = v / 100;
    const int frac = int(v % 100);
    char digits[24];
    int nd = 0;
    do {
        digits[nd++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    int n = 0;
    if (negative) out[n++] = '-';
    if (shown) out[n++] = '$';
    for (int i = nd - 1; i >= 0; --i) {
        out[n++] = digits[i];
        if (shown && i > 0 && i % 3 == 0) out[n++] = ',';
    }
    if (shown) {
        out[n++] = '.';
        out[n++] = char('0' + frac / 10);
        out[n++] = char('0' + frac % 10);
    } else if (frac) {
        out[n++] = '.';
        out[n++] = char('0' + frac / 10);
        if (frac % 10) out[n++] = char('0' + frac % 10);
    }
    return n;
}

// How each searched field is read.
enum class Form { Text, Date, Amount };
struct Searched {
    int field;
    Form form;
};

const std::vector<Searched>& searchedFields() {
    static const std::vector<Searched> fields = [] {
        std::vector<Searched> out;
        const kf::Layout& l = collectionLayout();
        for (int i = 0; i < l.fields.size(); ++i) {
            if (i == F::LendDate)
                out.push_back({i, Form::Date});
            else if (l.fields[i].type == kf::FieldType::Text)
                out.push_back({i, Form::Text});
            else if (l.fields[i].type == kf::FieldType::Amount)
                out.push_back({i, Form::Amount});
        }
        return out;
    }();
    return fields;
}

// Whether a record holds the pattern; `text(field)` gives a stored text
// in UTF-8, `number(field)` a stored number.
template <class Text, class Number>
bool holds(const FindPattern& p, const Text& text, const Number& number) {
    for (const Searched& s : searchedFields()) {
        switch (s.form) {
            case Form::Text:
                if (p.in(text(s.field))) return true;
                break;
            case Form::Date: {
                const std::string_view stored = text(s.field);
                if (stored.empty()) break;
                const QString shownText =
                    formatDateField(QString::fromUtf8(stored.data(), qsizetype(stored.size())));
                if (p.in(shownText.toUtf8().toStdString())) return true;
                break;
            }
            case Form::Amount: {
                if (!p.mayBeAmount()) break;
                const qint64 cents = number(s.field);
                char buffer[40];
                int n = amountText(cents, true, buffer);
                if (n && p.in({buffer, size_t(n)})) return true;
                n = amountText(cents, false, buffer);
                if (n && p.in({buffer, size_t(n)})) return true;
                break;
            }
        }
    }
    return false;
}

RawScan& scanOverride() {
    static RawScan scan;
    return scan;
}

}  // namespace

QString upperCaseOf(const QString& text) {
    return text.toUpper();
}

QString plainAmount(qint64 cents) {
    char buffer[40];
    return QString::fromLatin1(buffer, amountText(cents, false, buffer));
}

// --- the pattern ---

FindPattern::FindPattern(const QString& text, bool ignoreCase)
    : ignoreCase_(ignoreCase), folder_(ignoreCase) {
    pattern_ = rtrim(text);
    const QByteArray u = pattern_.toUtf8();
    utf8_ = std::string(folder_.fold(std::string_view(u.constData(), size_t(u.size()))));
    asciiPattern_ = TextFolder::isAscii(utf8_);
    compact_ = compactPattern(utf8_, ignoreCase_);
    if (!compact_.empty()) sameWidth_ = SameWidthSearch(compact_, ignoreCase_);
    storedRuns_ = storedRunsOf(utf8_, ignoreCase_, 3);
    if (!asciiPattern_ && storedRuns_.empty()) anchors_ = anchorsOf(utf8_, ignoreCase_, 4);
    amountLike_ =
        !pattern_.isEmpty() && std::all_of(pattern_.begin(), pattern_.end(), isAmountChar);
}

bool FindPattern::in(std::string_view text) const {
    const size_t n = utf8_.size();
    if (n == 0 || text.empty()) return false;
    if (TextFolder::isAscii(text)) {
        // ASCII folds to ASCII, with no marks: a plain search, in the upper
        // case when case is ignored. A pattern beyond ASCII cannot occur.
        if (!asciiPattern_ || text.size() < n) return false;
        if (!ignoreCase_) return memmem(text.data(), text.size(), utf8_.data(), n) != nullptr;
        if (fold_.size() < text.size()) fold_.resize(text.size());
        upperAscii(text.data(), text.size(), fold_.data());
        return memmem(fold_.data(), text.size(), utf8_.data(), n) != nullptr;
    }
    // A text that lacks what every text holding the pattern holds as it is
    // stored cannot hold the pattern: no need to fold it.
    for (const StoredRun& run : storedRuns_)
        if (!mayHold(text, run)) return false;
    if (!anchors_.empty() && !holdsAnyOf(text, anchors_)) return false;
    if (const auto answer = sameWidth_.in(text); answer != SameWidthSearch::Unknown)
        return answer == SameWidthSearch::Yes;
    std::string_view compact;
    if (!compact_.empty() && folder_.foldCompact(text, &compact))
        return memmem(compact.data(), compact.size(), compact_.data(), compact_.size()) != nullptr;
    return findWhole(folder_.fold(text), utf8_) != std::string_view::npos;
}

qsizetype FindPattern::indexIn(const QString& text, qsizetype* length) const {
    *length = 0;
    if (utf8_.empty()) return -1;
    std::vector<qsizetype> from;
    const std::string folded = foldWithSources(text, ignoreCase_, &from);
    const size_t at = findWhole(folded, utf8_);
    if (at == std::string_view::npos) return -1;
    // The characters of `text` the matched bytes came from (marks put in
    // order may come from either side of each other), made whole: a mark
    // goes with the character it belongs to.
    qsizetype start = from[at], last = from[at];
    for (size_t k = at; k < at + utf8_.size(); ++k) {
        start = std::min(start, from[k]);
        last = std::max(last, from[k]);
    }
    auto isMarkAt = [&](qsizetype i) {
        const QChar c = text.at(i);
        if (c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()) return false;
        return c.isMark();
    };
    while (start > 0 && isMarkAt(start)) --start;
    qsizetype end = last + 1;
    if (end < text.size() && text.at(last).isHighSurrogate() && text.at(end).isLowSurrogate())
        ++end;
    while (end < text.size() && isMarkAt(end)) ++end;
    *length = end - start;
    return start;
}

// --- the search ---

bool recordHolds(const kf::Record& record, const FindPattern& pattern) {
    if (pattern.isEmpty()) return false;
    std::vector<std::string> texts(size_t(record.layout().fields.size()));
    auto text = [&](int field) -> std::string_view {
        std::string& t = texts[size_t(field)];
        t = record.text(field).toUtf8().toStdString();
        return t;
    };
    return holds(pattern, text, [&](int field) { return record.number(field); });
}

void setFindScan(RawScan scan) {
    scanOverride() = std::move(scan);
}

FoundEntries findEntries(const FindPattern& pattern) {
    if (scanOverride()) return findEntries(pattern, scanOverride());
    return findEntries(
        pattern, [](const QList<int>& fields, const std::function<bool(const kf::RawRow&)>& visit) {
            return CollectionFile().scanRaw(fields, visit);
        });
}

FoundEntries findEntries(const FindPattern& pattern, const RawScan& scan) {
    FoundEntries out;
    if (pattern.isEmpty()) return out;
    // Column 0 the live flag; then the searched fields, each at its column.
    QList<int> fields{F::Deleted};
    std::vector<int> column(size_t(F::Count), -1);
    for (const Searched& s : searchedFields()) {
        column[size_t(s.field)] = int(fields.size());
        fields << s.field;
    }
    std::vector<EntryRow> rows;
    bool first = true;
    const bool read = scan(fields, [&](const kf::RawRow& row) {
        if (first) {  // the opening record
            first = false;
            return true;
        }
        if (row.number(0) != 0) return true;
        auto text = [&](int field) { return row.text(column[size_t(field)]); };
        auto number = [&](int field) { return row.number(column[size_t(field)]); };
        if (!holds(pattern, text, number)) return true;
        EntryRow r;
        r.Pointer = row.position();
        const std::string_view title = text(F::TitleKey), artist = text(F::ArtistKey);
        r.TitleKey = QString::fromUtf8(title.data(), qsizetype(title.size()));
        r.StarKey = QString::fromUtf8(artist.data(), qsizetype(artist.size()));
        const bool byTitle = !isBlank(r.TitleKey);
        r.SortKey = byTitle ? r.TitleKey : r.StarKey;
        r.KeyType = byTitle ? 1 : 2;
        rows.push_back(std::move(r));
        return true;
    });
    out.complete = read;
    std::stable_sort(rows.begin(), rows.end(), [](const EntryRow& a, const EntryRow& b) {
        return compareListText(a.SortKey, b.SortKey) < 0;
    });
    out.rows =
        QList<EntryRow>(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return out;
}

// --- the command ---

void runFind(Browser& browser) {
    // The search reads the file: the shown entry's edits are saved first.
    if (isBlank(FindString) || !browser.keepShownEntry()) return;
    // The label shows the text as typed, before any case folding.
    const QString label = QStringLiteral("Has \"") + rtrim(FindString) + QLatin1Char('"');
    if (IgnoreCase) FindString = upperCaseOf(FindString);
    const FoundEntries found = findEntries(FindPattern(FindString, IgnoreCase == 1));
    if (!found.complete) {
        // The entries read before the failure are shown all the same.
        CheckError(QStringLiteral("Can't Read Trovella"));
        if (found.rows.isEmpty()) return;
    }
    if (found.rows.isEmpty()) {
        Message(QStringLiteral("No Matching Albums Were Found"),
                QStringLiteral("Find Matching Coin Entries"), Icon::None, BUTTON_OK);
        browser.endFindWithoutResults();
        return;
    }
    browser.showFindResults(label, found.rows);
}

// --- the marks ---

QList<FindMark> findMarks(const kf::Record& record, const QString& findString, bool ignoreCase) {
    QList<FindMark> marks;
    const FindPattern pattern(findString, ignoreCase);
    if (pattern.isEmpty()) return marks;
    static const int order[] = {F::Artist,   F::Location, F::Media,    F::Producer, F::Condition,
                                F::Value,    F::Label,    F::CopyDate, F::LentTo,   F::Rating,
                                F::Engineer, F::Title,    F::Custom1,  F::Custom2};
    for (int field : order) {
        qsizetype length = 0;
        if (field != F::Value) {
            const qsizetype at = pattern.indexIn(record.text(field), &length);
            if (at >= 0) marks.append({field, int(at), int(length)});
            continue;
        }
        // The amount as the field shows it ("$1,234.50"): its plain form
        // ("1234.5") is its digits, sign and point in order, without the
        // currency sign and the separators.
        const QString shown = formatAmount(record.number(field));
        const QString plain = plainAmount(record.number(field));
        qsizetype at = plain.isEmpty() ? -1 : plain.indexOf(rtrim(findString));
        if (at >= 0) {
            std::vector<int> place;  // index in `shown` of each character of `plain`
            for (int i = 0; i < shown.size(); ++i)
                if (shown.at(i) != QLatin1Char('$') && shown.at(i) != QLatin1Char(','))
                    place.push_back(i);
            const qsizetype last = at + rtrim(findString).size() - 1;
            marks.append({field, place[size_t(at)], place[size_t(last)] - place[size_t(at)] + 1});
        } else if ((at = pattern.indexIn(shown, &length)) >= 0) {
            marks.append({field, int(at), int(length)});
        }
    }
    return marks;
}

}  // namespace tv
