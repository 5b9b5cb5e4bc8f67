// A stand-in for the main window in the fault tests: it makes the calls the
// window makes (select a line, type, save, new, delete) on a collection and
// prints a line after each operation has returned, so that a harness that
// kills it at any moment knows what the program had acknowledged.
//
//   trovella-faultdriver edit FILE SEED OPERATIONS [backups]
//     "ready N" once the collection is loaded (N entries), then per operation
//     "begin OP ID TITLE" before and "ack OP ID TITLE" after it returned
//     without a message; a message box is printed as "box TITLE: TEXT" and
//     ends the run with status 3. Titles are "E<id> v<version>". With
//     "backups", the automatic backups run with their copies held back, so
//     that every save goes through the copy of the opened state.
//   trovella-faultdriver saveas FILE NEWFILE
//     Save As; prints the boxes shown and "done".
//   trovella-faultdriver new FILE NEWFILE
//     "ready" once FILE is loaded, then File > New; the boxes shown and "done".
#include <QGuiApplication>
#include <QRandomGenerator>
#include <cstdio>
#include <memory>

#include "app/core/autobackup.h"
#include "app/core/browser.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/messagebox.h"

using namespace tv;

namespace {

class PrintedMessages : public MessageService {
  public:
    int show(const MessageRequest& r) override {
        std::printf("box %s: %s\n", qPrintable(r.title), qPrintable(r.text.trimmed()));
        std::fflush(stdout);
        ++shown;
        return r.defaultButton;
    }
    int shown = 0;
};

void say(const char* what, int id, const QString& title) {
    std::printf("%s %d %s\n", what, id, qPrintable(title));
    std::fflush(stdout);
}

// "E12 v3" -> 12 (-1 for any other title).
int idOf(const QString& title) {
    if (!title.startsWith(QLatin1Char('E'))) return -1;
    bool ok = false;
    const int id = title.mid(1, title.indexOf(QLatin1Char(' ')) - 1).toInt(&ok);
    return ok ? id : -1;
}

int versionOf(const QString& title) {
    const qsizetype v = title.indexOf(QLatin1String(" v"));
    return v < 0 ? 0 : title.mid(v + 2).toInt();
}

// The main window's model with its collection loaded, boxes printed.
struct Window {
    explicit Window(const QString& file, bool withBackups = false) {
        installMessageService(&boxes);
        b.copyShippedExample = false;
        InfoWindows::scripted = true;
        if (withBackups) {
            backups = std::make_unique<AutoBackup>(CollectionFile());
            backups->holdCopies(true);
            QObject::connect(&b, &Browser::collectionOpened, backups.get(),
                             &AutoBackup::collectionOpened);
        }
        CollectionFileName = file;
        b.OpenCollection();
    }
    PrintedMessages boxes;
    Browser b;
    std::unique_ptr<AutoBackup> backups;
};

int edit(const QString& file, quint32 seed, int operations, bool withBackups) {
    Window window(file, withBackups);
    PrintedMessages& boxes = window.boxes;
    Browser& b = window.b;
    if (boxes.shown) return 3;
    int nextId = 0;
    for (const EntryRow& row : b.AllQueue.rows())
        nextId =
            std::max(nextId, idOf(row.TitleKey.toString().section(QLatin1String(" ("), 0, 0)) + 1);
    std::printf("ready %lld\n", static_cast<long long>(b.TotalEntries));
    std::fflush(stdout);

    QRandomGenerator random(seed);
    // The displayed entry's title, read from the record buffer.
    auto shownTitle = [] { return Collection().text(F::Title); };
    for (int i = 0; i < operations; ++i) {
        const int lines = int(b.ActQueue().records());
        const int choice = lines < 3 ? 0 : int(random.bounded(10));
        if (choice < 3) {
            // New entry, typed and saved.
            const int id = nextId++;
            const QString title = QStringLiteral("E%1 v0").arg(id);
            say("begin new", id, title);
            b.coinNew();
            b.fieldFocused();
            Browser::writeField(F::Title, title);
            b.coinSave();
            if (boxes.shown) return 3;
            say("ack new", id, title);
        } else {
            b.listSelected(1 + int(random.bounded(quint32(lines))));
            const QString before = shownTitle();
            const int id = idOf(before);
            if (id < 0) continue;
            if (choice < 9) {
                const QString title = QStringLiteral("E%1 v%2").arg(id).arg(versionOf(before) + 1);
                say("begin save", id, title);
                b.fieldFocused();
                Browser::writeField(F::Title, title);
                Browser::writeField(F::Contents,
                                    QString(int(random.bounded(2000u)), QLatin1Char('h')));
                b.coinSave();
                if (boxes.shown) return 3;
                say("ack save", id, title);
            } else {
                say("begin delete", id, before);
                b.coinDelete();
                if (boxes.shown) return 3;
                say("ack delete", id, before);
            }
        }
    }
    CollectionFile().close();
    std::printf("done\n");
    return 0;
}

int saveAs(const QString& file, const QString& copy) {
    Window window(file);
    window.b.fileSaveAs(copy);
    CollectionFile().close();
    std::printf("done\n");
    return window.boxes.shown ? 3 : 0;
}

int fileNew(const QString& file, const QString& created) {
    Window window(file);
    std::printf("ready\n");
    std::fflush(stdout);
    window.b.fileNew(created);
    CollectionFile().close();
    std::printf("done\n");
    return window.boxes.shown ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if ((args.size() == 4 || (args.size() == 5 && args[4] == QLatin1String("backups"))) &&
        args[0] == QLatin1String("edit"))
        return edit(args[1], args[2].toUInt(), args[3].toInt(), args.size() == 5);
    if (args.size() == 3 && args[0] == QLatin1String("saveas")) return saveAs(args[1], args[2]);
    if (args.size() == 3 && args[0] == QLatin1String("new")) return fileNew(args[1], args[2]);
    std::fprintf(stderr,
                 "usage: trovella-faultdriver edit FILE SEED OPERATIONS [backups]\n"
                 "       trovella-faultdriver saveas FILE NEWFILE\n"
                 "       trovella-faultdriver new FILE NEWFILE\n");
    return 2;
}
