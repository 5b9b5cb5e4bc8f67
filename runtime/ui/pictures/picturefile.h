#pragma once
// Reading the picture file of an entry, whatever made it: Qt's own readers
// for GIF, JPEG, BMP, PNG, ICO, TIFF, WebP and the rest Qt knows, and
// ImageMagick for PCX, WMF and HEIC, which Qt does not read. The format is
// told by the file's content, not its name.
//
// Every read is bounded: files larger than maxFileBytes and pictures of more
// than maxPixels are refused before anything is decoded, so a damaged or
// hostile file costs neither the memory nor the time of a huge picture.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tv {

struct PictureLimits {
    static inline qint64 maxFileBytes = 256LL * 1024 * 1024;
    // About 67 megapixels: a 61-megapixel camera's photographs still load.
    static inline qint64 maxPixels = 64LL * 1024 * 1024;
};

enum class PictureResult {
    Loaded,
    Missing,      // no such file, or not a readable file
    NotAPicture,  // empty, or in no format we read
    TooLarge,     // more than the limits allow
    Damaged,      // a known format that could not be decoded
};

struct Picture {
    PictureResult result = PictureResult::Missing;
    QImage image;       // the decoded picture; null unless loaded
    QSize naturalSize;  // the picture's own size in pixels, when known
    QString format;     // "jpeg", "png", "PCX", "WMF", "HEIC", ...
    QString decoder;    // "Qt" or "ImageMagick"
    bool loaded() const { return result == PictureResult::Loaded; }
};

// Reads the picture at `path`. With a `fit` size the picture is decoded at
// no more than that size, keeping its proportions (JPEG photographs are
// decoded at the reduced size directly); it is never enlarged. Photographs
// are turned upright as their orientation tag says.
Picture loadPicture(const QString& path, const QSize& fit = {});

// Tells, reading no more than the file's header where the format allows,
// whether loadPicture would find a picture it may decode: result (Loaded
// for yes), natural size and format; `image` stays null.
Picture probePicture(const QString& path);

// The formats read through ImageMagick.
QStringList magickFormats();

}  // namespace tv
