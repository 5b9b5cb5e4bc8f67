// One search of Find on a large collection, from OK in the dialog to the
// first entry found displayed (with its marks), once keeping letter case and
// once ignoring it; beside a bare SQLite read of the same columns in file
// order with memmem over their texts.
//
//   bench_find [entries] [superseded]   (default 20000 4000)
// Once for each kind of text: English, accented Latin, Greek, Cyrillic and CJK; each
// also with a near miss (a word found nowhere that quick tests cannot rule
// out in most texts, so that they are folded).
//   BENCH_TEXT=light: the shorter histories and descriptions.
//   BENCH_SCRIPT=Greek (or English, accented, Cyrillic, CJK): that kind of text alone.
#include "app/core/find.h"

#include <sqlite3.h>
#include <string.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/browser.h"
#include "bench/collection.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"

using namespace tv;

namespace {

// The texts of each run: the filler of the histories and descriptions and
// the word searched for, in the history of one entry in a hundred (as
// stored, and as typed with case ignored).
struct Script {
    const char* name;
    const char* filler;  // empty: the English filler of bench/collection.h
    const char* word;
    const char* typedIgnoringCase;
    // A word found (nearly) nowhere that differs from one of the filler's
    // in the accent of its last letter, so that quick tests let nearly
    // every text through to the fold (none: ASCII texts are never folded).
    const char* nearMiss;
};
const Script kScripts[] = {
    {"English", "", "Vindobona", "vindobona", nullptr},
    {"accented",
     "frappée à l'atelier monétaire de Besançon, tranche cannelée, effigie tournée à "
     "gauche; Rückseite mit Adler über dem Wert, geprägt in Münzstätte; stříbrná "
     "mince s orlicí ",
     "Mézières", "mézières", "Münzstättè"},
    {"Greek",
     "κόπηκε σε ασήμι στο νομισματοκοπείο με ραβδωτή άκρη και πορτρέτο του ηγεμόνα "
     "στραμμένο αριστερά· στην πίσω όψη αετός με ανοιχτά φτερά πάνω από την αξία ",
     "Θεσσαλονίκη", "θεσσαλονίκη", "στραμμένό"},
    {"Cyrillic",
     "отчеканена из серебра на монетном дворе с рифлёным гуртом и портретом правителя, "
     "повёрнутым влево; на обороте орёл с раскрытыми крыльями над номиналом и годом ",
     "Екатеринбург", "екатеринбург", "раскрытымѝ"},
    {"CJK",
     "銀貨は造幣局で鋳造され縁にはぎざぎざがあり表面には左向きの君主の肖像裏面には額面の上"
     "に翼を広げた鷲が描かれている明治通宝天保通宝寛永通宝 ",
     "長崎奉行所", "長崎奉行所", "肖像画"},
};
const char* kWord = kScripts[0].word;

QString scriptFiller(const QString& words, QRandomGenerator& rng, int length) {
    QString s;
    s.reserve(length);
    while (s.size() < length) s += words.mid(int(rng.bounded(words.size() / 2)), 40);
    s.truncate(length);
    return s;
}

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The bare read: the live flag, then every text column the search reads,
// each searched with memmem until one holds the word; the amounts as
// numbers. The same connection settings as the keyed file's.
double bareSearch(const QString& path, int* found) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    const kf::Layout& l = collectionLayout();
    QByteArray sql = "SELECT tv_position, Deleted";
    std::vector<int> textColumns;
    for (int i = 0; i < l.fields.size(); ++i) {
        if (l.fields[i].type == kf::FieldType::Text) textColumns.push_back(i);
        if (l.fields[i].type == kf::FieldType::Text || l.fields[i].type == kf::FieldType::Amount)
            sql += ", " + l.fields[i].name.toUtf8();
    }
    sql += " FROM records ORDER BY tv_position";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    const int columns = sqlite3_column_count(st);
    const size_t n = strlen(kWord);
    std::vector<qint64> positions;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_int(st, 1) != 0) continue;
        for (int c = 2; c < columns; ++c) {
            if (sqlite3_column_type(st, c) != SQLITE_TEXT) continue;
            const void* p = sqlite3_column_text(st, c);
            const int bytes = sqlite3_column_bytes(st, c);
            if (p && memmem(p, size_t(bytes), kWord, n)) {
                positions.push_back(sqlite3_column_int64(st, 0));
                break;
            }
        }
    }
    sqlite3_finalize(st);
    const double ms = msSince(t);
    *found = int(positions.size());
    sqlite3_close(db);
    return ms;
}

