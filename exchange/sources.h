#pragma once
// The collections of other programs that an import brings over, each read
// by a source of its own (exchange/tellico.cpp, opennumismat.cpp,
// headercsv.cpp).
#include <QString>
#include <memory>

#include "exchange/catalogue.h"

namespace tv::exchange {

// A Tellico file: a zip holding tellico.xml and its images/ folder, or
// (`zipped` false) the bare XML with any pictures inside it.
std::unique_ptr<CatalogueSource> tellicoSource(const QString& path, bool zipped);

// The field a column of Tellico's own CSV (titled as its default coin
// fields are: "Type", "Year", "Mint Mark"...) means; -1 for one that has no
// field of ours (it goes into Details). `fallbackTitle` is set for "Title",
// which names the coin only when there is no "Type".
int tellicoFieldOfTitle(const QString& title, bool* fallbackTitle);

// An OpenNumismat collection (SQLite), opened read-only and never written.
std::unique_ptr<CatalogueSource> openNumismatSource(const QString& path);

// A spreadsheet's or another program's CSV with a header line. Picture
// paths in it are read against its folder and stored for the collection
// `target`.
std::unique_ptr<CatalogueSource> headerCsvSource(const QString& path, const QString& target);

}  // namespace tv::exchange
