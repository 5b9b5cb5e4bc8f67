// The program entry: calls MainWindow; when it returns, the program ends.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return 0;
}
