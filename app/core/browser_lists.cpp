// The browse lists: AllQueue and TabQueue, their order, the search of a
// line by its text or its letter, and the full load from the file.
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/core/browser_p.h"
#include "app/core/entryload.h"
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

bool sameKey(const ListText& a, const ListText& b) {
    return compareListText(a, b) == 0;
}

// The smallest text that sorts after every text starting with `c` (-1: a
// blank text).
ListText textAfterCharacter(char32_t c) {
    if (c == char32_t(-1)) return ListText(QString(QChar(0)));
    char32_t next = c + 1;
    if (next >= 0xD800 && next <= 0xDFFF) next = 0xE000;
    return ListText(QString::fromUcs4(&next, 1));
}

QByteArray categoryKey(const QString& category) {
    const ListText t(category);
    return QByteArray(t.compared().data(), qsizetype(t.compared().size()));
}
}  // namespace

// --- the category numbers and their lists ---

quint32 Browser::categoryNumber(const QString& category) {
    if (isBlank(category)) return 0;
    const QByteArray key = categoryKey(category);
    if (const auto it = categoryNumbers_.constFind(key); it != categoryNumbers_.constEnd())
        return it.value();
    const auto n = quint32(categoryNames_.size());
    categoryNames_.push_back(category);
    categoryNumbers_.insert(key, n);
    auto list = std::make_unique<Queue<EntryRow>>(AllQueue.textOrder());
    list->setIdField(&EntryRow::Pointer);
    categoryLists_.push_back(std::move(list));
    return n;
}

Queue<EntryRow>* Browser::listOfCategory(quint32 category) const {
    return category != 0 && category < categoryLists_.size() ? categoryLists_[category].get()
                                                             : nullptr;
}

const Queue<EntryRow>* Browser::categoryList(const QString& category) const {
    if (isBlank(category)) return nullptr;
    const auto it = categoryNumbers_.constFind(categoryKey(category));
    return it == categoryNumbers_.constEnd() ? nullptr : listOfCategory(it.value());
}

const QString& Browser::categoryName(quint32 category) const {
    return categoryNames_[category < categoryNames_.size() ? category : 0];
}

void Browser::forgetCategories() {
    tabList_ = &TabQueue;
    tabAdds_.clear();
    categoryNames_.resize(1);
    categoryNumbers_.clear();
    categoryLists_.resize(1);
}

void Browser::fillCategoryLists() {
    for (auto& list : categoryLists_) {
        if (!list) continue;
        list->free();
        list->setTextOrder(AllQueue.textOrder());
    }
    // AllQueue is in order: so is each list taken from it.
    const int ordered = AllQueue.orderedRecords();
    int line = 0;
    for (const EntryRow& row : AllQueue.rows()) {
        ++line;
        Queue<EntryRow>* list = listOfCategory(row.Category);
        if (!list) continue;
        if (line <= ordered)
            list->appendInOrder(EntryRow(row));
        else
            list->append(row);
    }
}

// --- the lists ---

void Browser::addRow(Queue<EntryRow>& list, const EntryRow& row) {
    const bool shown = &list == &ActQueue() && !listQuiet_;
    const int line = list.upperBound(row);
    if (shown) listModel_->beginInsert(line);
    list.add(row);
    if (shown) listModel_->endInsert();
}

void Browser::insertRow(const EntryRow& row) {
    addRow(AllQueue, row);
    if (Queue<EntryRow>* list = listOfCategory(row.Category)) addRow(*list, row);
}

EntryRow Browser::listRow(const kf::Record& r) {
    EntryRow row;
    row.Pointer = r.position();
    row.TitleKey = r.text(F::TitleKey);
    row.StarKey = r.text(F::ArtistKey);
    row.Category = categoryNumber(r.text(F::Category));
    return row;
}

void Browser::InsertQueue() {
    insertRow(listRow(Collection()));
}

int Browser::orderedLineOf(const Queue<EntryRow>& list, qint64 position,
                           const kf::Record* version) const {
    // The record's list text, from the version given, the record buffer or
    // the record as last displayed when one is that record: its line is
    // among the lines in order that show this text.
    const kf::Record* r = version && version->position() == position ? version
                          : Collection().position() == position      ? &Collection()
                          : CurrentRecord.position() == position     ? &CurrentRecord
                                                                     : nullptr;
    const auto field = list.textOrder();
    if (!r || position <= 0 || !field) return 0;
    EntryRow probe;
    probe.*field = r->text(field == &EntryRow::StarKey ? F::ArtistKey : F::TitleKey);
    for (int i = list.lowerBound(probe); i <= list.orderedRecords(); ++i) {
        const EntryRow& row = list.get(i);
        if (!sameKey(row.*field, probe.*field)) break;
        if (row.Pointer == position) return i;
    }
    return 0;
}

