#pragma once
// The bare side of bench_window: the same work as the window's, done the
// plainest fast way with bare SQLite and the same settings (bench/baseline.h).
#include <sqlite3.h>

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace tv::bench::window {

// The word searched for: in the history of one entry in a hundred.
inline constexpr char kWord[] = "Vindobona";

struct BareRow {
    qint64 position;
    std::string title, category, date;  // title: the key of the order asked for
};

// The list read and sorted plainly, in a read transaction: what showing the
// first list needs (the superseded versions are not listed).
double bareOpen(const QString& path, std::vector<BareRow>* rows);

// The removal of the superseded versions, plainly, in one transaction.
double barePurge(const QString& path);

// The sort switch done plainly: the rows held put in the order of the other
// key (pointers to them sorted; the window sorts the rows it holds and does
// not read the file).
double bareResort(std::vector<const BareRow*>& order, bool byDate);

// The transaction a save writes (the old version marked deleted, the new
// version added), with fsync, on entries spread over the file. Each save's
// old and new positions go to *versions.
std::vector<double> bareSaves(const QString& path, int count,
                              std::vector<std::pair<qint64, qint64>>* versions);

// The undo of those saves, the last first: the two marks swapped in one
// transaction (fsync) and the previous version read, to be shown.
std::vector<double> bareUndos(const QString& path,
                              const std::vector<std::pair<qint64, qint64>>& versions);

// The live entries that hold the word (memmem over every text column).
double bareFind(const QString& path, int* found);

}  // namespace tv::bench::window
