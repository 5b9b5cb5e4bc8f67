// The whole import on arbitrary bytes: it ends either with a collection file
// whose records can be read back, or refused with its reason and nothing
// written; never with a crash or a hang.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "data/globals.h"
#include "data/record.h"
#include "exchange/csvconvert.h"
#include "runtime/base/pendingerror.h"

using namespace tv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz-csvimport-XXXXXX"));
    const QString source = dir.filePath(QStringLiteral("in.csv"));
    const QString target = dir.filePath(QStringLiteral("in.tvl"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QFile::remove(target);
    const csv::Outcome outcome = csv::importCollection(source, target);
    if (outcome == csv::Outcome::Failed) {
        if (errorCode() == NoRecErr || QFile::exists(target)) std::abort();
        clearError();
        return 0;
    }
    if (outcome != csv::Outcome::Done) std::abort();
    kf::KeyedFile file(collectionLayout(), QStringLiteral("FuzzCheck"));
    file.setName(target);
    if (!file.open()) std::abort();  // keys built: no 46
    kf::Record r(collectionLayout());
    file.set(0);
    while (file.next(r)) {
    }
    if (errorCode() != NoRecErr) std::abort();
    file.close();
    return 0;
}
