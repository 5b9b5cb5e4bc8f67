// CSV export and import against the sqlite3 shell on the same data:
// 100,000 coins with histories of a few hundred characters (commas, quotes,
// line breaks). Export: ours against `sqlite3 -csv db "SELECT ..."`; import
// with the key build: ours against `.import` followed by creating the same
// indexes. Each side runs three times, alternately; the best times count.
//
//   bench_csv [records]     (needs /usr/bin/sqlite3)
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "data/record.h"
#include "exchange/csvconvert.h"
#include "runtime/base/pendingerror.h"

using namespace tv;

namespace {

// A full path, so the shell that main checks for is the same one that runShell starts, whatever
// PATH says.
const char* const Sqlite = "/usr/bin/sqlite3";

const QStringList Titles = {"Morgan Dollar",
                            "Buffalo Nickel",
                            "Mercury Dime",
                            "Walking Liberty Half",
                            "Standing Liberty Quarter",
                            "Indian Head Cent",
                            "Sovereign",
                            "5 Francs Semeuse",
                            "Krugerrand",
                            "Maple Leaf",
                            "Thaler",
                            "Zloty",
                            "Peace Dollar",
                            "Barber Quarter",
                            "Seated Liberty Dime"};
const QStringList Categories = {"US Coins",    "World",   "Gold",           "Silver",
                                "Tokens",      "Ancient", "Commemoratives", "Proof Sets",
                                "Error Coins", "Bullion"};
const QStringList Grades = {"G-4",   "VG-8",  "F-12",  "VF-20", "XF-40",
                            "AU-50", "MS-60", "MS-63", "MS-65", "PR-67"};
// The commas, quotes and line breaks (added by sentence) force CSV fields to be quoted and inner
// quotes doubled; the accented words take more than one byte per letter in UTF-8.
const QStringList Words = {"bought",      "at",
                           "the",         "\"Spring\" show,",
                           "from",        "a",
                           "dealer",      "in",
                           "Chicago;",    "toning",
                           "on",          "reverse,",
                           "light",       "cleaning",
                           "(old),",      "rim",
                           "nick",        "\"as found\"",
                           "estate",      "lot",
                           "grade",       "disputed,",
                           "resubmitted", "to",
                           "PCGS",        "café",
                           "Zürich",      "1/2"};

// The length is a minimum: words are added until it is reached, so the last one may run past it.
// About one separator in twelve is a line break instead of a space, which puts breaks inside CSV
// fields.
QString sentence(QRandomGenerator& rng, int length) {
    QString s;
    while (s.size() < length) {
        if (!s.isEmpty()) s += rng.bounded(12) == 0 ? QStringLiteral("\r\n") : QStringLiteral(" ");
        s += Words[rng.bounded(Words.size())];
    }
    return s;
}

// Draws one coin from rng; the order of the draws is part of the data, so adding or moving one
// changes every later record for the same seed. The number i goes into the title, the ID and the
// picture path, which keeps records distinct even when the other draws agree.
kf::Record makeRecord(QRandomGenerator& rng, int i) {
    kf::Record r(collectionLayout());
    const QString year = QString::number(1800 + rng.bounded(220));
    r.setText(F::Title, Titles[rng.bounded(Titles.size())] + QLatin1Char(' ') + QString::number(i));
    r.setText(F::LendDate, QString::number(70000 + rng.bounded(9000)));
    r.setNumber(F::BuyPrice, rng.bounded(2000000));
    r.setText(F::Category, Categories[rng.bounded(Categories.size())]);
    r.setText(F::Artist, year + (rng.bounded(3) == 0 ? QStringLiteral("-D") : QString()));
    r.setText(F::LentTo, QStringLiteral("Safe deposit box %1").arg(rng.bounded(5)));
    r.setText(F::Location, Grades[rng.bounded(Grades.size())]);
    // Padded with zeros to six digits: 42 becomes ID-000042.
    r.setText(F::Length, QStringLiteral("ID-%1").arg(i, 6, 10, QLatin1Char('0')));
    r.setText(F::Media, QStringLiteral("%1 Cents").arg(1 + rng.bounded(100)));
    r.setNumber(F::Value, rng.bounded(5000000));
    r.setText(F::Label,
              rng.bounded(2) ? QStringLiteral("Silver .900") : QStringLiteral("Copper-Nickel"));
    r.setText(F::CopyDate, QStringLiteral("%1 g").arg(rng.bounded(100)));
    r.setText(F::Engineer, QStringLiteral("%1 mm").arg(10 + rng.bounded(40)));
    r.setText(F::Producer, rng.bounded(2) ? QStringLiteral("Reeded") : QStringLiteral("Plain"));
    r.setText(F::Condition, QStringLiteral("George T. Morgan"));
    r.setText(F::GraphicFile, QStringLiteral("/home/collector/coins/%1.jpg").arg(i));
    // About one record in twenty is marked deleted; the baseline gets these rows too, with the
    // same flag.
    r.setNumber(F::Deleted, rng.bounded(20) == 0 ? 1 : 0);
    r.setNumber(F::CreatedDate, 80000 + rng.bounded(1000));
    r.setNumber(F::CreatedTime, 1 + rng.bounded(8640000));
    r.setNumber(F::ChangedDate, 81000 + rng.bounded(1000));
    r.setNumber(F::ChangedTime, 1 + rng.bounded(8640000));
    BuildKeys(r);
    r.setText(F::Contents, sentence(rng, 200 + rng.bounded(400)));
    r.setText(F::Rating, QStringLiteral("BU"));
    r.setText(F::Songs, sentence(rng, 50 + rng.bounded(150)));
    return r;
}

bool exec(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    // On failure SQLite allocates the message, which has to be released with sqlite3_free.
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "sqlite: %s\n", err);
    sqlite3_free(err);
    return false;
}

