#pragma once
// Picture files made by the tests and the benchmark: sound ones in every
// format, photographs with and without an EXIF thumbnail, and hostile ones
// (slow metafiles, decompression bombs).
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

namespace tv::test {

bool writeFile(const QString& path, const QByteArray& bytes);

// A placeable metafile of `width` x `height` units at 1,000 units an inch:
// one rectangle filled with `colour`.
QByteArray metafile(int width, int height, const QColor& colour);

// A placeable metafile of 32,000 x 32,000 units holding `polygons` copies of
// one filled polygon of 4 points, then the end record (about 24 bytes a
// polygon): it decodes in time that grows faster than its size.
QByteArray slowMetafile(int polygons);

// A photograph-like picture: smooth shading with light noise, so that a
// JPEG of it has the size and decoding cost of a real photograph.
QImage photograph(int width, int height);

// `jpeg` (a whole JPEG file) with an EXIF block holding `thumbnail` (a
// whole small JPEG) and the orientation tag `orientation` (1 to 8).
QByteArray withExifThumbnail(const QByteArray& jpeg, const QByteArray& thumbnail,
                             int orientation = 1);

QByteArray encoded(const QImage& image, const char* format, int quality = -1);

// Through ImageMagick (GIF, PCX, HEIC).
QByteArray encodedWithMagick(const QImage& image, const QString& format);

struct HostileFile {
    QString name;  // what it is
    QString file;  // file name to write it under
    QByteArray bytes;
};

// Decompression bombs in every format we read: small files whose header
// names a picture past the pixel limit (with real compressed data where the
// format packs it small).
QList<HostileFile> decompressionBombs();

}  // namespace tv::test
