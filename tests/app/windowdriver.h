#pragma once
// Drives the real main window the way a user does: starts the program on a
// small collection written for the test, clicks lines, tabs, letters and
// buttons, types into fields, and reads back what the window shows.
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/mainwindow.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/filedialog.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

namespace tv::test {

class WindowDriver {
  public:
    // Call from initTestCase: the isolated home, no splash, the information
    // windows and the beep recorded.
    void setUp() {
        home = std::make_unique<IsolatedHome>();
        tv::MainWindow::splashEnabled = false;
        InfoWindows::scripted = true;
        installBeep([this] { ++beeps; });
    }
    // Call from init and cleanup.
    void reset() {
        w.reset();
        messages.reset();
        CollectionFile().close();
        clearError();
        InfoWindows::shown.clear();
        FileDialog::clearQueue();
        beeps = 0;
    }

    // Writes `coins` as the current collection and starts the program on
    // it; returns false when the window could not be made active.
    bool start(const QList<Coin>& coins, QString* pathOut = nullptr) {
        const QString path = home->file(QStringLiteral("c%1.tvl").arg(++files));
        if (!writeCollection(path, coins)) return false;
        if (pathOut) *pathOut = path;
        return startOn(path);
    }
    bool startOn(const QString& path) {
        PutIni("CurrentFile", "MarlwoodFile", path, IniFile);
        messages = std::make_unique<ScriptedMessages>();
        w = std::make_unique<tv::MainWindow>();
        w->browser()->copyShippedExample = false;
        w->startUp();
        // The records the load does not list leave the file on idle time:
        // the stories start once they have.
        for (int i = 0; i < 500 && w->browser()->purgePending(); ++i) QTest::qWait(10);
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }

    Browser& b() { return *w->browser(); }
    QListView* list() { return w->ui.EntryList; }
    QLineEdit* edit(int field) { return w->lineEdit(field); }
    QStringList lines() {
        QStringList out;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            out << list()->model()->index(i, 0).data().toString();
        return out;
    }
    // The line that has the current-item frame, and the lines drawn as
    // selected (1-based).
    int currentLine() { return list()->currentIndex().row() + 1; }
    QList<int> highlightedLines() {
        QList<int> out;
        for (const QModelIndex& i : list()->selectionModel()->selectedIndexes()) out << i.row() + 1;
        std::sort(out.begin(), out.end());
        return out;
    }
    QString shownTitle() { return edit(F::Title)->text(); }
    QStringList tabs() {
        QStringList out;
        for (int i = 0; i < w->ui.Sheet->count(); ++i) out << w->ui.Sheet->tabText(i);
        return out;
    }
    QString selectedTabText() { return w->ui.Sheet->tabText(w->ui.Sheet->currentIndex()); }

    void clickLine(int line) {
        const QRect r = list()->visualRect(list()->model()->index(line - 1, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Clicks the line showing `text`; false when no line shows it.
    bool clickLine(const QString& text) {
        const int line = lines().indexOf(text) + 1;
        if (line == 0) return false;
        clickLine(line);
        return true;
    }
    void clickTab(int tab) {
        QTabBar* bar = w->ui.Sheet->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab - 1).center());
    }
    bool clickTab(const QString& text) {
        const int tab = tabs().indexOf(text) + 1;
        if (tab == 0) return false;
        clickTab(tab);
        return true;
    }
    void clickLetter(QChar letter) {
        click(w->ui.LetterButtons->button(letter.toUpper().unicode() - 'A' + 1));
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Clicks into a field and types over its text.
    void type(int field, const QString& text) {
        QLineEdit* e = edit(field);
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Clicks into a field, to the end of its text, and types `text` there.
    void append(int field, const QString& text) {
        QLineEdit* e = edit(field);
        QTest::mouseClick(e, Qt::LeftButton);
        e->end(false);
        QTest::keyClicks(e, text);
    }
    // The File menu's item of that objectName, or null.
    QAction* fileMenuItem(const char* name) const {
        auto* file = w->findChild<QMenu*>(QStringLiteral("FileMenu"));
        if (!file) return nullptr;
        for (QAction* a : file->actions())
            if (a->objectName() == QLatin1String(name)) return a;
        return nullptr;
    }
    // The notice the status line shows now.
    QString statusLine() const {
        auto* bar = w->findChild<QStatusBar*>(QStringLiteral("StatusLine"));
        return bar ? bar->currentMessage() : QStringLiteral("<no status line>");
    }
    bool enabled(const char* name) {
        if (QAction* a = w->action(QString::fromLatin1(name))) return a->isEnabled();
        return w->findChild<QAbstractButton*>(QString::fromLatin1(name))->isEnabled();
    }
    // Captions of the message boxes shown since the start.
    QStringList captions() {
        QStringList out;
        for (const MessageRequest& m : messages->shown) out << m.title;
        return out;
    }

    std::unique_ptr<IsolatedHome> home;
    std::unique_ptr<tv::MainWindow> w;
    std::unique_ptr<ScriptedMessages> messages;
    int files = 0;
    int beeps = 0;
};

}  // namespace tv::test
