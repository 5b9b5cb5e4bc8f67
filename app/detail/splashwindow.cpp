// The start-up window: the product's name, its picture and version, and a
// legal notice, shown for at most 5 seconds before the main window opens.
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "runtime/base/version.h"
#include "app/detail/detailsupport.h"
#include "app/detail/detailwindows.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/modalwindow.h"
#include "runtime/ui/pictures.h"

namespace tv {
namespace {

class SplashDialog : public QDialog {
  public:
    SplashDialog() : QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("SplashWindow"));
        setWindowTitle(QStringLiteral("Trovella"));
        setAccessibleName(QStringLiteral("Trovella"));
        setFont(namedFont(QStringLiteral("MS Sans Serif"), 8));
        auto* outer = new QFrame(this);
        outer->setObjectName(QStringLiteral("SplashOuterPanel"));
        outer->setFrameStyle(QFrame::Panel | QFrame::Raised);
        outer->setLineWidth(2);
        placeIn(*this, outer, 0, 0, 204, 95);
        auto* inner = new QFrame(this);
        inner->setObjectName(QStringLiteral("SplashInnerPanel"));
        inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        placeIn(*this, inner, 7, 6, 191, 83);
        QLabel* name = detailText(this, QStringLiteral("SplashName"), QStringLiteral("Trovella"),
                                  namedFont(QStringLiteral("Arial"), 18, true, true), navyColor());
        name->setAlignment(Qt::AlignCenter);
        placeIn(*this, name, 49, 18, 117, 19);
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("SplashPicture"));
        picture->setAccessibleName(QStringLiteral("A stack of coins"));
        placeIn(*this, picture, 43, 36, 39, 34);
        // Drawn in the part of its place above the panel at y 62.
        const DialogUnitScale units = dialogUnitScale(font());
        const int side = qMin(picture->width(), unitsToPixelsY(62 - 36 - 1, units));
        picture->setPixmap(shippedIcon(QStringLiteral("coinstackbig.ico")).pixmap(side, side));
        picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        placeIn(*this,
                detailText(this, QStringLiteral("SplashVersion"), QStringLiteral("Version " TROVELLA_VERSION),
                           namedFont(QStringLiteral("Arial"), 8, true)),
                83, 46, 62, 12);
        auto* panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("SplashPanel"));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        placeIn(*this, panel, 11, 62, 182, 12);
        QLabel* title = detailText(this, QStringLiteral("SplashCatalogue"),
                                   QStringLiteral("A catalogue for your coin collection"), font());
        title->setAlignment(Qt::AlignCenter);
        placeIn(*this, title, 12, 63, 180, 10);
        QLabel* notice = detailText(
            this, QStringLiteral("SplashNotice"),
            QStringLiteral("\u00a9 2026 Pellmarsh Software. All rights reserved."), font());
        notice->setAlignment(Qt::AlignCenter);
        placeIn(*this, notice, 11, 76, 182, 12);
        fixSizeInUnits(*this, 204, 94);

        timer_.setObjectName(QStringLiteral("SplashTimer"));
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5000);  // 500 hundredths of a second
        connect(&timer_, &QTimer::timeout, this, &QDialog::accept);
        timer_.start();
    }

  protected:
    // A left click, a left double-click and a right click close the window.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) accept();
    }

  private:
    QTimer timer_;
};

}  // namespace

void SplashWindow() {
    SplashDialog splash;
    centreOnScreen(&splash);
    runModalWindow(splash);
}

}  // namespace tv
