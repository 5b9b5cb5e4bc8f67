#pragma once
// Sorting many texts in the order of compareListText, for the browse lists
// and the command-line listing: each text is folded once into units that
// compare as plain numbers (code point order), and the sort then compares
// eight units at a time held beside the index, so it rarely reads the texts
// themselves.
#include <QStringView>
#include <vector>

namespace tv {

// The indexes 0..n-1 of `texts` in the order of compareListText; equal texts
// keep their given order (a stable sort).
std::vector<quint32> listTextOrder(const std::vector<QStringView>& texts);

}  // namespace tv
