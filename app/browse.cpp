// The entry list, the category tabs, the letter buttons and the sort switch.
#include "app/mainwindow.h"

namespace tv {

void MainWindow::ListByStarsAccepted() {}

void MainWindow::SheetNewSelection() {}

void MainWindow::LetterAccepted() {}

void MainWindow::EntryListNewSelection() {}

}  // namespace tv
