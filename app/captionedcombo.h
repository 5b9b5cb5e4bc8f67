#pragma once
// Drop-downs that a screen reader names by their caption. An editable combo
// box is otherwise named by the text it shows, so "Category:" and the issue
// date's caption would never be read.
class QComboBox;

namespace tv {

// From now on `combo` is named by its accessibleName() and its value is the
// text it shows; its children are the list of its items and its entry.
void nameByCaption(QComboBox* combo);

}  // namespace tv
