#pragma once
// Open and save file dialogs with a title and a filter list.
//
// The filter text lists label|pattern pairs: "Trovella|*.tvl|ALL|*.*". A
// pattern may hold several patterns separated by ';'. Patterns match names
// whatever their letter case, and "*.*" matches every file, dotted or not.
//
// Tests queue the next answers (a chosen path or a cancel) instead of
// running the modal dialog; every request is recorded while answers are
// queued.
#include <QList>
#include <QString>
#include <QStringList>

namespace tv {

class FileDialog {
  public:
    enum Mode { Open, Save, Folder };  // Folder: an existing folder (no filters)

    // Shows the dialog starting at `name` (a file or a folder; empty: the
    // current folder). Returns true with the chosen full path in `name`;
    // false, with `name` untouched, when the user cancelled.
    static bool choose(const QString& title, const QString& filterText, QString& name, Mode mode);

    // The Qt name filters of a filter text ("Trovella (*.tvl *.TVL)", "ALL (*)").
    static QStringList nameFilters(const QString& filterText);
    // The suffix a saved name gets from a filter when it has none ("tvl" for
    // "*.tvl"); empty for "*.*" or several patterns.
    static QString defaultSuffix(const QString& nameFilter);

    // Test hook.
    struct Request {
        QString title;
        QString filterText;
        QString name;
        Mode mode = Open;
    };
    static void queueAnswer(const QString& path);
    static void queueCancel();
    static void clearQueue();
    static int queuedAnswers();
    static QList<Request> requests;  // the requests answered from the queue
};

}  // namespace tv
