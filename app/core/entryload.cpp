#include "app/core/entryload.h"

#include <QThread>
#include <algorithm>
#include <limits>
#include <queue>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "data/record.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv {

namespace {

// The columns of the scan.
enum Column { Title, Category, Artist, Deleted, ArtistKey, TitleKey };
const QList<int> kFields{F::Title, F::Category, F::Artist, F::Deleted, F::ArtistKey, F::TitleKey};

// A file this small is read in one go: threads would not pay for themselves.
constexpr qint64 kRecordsPerPart = 25000;
constexpr int kMostParts = 8;

bool allSpaces(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

struct EntryLoad::Part {
    std::vector<EntryRow> rows;  // in position order, then in list order
    std::vector<qint64> purge;
    // The category texts as stored, in the order first met; a row's
    // Category is its place here plus one (0: none stored).
    std::vector<std::string> categories;
    std::unordered_map<std::string, quint32> categoryIndex;
    std::string lastCategory;
    quint32 lastIndex = 0;
    std::unordered_set<std::string> artists;
    bool openingSeen = false;
    bool damaged = false;  // stopped at a damaged record
};

EntryLoad::EntryLoad(bool byStars, bool artists) : byStars_(byStars), wantArtists_(artists) {}
EntryLoad::~EntryLoad() = default;

namespace {
int forcedParts = 0;
}

void setEntryLoadParts(int parts) {
    forcedParts = parts;
}

int entryLoadParts(qint64 records) {
    if (forcedParts > 0) return forcedParts;
    const qint64 byCores = std::max(1, std::min(QThread::idealThreadCount(), kMostParts));
    return int(std::clamp<qint64>(records / kRecordsPerPart, 1, byCores));
}

bool EntryLoad::read(kf::KeyedFile& file, int parts) {
    parts_.clear();
    for (int i = 0; i < parts; ++i) parts_.push_back(std::make_unique<Part>());
    const kf::Layout& layout = file.layout();

    // A list text as the record would hold it: the stored bytes themselves
    // when they are what decoding and fitting would give back.
    auto listText = [&layout](int field, std::string_view stored) {
        ListText t;
        if (stored.empty()) return t;
        if (stored.size() <= size_t(layout.fields[field].width) && stored.back() != ' ' &&
            ListText::fromWellFormedUtf8(stored, &t))
            return t;
        return ListText(kf::fieldText(layout, field, stored));
    };

    auto visit = [&](int index, const kf::RawRow& row) {
        Part& p = *parts_[size_t(index)];
        const qint64 position = row.position();
        if (position < 1 || position == std::numeric_limits<qint64>::max() ||
            !row.numberIsSound(Deleted)) {
            p.damaged = true;  // the reading in file order stops here
            return false;
        }
        if (index == 0 && !p.openingSeen) {
            p.openingSeen = true;  // the opening record
            return true;
        }
        if (row.number(Deleted) != 0 || allSpaces(row.stored(Title))) {
            p.purge.push_back(position);
            return true;
        }
        EntryRow e;
        e.Pointer = position;
        e.TitleKey = listText(F::TitleKey, row.stored(TitleKey));
        e.StarKey = listText(F::ArtistKey, row.stored(ArtistKey));
        const std::string_view category = row.stored(Category);
        if (!category.empty()) {
            if (p.lastIndex == 0 || category != p.lastCategory) {
                auto [it, added] = p.categoryIndex.try_emplace(std::string(category),
                                                               quint32(p.categories.size()) + 1);
                if (added) p.categories.emplace_back(category);
                p.lastCategory.assign(category);
                p.lastIndex = it->second;
            }
            e.Category = p.lastIndex;
        }
        if (wantArtists_) {
            const std::string_view artist = row.stored(Artist);
            if (!artist.empty()) p.artists.emplace(artist);
        }
        p.rows.push_back(std::move(e));
        return true;
    };

    // Each part sorts its own rows (stable: equal texts stay in file order).
    const auto field = byStars_ ? &EntryRow::StarKey : &EntryRow::TitleKey;
    auto finished = [&](int index) {
        Part& p = *parts_[size_t(index)];
        std::vector<const ListText*> texts;
        texts.reserve(p.rows.size());
        for (const EntryRow& r : p.rows) texts.push_back(&(r.*field));
        const std::vector<quint32> order = listTextOrder(texts);
        texts = {};
        std::vector<EntryRow> sorted;
        sorted.reserve(p.rows.size());
        for (quint32 i : order) sorted.push_back(std::move(p.rows[i]));
        p.rows = std::move(sorted);
        p.categoryIndex = {};
    };

    if (file.scanParts(kFields, parts, visit, finished)) return true;
    parts_.clear();
    return false;
}

void EntryLoad::take(const std::function<quint32(const QString&)>& number,
                     const std::function<void(EntryRow&&)>& append) {
    const kf::Layout& layout = collectionLayout();
    // A reading in file order stops at the first damaged record: the parts
    // after the one that met it are not used.
    size_t used = parts_.size();
    for (size_t i = 0; i < parts_.size(); ++i)
        if (parts_[i]->damaged) {
            used = i + 1;
            break;
        }

    // Category numbers in the order a reading in file order asks for them.
    std::vector<std::vector<quint32>> numbers(used);
    for (size_t i = 0; i < used; ++i) {
        Part& p = *parts_[i];
        numbers[i].push_back(0);
        for (const std::string& c : p.categories)
            numbers[i].push_back(number(kf::fieldText(layout, F::Category, c)));
        purge.insert(purge.end(), p.purge.begin(), p.purge.end());
        for (const std::string& a : p.artists) {
            QString name = kf::fieldText(layout, F::Artist, a);
            if (!name.isEmpty()) artists.insert(name);
        }
        p.purge = {};
        p.artists = {};
    }

    // Merged in list order; equal texts keep file order, so the part with
    // the lower positions goes first. A larger list is cut into ranges of
    // texts (at texts of the largest part: all rows below one, then all
    // from it on, in every part), each merged on a thread of its own.
    const auto field = byStars_ ? &EntryRow::StarKey : &EntryRow::TitleKey;
    size_t total = 0, largest = 0;
    for (size_t i = 0; i < used; ++i) {
        total += parts_[i]->rows.size();
        if (parts_[i]->rows.size() > parts_[largest]->rows.size()) largest = i;
    }
    // (Never more ranges than the largest part has rows to cut at.)
    const size_t ranges =
        forcedParts == 0 && total < size_t(kRecordsPerPart)
            ? 1
            : std::clamp<size_t>(
                  used, 1, std::max<size_t>(parts_.empty() ? 0 : parts_[largest]->rows.size(), 1));
    // bounds[r][i]: where range r begins in part i.
    std::vector<std::vector<size_t>> bounds(ranges + 1, std::vector<size_t>(used, 0));
    for (size_t i = 0; i < used; ++i) bounds[ranges][i] = parts_[i]->rows.size();
    for (size_t r = 1; r < ranges; ++r) {
        const std::vector<EntryRow>& big = parts_[largest]->rows;
        const ListText cut = big[big.size() * r / ranges].*field;
        for (size_t i = 0; i < used; ++i) {
            const std::vector<EntryRow>& rows = parts_[i]->rows;
            bounds[r][i] =
                size_t(std::partition_point(
                           rows.begin(), rows.end(),
                           [&](const EntryRow& e) { return compareListText(e.*field, cut) < 0; }) -
                       rows.begin());
        }
    }
    std::vector<std::vector<EntryRow>> merged(ranges);
    auto mergeRange = [&](size_t r) {
        std::vector<size_t> next = bounds[r];
        const std::vector<size_t>& end = bounds[r + 1];
        auto later = [&](size_t a, size_t b) {
            const int c =
                compareListText(parts_[a]->rows[next[a]].*field, parts_[b]->rows[next[b]].*field);
            return c != 0 ? c > 0 : a > b;
        };
        std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
        size_t count = 0;
        for (size_t i = 0; i < used; ++i) {
            count += end[i] - next[i];
            if (next[i] < end[i]) heads.push(i);
        }
        std::vector<EntryRow>& out = merged[r];
        out.reserve(count);
        while (!heads.empty()) {
            const size_t i = heads.top();
            heads.pop();
            EntryRow& row = parts_[i]->rows[next[i]];
            row.Category = numbers[i][row.Category];
            out.push_back(std::move(row));
            if (++next[i] < end[i]) heads.push(i);
        }
    };
    std::vector<std::thread> threads;
    try {
        for (size_t r = 1; r < ranges; ++r) threads.emplace_back(mergeRange, r);
    } catch (const std::system_error&) {
        for (size_t r = threads.size() + 1; r < ranges; ++r) mergeRange(r);
    }
    mergeRange(0);
    for (std::thread& t : threads) t.join();
    parts_.clear();
    for (std::vector<EntryRow>& rows : merged) {
        for (EntryRow& row : rows) append(std::move(row));
        rows = {};
    }
}

}  // namespace tv
