#pragma once
// The small preview a camera stores in a photograph's EXIF block, read with
// libexif from the head of the file only.
#include <QImage>

class QIODevice;

namespace tv {

// The EXIF thumbnail of the JPEG in `file`, turned upright as the
// photograph's orientation tag says; null when there is none or it cannot
// be decoded. Reads no further than the EXIF block.
QImage exifThumbnail(QIODevice& file);

}  // namespace tv
