// The full-size view of the displayed entry's picture: the picture at its
// natural size (scaled down when the screen is smaller), an OK button under
// it, the window no smaller than 100 x 90 dialog units.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "app/core/folders.h"
#include "app/detail/detailsupport.h"
#include "app/detail/detailwindows.h"
#include "data/globals.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/modalwindow.h"
#include "runtime/ui/pictures.h"
#include "runtime/ui/pictures/picturefile.h"

namespace tv {
namespace {

// The fewest whole units that cover `pixels`.
int unitsCovering(int pixels, double pixelsPerUnit, int (*toPixels)(int, const DialogUnitScale&),
                  const DialogUnitScale& s) {
    int units = int(std::floor(pixels / pixelsPerUnit));
    while (toPixels(units, s) < pixels) ++units;
    return units;
}

}  // namespace

void ViewGraphic() {
    QDialog window(QApplication::activeWindow());
    window.setObjectName(QStringLiteral("ViewGraphic"));
    window.setWindowTitle(QStringLiteral("Display Graphic"));
    window.setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    window.setFont(namedFont(QStringLiteral("MS Sans Serif"), 8));
    const DialogUnitScale s = dialogUnitScale(window.font());

    // 1, 2. The picture at its natural size; a screen too small for it gets
    // it scaled down to fit, with room for the button and the frame.
    auto* image = new QLabel(&window);
    image->setObjectName(QStringLiteral("Image"));
    image->setAccessibleName(QStringLiteral("Picture"));
    QSize room(8192, 8192);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize area = screen->availableGeometry().size();
        room = QSize(area.width() - 16, area.height() - 48 - unitsToPixelsY(30, s));
    }
    const QString path = resolvePicture(Collection().text(F::GraphicFile), CollectionFileName);
    const Picture picture = loadPicture(path, room.expandedTo(QSize(1, 1)));
    if (picture.loaded()) {
        image->setPixmap(QPixmap::fromImage(picture.image));
        image->resize(picture.image.size());
        image->setToolTip(QDir::toNativeSeparators(path));
    } else {
        image->resize(0, 0);
    }
    image->move(0, 0);

    // 3. Width and height in dialog units, at least 100 x 60.
    const int w = std::max(100, unitsCovering(image->width(), s.x, unitsToPixelsX, s));
    const int h = std::max(60, unitsCovering(image->height(), s.y, unitsToPixelsY, s));
    // 4, 5. The window, and the OK button under the picture.
    fixSizeInUnits(window, w, h + 30);
    auto* ok = new QPushButton(QStringLiteral("OK"), &window);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    placeIn(window, ok, w / 2 - 15, h + 8, 30, 14);
    QObject::connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
    // 6, 7.
    centreOnScreen(&window);
    runModalWindow(window);
}

}  // namespace tv
