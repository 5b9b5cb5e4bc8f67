#include "app/core/startfile.h"

#include <QDir>
#include <QFileInfo>

namespace tv {

StartArguments parseStartArguments(const QStringList& arguments, const QString& currentFolder) {
    StartArguments result;
    if (arguments.isEmpty()) return result;
    const QString program = QStringLiteral("trovella: ");
    QStringList files;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('-'))) {
            result.messages << program + QStringLiteral("unknown option '%1'").arg(argument);
            continue;
        }
        const QFileInfo info(QDir(currentFolder), argument);
        if (argument.isEmpty() || !info.exists())
            result.messages << program + QStringLiteral("%1: no such file").arg(argument);
        else if (info.isDir())
            result.messages
                << program + QStringLiteral("%1: is a folder, not a collection file").arg(argument);
        else
            files << QDir::cleanPath(info.absoluteFilePath());
    }
    if (files.size() > 1)
        result.messages << program + QStringLiteral(
                                         "%1 files given; only one collection can "
                                         "be opened at a time")
                                         .arg(files.size());
    if (result.messages.isEmpty()) {
        result.file = files.first();
    } else {
        result.messages << program + QStringLiteral(
                                         "starting with the last collection used "
                                         "(usage: trovella [FILE.tvl])");
    }
    return result;
}

}  // namespace tv
