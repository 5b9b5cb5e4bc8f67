// Bringing over a collection of another program from arbitrary bytes (a
// zip, Tellico's XML, an SQLite file or a header-line CSV, told by the
// content): it ends Done with a collection whose records read back, or
// Failed with a pending error, never with a crash, a hang or a file left
// outside its folder.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "data/labels.h"
#include "data/record.h"
#include "exchange/importfrom.h"
#include "runtime/base/pendingerror.h"

using namespace tv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz-importfrom-XXXXXX"));
    static bool labels = (SetDefaultLabels(), LoadFieldLabels(), true);
    (void)labels;
    const QDir work(dir.path() + QStringLiteral("/work"));
    QDir(work.path()).removeRecursively();
    QDir().mkpath(work.path());
    const QString source = work.filePath(QStringLiteral("in"));
    const QString target = work.filePath(QStringLiteral("out.tvl"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const csv::Outcome outcome = exchange::importFrom(source, target);
    if (outcome == csv::Outcome::Failed) {
        if (errorCode() == NoError) std::abort();  // a failure always says why
    } else {
        if (outcome != csv::Outcome::Done) std::abort();
        kf::KeyedFile file(collectionLayout(), QStringLiteral("FuzzCheck"));
        file.setName(target);
        if (!file.open()) std::abort();
        kf::Record r(collectionLayout());
        file.set(0);
        while (file.next(r)) {
        }
        if (errorCode() != NoRecErr) std::abort();
        file.close();
    }
    // Nothing lands beside the work folder.
    if (QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) !=
        QStringList{QStringLiteral("work")})
        std::abort();
    return 0;
}
