#pragma once
// The window's status line as a service: widget-free code (the conversions,
// printing to a file, backups) says there what it did ("Wrote 50 coins to
// /home/…/My Coins.csv"). The main window installs a sink that shows the text
// in its status bar; without one (the CLI, tests) the text is only kept, so a
// test can read the last notice.
#include <QString>
#include <functional>

namespace tv {

using StatusSink = std::function<void(const QString&)>;

// Installs the sink (an empty function removes it); returns the previous one.
StatusSink setStatusSink(StatusSink sink);

// Shows a one-line notice in the status line and keeps it as lastStatus().
void showStatus(const QString& text);

QString lastStatus();

}  // namespace tv
