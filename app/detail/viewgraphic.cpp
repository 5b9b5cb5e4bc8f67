// The full-size view of the displayed entry's picture: the picture at its
// natural size (scaled down when the screen is smaller), an OK button under
// it, the window no smaller than 100 x 90 dialog units. The picture is
// decoded away from the window's thread: the window opens at once saying
// it is loading, can be closed meanwhile, and takes the picture's size when
// it comes. A picture that cannot be shown shows noimage.gif.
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
#include "runtime/base/fixedtext.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/modalwindow.h"
#include "runtime/ui/pictures.h"
#include "runtime/ui/pictures/pictureloader.h"

namespace tv {
namespace {

// The fewest whole units that cover `pixels`.
int unitsCovering(int pixels, double pixelsPerUnit, int (*toPixels)(int, const DialogUnitScale&),
                  const DialogUnitScale& s) {
    int units = int(std::floor(pixels / pixelsPerUnit));
    while (toPixels(units, s) < pixels) ++units;
    return units;
}

// 3 to 6: the window sized for what the picture control shows, the OK
// button under it, the window centred.
void layOut(QDialog& window, QLabel* image, QPushButton* ok) {
    const DialogUnitScale s = dialogUnitScale(window.font());
    const int w = std::max(100, unitsCovering(image->width(), s.x, unitsToPixelsX, s));
    const int h = std::max(60, unitsCovering(image->height(), s.y, unitsToPixelsY, s));
    fixSizeInUnits(window, w, h + 30);
    placeIn(window, ok, w / 2 - 15, h + 8, 30, 14);
    centreOnScreen(&window);
}

}  // namespace

void ViewGraphic() {
    QDialog window(QApplication::activeWindow());
    window.setObjectName(QStringLiteral("ViewGraphic"));
    window.setWindowTitle(QStringLiteral("Display Graphic"));
    window.setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    window.setFont(namedFont(QStringLiteral("MS Sans Serif"), 8));
    const DialogUnitScale s = dialogUnitScale(window.font());

    // 1. The window, with the picture control and OK.
    auto* image = new QLabel(&window);
    image->setObjectName(QStringLiteral("Image"));
    image->setAccessibleName(QStringLiteral("Picture"));
    image->move(0, 0);
    image->resize(0, 0);
    auto* ok = new QPushButton(QStringLiteral("OK"), &window);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &window, &QDialog::accept);

    // 2. The picture at its natural size; a screen too small for it gets it
    // scaled down to fit, with room for the button and the frame.
    QSize room(8192, 8192);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize area = screen->availableGeometry().size();
        room = QSize(area.width() - 16, area.height() - 48 - unitsToPixelsY(30, s));
    }
    const QString graphic = rtrim(Collection().text(F::GraphicFile));
    const QString path = resolvePicture(Collection().text(F::GraphicFile), CollectionFileName);
    quint64 ticket = 0;
    auto show = [&](const QPixmap& pixmap, const QString& state) {
        image->setText(QString());
        image->setPixmap(pixmap);
        image->resize(pixmap.deviceIndependentSize().toSize());
        window.setProperty("pictureState", state);
        layOut(window, image, ok);
    };
    if (graphic.isEmpty()) {
        // No picture: the empty window of the smallest size.
        window.setProperty("pictureState", QStringLiteral("none"));
    } else {
        image->setText(QStringLiteral("Loading the picture…"));
        image->setAccessibleDescription(QStringLiteral("Loading the picture"));
        image->resize(image->sizeHint());
        window.setProperty("pictureState", QStringLiteral("loading"));
        PictureLoader& loader = PictureLoader::instance();
        ticket = loader.fullView(path, room.expandedTo(QSize(1, 1)));
        QObject::connect(
            &loader, &PictureLoader::ready, &window, [&](quint64 answered, const Picture& picture) {
                if (answered != ticket) return;
                ticket = 0;
                if (picture.loaded()) {
                    image->setToolTip(QDir::toNativeSeparators(path));
                    image->setAccessibleDescription(QDir::toNativeSeparators(path));
                    show(QPixmap::fromImage(picture.image), QStringLiteral("shown"));
                    return;
                }
                const QString why =
                    picture.result == PictureResult::Missing
                        ? QStringLiteral("The picture file %1 is missing.").arg(path)
                        : QStringLiteral("The picture %1 is not shown: %2.")
                              .arg(path, describe(picture.result));
                image->setToolTip(why);
                image->setAccessibleDescription(why);
                showStatus(why);
                show(shippedPicture(QStringLiteral("noimage.gif")), QStringLiteral("refused"));
            });
    }
    layOut(window, image, ok);
    // 7. Closing the window while the picture loads abandons it.
    runModalWindow(window);
    if (ticket) PictureLoader::instance().cancel(ticket);
}

}  // namespace tv
