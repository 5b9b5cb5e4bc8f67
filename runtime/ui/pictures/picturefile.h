#pragma once
// Reading the picture file of an entry, whatever made it: Qt's own readers
// for GIF, JPEG, BMP, PNG, ICO, TIFF, WebP and the rest Qt knows, and
// ImageMagick for PCX, WMF and HEIC, which Qt does not read. The format is
// told by the file's content, not its name.
//
// These functions decode in the calling process. The program itself never
// calls them: it asks the decoder program (trovella-decoder, see
// decoderprocess.h), which runs them under memory, CPU and wall-time limits.
//
// Every read is bounded by one limit, the same for every format and for the
// probe, the thumbnail and the full view: a file of at most maxFileBytes
// holding a picture of at most maxPixels. Larger ones are refused before
// anything is decoded.
#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>

class QFile;

namespace tv {

struct PictureLimits {
    static inline qint64 maxFileBytes = 256LL * 1024 * 1024;
    // About 67 megapixels: a 61-megapixel camera's photographs still load.
    static inline qint64 maxPixels = 64LL * 1024 * 1024;
};

enum class PictureResult {
    Loaded,
    Missing,      // no such file, or not a regular readable file
    NotAPicture,  // empty, or in no format we read
    TooLarge,     // more than the limits allow
    Damaged,      // a known format that could not be decoded
    TooSlow,      // the decoder was stopped at its time limit
    NoDecoder,    // the decoder program could not be started
};

// Where a picture came from.
enum class PictureSource {
    Decoded,         // the picture file decoded
    ExifThumbnail,   // the photograph's own small preview
    ThumbnailCache,  // the desktop's thumbnail cache
    MemoryCache,     // a thumbnail kept by this program since it started
};

struct Picture {
    PictureResult result = PictureResult::Missing;
    QImage image;       // the decoded picture; null unless loaded
    QSize naturalSize;  // the picture's own size in pixels, when known
    QString format;     // "jpeg", "png", "PCX", "WMF", "HEIC", ...
    QString decoder;    // "Qt" or "ImageMagick"
    PictureSource source = PictureSource::Decoded;
    bool loaded() const { return result == PictureResult::Loaded; }
};

// A short English text for a result ("damaged", "too large").
QString describe(PictureResult result);

// `natural` scaled down to fit `fit`, keeping its proportions; never
// enlarged. An invalid or empty fit keeps the natural size.
QSize fittedSize(const QSize& natural, const QSize& fit);

// Opens `path` for reading without waiting on it (a FIFO or a device never
// blocks) and only when it is a regular file; false otherwise.
bool openRegularFile(const QString& path, QFile& file);

// Reads the picture at `path`. With a `fit` size the picture is decoded at
// no more than that size, keeping its proportions (JPEG photographs are
// decoded at the reduced size directly); it is never enlarged. Photographs
// are turned upright as their orientation tag says.
Picture loadPicture(const QString& path, const QSize& fit = {});

// As loadPicture, but a photograph's own EXIF thumbnail is taken instead
// of decoding the photograph when, fitted to `fit`, it is at least as large
// as the photograph fitted to `shown` (and of the same proportions).
Picture loadThumbnail(const QString& path, const QSize& shown, const QSize& fit);

// Tells, reading no more than the file's header where the format allows,
// whether loadPicture would find a picture it may decode: result (Loaded
// for yes), natural size and format; `image` stays null.
Picture probePicture(const QString& path);

// Loads the readers' plugins and libraries ahead of the first read.
void prepareReaders();

// The formats read through ImageMagick.
QStringList magickFormats();

}  // namespace tv

Q_DECLARE_METATYPE(tv::Picture)
