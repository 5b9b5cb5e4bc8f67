#pragma once
// The page range dialog "Choose Pages to Print": asks for all pages or a
// range before a report makes its pages, and answers through three globals.
class QWidget;

namespace tv {

// Print: PrintOK = 1 and the range (-1/-1 for All Pages, else the numbers
// typed). Cancel: PrintOK = 0, the range unchanged. Closed any other way:
// none of the three changes.
inline unsigned char PrintOK = 0;
inline int PrintPropFrom = -1;
inline int PrintPropTo = -1;

void PrintPages(QWidget* parent = nullptr);

}  // namespace tv
