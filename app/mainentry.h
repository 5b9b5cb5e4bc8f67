#pragma once
#include <QString>

// The main window procedure the program entry calls: start-up, the event
// loop, and the end of the run (the collection file closed). Returns when the
// user leaves the window. `startFile`, when not empty, is the collection
// named on the command line (an absolute path), opened after the splash
// window instead of the one the settings name.
//
// Declared apart from app/mainwindow.h: at global scope it would hide the
// class tv::MainWindow from code that uses namespace tv.
void MainWindow(const QString& startFile = QString());
