// Collection files: the start-up choice, opening and loading, new files and
// copies.
#include "app/mainwindow.h"

namespace tv {

void MainWindow::FindCollectionFile() {}

void MainWindow::OpenCollection() {}

void MainWindow::NewFileOpened() {}

void MainWindow::FileNew() {}

void MainWindow::FileOpen() {}

void MainWindow::FileSaveAs() {}

}  // namespace tv