// The baseline's table: the 31 fields, amounts as decimal numbers.
QString baselineTable() {
    // The columns follow the layout's order. The INSERT in makeData and the shell's .import both
    // fill them by position, so that order must not change on one side alone.
    QStringList cols;
    for (const kf::FieldDecl& f : collectionLayout().fields)
        cols << f.name + (f.type == kf::FieldType::Text
                              ? QStringLiteral(" TEXT NOT NULL DEFAULT ''")
                          : f.type == kf::FieldType::Amount
                              ? QStringLiteral(" REAL NOT NULL DEFAULT 0")
                              : QStringLiteral(" INTEGER NOT NULL DEFAULT 0"));
    return QStringLiteral("CREATE TABLE records(") + cols.join(QStringLiteral(", ")) +
           QStringLiteral(")");
}

// Our collection file and the baseline's database, with the same rows.
bool makeData(const QString& tvl, const QString& baseDb, int count) {
    kf::KeyedFile file(collectionLayout(), QStringLiteral("Bench"));
    file.setName(tvl);
    if (!file.create() || !file.open() || !file.stream()) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(baseDb).constData(), &db) != SQLITE_OK) return false;
    // One transaction around all the inserts; otherwise each row would be committed by itself,
    // which is far slower.
    if (!exec(db, baselineTable()) || !exec(db, QStringLiteral("BEGIN"))) return false;
    QStringList marks;
    for (int i = 0; i < F::Count; ++i) marks << QStringLiteral("?");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       ("INSERT INTO records VALUES(" + marks.join(',') + ")").toUtf8().constData(),
                       -1, &insert, nullptr);
    // The fixed seed gives the same data in every run with the same count, so results can be
    // compared between runs.
    QRandomGenerator rng(20240601);
    kf::Record opening(collectionLayout());
    makeOpeningRecord(opening);
    for (int i = 0; i < count; ++i) {
        // The opening record counts as one of the records: a count of 100000 gives it and 99999
        // coins, numbered from 1.
        kf::Record r = i == 0 ? opening : makeRecord(rng, i);
        if (!file.append(r)) return false;
        for (int f = 0; f < F::Count; ++f) {
            const kf::FieldType t = collectionLayout().fields[f].type;
            if (t == kf::FieldType::Text) {
                const QByteArray u = r.text(f).toUtf8();
                // Parameters are numbered from 1, hence f + 1. SQLITE_TRANSIENT makes SQLite copy
                // the bytes, because u is gone before the statement is stepped.
                sqlite3_bind_text(insert, f + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            } else if (t == kf::FieldType::Amount) {
                // Amounts are held as whole hundredths: 12345 is bound as 123.45.
                sqlite3_bind_double(insert, f + 1, double(r.number(f)) / 100.0);
            } else {
                sqlite3_bind_int64(insert, f + 1, r.number(f));
            }
        }
        if (sqlite3_step(insert) != SQLITE_DONE) return false;
        // Makes the statement ready for the next row. The old bindings stay in place, but the loop
        // sets every parameter again.
        sqlite3_reset(insert);
    }
    // The statement must be finalized before sqlite3_close, which refuses to close a connection
    // that still has one.
    sqlite3_finalize(insert);
    if (!exec(db, QStringLiteral("COMMIT"))) return false;
    sqlite3_close(db);
    // Keys are built in one go after all appends, and the file is closed before the export opens
    // it by name.
    if (!file.flush() || !file.buildKeys()) return false;
    file.close();
    return true;
}

