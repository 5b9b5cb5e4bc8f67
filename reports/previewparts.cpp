#include "reports/previewparts.h"

#include <QPainter>
#include <QPixmap>

namespace tv::preview {

ClampSpinBox* makeSpin(QWidget* parent, const QString& name, int digits, int max,
                       const QString& tip) {
    auto* s = new ClampSpinBox(parent);
    s->setObjectName(name);
    s->setRange(1, max);
    s->setKeyboardTracking(false);
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    s->setToolTip(tip);
    s->setAccessibleDescription(tip);
    (void)digits;
    return s;
}

QIcon drawnIcon(const QString& kind) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == QLatin1String("print")) {
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 3, 14, 10));  // paper
        p.setBrush(QColor(160, 160, 160));
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);  // body
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 20, 16, 9));  // printed sheet
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(11, 23.5), QPointF(21, 23.5));
        p.drawLine(QPointF(11, 26), QPointF(19, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 170, 0));
        p.drawEllipse(QPointF(25, 16), 1.5, 1.5);
    } else if (kind == QLatin1String("exit")) {
        p.setPen(QPen(QColor(200, 0, 0), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 7), QPointF(25, 25));
        p.drawLine(QPointF(25, 7), QPointF(7, 25));
    } else {  // magnifier
        p.setPen(QPen(QColor(90, 60, 20), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2.5));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QPointF(13, 13), 9, 9);
    }
    return QIcon(pm);
}

QCursor magnifierCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
    return QCursor(pm, 12, 12);
}

}  // namespace tv::preview