void Browser::removeRows(Queue<EntryRow>& list, qint64 position, std::vector<quint32>* categories,
                         const kf::Record* version) {
    const bool shown = &list == &ActQueue() && !listQuiet_;
    auto removeLine = [&](int line) {
        if (categories) categories->push_back(list.get(line).Category);
        if (shown) listModel_->beginRemove(line);
        list.remove(line);
        if (shown) listModel_->endRemove();
    };
    // Found by its text, only the lines after the ordered ones (a new
    // entry's line) are looked through besides; otherwise every line.
    int from = 1;
    if (const int line = orderedLineOf(list, position, version)) {
        removeLine(line);
        from = list.orderedRecords() + 1;
    }
    for (int i = list.findId(position, from); i != 0; i = list.findId(position, i)) removeLine(i);
}

void Browser::removeFromLists(qint64 position, const kf::Record* version) {
    std::vector<quint32> categories;
    removeRows(AllQueue, position, &categories, version);
    std::sort(categories.begin(), categories.end());
    categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
    for (quint32 c : categories)
        if (Queue<EntryRow>* list = listOfCategory(c))
            removeRows(*list, position, nullptr, version);
    // The line of a new entry is only in the list of the tab it was made in.
    if (tabActive_ && tabList_ != &TabQueue && tabList_->findId(position))
        removeRows(*tabList_, position, nullptr, version);
    if (!listQuiet_ && selected_ > ActQueue().records()) selectLine(0);
}

void Browser::replaceInLists(qint64 oldPosition, const EntryRow& row,
                             const kf::Record* oldVersion) {
    // The shown list gets the new line when it is ALL's or the list of the
    // row's category (never a find result's).
    Queue<EntryRow>& shown = tabActive_ ? *tabList_ : AllQueue;
    const bool gets =
        &shown == &AllQueue || (&shown != &TabQueue && &shown == listOfCategory(row.Category));
    // Its one line of the old version, found as removeRows finds it.
    int from = 0, other = 0;
    if (gets) {
        from = orderedLineOf(shown, oldPosition, oldVersion);
        if (from) {
            other = shown.findId(oldPosition, shown.orderedRecords() + 1);
        } else if ((from = shown.findId(oldPosition)) != 0) {
            other = shown.findId(oldPosition, from + 1);
        }
    }
    if (from == 0 || other != 0) {
        removeFromLists(oldPosition, oldVersion);
        insertRow(row);
        return;
    }
    // Where the new line goes once the old one is out (as Queue::add puts
    // it): the line after the ordered lines not above it.
    const int above = shown.upperBound(row);
    const int to = from <= shown.orderedRecords() && from < above ? above - 1 : above;
    const bool moves = to != from;
    if (moves) listModel_->beginMove(from, to < from ? to : to + 1);
    listQuiet_ = true;
    removeFromLists(oldPosition, oldVersion);
    insertRow(row);
    listQuiet_ = false;
    Q_ASSERT(shown.get(to).Pointer == row.Pointer);
    if (moves) listModel_->endMove();
    // The line moved shows the new version's text.
    listModel_->changed(to);
}

void Browser::DeleteQueue() {
    removeFromLists(Collection().position());
    followTabList();
}

void Browser::dropTabAdds() {
    // The tab shows AllQueue's entries of its category: a new entry's line
    // left there unsaved goes at the next change of the lists.
    if (tabList_ != &TabQueue) {
        Queue<EntryRow>& list = *tabList_;
        for (qint64 p : tabAdds_) {
            if (p == PendingAdd) continue;
            for (int i = list.findId(p); i != 0; i = list.findId(p, i)) {
                const bool shown = tabActive_;
                if (shown) listModel_->beginRemove(i);
                list.remove(i);
                if (shown) listModel_->endRemove();
            }
        }
    }
    std::erase_if(tabAdds_, [this](qint64 p) { return p != PendingAdd; });
}

void Browser::BuildTabQueue() {
    // The category's list is kept in order by every change of AllQueue: the
    // tab shows it as it stands.
    dropTabAdds();
    listModel_->beginReset();
    TabQueue.free();
    Queue<EntryRow>* list = listOfCategory(categoryNumbers_.value(categoryKey(CurrentText)));
    tabList_ = list ? list : &TabQueue;
    tabActive_ = true;
    listModel_->endReset();
    if (selected_ > ActQueue().records()) selectLine(0);
    if (ActQueue().isEmpty()) {
        selectTab(1);
        postSheetSelection();
    }
}

