#include "runtime/ui/pictures/decoderprotocol.h"

#include <cstring>

namespace tv {
namespace {

constexpr char kMagic[4] = {'T', 'V', 'D', '1'};
constexpr int kFields = 8;  // result, source, natural w, h, image w, h, name lengths
constexpr int kNameRoom = 64;
constexpr qint64 kHeader = 4 + 4 * kFields;

void put(QByteArray& b, qint32 v) {
    b.append(reinterpret_cast<const char*>(&v), 4);
}

qint32 get(const QByteArray& b, int at) {
    qint32 v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

}  // namespace

QByteArray encodeDecoderAnswer(const Picture& picture) {
    QImage image;
    if (picture.loaded() && !picture.image.isNull())
        image = picture.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QByteArray format = picture.format.toUtf8().left(kNameRoom);
    const QByteArray decoder = picture.decoder.toUtf8().left(kNameRoom);
    QByteArray b(kMagic, 4);
    put(b, qint32(picture.result));
    put(b, qint32(picture.source));
    put(b, picture.naturalSize.width());
    put(b, picture.naturalSize.height());
    put(b, image.width());
    put(b, image.height());
    put(b, qint32(format.size()));
    put(b, qint32(decoder.size()));
    b += format + decoder;
    b.reserve(b.size() + image.width() * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
        b.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
    return b;
}

qint64 decoderAnswerLimit(const QSize& fit) {
    return kHeader + 2 * kNameRoom + qint64(qMax(fit.width(), 1)) * qMax(fit.height(), 1) * 4;
}

bool decodeDecoderAnswer(const QByteArray& bytes, const QSize& fit, Picture& picture) {
    if (bytes.size() < kHeader || std::memcmp(bytes.constData(), kMagic, 4) != 0) return false;
    const qint32 result = get(bytes, 4), source = get(bytes, 8);
    const QSize natural(get(bytes, 12), get(bytes, 16));
    const int w = get(bytes, 20), h = get(bytes, 24);
    const int formatLength = get(bytes, 28), decoderLength = get(bytes, 32);
    if (result < int(PictureResult::Loaded) || result > int(PictureResult::TooSlow)) return false;
    if (source < int(PictureSource::Decoded) || source > int(PictureSource::MemoryCache))
        return false;
    if (formatLength < 0 || formatLength > kNameRoom || decoderLength < 0 ||
        decoderLength > kNameRoom)
        return false;
    if (w < 0 || h < 0 || w > qMax(fit.width(), 1) || h > qMax(fit.height(), 1)) return false;
    const bool loaded = result == int(PictureResult::Loaded);
    if (loaded != (w > 0 && h > 0)) return false;
    const qint64 names = kHeader + formatLength + decoderLength;
    if (bytes.size() != names + qint64(w) * h * 4) return false;
    Picture p;
    p.result = PictureResult(result);
    p.source = PictureSource(source);
    p.naturalSize = natural.isValid() ? natural : QSize();
    p.format = QString::fromUtf8(bytes.constData() + kHeader, formatLength);
    p.decoder = QString::fromUtf8(bytes.constData() + kHeader + formatLength, decoderLength);
    if (loaded) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return false;
        const char* pixels = bytes.constData() + names;
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), pixels + qint64(y) * w * 4, w * 4);
        p.image = image;
    }
    picture = p;
    return true;
}

}  // namespace tv
