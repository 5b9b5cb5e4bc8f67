#pragma once
// What the detail windows (and the main window) share: texts with a font and a colour, placing in
// dialog units of the window font, centring.
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>

class QLabel;

namespace tv {

// A text control named `name`, showing `text` in `font` and `color`; its
// accessible name is its text.
QLabel* detailText(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                   const QColor& color = {});
// A text with a white background (the about box draws its texts on white).
QLabel* whiteText(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                  const QColor& color = {});

// Places `w` at x, y (width and height below zero: its natural size) in
// dialog units of `window`'s font.
void placeIn(QDialog& window, QWidget* w, int x, int y, int width = -1, int height = -1);
// Gives `window` a fixed client size in its dialog units.
void fixSizeInUnits(QDialog& window, int width, int height);
// Centres `w` on the screen it is on (the primary screen before it is shown).
void centreOnScreen(QWidget* w);

}  // namespace tv