// The indexes of our collection file, with the shell's own case-insensitive
// collation in place of ours.
QStringList indexStatements(const QString& tvl) {
    QStringList out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(tvl).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // SQLite's automatic indexes have no SQL text and cannot be created by a statement, so they
    // are left out.
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The column's text is valid only until the next step, so it is copied into a QString at
        // once.
        QString sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // The shell does not know the tv_upper collation and would reject the statement; NOCASE is
        // built in, though it folds ASCII letters only.
        out << sql.replace(QStringLiteral("tv_upper"), QStringLiteral("NOCASE"));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Runs the shell to its end and returns true only for a normal exit with code 0. With an output
// file the shell writes to it directly, so the timing does not include passing the rows through
// this process.
bool runShell(const QStringList& args, const QByteArray& input, const QString& outputFile = {}) {
    QProcess p;
    if (!outputFile.isEmpty()) p.setStandardOutputFile(outputFile);
    p.start(QString::fromLatin1(Sqlite), args);
    if (!p.waitForStarted()) return false;
    p.write(input);
    // Gives the shell its end of input; a script read from standard input would otherwise leave it
    // waiting for more.
    p.closeWriteChannel();
    // No time limit: the default of 30 seconds could end the wait during a large import.
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Peak resident memory since the last reset, in KiB.
long peakKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The line looks like "VmHWM: 75000 kB"; dropping the six characters of the label and taking
    // the first word leaves 75000.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
// Resident memory at this moment, in KiB, or -1 if it cannot be read; main subtracts it from the
// later peak to get the growth.
long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
// On Linux, writing 5 here sets the peak back to the present resident size. If the file cannot be
// opened nothing happens, and peakKiB goes on reporting the peak of the whole process so far.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A missing argument means 100000; text that is not a number reads as 0 and is raised to 1.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    if (!QFileInfo(QString::fromLatin1(Sqlite)).isExecutable()) {
        std::fprintf(stderr, "bench_csv needs %s\n", Sqlite);
        return 1;
    }
    // Removed with everything in it when main returns, on the error paths too.
    QTemporaryDir dir;
    const QString tvl = dir.filePath(QStringLiteral("coins.tvl"));
    const QString baseDb = dir.filePath(QStringLiteral("base.db"));
    std::printf("building %d records...\n", count);
    std::fflush(stdout);
    if (!makeData(tvl, baseDb, count)) {
        std::fprintf(stderr, "could not build the data: %s\n", qPrintable(errorText()));
        return 1;
    }
    const QStringList indexes = indexStatements(tvl);
    QStringList columns;
    for (const kf::FieldDecl& f : collectionLayout().fields) columns << f.name;
    const QString select = QStringLiteral("SELECT ") + columns.join(',') + " FROM records";

    const QString ourCsv = dir.filePath(QStringLiteral("ours.csv"));
    const QString baseCsv = dir.filePath(QStringLiteral("base.csv"));
    // Larger than any real time, so the first round always replaces them.
    double ourExport = 1e9, baseExport = 1e9, ourImport = 1e9, baseImport = 1e9;
    long exportPeak = 0, importPeak = 0;
    QStringList appendCurve;  // peak growth after each quarter of the records
    // Both sides run in every round, so a slow spell of the machine is less likely to count
    // against one side alone.
    for (int round = 0; round < 3; ++round) {
        QFile::remove(ourCsv);
        QFile::remove(baseCsv);
        // Growth is the peak minus this starting size: 60000 KiB before and a peak of 75000 give
        // 15000, printed as 14.6 MB. The reset must come before the work, or an earlier, higher
        // peak would be reported.
        const long before = residentKiB();
        resetPeak();
        QElapsedTimer t;
        t.start();
        if (csv::exportCollection(tvl, ourCsv) != csv::Outcome::Done) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(errorText()));
            return 1;
        }
        ourExport = std::min(ourExport, seconds(t));
        exportPeak = std::max(exportPeak, peakKiB() - before);

        t.restart();
        // The shell writes no header line in this mode by default, which suits the .import below:
        // it loads every line into the existing table as data.
        if (!runShell({QStringLiteral("-csv"), baseDb, select}, {}, baseCsv)) return 1;
        baseExport = std::min(baseExport, seconds(t));

        const QString ourTvl = dir.filePath(QStringLiteral("back.tvl"));
        const QString baseBack = dir.filePath(QStringLiteral("back.db"));
        QFile::remove(ourTvl);
        // A database left from the round before would already hold the records table, and CREATE
        // TABLE would fail.
        QFile::remove(baseBack);
        const long before2 = residentKiB();
        resetPeak();
        csv::Hooks sampling;
        sampling.recordWritten = [&](quint32 n) {
            // With 100000 records a sample is taken when n is a multiple of 25000. The lower bound
            // of 1 avoids a division by zero for counts below 4. Only the first round samples, so
            // the other two are timed without these reads.
            if (round == 0 && n % quint32(std::max(1, count / 4)) == 0)
                appendCurve << QString::number((peakKiB() - before2) / 1024.0, 'f', 1);
        };
        t.restart();
        if (csv::importCollection(ourCsv, ourTvl, sampling) != csv::Outcome::Done) {
            std::fprintf(stderr, "import failed: %s\n", qPrintable(errorText()));
            return 1;
        }
        ourImport = std::min(ourImport, seconds(t));
        importPeak = std::max(importPeak, peakKiB() - before2);

        // The table comes first so that .import keeps its column types, and the indexes last so
        // that they are built over the loaded rows, as our import builds its keys. Dot commands
        // end at the line break and take no semicolon, unlike the SQL around them.
        const QByteArray script = (baselineTable() + ";\n.mode csv\n.import '" + baseCsv +
                                   "' records\n" + indexes.join(";\n") + ";\n")
                                      .toUtf8();
        t.restart();
        if (!runShell({baseBack}, script)) return 1;
        baseImport = std::min(baseImport, seconds(t));
    }

    // The files measured are those of the last round, since each round replaces them.
    std::printf("records: %d; exchange file %.1f MB (sqlite3's %.1f MB); %lld indexes\n", count,
                QFileInfo(ourCsv).size() / 1e6, QFileInfo(baseCsv).size() / 1e6,
                qlonglong(indexes.size()));
    std::printf("export:  ours %.3f s, sqlite3 -csv %.3f s, ratio %.2f (goal <= 1.5)\n", ourExport,
                baseExport, ourExport / baseExport);
    std::printf("import:  ours %.3f s, sqlite3 .import + indexes %.3f s, ratio %.2f (goal <= 2)\n",
                ourImport, baseImport, ourImport / baseImport);
    std::printf("memory:  peak growth export %.1f MB, import %.1f MB with the key build\n",
                exportPeak / 1024.0, importPeak / 1024.0);
    // Values that stay level mean that memory does not grow with the number of records appended;
    // the peak above also covers the key build.
    std::printf("         import while appending, after each quarter: %s MB\n",
                qPrintable(appendCurve.join(QStringLiteral(", "))));
    return 0;
}
