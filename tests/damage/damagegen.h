#pragma once
// A generator of damaged collection files: small real collections spoiled in
// the ways files get spoiled (flipped bytes, cut short, zeroed pages) and
// the ways a hostile file may be made (foreign tables, triggers, views, huge
// values, numbers out of range, a pipe or a folder in place of the file).
#include <QList>
#include <QString>

namespace tv::test {

struct DamagedFile {
    QString path;
    QString kind;
    // What `trovella-cli check` must answer: "ok", "46", "47", "90", "2", or
    // "any" where the damage is random (then any clear outcome will do).
    QString check;
};

// Writes `count` files into `folder` (which must exist), kinds in turn, the
// damage drawn from `seed`; the same arguments give the same files.
QList<DamagedFile> makeDamagedFiles(const QString& folder, int count, quint32 seed);

}  // namespace tv::test
