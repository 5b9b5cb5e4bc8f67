// The picture readers on any bytes, as the decoder program runs them: the
// bytes as a file, read as a thumbnail (EXIF thumbnail included) fitted to
// 64 x 64, under a small pixel limit so that each input is quick.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

#include "runtime/ui/pictures/picturefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = [] {
        tv::PictureLimits::maxPixels = 4 * 1024 * 1024;
        tv::PictureLimits::maxFileBytes = 4 * 1024 * 1024;
        char name[] = "/tmp/fuzz_picture-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) ::close(fd);
        return QString::fromLocal8Bit(name);
    }();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    const tv::Picture p = tv::loadThumbnail(path, QSize(64, 64), QSize(64, 64));
    if (p.loaded() && (p.image.width() > 64 || p.image.height() > 64)) std::abort();
    return 0;
}
