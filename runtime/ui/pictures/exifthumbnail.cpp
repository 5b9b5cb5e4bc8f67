#include "runtime/ui/pictures/exifthumbnail.h"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <QBuffer>
#include <QIODevice>
#include <QImageReader>
#include <QTransform>
#include <memory>

namespace tv {
namespace {

// The picture as the orientation tag (1 to 8) says it is to be seen.
QImage upright(QImage image, int orientation) {
    // Mirror or flip first, then turn a quarter clockwise where asked.
    switch (orientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return image.mirrored(true, true);
        case 4:
            return image.mirrored(false, true);
        case 5:
            image = image.mirrored(false, true);
            break;
        case 6:
            break;
        case 7:
            image = image.mirrored(true, false);
            break;
        case 8:
            return image.transformed(QTransform().rotate(270));
        default:
            return image;
    }
    return image.transformed(QTransform().rotate(90));
}

}  // namespace

QImage exifThumbnail(QIODevice& file) {
    if (!file.seek(0)) return {};
    std::unique_ptr<ExifLoader, void (*)(ExifLoader*)> loader(exif_loader_new(), exif_loader_unref);
    if (!loader) return {};
    // The loader asks for bytes until it has the EXIF block; the camera's
    // block sits at the head of the file and is at most 64 KB.
    unsigned char buffer[4096];
    qint64 taken = 0;
    while (taken < 256 * 1024) {
        const qint64 n = file.read(reinterpret_cast<char*>(buffer), sizeof buffer);
        if (n <= 0) break;
        taken += n;
        if (!exif_loader_write(loader.get(), buffer, unsigned(n))) break;
    }
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(exif_loader_get_data(loader.get()),
                                                        exif_data_unref);
    if (!data || !data->data || data->size == 0) return {};
    int orientation = 1;
    if (ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        if (e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->size >= 2)
            orientation = exif_get_short(e->data, exif_data_get_byte_order(data.get()));
    }
    QByteArray bytes(reinterpret_cast<const char*>(data->data), qsizetype(data->size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "jpeg");
    const QSize size = reader.size();
    // A preview is small; anything else is not one.
    if (!size.isValid() || size.width() > 2048 || size.height() > 2048) return {};
    QImage image = reader.read();
    if (image.isNull()) return {};
    return upright(image, orientation);
}

}  // namespace tv
