// The browse lists: AllQueue and TabQueue, their order, the search of a
// line by its text or its letter, and the full load from the file.
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/core/browser_p.h"
#include "app/core/listmodels.h"
#include "data/errors.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"

namespace tv {

namespace lists {
bool sameText(const QString& a, const QString& b) {
    // Shared copies of one text (the categories are) and equal texts are
    // the same at once; texts of other lengths differ unless blanks end one.
    if (a.size() == b.size() && (a.constData() == b.constData() || a == b)) return true;
    const auto endsBlank = [](const QString& s) {
        return !s.isEmpty() && s.back() == QLatin1Char(' ');
    };
    if (a.size() != b.size() && !endsBlank(a) && !endsBlank(b)) return false;
    return compareListText(a, b) == 0;
}

}  // namespace lists

namespace {
using lists::kAll;
using lists::sameText;

// A text copied into storage of its own size: a text read from the file
// shares the reading buffer, which would otherwise be held with its spare
// room by the list.
QString ownCopy(const QString& s) {
    return s.isEmpty() ? QString() : QString(s.constData(), s.size());
}

// The first character (code point) of a list text and the smallest text
// that sorts after every text starting with it; -1 for an empty text.
char32_t firstCharacter(const QString& s) {
    if (trimmedLength(s) == 0) return char32_t(-1);
    const char16_t u = s.at(0).unicode();
    if (QChar::isHighSurrogate(u) && s.size() > 1 && s.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(u, s.at(1).unicode());
    return QChar::isSurrogate(u) ? char32_t(0xFFFD) : char32_t(u);
}
QString textAfterCharacter(char32_t c) {
    if (c == char32_t(-1)) return QString(QChar(0));
    char32_t next = c + 1;
    if (next >= 0xD800 && next <= 0xDFFF) next = 0xE000;
    return QString::fromUcs4(&next, 1);
}
}  // namespace

QString Browser::internCategory(const QString& category) const {
    const int at = CategoryQueue.find({category});
    return at ? CategoryQueue.get(at).Name : category;
}

// --- the lists ---

void Browser::insertRow(const EntryRow& row) {
    const int line = AllQueue.upperBound(row);
    if (!tabActive_) listModel_->beginInsert(line);
    AllQueue.add(row);
    if (!tabActive_) listModel_->endInsert();
}

void Browser::InsertQueue() {
    const kf::Record& r = Collection();
    EntryRow row;
    row.Pointer = r.position();
    row.TitleKey = ownCopy(r.text(F::TitleKey));
    row.StarKey = ownCopy(r.text(F::ArtistKey));
    row.Category = internCategory(r.text(F::Category));
    insertRow(row);
}

int Browser::orderedLineOf(qint64 position) const {
    // The record's list text, from the record buffer or the record as last
    // displayed when either is that record: its line is among the lines
    // in order that show this text.
    const kf::Record* r = Collection().position() == position    ? &Collection()
                          : CurrentRecord.position() == position ? &CurrentRecord
                                                                 : nullptr;
    const auto field = AllQueue.textOrder();
    if (!r || position <= 0 || !field) return 0;
    EntryRow probe;
    probe.*field = r->text(field == &EntryRow::StarKey ? F::ArtistKey : F::TitleKey);
    for (int i = AllQueue.lowerBound(probe); i <= AllQueue.orderedRecords(); ++i) {
        const EntryRow& row = AllQueue.get(i);
        if (!sameText(row.*field, probe.*field)) break;
        if (row.Pointer == position) return i;
    }
    return 0;
}

void Browser::removeFromLists(qint64 position) {
    if (const int line = orderedLineOf(position)) {
        // Found by its text: only the lines after the ordered ones (a new
        // entry's line) are looked through besides.
        if (!tabActive_) listModel_->beginRemove(line);
        AllQueue.remove(line);
        if (!tabActive_) listModel_->endRemove();
        for (int i = AllQueue.findId(position, AllQueue.orderedRecords() + 1); i != 0;
             i = AllQueue.findId(position, i)) {
            if (!tabActive_) listModel_->beginRemove(i);
            AllQueue.remove(i);
            if (!tabActive_) listModel_->endRemove();
        }
        if (!tabActive_ && selected_ > AllQueue.records()) selectLine(0);
        return;
    }
    for (int i = AllQueue.findId(position); i != 0; i = AllQueue.findId(position, i)) {
        if (!tabActive_) listModel_->beginRemove(i);
        AllQueue.remove(i);
        if (!tabActive_) listModel_->endRemove();
    }
    if (!tabActive_ && selected_ > AllQueue.records()) selectLine(0);
}

void Browser::DeleteQueue() {
    removeFromLists(Collection().position());
    if (!sameText(CurrentText, kAll)) BuildTabQueue();
}

void Browser::BuildTabQueue() {
    if (tabActive_) listModel_->beginReset();
    TabQueue.free();
    // Rows taken from AllQueue's ordered run stay in order: no comparison.
    const bool sameOrder = TabQueue.textOrder() == AllQueue.textOrder();
    const int ordered = AllQueue.orderedRecords();
    int line = 0;
    for (const EntryRow& row : AllQueue.rows()) {
        ++line;
        if (!sameText(row.Category, CurrentText)) continue;
        EntryRow copy{row.Pointer, row.SortKey, row.StarKey, row.TitleKey, row.KeyType, {}};
        if (sameOrder && line <= ordered)
            TabQueue.appendInOrder(std::move(copy));
        else
            TabQueue.append(std::move(copy));
    }
    if (tabActive_) listModel_->endReset();
    if (tabActive_ && selected_ > TabQueue.records()) selectLine(0);
    if (TabQueue.isEmpty()) {
        selectTab(1);
        postSheetSelection();
    }
}

void Browser::resetListOrder() {
    AllQueue.setTextOrder(ListByStars ? &EntryRow::StarKey : &EntryRow::TitleKey);
    TabQueue.setTextOrder(ListByStars ? &EntryRow::StarKey : &EntryRow::TitleKey);
}

int Browser::firstLineShowing(const QString& text) const {
    const Queue<EntryRow>& act = ActQueue();
    const auto field = displayedField();
    int from = 1;
    if (act.textOrder() == field) {
        // The lines in order are searched by halves; the rest one by one.
        EntryRow probe;
        probe.*field = text;
        const int at = act.lowerBound(probe);
        if (at <= act.orderedRecords() && sameText(act.get(at).*field, text)) return at;
        from = act.orderedRecords() + 1;
    }
    for (int i = from; i <= act.records(); ++i)
        if (sameText(act.get(i).*field, text)) return i;
    return 0;
}

int Browser::firstLineFromLetter(int letter) const {
    const Queue<EntryRow>& act = ActQueue();
    const auto field = displayedField();
    int i = 1;
    if (act.textOrder() == field) {
        // Lines in order come in runs of one first character: the first
        // line of each run decides for the run, and the next run starts at
        // the first text after every text beginning with that character.
        EntryRow probe;
        while (i <= act.orderedRecords()) {
            const QString& text = act.get(i).*field;
            if (letterOf(text) >= letter) return i;
            probe.*field = textAfterCharacter(firstCharacter(text));
            i = act.lowerBound(probe);
        }
    }
    for (; i <= act.records(); ++i)
        if (letterOf(act.get(i).*field) >= letter) return i;
    return 0;
}

// Reads the whole file in file order and fills AllQueue (and, for a full
// load, the category and date lists) with the live records that have a
// title; the others (never the opening record) are to be removed.
bool Browser::loadEntries(bool rebuildNames) {
    auto& file = CollectionFile();
    startPurge({});  // what an earlier load left is found again
    listModel_->beginReset();
    AllQueue.free();
    TabQueue.free();
    resetListOrder();

    QSet<QString> categories, artists;
    std::vector<qint64> purge;
    const bool began = file.isOpen() && file.begin();
    if (file.isOpen()) {
        kf::Record r(collectionLayout());
        AllQueue.reserve(int(std::min<qint64>(file.records(), 1 << 24)));
        bool first = true;
        // Only the fields the lists need: never the long texts.
        file.setScanFields(
            {F::Title, F::Category, F::Artist, F::Deleted, F::ArtistKey, F::TitleKey});
        if (file.set(0)) {
            while (file.next(r)) {
                if (first) {
                    first = false;  // the opening record
                    continue;
                }
                if (r.number(F::Deleted) != 0 || isBlank(r.text(F::Title))) {
                    purge.push_back(r.position());
                    continue;
                }
                EntryRow row;
                row.Pointer = r.position();
                row.TitleKey = ownCopy(r.text(F::TitleKey));
                row.StarKey = ownCopy(r.text(F::ArtistKey));
                const QString& category = r.text(F::Category);
                if (!category.isEmpty()) {
                    // One shared copy of each category text.
                    row.Category =
                        rebuildNames ? *categories.insert(category) : internCategory(category);
                }
                if (rebuildNames && !r.text(F::Artist).isEmpty()) artists.insert(r.text(F::Artist));
                AllQueue.append(row);
            }
        }
        file.setScanFields({});
        // The load only reads; the records it does not list leave the file
        // once the list is shown. A file held by another window is only read.
        if (began && !file.commit()) file.rollback();
        if (heldElsewhere_) purge.clear();
        startPurge(std::move(purge));
    }
    AllQueue.sort();
    listModel_->endReset();

    if (rebuildNames) {
        auto fill = [](Queue<NameRow>& q, NameListModel* model, const QSet<QString>& values) {
            model->beginReset();
            q.free();
            q.reserve(int(values.size()));
            for (const QString& v : values) q.append({v});
            q.sort();
            model->endReset();
        };
        fill(CategoryQueue, categoryModel_, categories);
        fill(ArtistQueue, artistModel_, artists);
    }
#ifdef __GLIBC__
    // The load's scratch memory (reading, purge list, sort) goes back to the
    // system rather than staying with the program.
    malloc_trim(0);
#endif
    clearError();
    return true;
}

}  // namespace tv
