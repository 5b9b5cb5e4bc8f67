#pragma once
// In-memory lists: ordered sequences of rows addressed by 1-based position,
// with insertion at the sorted position of one or more key fields
// (ascending, stable: a row goes after its equals), lookup by exact key,
// read and removal by position, and emptying.
//
// The order is either one text field of the row (setTextOrder: the list
// order of compareListText, sorted in bulk on folded keys; the fields are
// QStrings, or of the type the row names as `Text`) or any comparator
// `less(a, b)` built from compareText() or compareListText().
//
// Rows are held in blocks of a few hundred, so that inserting or removing
// one moves at most a block and a table of block starts, and reading a
// position is a binary search over the blocks: a list of 400,000 entries
// stays quick to change. The list keeps track of how many leading rows are
// in order (rows appended out of order, such as a blank line for a new
// entry, end that run), and the searches by key look there first.
//
// A list can also be told which field identifies a row (setIdField); it
// then keeps those values packed beside the rows, so that finding the rows
// of one record reads a few bytes per row rather than every row.
#include <QString>
#include <algorithm>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/base/fixedtext.h"
#include "runtime/base/textorder.h"

namespace tv {

namespace queue_detail {
// The type of a row's text fields: QString unless the row names another.
template <class Row, class = void>
struct TextOf {
    using type = QString;
};
template <class Row>
struct TextOf<Row, std::void_t<typename Row::Text>> {
    using type = typename Row::Text;
};
}  // namespace queue_detail

template <class Row>
class Queue {
    struct Block {
        std::vector<Row> rows;
        std::vector<qint64> ids;  // rows[i].*id_, when the list has an id field
    };

  public:
    using Less = std::function<bool(const Row&, const Row&)>;
    using Text = typename queue_detail::TextOf<Row>::type;
    using TextField = Text Row::*;
    using IdField = qint64 Row::*;

    // A read-only range over the rows in order (random access).
    class Rows;
    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = const Row*;
        using reference = const Row&;

