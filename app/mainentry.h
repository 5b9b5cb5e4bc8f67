#pragma once
// The main window procedure the program entry calls: start-up, the event
// loop, and the end of the run (the collection file closed). Returns when the
// user leaves the window.
//
// Declared apart from app/mainwindow.h: at global scope it would hide the
// class tv::MainWindow from code that uses namespace tv.
void MainWindow();
