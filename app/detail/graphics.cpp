// The main window's commands for the entry's picture and its two pages, and
// the thumbnail beside the entry list.
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include "app/core/browser.h"
#include "app/core/folders.h"
#include "app/detail/detailwindows.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/pictures.h"
#include "runtime/ui/pictures/pictureloader.h"

namespace tv {
namespace {

// Follows the thumbnail control: asks the loader for the displayed entry's
// picture and draws it when it comes; a newer entry abandons the wait.
// The control's properties say what it shows: "pictureFile" (the file, or
// the fallback once refused; empty while loading) and "pictureState"
// ("loading", "shown", "refused" or "none").
class ThumbnailDisplay : public QObject {
  public:
    explicit ThumbnailDisplay(QLabel* image) : QObject(image), image_(image) {
        setObjectName(QStringLiteral("ThumbnailDisplay"));
        connect(&PictureLoader::instance(), &PictureLoader::ready, this,
                [this](quint64 ticket, const Picture& picture) {
                    if (ticket == ticket_) done(picture);
                });
    }
    ~ThumbnailDisplay() override { abandon(); }

    void show(const QString& file, const QFont& font) {
        abandon();
        file_ = file;
        if (file == Browser::fallbackPicture()) {
            fallback(QStringLiteral("none"), {});
            return;
        }
        // At most 80 x 100 dialog units, decoded at the screen's pixels so
        // that it stays sharp on a high-density screen.
        const DialogUnitScale s = dialogUnitScale(font);
        const QSize frame(unitsToPixelsX(80, s), unitsToPixelsY(100, s));
        QSize room = image_->size();
        room = room.width() < 2 || room.height() < 2 ? frame : room.boundedTo(frame);
        ratio_ = qMax(image_->devicePixelRatioF(), qreal(1));
        image_->setPixmap(placeholder(room));
        image_->setToolTip(QString());
        image_->setAccessibleDescription(QStringLiteral("Loading the picture"));
        image_->setProperty("pictureFile", QString());
        image_->setProperty("pictureState", QStringLiteral("loading"));
        ticket_ = PictureLoader::instance().thumbnail(file, (QSizeF(room) * ratio_).toSize());
    }

  private:
    void abandon() {
        if (ticket_) PictureLoader::instance().cancel(ticket_);
        ticket_ = 0;
    }

    // A frame where the picture goes, while it loads.
    QPixmap placeholder(const QSize& room) const {
        QPixmap p((QSizeF(room) * ratio_).toSize());
        p.setDevicePixelRatio(ratio_);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setPen(QPen(image_->palette().color(QPalette::Mid), 1, Qt::DashLine));
        painter.drawRect(QRectF(QPointF(0.5, 0.5), QSizeF(room) - QSizeF(1, 1)));
        painter.setPen(image_->palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(QPoint(0, 0), room), Qt::AlignCenter, QStringLiteral("Loading…"));
        return p;
    }

    void fallback(const QString& state, const QString& why) {
        image_->setPixmap(shippedPicture(QStringLiteral("noimage.gif")));
        image_->setToolTip(why);
        image_->setAccessibleDescription(why);
        image_->setProperty("pictureFile", Browser::fallbackPicture());
        image_->setProperty("pictureState", state);
    }

    void done(const Picture& picture) {
        ticket_ = 0;
        if (picture.loaded()) {
            QPixmap pixmap = QPixmap::fromImage(picture.image);
            pixmap.setDevicePixelRatio(ratio_);
            image_->setPixmap(pixmap);
            image_->setToolTip(file_);
            image_->setAccessibleDescription(file_);
            image_->setProperty("pictureFile", file_);
            image_->setProperty("pictureState", QStringLiteral("shown"));
            return;
        }
        const QString why = picture.result == PictureResult::Missing
                                ? QStringLiteral("The picture file %1 is missing.").arg(file_)
                                : QStringLiteral("The picture %1 is not shown: %2.")
                                      .arg(file_, describe(picture.result));
        fallback(QStringLiteral("refused"), why);
        showStatus(why);
    }

    QLabel* image_;
    QString file_;
    quint64 ticket_ = 0;
    qreal ratio_ = 1;
};

}  // namespace

// Shows the picture `file` in the thumbnail control `image` once it is
// loaded, the placeholder meanwhile, noimage.gif when it cannot be shown.
void showThumbnail(QLabel* image, const QString& file, const QFont& font) {
    auto* display = image->findChild<ThumbnailDisplay*>(QStringLiteral("ThumbnailDisplay"),
                                                        Qt::FindDirectChildrenOnly);
    if (!display) display = new ThumbnailDisplay(image);
    display->show(file, font);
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
