#include "exchange/boundedzip.h"

#include <zip.h>

#include <QDir>
#include <QFile>

#include "runtime/base/pendingerror.h"

namespace tv::exchange {
namespace {

// True when a member of this name would land outside the folder the
// archive is unpacked into.
bool climbsOut(const QString& name) {
    if (name.isEmpty()) return true;
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) return true;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) return true;
    QString parts = name;
    parts.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& part : parts.split(QLatin1Char('/')))
        if (part == QLatin1String("..")) return true;
    return name.contains(QChar(0));
}

QString amount(qint64 bytes) {
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return QString::number(bytes >> 20) + QStringLiteral(" MB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

}  // namespace

BoundedZip::BoundedZip(const QString& path) : BoundedZip(path, Limits()) {}

BoundedZip::BoundedZip(const QString& path, const Limits& limits) : path_(path), limits_(limits) {}

BoundedZip::~BoundedZip() {
    if (zip_) zip_discard(zip_);
}

bool BoundedZip::refuse(const QString& why) {
    setError(BadRecErr, QDir::toNativeSeparators(path_) + QStringLiteral(": ") + why);
    return false;
}

bool BoundedZip::open() {
    int code = 0;
    zip_ = zip_open(QFile::encodeName(path_).constData(), ZIP_RDONLY, &code);
    if (!zip_) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return refuse(QStringLiteral("not a zip archive that can be read (%1)").arg(text));
    }
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    if (count < 0 || count > limits_.members)
        return refuse(QStringLiteral("holds more than %1 files").arg(limits_.members));
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return refuse(QStringLiteral("a file in it cannot be read"));
        const QString name = QString::fromUtf8(st.name);
        if (climbsOut(name))
            return refuse(
                QStringLiteral("holds a file named \"%1\", which would land outside its folder")
                    .arg(name));
        const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        if (size > limits_.memberSize)
            return refuse(QStringLiteral("\"%1\" unpacks to more than %2")
                              .arg(name, amount(limits_.memberSize)));
        if (size > (1 << 20) && size / qMax<qint64>(packed, 1) > limits_.ratio)
            return refuse(QStringLiteral("\"%1\" unpacks to %2 times its packed size")
                              .arg(name, QString::number(size / qMax<qint64>(packed, 1))));
        total += size;
        if (total > limits_.totalSize)
            return refuse(QStringLiteral("unpacks to more than %1").arg(amount(limits_.totalSize)));
        index_.insert(name, i);
    }
    return true;
}

bool BoundedZip::read(const QString& name, QByteArray* bytes) {
    bytes->clear();
    const auto found = index_.constFind(name);
    if (found == index_.constEnd()) {
        setError(NoFileErr);
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(zip_, zip_uint64_t(*found), 0, &st);
    const qint64 declared = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : limits_.memberSize;
    zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(*found), 0);
    if (!file)
        return refuse(QStringLiteral("\"%1\" cannot be unpacked (%2)")
                          .arg(name, QString::fromUtf8(zip_strerror(zip_))));
    // Never more than the header declared, nor than the bounds, whatever
    // the packed data would give.
    const qint64 allowed = qMin(declared, qMin(limits_.memberSize, limits_.totalSize - unpacked_));
    bytes->resize(qsizetype(qMin<qint64>(allowed + 1, 1 << 20)));
    qint64 got = 0;
    for (;;) {
        if (got == bytes->size()) {
            if (got > allowed) break;
            bytes->resize(qsizetype(qMin<qint64>(allowed + 1, got * 2)));
        }
        const zip_int64_t n =
            zip_fread(file, bytes->data() + got, zip_uint64_t(bytes->size() - got));
        if (n < 0) {
            const QString text = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            bytes->clear();
            return refuse(QStringLiteral("\"%1\" cannot be unpacked (%2)").arg(name, text));
        }
        if (n == 0) break;
        got += n;
    }
    zip_fclose(file);
    if (got > allowed) {
        bytes->clear();
        return refuse(QStringLiteral("\"%1\" unpacks to more than it declares").arg(name));
    }
    bytes->resize(qsizetype(got));
    unpacked_ += got;
    return true;
}

}  // namespace tv::exchange
