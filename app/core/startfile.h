#pragma once
// The program's command line: one collection file to open at start-up, as a
// file manager passes it ("trovella FILE.tvl"). Anything else is reported
// and the program starts as it does without an argument.
#include <QString>
#include <QStringList>

namespace tv {

struct StartArguments {
    // The collection to open instead of the last one used: an absolute path,
    // empty when none was given or the arguments were refused.
    QString file;
    // One line each, for standard error; empty when the arguments were fine.
    QStringList messages;
};

// Reads the arguments after the program name (Qt's own options already
// taken out). Exactly one argument naming an existing file is taken, as the
// open dialog of File > Open would take it; a relative path is read against
// `currentFolder`, never the working folder.
StartArguments parseStartArguments(const QStringList& arguments, const QString& currentFolder);

}  // namespace tv