        const_iterator() = default;
        reference operator*() const { return q_->blocks_[size_t(b_)].rows[size_t(o_)]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() {
            if (++o_ == int(q_->blocks_[size_t(b_)].rows.size())) {
                ++b_;
                o_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator t = *this;
            ++*this;
            return t;
        }
        const_iterator& operator--() {
            if (o_ == 0) {
                --b_;
                o_ = int(q_->blocks_[size_t(b_)].rows.size());
            }
            --o_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator t = *this;
            --*this;
            return t;
        }
        const_iterator& operator+=(difference_type n) {
            *this = q_->iteratorAt(index() + int(n));
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.index() - b.index();
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.b_ == b.b_ && a.o_ == b.o_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index() <=> b.index();
        }

      private:
        friend class Queue;
        const_iterator(const Queue* q, int b, int o) : q_(q), b_(b), o_(o) {}
        int index() const {
            return b_ >= int(q_->blocks_.size()) ? q_->size_ : q_->starts_[size_t(b_)] + o_;
        }
        const Queue* q_ = nullptr;
        int b_ = 0, o_ = 0;
    };

    class Rows {
      public:
        const_iterator begin() const { return q_->iteratorAt(0); }
        const_iterator end() const { return const_iterator(q_, int(q_->blocks_.size()), 0); }
        size_t size() const { return size_t(q_->size_); }
        bool empty() const { return q_->size_ == 0; }
        const Row& operator[](size_t i) const { return q_->get(int(i) + 1); }
        const Row& front() const { return q_->get(1); }
        const Row& back() const { return q_->get(q_->size_); }

      private:
        friend class Queue;
        explicit Rows(const Queue* q) : q_(q) {}
        const Queue* q_;
    };

    Queue() = default;
    explicit Queue(Less less) : less_(std::move(less)) {}
    explicit Queue(TextField field) : text_(field) {}
    Queue(const Queue& o) { *this = o; }
    Queue& operator=(const Queue& o) {
        if (this != &o) {
            blocks_ = o.blocks_;
            starts_ = o.starts_;
            size_ = o.size_;
            ordered_ = o.ordered_;
            less_ = o.less_;
            text_ = o.text_;
            id_ = o.id_;
        }
        return *this;
    }

    void setOrder(Less less) {
        less_ = std::move(less);
        text_ = nullptr;
        orderChanged();
    }
    // Orders the list by one text field in the list order (compareListText).
    void setTextOrder(TextField field) {
        less_ = nullptr;
        text_ = field;
        orderChanged();
    }
    // The text field the list is ordered by (nullptr for a comparator).
    TextField textOrder() const { return text_; }

    // The field that names a row's record; findId() then reads only it.
    void setIdField(IdField field) {
        id_ = field;
        for (Block& b : blocks_) {
            b.ids.clear();
            if (id_)
                for (const Row& r : b.rows) b.ids.push_back(r.*id_);
        }
    }

    int records() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    // Number of leading rows known to be in order (records() when all are).
    int orderedRecords() const { return ordered_; }
    bool isOrdered() const { return ordered_ == size_; }

    // Position 1..records(); callers check the range.
    const Row& get(int position) const {
        const auto [b, o] = locate(position - 1);
        return blocks_[size_t(b)].rows[size_t(o)];
    }
    void put(int position, const Row& row) {
        const auto [b, o] = locate(position - 1);
        blocks_[size_t(b)].rows[size_t(o)] = row;
        if (id_) blocks_[size_t(b)].ids[size_t(o)] = row.*id_;
        if (position <= ordered_ && !fitsAt(position, row, true)) ordered_ = position - 1;
    }

    void append(const Row& row) { append(Row(row)); }
    void append(Row&& row) {
        const bool inOrder = ordered_ == size_ && (size_ == 0 || !less(row, get(size_)));
        moveAppend(std::move(row));
        if (inOrder) ++ordered_;
    }
    // Appends a row the caller knows to sort at or after the last one (rows
    // copied in order from a list of the same order): no comparison.
    void appendInOrder(Row&& row) {
        const bool inOrder = ordered_ == size_;
        moveAppend(std::move(row));
        if (inOrder) ++ordered_;
    }
    // Inserts at the sorted position among the rows in order (after equal
    // rows); returns the position.
    int add(const Row& row) {
        const int at = upperBound(row);
        insertAt(at, row);
        ++ordered_;
        return at;
    }
    // Inserts at a given position 1..records()+1.
    void insert(int position, const Row& row) {
        const bool fits = position <= ordered_ + 1 && fitsAt(position, row, false);
        insertAt(position, row);
        if (position <= ordered_ + 1) ordered_ = fits ? ordered_ + 1 : position - 1;
    }
    void remove(int position) {
        const auto [b, o] = locate(position - 1);
        Block& blk = blocks_[size_t(b)];
        blk.rows.erase(blk.rows.begin() + o);
        if (id_) blk.ids.erase(blk.ids.begin() + o);
        size_t from = size_t(b) + 1;
        if (blk.rows.empty()) {
            blocks_.erase(blocks_.begin() + b);
            starts_.erase(starts_.begin() + b);
            from = size_t(b);
        }
        for (size_t i = from; i < starts_.size(); ++i) --starts_[i];
        --size_;
        if (position <= ordered_) --ordered_;
    }
    void free() {
        blocks_.clear();
        starts_.clear();
        size_ = 0;
        ordered_ = 0;
    }
    void reserve(int n) { starts_.reserve(size_t(n / FillRows + 1)); }

    // Position of the first row equal to `key` under the order; 0 when none.
    // Rows beyond the ordered ones are looked through one by one.
    int find(const Row& key) const {
        const int at = lowerBound(key);
        if (at <= ordered_ && !less(key, get(at))) return at;
        for (int i = ordered_ + 1; i <= size_; ++i)
            if (!less(key, get(i)) && !less(get(i), key)) return i;
        return 0;
    }
    // Position of the first ordered row not less than `key` (orderedRecords()+1 when none).
    int lowerBound(const Row& key) const {
        return bound([&](const Row& r) { return less(r, key); });
    }
    // Position after the last ordered row not greater than `key`.
    int upperBound(const Row& key) const {
        return bound([&](const Row& r) { return !less(key, r); });
    }
    // The first ordered position whose row fails `before` (which must hold
    // for a leading run of the ordered rows and then never).
    template <class Before>
    int bound(Before before) const {
        // Blocks first (by their last ordered row), then within the block.
        const int nb = int(blocks_.size());
        // Binary search over blocks whose first row is ordered.
        int left = 0, right = nb;
        while (left < right) {
            const int mid = (left + right) / 2;
            const int first = starts_[size_t(mid)];
            if (first >= ordered_) {
                right = mid;
                continue;
            }
            const int last = std::min(first + int(blocks_[size_t(mid)].rows.size()), ordered_) - 1;
            if (before(blocks_[size_t(mid)].rows[size_t(last - first)]))
                left = mid + 1;
            else
                right = mid;
        }
        if (left >= nb || starts_[size_t(left)] >= ordered_) return ordered_ + 1;
        const Block& blk = blocks_[size_t(left)];
        const int lo = starts_[size_t(left)];
        const int hi = std::min(lo + int(blk.rows.size()), ordered_);
        const auto first = blk.rows.begin();
        const auto it = std::partition_point(first, first + (hi - lo), before);
        return lo + int(it - first) + 1;
    }

    // The next position from `from` on whose id field (setIdField) is `id`;
    // 0 when none.
    int findId(qint64 id, int from = 1) const {
        Q_ASSERT(id_);
        if (from < 1) from = 1;
        if (from > size_ || !id_) return 0;
        auto [b, o] = locate(from - 1);
        for (; b < int(blocks_.size()); ++b, o = 0) {
            const std::vector<qint64>& ids = blocks_[size_t(b)].ids;
            const auto it = std::find(ids.begin() + o, ids.end(), id);
            if (it != ids.end()) return starts_[size_t(b)] + int(it - ids.begin()) + 1;
        }
        return 0;
    }

    // Sorts everything (stable) after bulk appends.
    void sort() {
        std::vector<Row> all;
        all.reserve(size_t(size_));
        for (Block& b : blocks_)
            for (Row& r : b.rows) all.push_back(std::move(r));
        free();
        if (text_) {
            using View =
                std::conditional_t<std::is_same_v<Text, QString>, QStringView, const Text*>;
            std::vector<View> texts;
            texts.reserve(all.size());
            for (const Row& r : all) {
                if constexpr (std::is_same_v<Text, QString>)
                    texts.emplace_back(r.*text_);
                else
                    texts.push_back(&(r.*text_));
            }
            const std::vector<quint32> order = listTextOrder(texts);
            texts = {};
            for (quint32 i : order) moveAppend(std::move(all[i]));
        } else {
            if (less_) std::stable_sort(all.begin(), all.end(), less_);
            for (Row& r : all) moveAppend(std::move(r));
        }
        ordered_ = size_;
    }

    const Rows& rows() const { return rows_; }

  private:
    static constexpr int FillRows = 256;  // rows per block when appending
    static constexpr int MaxRows = 512;   // a block that grows past this is split

    bool less(const Row& a, const Row& b) const {
        if (text_) return compareListText(a.*text_, b.*text_) < 0;
        return less_ ? less_(a, b) : false;
    }

    void orderChanged() { ordered_ = size_ <= 1 ? size_ : 0; }

    // Whether `row` at `position` keeps its neighbours in order (replacing
    // the row there, or inserted before it).
    bool fitsAt(int position, const Row& row, bool replacing) const {
        if (position > 1 && less(row, get(position - 1))) return false;
        const int next = replacing ? position + 1 : position;
        if (next <= ordered_ && less(get(next), row)) return false;
        return true;
    }

    std::pair<int, int> locate(int index) const {
        // The block whose start is the last one not after `index`.
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), index);
        const int b = int(it - starts_.begin()) - 1;
        return {b, index - starts_[size_t(b)]};
    }
    const_iterator iteratorAt(int index) const {
        if (index >= size_) return const_iterator(this, int(blocks_.size()), 0);
        const auto [b, o] = locate(index);
        return const_iterator(this, b, o);
    }

