#pragma once
// In-memory lists: ordered sequences of rows addressed by 1-based position,
// with insertion at the sorted position of one or more key fields
// (ascending, stable: a row goes after its equals), lookup by exact key,
// read and removal by position, and emptying.
//
// A comparator `less(a, b)` gives the order; callers build it from
// compareText() so trailing blanks are ignored and characters compare by code.
#include <algorithm>
#include <functional>
#include <vector>

namespace tv {

template <class Row>
class Queue {
public:
    using Less = std::function<bool(const Row&, const Row&)>;

    Queue() = default;
    explicit Queue(Less less) : less_(std::move(less)) {}
    void setOrder(Less less) { less_ = std::move(less); }

    int records() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }

    // Position 1..records(); callers check the range.
    const Row& get(int position) const { return rows_[size_t(position - 1)]; }
    Row& get(int position) { return rows_[size_t(position - 1)]; }
    void put(int position, const Row& row) { rows_[size_t(position - 1)] = row; }

    void append(const Row& row) { rows_.push_back(row); }
    // Inserts at the sorted position (after equal rows); returns the position.
    int add(const Row& row) {
        auto it = std::upper_bound(rows_.begin(), rows_.end(), row, less_);
        const auto at = it - rows_.begin();
        rows_.insert(it, row);
        return int(at) + 1;
    }
    // Inserts at a given position 1..records()+1.
    void insert(int position, const Row& row) { rows_.insert(rows_.begin() + (position - 1), row); }
    void remove(int position) { rows_.erase(rows_.begin() + (position - 1)); }
    void free() { rows_.clear(); }
    void reserve(int n) { rows_.reserve(size_t(n)); }

    // Position of the first row equal to `key` under the order; 0 when none.
    int find(const Row& key) const {
        auto it = std::lower_bound(rows_.begin(), rows_.end(), key, less_);
        if (it == rows_.end() || less_(key, *it)) return 0;
        return int(it - rows_.begin()) + 1;
    }
    // Position of the first row not less than `key` (records()+1 when none).
    int lowerBound(const Row& key) const {
        return int(std::lower_bound(rows_.begin(), rows_.end(), key, less_) - rows_.begin()) + 1;
    }
    // Sorts everything (stable) after bulk appends.
    void sort() { std::stable_sort(rows_.begin(), rows_.end(), less_); }

    const std::vector<Row>& rows() const { return rows_; }
    std::vector<Row>& rows() { return rows_; }

private:
    Less less_;
    std::vector<Row> rows_;
};

}  // namespace tv
