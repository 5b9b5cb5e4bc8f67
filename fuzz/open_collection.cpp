// Opening a damaged collection file: it must fail with an error or open and
// read cleanly, never crash, and every record read must fit the layout.
//
// An input that starts like an SQLite file is taken as the whole file;
// any other input is a list of patches (two bytes of offset, one byte of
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
    for (int f = 0; f < l.fields.size(); ++f)
        if (l.fields[f].type == kf::FieldType::Text && charCount(r.text(f)) > l.fields[f].width)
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
        for (size_t i = 0; i + 3 <= size; i += 3) {
            const qsizetype at = qsizetype((data[i] << 8 | data[i + 1]) % image.size());
            image[at] = char(data[i + 2]);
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
    for (const QString& key : {K::TitleKeyKey, K::ValueKey, QString()}) {
        kf::View v(f);
        kf::Filter filter;
        filter.all.append(kf::Condition{F::Deleted, kf::Condition::Equal, 0});
        if (!v.setOrder(key) || !v.setFilter(filter) || !v.open()) continue;
        for (int n = 0; v.next(r) && n < 1000; ++n) checkRecord(r);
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
    f.close();
    return 0;
}