    void moveAppend(Row&& row) {
        if (blocks_.empty() || int(blocks_.back().rows.size()) >= FillRows) {
            blocks_.emplace_back();
            blocks_.back().rows.reserve(FillRows);
            starts_.push_back(size_);
        }
        Block& b = blocks_.back();
        if (id_) b.ids.push_back(row.*id_);
        b.rows.push_back(std::move(row));
        ++size_;
    }

    void insertAt(int position, const Row& row) {
        if (position > size_) {
            const int keep = ordered_;
            append(row);
            ordered_ = keep;  // the caller settles the order
            return;
        }
        auto [b, o] = locate(position - 1);
        Block& blk = blocks_[size_t(b)];
        blk.rows.insert(blk.rows.begin() + o, row);
        if (id_) blk.ids.insert(blk.ids.begin() + o, row.*id_);
        for (size_t i = size_t(b) + 1; i < starts_.size(); ++i) ++starts_[i];
        ++size_;
        if (int(blk.rows.size()) > MaxRows) {
            // Split in halves.
            Block tail;
            const auto half = blk.rows.size() / 2;
            tail.rows.assign(std::make_move_iterator(blk.rows.begin() + std::ptrdiff_t(half)),
                             std::make_move_iterator(blk.rows.end()));
            blk.rows.resize(half);
            if (id_) {
                tail.ids.assign(blk.ids.begin() + std::ptrdiff_t(half), blk.ids.end());
                blk.ids.resize(half);
            }
            const int start = starts_[size_t(b)] + int(half);
            blocks_.insert(blocks_.begin() + b + 1, std::move(tail));
            starts_.insert(starts_.begin() + b + 1, start);
        }
    }

    std::vector<Block> blocks_;
    std::vector<int> starts_;  // index (0-based) of each block's first row
    int size_ = 0;
    int ordered_ = 0;  // leading rows in order
    Less less_;
    TextField text_ = nullptr;
    IdField id_ = nullptr;
    Rows rows_{this};
};

}  // namespace tv
