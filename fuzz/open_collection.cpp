// Opening a damaged collection file: it must fail with an error or open and
// read cleanly, never crash, and every record read must fit the layout.
//
// An input that starts like an SQLite file is taken as the whole file (seed
// it with real collections: the shipped example, generated damaged files);
// any other input is a list of patches (three bytes of offset, one byte of
// value) to a small valid collection, so that most runs get past the header.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"

using namespace tv;

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QString path() {
    return folder().filePath(QStringLiteral("fuzz.tvl"));
}

// A valid collection of a few records, built once.
const QByteArray& baseImage() {
    static const QByteArray image = [] {
        kf::KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        f.setName(path());
        if (!f.create() || !f.open()) std::abort();
        kf::Record r(collectionLayout());
        makeOpeningRecord(r);
        f.add(r);
        for (int i = 0; i < 40; ++i) {
            r.clear();
            r.setText(F::Title, QStringLiteral("Coin %1 ÄÖÜ").arg(i));
            r.setText(F::Artist, QString::number(1800 + i));
            r.setText(F::Category, i % 2 ? QStringLiteral("Gold") : QStringLiteral("Silver"));
            r.setText(F::Contents, QString(200 + i * 10, QLatin1Char('h')));
            r.setNumber(F::Value, i * 125);
            r.setNumber(F::Deleted, i % 5 == 0);
            BuildKeys(r);
            f.add(r);
        }
        f.close();
        QFile in(path());
        if (!in.open(QIODevice::ReadOnly)) std::abort();
        return in.readAll();
    }();
    return image;
}

void checkRecord(const kf::Record& r) {
    const kf::Layout& l = r.layout();
    if (r.position() < 1) std::abort();
    for (int f = 0; f < l.fields.size(); ++f) {
        const kf::FieldDecl& d = l.fields[f];
        if (d.type == kf::FieldType::Text && charCount(r.text(f)) > d.width) std::abort();
        const qint64 n = r.number(f);
        if ((d.type == kf::FieldType::Amount &&
             (n > kf::MaxAmountCents || n < -kf::MaxAmountCents)) ||
            (d.type == kf::FieldType::Byte && (n < 0 || n > 255)) ||
            (d.type == kf::FieldType::Long && (n < INT32_MIN || n > INT32_MAX)))
            std::abort();
    }
}

// A read loop ends at the end (33) or on a clear error.
void checkEnd() {
    const int code = errorCode();
    if (code != NoRecErr && code != BadRecErr && code != BadKeyErr && code != FileSystemErr)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray image;
    if (input.startsWith(QByteArrayLiteral("SQLite format 3"))) {
        image = input;
    } else {
        image = baseImage();
        for (size_t i = 0; i + 4 <= size; i += 4) {
            const qsizetype at =
                qsizetype((data[i] << 16 | data[i + 1] << 8 | data[i + 2]) % image.size());
            image[at] = char(data[i + 3]);
        }
    }
    QFile::remove(path() + QStringLiteral("-journal"));
    {
        QFile out(path());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        out.write(image);
    }

    kf::KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
    f.setName(path());
    bool opened = f.open();
    if (!opened && errorCode() == BadKeyErr && f.buildKeys()) opened = f.open();
    if (!opened) {
        const int code = errorCode();
        if (code != BadRecErr && code != BadKeyErr && code != FileSystemErr && code != IsLockedErr)
            std::abort();
        return 0;
    }
    kf::Record r(collectionLayout());
    f.set();
    for (int n = 0; f.next(r) && n < 1000; ++n) checkRecord(r);
    checkEnd();
    for (const QString& key : {K::TitleKeyKey, K::ValueKey, QString()}) {
        kf::View v(f);
        kf::Filter filter;
        filter.all.append(kf::Condition{F::Deleted, kf::Condition::Equal, 0});
        if (!v.setOrder(key) || !v.setFilter(filter) || !v.open()) continue;
        for (int n = 0; v.next(r) && n < 1000; ++n) checkRecord(r);
        checkEnd();
    }
    for (qint64 p = 0; p < 45; ++p)
        if (f.fetch(p, r)) checkRecord(r);
    f.begin();
    r.clear();
    r.setText(F::Title, QStringLiteral("added"));
    f.add(r);
    f.erase(2);
    f.commit();
    f.records();
    f.quickCheck();
    f.close();
    // Save As of the damaged file, and the rebuild the program offers.
    kf::KeyedFile::copy(path(), path() + QStringLiteral(".copy"));
    QFile::remove(path() + QStringLiteral(".copy"));
    if (f.open() || errorCode() == BadKeyErr) {
        f.close();
        f.buildKeys();
    }
    return 0;
}
