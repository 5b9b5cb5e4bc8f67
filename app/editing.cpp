// Editing the displayed entry: new, duplicate, delete, save and undo.
#include "app/mainwindow.h"

namespace tv {

void MainWindow::CoinNew() {}

void MainWindow::CoinDuplicate() {}

void MainWindow::CoinDelete() {}

void MainWindow::CoinSave() {}

void MainWindow::CoinUndo() {}

void MainWindow::SaveRecord() {}

void MainWindow::FieldSelected(int field) {
    Q_UNUSED(field);
}

}  // namespace tv
