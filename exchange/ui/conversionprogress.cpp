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

    auto* caption = new QLabel(QStringLiteral("Converting Record #:"), this);
    placeInUnits(caption, QRect(4, 13, -1, -1), font);
    count_ = new QLabel(QStringLiteral("0"), this);
    count_->setObjectName(QStringLiteral("Count"));
    count_->setAccessibleName(QStringLiteral("Converting Record #:"));
    placeInUnits(count_, QRect(74, 12, 24, 12), font);

    const DialogUnitScale scale = dialogUnitScale(font);
    setFixedSize(unitsToPixelsX(107, scale), unitsToPixelsY(33, scale));
}

void ConversionProgress::start() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sinceRepaint_.start();
}

void ConversionProgress::setCount(quint32 count) {
    // Eight digits are shown.
    count_->setText(QString::number(count % 100000000u));
    if (sinceRepaint_.elapsed() >= 50) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        sinceRepaint_.restart();
    }
}

}  // namespace tv
