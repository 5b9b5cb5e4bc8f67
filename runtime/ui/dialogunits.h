#pragma once
// Dialog units: window descriptions give positions and sizes in units of the
// window font, so a window keeps its proportions whatever face and size the
// desktop resolves the font to. One horizontal unit is a quarter of the
// font's average character width (the mean advance of A..Z and a..z), one
// vertical unit an eighth of its character height.
#include <QFont>
#include <QRect>

class QWidget;

namespace tv {

// Pixels per dialog unit.
struct DialogUnitScale {
    double x = 1.0;
    double y = 1.0;
};

DialogUnitScale dialogUnitScale(const QFont& font);

// Each of x, y, width and height is converted on its own and rounded to the
// nearest pixel, so controls placed side by side in units stay side by side.
int unitsToPixelsX(int units, const DialogUnitScale& scale);
int unitsToPixelsY(int units, const DialogUnitScale& scale);
QRect unitsToPixels(const QRect& units, const DialogUnitScale& scale);
QRect unitsToPixels(const QRect& units, const QFont& font);
// The reverse, rounded to whole units.
int pixelsToUnitsX(int pixels, const DialogUnitScale& scale);
int pixelsToUnitsY(int pixels, const DialogUnitScale& scale);
QRect pixelsToUnits(const QRect& pixels, const DialogUnitScale& scale);

// Places `widget` at a rectangle given in dialog units of `windowFont`. A
// width or height below zero keeps the widget's natural size (its size hint)
// in that direction. The rectangle in units is kept on the widget (see
// unitsRect) so the window can be laid out again for another font.
void placeInUnits(QWidget* widget, const QRect& units, const QFont& windowFont);
// The rectangle last given to placeInUnits; an invalid QRect when none.
QRect unitsRect(const QWidget* widget);
// Places every descendant of `window` that carries a rectangle in units again,
// from the window's current font.
void relayoutInUnits(QWidget* window);

// Width and height of a window's client area in dialog units of its font.
QSize sizeInUnits(const QWidget* window);

}  // namespace tv
