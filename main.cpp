// The program entry: calls MainWindow; when it returns, the program ends.
#include <QApplication>

#include "app/mainentry.h"
#include "runtime/ui/messages.h"
#include "runtime/ui/pictures.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trovella"));
    QApplication::setDesktopFileName(QStringLiteral("trovella"));
    QApplication::setWindowIcon(tv::shippedIcon(QStringLiteral("cstack.ico")));
    tv::installUiServices();
    MainWindow();
    return 0;
}
