#include "exchange/ui/conversionprogress.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"

namespace tv {

ConversionProgress::ConversionProgress(const QString& title, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConversionProgress"));
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    const QFont font = namedFont(QStringLiteral("MS Sans Serif"), 8);
    setFont(font);

    const DialogUnitScale scale = dialogUnitScale(font);
    auto* caption = new QLabel(QStringLiteral("Converting Record #:"), this);
    // Caption and count share one row: both centred on it.
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    placeInUnits(caption, QRect(4, 12, -1, 12), font);
    count_ = new QLabel(QStringLiteral("0"), this);
    count_->setObjectName(QStringLiteral("Count"));
    count_->setAccessibleName(QStringLiteral("Converting Record #:"));
    count_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    count_->setIndent(unitsToPixelsX(2, scale));
    // Eight digits must fit: faces with wide digits widen the count and the
    // window beyond their sizes in units (24 and 107).
    const int digits =
        QFontMetrics(font).horizontalAdvance(QStringLiteral("88888888")) + 2 * count_->indent();
    const int countUnits = std::max(24, pixelsToUnitsX(digits, scale) + 1);
    const int captionEnd = pixelsToUnitsX(caption->sizeHint().width(), scale) + 4;
    const int countX = std::max(74, captionEnd);
    placeInUnits(count_, QRect(countX, 12, countUnits, 12), font);
    setFixedSize(unitsToPixelsX(std::max(107, countX + countUnits + 4), scale),
                 unitsToPixelsY(33, scale));
}

void ConversionProgress::start() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    // Input meant for other windows is refused while this modal window is
    // up; none of it is kept for later.
    QApplication::processEvents();
    sinceRepaint_.start();
}

void ConversionProgress::setCount(quint32 count) {
    // Eight digits are shown.
    count_->setText(QString::number(count % 100000000u));
    if (sinceRepaint_.elapsed() >= 50) {
        QApplication::processEvents();
        sinceRepaint_.restart();
    }
}

void ConversionProgress::showCount(quint32 count) {
    count_->setText(QString::number(count % 100000000u));
    QApplication::processEvents();
    sinceRepaint_.restart();
}

}  // namespace tv
