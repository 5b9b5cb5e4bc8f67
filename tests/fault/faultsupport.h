#pragma once
// What the fault tests share: the stand-in for the main window, a program
// run that is killed at a chosen moment, and the live entries of a file.
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include "data/record.h"
#include "tests/testsupport.h"

namespace tv::test {

inline QString driverPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/trovella-faultdriver");
}

// Runs a program and kills it after `delayMs` unless it ended first.
struct Run {
    QStringList lines;  // its standard output
    bool killed = false;
    int exitCode = -1;
};
inline Run runAndKill(const QString& program, const QStringList& args, qint64 delayMs) {
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForStarted()) return r;
    QElapsedTimer clock;
    clock.start();
    while (p.state() == QProcess::Running && clock.elapsed() < delayMs)
        p.waitForFinished(int(std::max<qint64>(1, delayMs - clock.elapsed())));
    if (p.state() == QProcess::Running) {
        ::kill(pid_t(p.processId()), SIGKILL);
        r.killed = true;
    }
    p.waitForFinished(-1);
    r.exitCode = r.killed ? -1 : p.exitCode();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    r.lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

// What a run of the stand-in acknowledged: the entries as saved (entry
// number -> title; a deleted one removed), and the one operation it had
// begun without acknowledging.
struct Acknowledged {
    QMap<int, QString> entries;
    int acks = 0;
    QString inFlightOp, inFlightTitle;
    int inFlightId = -1;
    QStringList boxes;  // "box TITLE: TEXT" lines

    void read(const QStringList& lines) {
        inFlightId = -1;
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("box "))) boxes << line;
            const QStringList w = line.split(QLatin1Char(' '));
            if (w.size() < 4) continue;
            const int id = w[2].toInt();
            const QString title = w.mid(3).join(QLatin1Char(' '));
            if (w[0] == QLatin1String("begin")) {
                inFlightOp = w[1];
                inFlightId = id;
                inFlightTitle = title;
            } else if (w[0] == QLatin1String("ack")) {
                ++acks;
                if (w[1] == QLatin1String("delete"))
                    entries.remove(id);
                else
                    entries[id] = title;
                inFlightId = -1;
            }
        }
    }

    // Whether `found` (the live titles of entry `id`) is what was
    // acknowledged, or what the operation under way would have made.
    bool allowed(int id, const QStringList& found) const {
        const QStringList before = entries.contains(id) ? QStringList{entries[id]} : QStringList{};
        if (found == before) return true;
        if (id != inFlightId) return false;
        const QStringList after =
            inFlightOp == QLatin1String("delete") ? QStringList{} : QStringList{inFlightTitle};
        return found == after;
    }
};

// "E12 v3" -> 12.
inline int idOf(const QString& title) {
    return title.mid(1, title.indexOf(QLatin1Char(' ')) - 1).toInt();
}

// The live entries of a collection by entry number: every live record after
// the opening record that has a title.
inline QMap<int, QStringList> liveEntries(const QString& path, int* openError) {
    QMap<int, QStringList> live;
    const QList<kf::Record> records = test::readRecords(path, openError);
    for (int i = 1; i < records.size(); ++i)
        if (records[i].number(F::Deleted) == 0 && !records[i].isBlank(F::Title))
            live[idOf(records[i].text(F::Title))] << records[i].text(F::Title);
    return live;
}

// The opening record and `n` entries titled `title` with %1 the entry number, with histories of
// several lines, quotes and commas.
inline QList<kf::Record> entriesWithHistories(int n, const QString& title) {
    QList<kf::Record> records;
    kf::Record r(collectionLayout());
    makeOpeningRecord(r);
    records << r;
    for (int i = 0; i < n; ++i) {
        r.clear();
        r.setText(F::Title, QString(title).arg(i));
        r.setText(F::Artist, QString::number(1800 + i % 200));
        r.setText(F::Category, QStringLiteral("Group %1").arg(i % 7));
        r.setText(F::Contents,
                  QStringLiteral("History of %1, \"quoted\",\r\nover lines. ").arg(i).repeated(12));
        r.setNumber(F::Value, i * 7);
        BuildKeys(r);
        records << r;
    }
    return records;
}

}  // namespace tv::test
