/*
 * Fills a keyed file with generated records for timing runs; the generator's seed is fixed, so
 * equal arguments give equal records. buildCollection creates and opens the file, appends the
 * opening record, then refills one record object from the word lists and filler for each further
 * append. The keys are built once, after the last append and a flush. A false return means that a
 * step failed, and the file may be left incomplete.
 */
#pragma once
// The large collection the benchmarks read: 100,000 generated entries with
// long histories and descriptions (or light ones), and superseded versions
// spread among them.
#include <QRandomGenerator>
#include <QString>
#include <functional>

#include "data/record.h"

namespace tv::bench {

// buildCollection has the 24 entries here and the 20 of kCategories written out as numbers, so a
// shortened list would be read past its end.
inline const char* const kNames[] = {"Morgan Dollar",  "Peace Dollar", "Walking Liberty Half",
                                     "Buffalo Nickel", "Mercury Dime", "Indian Head Cent",
                                     "Sovereign",      "Krugerrand",   "Maple Leaf",
                                     "Tetradrachm",    "Denarius",     "Florin",
                                     "Thaler",         "Ducat",        "Guinea",
                                     "Crown",          "Shilling",     "Franc",
                                     "Lira",           "Peseta",       "Mark",
                                     "Kopek",          "Yen",          "Eagle"};
inline const char* const kCategories[] = {
    "United States", "Ancient", "United Kingdom", "Euro",    "Canada",      "Australia", "Germany",
    "France",        "Italy",   "Spain",          "Russia",  "Japan",       "China",     "India",
    "Mexico",        "Brazil",  "Switzerland",    "Austria", "Netherlands", "Tokens"};

// Joins 40-character pieces that start at random points in the first half of the words, then cuts
// to the exact length: 100 takes three pieces, 120 characters, cut to 100. Length 0 gives an empty
// text and draws nothing from rng.
inline QString filler(QRandomGenerator& rng, int length) {
    static const QString words = QStringLiteral(
        "struck in silver at the mint with a reeded edge and a portrait of the ruler facing "
        "left; the reverse shows an eagle with spread wings above the denomination ");
    QString s;
    s.reserve(length);
    while (s.size() < length) s += words.mid(int(rng.bounded(words.size() / 2)), 40);
    s.truncate(length);
    return s;
}

// Writes the collection: the opening record, then `live` entries with
// `superseded` earlier versions spread among them (Deleted = 1). `extra`,
// when given, may change each record (the n-th entry, counted from 1)
// before it is written.
inline bool buildCollection(const QString& path, int live, int superseded, bool light,
                            const std::function<void(kf::Record&, int n)>& extra = {}) {
    kf::KeyedFile f(collectionLayout(), QStringLiteral("Build"));
    f.setName(path);
    if (!f.create() || !f.open(kf::ReadWrite | kf::DenyAll)) return false;
    QRandomGenerator rng(20241221);
    kf::Record r(collectionLayout());
    makeOpeningRecord(r);
    if (!f.append(r)) return false;
    const int total = live + superseded;
    // One superseded record ends each group of this many: 10000 live and 2000 superseded give
    // 12000 / 2000 = 6, so i = 5, 11, 17 and so on are old. Rounding down leaves room for all of
    // them.
    const int every = superseded > 0 ? total / superseded : total + 1;
    int written = 0, old = 0;
    f.stream();
    for (int i = 0; i < total; ++i) {
        r.clear();
        r.setPosition(0);
        const bool isOld = old < superseded && i % every == every - 1;
        // A superseded record takes the number of the live entry written before it, so the two
        // share a title and extra sees that n again.
        const int n = isOld ? written : written + 1;
        r.setText(F::Title, QStringLiteral("%1 %2").arg(QLatin1String(kNames[n % 24])).arg(n));
        r.setText(F::Artist,
                  n % 17 == 0 ? QString() : QString::number(1793 + int(rng.bounded(230))));
        r.setText(F::Category, QLatin1String(kCategories[rng.bounded(20)]));
        r.setText(F::Location, QStringLiteral("Box %1").arg(rng.bounded(40)));
        r.setText(F::Media, QStringLiteral("Silver"));
        r.setText(F::Rating, QStringLiteral("MS-%1").arg(60 + rng.bounded(10)));
        r.setNumber(F::Value, qint64(rng.bounded(500000)));
        if (light) {
            r.setText(F::Contents, filler(rng, int(rng.bounded(600))));
            r.setText(F::Songs, filler(rng, int(rng.bounded(1000))));
        } else {
            r.setText(F::Contents, filler(rng, 800 + int(rng.bounded(2200))));
            r.setText(F::Songs, filler(rng, 1000 + int(rng.bounded(4000))));
        }
        r.setNumber(F::Deleted, isOld ? 1 : 0);
        // Runs before BuildKeys, so that the keys are made from the changed record.
        if (extra) extra(r, n);
        BuildKeys(r);
        if (!f.append(r)) return false;
        if (isOld)
            ++old;
        else
            ++written;
    }
    if (!f.flush() || !f.buildKeys()) return false;
    f.close();
    return true;
}

}  // namespace tv::bench
