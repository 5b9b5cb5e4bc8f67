#include <cerrno>
#include <cstdio>

#include "cli/commands.h"
#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/textorder.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv::cli {

int failWithPendingError() {
    const bool lower = errorCode() == FileSystemErr;
    // An operating-system error number is not one of the program's codes:
    // it is named as the system's, so that EIO (5) does not read as 5 "Access Denied".
    const QString code = !lower                ? QString::number(errorCode())
                         : fileErrorIsSystem() ? QStringLiteral("system error ") + fileErrorCode()
                                               : fileErrorCode();
    std::printf("error: %s (%s)\n", (lower ? fileErrorText() : errorText()).toUtf8().constData(),
                code.toUtf8().constData());
    return 1;
}

int usage(const QString& line) {
    std::fprintf(stderr, "usage: %s\n", qPrintable(line));
    return 2;
}

namespace {

// Opens as the program's CheckOpen does (one lock recovery and retry), but
// asks nothing and never creates or repairs: every failure stays pending.
bool openLikeCheckOpen(kf::KeyedFile& file, int mode) {
    file.open(mode);
    if (errorCode() == IsLockedErr) {
        file.sendCommand(QStringLiteral("Recover=10"));
        file.open(mode);
    }
    if (errorCode() == IsOpenErr) clearError();
    return errorCode() == NoError;
}

// Reads the file in file order. The first record is the opening record and
// never an entry; the entries a load lists are the live ones with a title.
// `entry` sees those, with `fields` read (Deleted and Title always); returns
// the number of records read, -1 on an error.
template <class Fn>
qint64 readEntries(kf::KeyedFile& file, QList<int> fields, Fn entry) {
    kf::Record r(file.layout());
    fields << F::Deleted << F::Title;
    if (!file.setScanFields(fields) || !file.set(0)) return -1;
    qint64 count = 0;
    while (file.next(r)) {
        if (++count == 1) continue;
        if (r.number(F::Deleted) == 0 && !r.isBlank(F::Title)) entry(r);
    }
    if (errorCode() != NoRecErr) return -1;
    clearError();
    return count;
}

// Writing refused: another program holds the file with writing denied to
// others (32), or the file or its folder is read-only.
bool writingRefused() {
    if (errorCode() == IsLockedErr || errorCode() == 5) return true;
    if (errorCode() != FileSystemErr || !fileErrorIsSystem()) return false;
    const int err = fileErrorCode().toInt();
    return err == EACCES || err == EPERM || err == EROFS;
}

// Checks an open file: SQLite's quick check first, so that damage in a key
// is reported (46) even where no record read below would pass through it;
// then every field of every record, as a value out of its range anywhere is
// damage (47). The number of records, or -1 with the error pending and the
// quick check's findings printed.
qint64 checkOpenFile(kf::KeyedFile& file, qint64* live) {
    QStringList findings;
    if (!file.quickCheck(&findings)) {
        for (const QString& f : findings) std::printf("damage: %s\n", f.toUtf8().constData());
        return -1;
    }
    QList<int> every;
    for (int f = 0; f < file.layout().fields.size(); ++f) every << f;
    *live = 0;
    return readEntries(file, every, [&](const kf::Record&) { ++*live; });
}

}  // namespace

int check(const QStringList& args) {
    if (args.size() != 1) return usage(QStringLiteral("trovella-cli check FILE"));
    kf::KeyedFile file(collectionLayout(), QStringLiteral("CollectionFile"));
    file.setName(args.first());
    // Opened for writing where it may be, so that damaged keys are marked
    // for rebuilding; held open by the program, or read-only, the file is
    // checked all the same, only read.
    bool readOnly = false;
    if (!openLikeCheckOpen(file, kf::StandardMode)) {
        if (!writingRefused()) return failWithPendingError();
        readOnly = true;
        clearError();
        if (!openLikeCheckOpen(file, kf::ReadOnly | kf::DenyNone)) return failWithPendingError();
    }
    qint64 live = 0;
    const qint64 records = checkOpenFile(file, &live);
    if (records < 0) {
        if (readOnly && errorCode() == BadKeyErr)
            std::printf(
                "note: the keys could not be marked for rebuilding: the file is read-only or "
                "held open by another program\n");
        return failWithPendingError();
    }
    file.close();
    std::printf("ok: %lld live entries, %lld records\n", static_cast<long long>(live),
                static_cast<long long>(records));
    return 0;
}

int rebuildKeys(const QStringList& args) {
    if (args.size() != 1) return usage(QStringLiteral("trovella-cli rebuild-keys FILE"));
    kf::KeyedFile file(collectionLayout(), QStringLiteral("CollectionFile"));
    file.setName(args.first());
    if (!file.buildKeys() && errorCode() == IsLockedErr) {
        file.sendCommand(QStringLiteral("Recover=10"));
        file.buildKeys();
    }
    if (errorCode() != NoError) return failWithPendingError();
    // New keys mend nothing in the records: the file is checked as check
    // does, so that what check would still refuse is not reported mended.
    if (!openLikeCheckOpen(file, kf::ReadOnly | kf::DenyNone)) return failWithPendingError();
    qint64 live = 0;
    if (checkOpenFile(file, &live) < 0) {
        std::printf("damage: the keys were rebuilt, but the records are damaged\n");
        return failWithPendingError();
    }
    file.close();
    std::printf("ok: keys rebuilt\n");
    return 0;
}

int list(const QStringList& args) {
    if (args.size() != 1) return usage(QStringLiteral("trovella-cli list FILE"));
    kf::KeyedFile file(collectionLayout(), QStringLiteral("CollectionFile"));
    file.setName(args.first());
    if (!file.open(kf::ReadOnly | kf::DenyNone) && errorCode() != IsOpenErr)
        return failWithPendingError();
    QStringList lines;
    if (readEntries(file, {F::TitleKey}, [&](const kf::Record& r) {
            lines << QString(r.text(F::TitleKey).constData(), r.text(F::TitleKey).size());
        }) < 0)
        return failWithPendingError();
    file.close();
    // In the order of the browse list (equal lines in file order).
    const std::vector<QStringView> views(lines.begin(), lines.end());
    QByteArray out;
    for (quint32 i : listTextOrder(views)) {
        out += lines[qsizetype(i)].toUtf8();
        out += '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

}  // namespace tv::cli
