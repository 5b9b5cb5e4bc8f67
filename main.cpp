// The program entry: reads the command line (one collection file at most),
// calls MainWindow; when it returns, the program ends.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "app/core/startfile.h"
#include "app/mainentry.h"
#include "runtime/ui/messages.h"
#include "runtime/ui/pictures.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trovella"));
    QApplication::setDesktopFileName(QStringLiteral("trovella"));
    QApplication::setWindowIcon(tv::shippedIcon(QStringLiteral("cstack.ico")));
    const tv::StartArguments start =
        tv::parseStartArguments(QApplication::arguments().mid(1), QDir::currentPath());
    for (const QString& line : start.messages) std::fprintf(stderr, "%s\n", qPrintable(line));
    tv::installUiServices();
    MainWindow(start.file);
    return 0;
}
