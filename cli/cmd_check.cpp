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
    // One pass reads each page once: the page cache of the sqlite3 shell.
    if (!file.sendCommand(QStringLiteral("Cache=2000"))) return failWithPendingError();
    // The lines stay the stored UTF-8 bytes from the row to the output, all
    // in one buffer; UTF-8 byte order is the code point order of the list.
    struct Line {
        quint64 head;  // the first eight bytes, the first the highest
        quint32 at, length;
    };
    std::string bytes;
    std::vector<Line> lines;
    bool first = true;
    const bool read = file.scanRaw({F::Deleted, F::Title, F::TitleKey}, [&](const kf::RawRow& row) {
        if (first) {  // the opening record
            first = false;
            return true;
        }
        const std::string_view title = row.text(1);
        if (row.number(0) != 0 || title.find_first_not_of(' ') == std::string_view::npos)
            return true;
        std::string_view key = row.text(2);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);  // ignored in the order
        Line line{0, quint32(bytes.size()), quint32(row.text(2).size())};
        for (size_t k = 0; k < 8; ++k)
            line.head = line.head << 8 | (k < key.size() ? quint8(key[k]) : 0);
        bytes.append(row.text(2));
        lines.push_back(line);
        return true;
    });
    if (!read) return failWithPendingError();
    clearError();
    file.close();
    // In the order of the browse list, equal lines in file order.
    auto trimmed = [&](const Line& l) {
        std::string_view v(bytes.data() + l.at, l.length);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        return v;
    };
    std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) {
        if (a.head != b.head) return a.head < b.head;
        return trimmed(a) < trimmed(b);
    });
    std::string out;
    out.reserve(bytes.size() + lines.size());
    for (const Line& l : lines) {
        out.append(bytes, l.at, l.length);
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace tv::cli