// Our search through the command, up to the first result displayed and
// marked (the marks the window would make are computed on the signal).
double ourSearch(Browser& b, const QString& text, bool ignoreCase, int* found) {
    FindString = text;
    IgnoreCase = ignoreCase ? 1 : 0;
    QElapsedTimer t;
    t.start();
    runFind(b);
    const double ms = msSince(t);
    *found = b.PendingFind ? b.TabQueue.records() : 0;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int live = argc > 1 ? atoi(argv[1]) : 20000;
    const int superseded = argc > 2 ? atoi(argv[2]) : live / 5;
    const bool light = qgetenv("BENCH_TEXT") == "light";
    QTemporaryDir dir;
    setProfileFolder(dir.filePath(QStringLiteral("config")));
    ScriptedMessages messages;  // a message would be counted, not shown

    std::printf("%-15s %10s %10s %10s %12s %12s\n", "texts", "bare ms", "kept ms", "ignored ms",
                "kept ratio", "ignored ratio");
    std::vector<std::string> lines;
    const QByteArray only = qgetenv("BENCH_SCRIPT");
    for (const Script& script : kScripts) {
        if (!only.isEmpty() && only != script.name) continue;
        kWord = script.word;
        const QString path = dir.filePath(QStringLiteral("find-%1.tvl").arg(script.name));
        const QString words = QString::fromUtf8(script.filler);
        QElapsedTimer t;
        t.start();
        QRandomGenerator rng(7);
        const bool built =
            bench::buildCollection(path, live, superseded, light, [&](kf::Record& r, int n) {
                if (!words.isEmpty()) {
                    r.setText(F::Contents, scriptFiller(words, rng, r.text(F::Contents).size()));
                    r.setText(F::Songs, scriptFiller(words, rng, r.text(F::Songs).size()));
                }
                if (n % 100 != 37) return;
                QString history = r.text(F::Contents);
                history.insert(history.size() / 2, QStringLiteral(" struck at ") +
                                                       QString::fromUtf8(script.word) +
                                                       QLatin1Char(' '));
                r.setText(F::Contents, history);
            });
        if (!built) {
            std::fprintf(stderr, "building the collection failed\n");
            return 1;
        }
        std::fprintf(stderr,
                     "built %d entries and %d superseded records (%s, %s texts) in %.1f s\n", live,
                     superseded, script.name, light ? "light" : "long", msSince(t) / 1000);

        Browser b;
        CollectionFileName = path;
        QObject::connect(&b, &Browser::findHighlightRequested, &b, [] {
            static volatile int marks = 0;
            marks = marks + int(findMarks(Collection(), FindString, IgnoreCase == 1).size());
        });
        b.OpenCollection();
        while (b.purgePending()) QCoreApplication::processEvents();

        // Warm the page cache, then alternate the three runs.
        int bareFound = 0, kept = 0, folded = 0;
        bareSearch(path, &bareFound);
        std::vector<double> bare, ours, oursFolded;
        for (int i = 0; i < 5; ++i) {
            bare.push_back(bareSearch(path, &bareFound));
            ours.push_back(ourSearch(b, QString::fromUtf8(script.word), false, &kept));
            // Typed in small letters: found only because case is ignored.
            oursFolded.push_back(
                ourSearch(b, QString::fromUtf8(script.typedIgnoringCase), true, &folded));
        }
        const double bareMs = median(bare), oursMs = median(ours), foldedMs = median(oursFolded);
        std::printf("%-15s %10.1f %10.1f %10.1f %12.2f %12.2f%s\n", script.name, bareMs, oursMs,
                    foldedMs, oursMs / bareMs, foldedMs / bareMs,
                    bareFound == kept && kept == folded ? "" : "  FOUND DIFFERS");
        if (bareFound != kept || kept != folded)
            std::printf("  entries found: bare %d, case kept %d, case ignored %d\n", bareFound,
                        kept, folded);
        // The near miss: nearly every text folded, (nearly) nothing found.
        if (script.nearMiss) {
            kWord = script.nearMiss;
            std::vector<double> bareMiss, oursMiss, foldedMiss;
            int missed[3] = {0, 0, 0};
            for (int i = 0; i < 5; ++i) {
                bareMiss.push_back(bareSearch(path, &missed[0]));
                oursMiss.push_back(
                    ourSearch(b, QString::fromUtf8(script.nearMiss), false, &missed[1]));
                foldedMiss.push_back(
                    ourSearch(b, QString::fromUtf8(script.nearMiss), true, &missed[2]));
            }
            const double bm = median(bareMiss), om = median(oursMiss), fm = median(foldedMiss);
            const bool same = missed[0] == missed[1] && missed[1] == missed[2];
            std::printf("%-15s %10.1f %10.1f %10.1f %12.2f %12.2f%s\n",
                        (std::string(script.name) + ", miss").c_str(), bm, om, fm, om / bm, fm / bm,
                        same ? "" : "  FOUND DIFFERS");
            if (!same)
                std::printf("  entries found: bare %d, case kept %d, case ignored %d\n", missed[0],
                            missed[1], missed[2]);
        }
        std::fflush(stdout);
        CollectionFile().close();
        QFile::remove(path);
    }
    std::printf("%d entries, %d superseded, %s texts; medians of 5; goal: both ratios within 1.5\n",
                live, superseded, light ? "light" : "long");
    if (!messages.shown.isEmpty()) std::printf("messages shown: %d\n", int(messages.shown.size()));
    return 0;
}
