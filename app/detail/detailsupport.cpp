#include "app/detail/detailsupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "runtime/ui/dialogunits.h"

namespace tv {

QLabel* detailText(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                   const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    label->setAccessibleName(text);
    return label;
}

QLabel* whiteText(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                  const QColor& color) {
    QLabel* label = detailText(parent, name, text, font, color);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, Qt::white);
    label->setPalette(p);
    label->setAutoFillBackground(true);
    return label;
}

void placeIn(QDialog& window, QWidget* w, int x, int y, int width, int height) {
    placeInUnits(w, QRect(x, y, width, height), window.font());
}

void fixSizeInUnits(QDialog& window, int width, int height) {
    const DialogUnitScale s = dialogUnitScale(window.font());
    window.setFixedSize(unitsToPixelsX(width, s), unitsToPixelsY(height, s));
}

void centreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

}  // namespace tv