void Browser::followTabList() {
    if (sameText(CurrentText, kAll)) return;
    if (!tabActive_ || tabList_ == &TabQueue) {
        // A find result (or no list): the tab is filled for its caption.
        BuildTabQueue();
        return;
    }
    dropTabAdds();
    if (selected_ > ActQueue().records()) selectLine(0);
    if (ActQueue().isEmpty()) {
        selectTab(1);
        postSheetSelection();
    }
}

void Browser::resortLists() {
    dropTabAdds();
    listModel_->beginReset();
    TabQueue.free();
    tabList_ = &TabQueue;
    // Equal texts keep the order of their records' positions, the file
    // order a load sorts from: the rows go back to that order first.
    {
        std::vector<EntryRow> rows;
        rows.reserve(size_t(AllQueue.records()));
        for (const EntryRow& row : AllQueue.rows()) rows.push_back(row);
        AllQueue.free();
        std::sort(rows.begin(), rows.end(),
                  [](const EntryRow& a, const EntryRow& b) { return a.Pointer < b.Pointer; });
        resetListOrder();
        for (EntryRow& row : rows) AllQueue.appendInOrder(std::move(row));
    }
    AllQueue.sort();
    fillCategoryLists();
    listModel_->endReset();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void Browser::resetListOrder() {
    const auto field = ListByStars ? &EntryRow::StarKey : &EntryRow::TitleKey;
    AllQueue.setTextOrder(field);
    TabQueue.setTextOrder(field);
    for (auto& list : categoryLists_)
        if (list) list->setTextOrder(field);
}

int Browser::firstLineShowing(const QString& text) const {
    const Queue<EntryRow>& act = ActQueue();
    const auto field = displayedField();
    const ListText key(text);
    int from = 1;
    if (act.textOrder() == field) {
        // The lines in order are searched by halves; the rest one by one.
        EntryRow probe;
        probe.*field = key;
        const int at = act.lowerBound(probe);
        if (at <= act.orderedRecords() && sameKey(act.get(at).*field, key)) return at;
        from = act.orderedRecords() + 1;
    }
    for (int i = from; i <= act.records(); ++i)
        if (sameKey(act.get(i).*field, key)) return i;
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
            const ListText& text = act.get(i).*field;
            if (letterOf(text) >= letter) return i;
            probe.*field = textAfterCharacter(text.firstCharacter());
            i = act.lowerBound(probe);
        }
    }
    for (; i <= act.records(); ++i)
        if (letterOf(act.get(i).*field) >= letter) return i;
    return 0;
}

// Reads the whole file in file order (a larger one in ranges at once, see
// EntryLoad) and fills AllQueue (and, for a full load, the category and
// date lists) with the live records that have a title; the others (never
// the opening record) are to be removed.
bool Browser::loadEntries(bool rebuildNames) {
    auto& file = CollectionFile();
    startPurge({});  // what an earlier load left is found again
    listModel_->beginReset();
    AllQueue.free();
    TabQueue.free();
    if (rebuildNames) {
        forgetCategories();
    } else {
        tabList_ = &TabQueue;
        tabAdds_.clear();
        for (auto& list : categoryLists_)
            if (list) list->free();
    }
    resetListOrder();

    QSet<QString> artists;
    std::vector<qint64> purge;
    const bool began = file.isOpen() && file.begin();
    if (file.isOpen()) {
        kf::Record r(collectionLayout());
        const qint64 records = file.records();
        AllQueue.reserve(int(std::min<qint64>(records, 1 << 24)));
        bool first = true, read = false;
        // A larger file is read in ranges at once, by several threads.
        if (const int parts = entryLoadParts(records); began && parts > 1) {
            EntryLoad load(ListByStars, rebuildNames);
            if (load.read(file, parts)) {
                load.take([this](const QString& c) { return categoryNumber(c); },
                          [this](EntryRow&& row) { AllQueue.appendInOrder(std::move(row)); });
                purge = std::move(load.purge);
                artists = std::move(load.artists);
                read = true;
            }
        }
        // Only the fields the lists need: never the long texts.
        if (!read)
            file.setScanFields(
                {F::Title, F::Category, F::Artist, F::Deleted, F::ArtistKey, F::TitleKey});
        if (!read && file.set(0)) {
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
                row.TitleKey = r.text(F::TitleKey);
                row.StarKey = r.text(F::ArtistKey);
                row.Category = categoryNumber(r.text(F::Category));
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
    if (!AllQueue.isOrdered()) AllQueue.sort();
    fillCategoryLists();
    listModel_->endReset();

    if (rebuildNames) {
        QSet<QString> categories;
        for (size_t i = 1; i < categoryNames_.size(); ++i) categories.insert(categoryNames_[i]);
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
