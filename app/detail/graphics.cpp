// The main window's commands for the entry's picture and its two pages, and
// the thumbnail beside the entry list.
#include <QLabel>

#include "app/core/folders.h"
#include "app/detail/detailwindows.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/pictures/thumbnailcache.h"

namespace tv {

// The picture of `file` to show in a thumbnail control of `room` pixels
// (never larger than 80 x 100 dialog units of `font`), decoded at `ratio`
// device pixels a pixel; the last few are kept.
QPixmap thumbnailPicture(const QString& file, QSize room, const QFont& font, qreal ratio) {
    static ThumbnailCache cache;
    const DialogUnitScale s = dialogUnitScale(font);
    const QSize frame(unitsToPixelsX(80, s), unitsToPixelsY(100, s));
    room = room.width() < 2 || room.height() < 2 ? frame : room.boundedTo(frame);
    ratio = qMax(ratio, qreal(1));
    const Picture picture = cache.thumbnail(file, (QSizeF(room) * ratio).toSize());
    if (!picture.loaded()) return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(picture.image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void MainWindow::ImageButtonAccepted() {
    ViewGraphic();
}

void MainWindow::GraphicViewAccepted() {
    ViewGraphic();
    SaveRecord();
}

void MainWindow::GraphicNewAccepted() {
    // First, and chosen when the dialog opens: every kind of picture the
    // program reads.
    static const QString filter = QStringLiteral(
        "All pictures|*.gif;*.jpg;*.jpeg;*.bmp;*.pcx;*.wmf;*.ico;*.png;*.tif;*.tiff;*.webp;"
        "*.heic;*.heif|"
        "Gif|*.GIF|JPEG|*.jpg|Bitmap|*.BMP|Paintbrush|*.PCX|Windows Metafile|*.WMF|Icon|*.ICO|"
        "ALL|*.*|PNG|*.png|TIFF|*.tif;*.tiff|WebP|*.webp|HEIC|*.heic;*.heif");
    QString name = resolvePicture(Collection().text(F::GraphicFile), CollectionFileName);
    if (!FileDialog::choose(QStringLiteral("Pick a Graphic File"), filter, name, FileDialog::Open))
        return;
    const QString stored = storedPicturePath(name, CollectionFileName);
    const int width = collectionLayout().fields[F::GraphicFile].width;
    if (stored.size() > width) {
        // Cut, the path would name another file or none.
        Message(QStringLiteral("The picture's file name is longer than %1 characters:\n%2\n\n"
                               "Move the picture to a folder with a shorter path and pick it "
                               "again.")
                    .arg(width)
                    .arg(name),
                QStringLiteral("Pick a Graphic File"), Icon::Exclamation);
        return;
    }
    Collection().setText(F::GraphicFile, stored);
    SaveRecord();
}

void MainWindow::CommentAccepted() {
    CommentWindow();
    SaveRecord();
}

void MainWindow::SongsWindowAccepted() {
    SongsWindow();
    SaveRecord();
}

}  // namespace tv
