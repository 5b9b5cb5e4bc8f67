#include "runtime/ui/dialogunits.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QVariant>
#include <QWidget>
#include <cmath>

namespace tv {
namespace {

constexpr char kUnitsProperty[] = "tvUnitsRect";

int roundHalfUp(double v) {
    return int(std::floor(v + 0.5));
}

}  // namespace

DialogUnitScale dialogUnitScale(const QFont& font) {
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetricsF metrics(font);
    const double average = metrics.horizontalAdvance(alphabet) / alphabet.size();
    const double height = QFontMetrics(font).height();
    DialogUnitScale s;
    s.x = average > 0 ? average / 4.0 : 1.0;
    s.y = height > 0 ? height / 8.0 : 1.0;
    return s;
}

int unitsToPixelsX(int units, const DialogUnitScale& scale) {
    return roundHalfUp(units * scale.x);
}
int unitsToPixelsY(int units, const DialogUnitScale& scale) {
    return roundHalfUp(units * scale.y);
}

QRect unitsToPixels(const QRect& u, const DialogUnitScale& s) {
    return QRect(unitsToPixelsX(u.x(), s), unitsToPixelsY(u.y(), s), unitsToPixelsX(u.width(), s),
                 unitsToPixelsY(u.height(), s));
}

QRect unitsToPixels(const QRect& units, const QFont& font) {
    return unitsToPixels(units, dialogUnitScale(font));
}

int pixelsToUnitsX(int pixels, const DialogUnitScale& s) {
    return roundHalfUp(pixels / s.x);
}
int pixelsToUnitsY(int pixels, const DialogUnitScale& s) {
    return roundHalfUp(pixels / s.y);
}

QRect pixelsToUnits(const QRect& p, const DialogUnitScale& s) {
    return QRect(pixelsToUnitsX(p.x(), s), pixelsToUnitsY(p.y(), s), pixelsToUnitsX(p.width(), s),
                 pixelsToUnitsY(p.height(), s));
}

void placeInUnits(QWidget* widget, const QRect& units, const QFont& windowFont) {
    widget->setProperty(kUnitsProperty, units);
    const DialogUnitScale s = dialogUnitScale(windowFont);
    const QSize natural = widget->sizeHint();
    const int w = units.width() < 0 ? natural.width() : unitsToPixelsX(units.width(), s);
    const int h = units.height() < 0 ? natural.height() : unitsToPixelsY(units.height(), s);
    widget->setGeometry(unitsToPixelsX(units.x(), s), unitsToPixelsY(units.y(), s), w, h);
}

QRect unitsRect(const QWidget* widget) {
    const QVariant v = widget->property(kUnitsProperty);
    return v.isValid() ? v.toRect() : QRect();
}

void relayoutInUnits(QWidget* window) {
    const QFont font = window->font();
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        const QVariant v = w->property(kUnitsProperty);
        if (v.isValid()) placeInUnits(w, v.toRect(), font);
    }
}

QSize sizeInUnits(const QWidget* window) {
    const DialogUnitScale s = dialogUnitScale(window->font());
    return QSize(pixelsToUnitsX(window->width(), s), pixelsToUnitsY(window->height(), s));
}

}  // namespace tv
