// File > Restore From Backup... on the real window: the backups of the open
// collection checked on a thread of their own while the window shows
// "Checking backups…", then listed with date, coins and size (a damaged one
// left out); Restore only for a checked backup; Cancel closes the window at
// once even while a check is under way; a restore that saves what was
// typed, backs up the present state, replaces the collection and reloads
// it, said in the status line; Cancel and a collection without backups
// change nothing.
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QTreeWidget>
#include <atomic>

#include "app/core/autobackup.h"
#include "app/core/backupcheck.h"
#include "app/restorebackup.h"
#include "data/backups.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {

QStringList rowsOf(QDialog* d) {
    QStringList rows;
    if (auto* list = d->findChild<QTreeWidget*>("BackupList"))
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c) cells << list->topLevelItem(i)->text(c);
            rows << cells.join(" | ");
        }
    return rows;
}

QString stateOf(QDialog* d) {
    auto* label = d->findChild<QLabel*>("CheckState");
    return label && label->isVisible() ? label->text() : QString();
}

// Answers the next modal window with `answer` once it is shown and (unless
// told not to wait) its backups are checked; keeps what its list showed.
struct DialogAnswer {
    QStringList rows;
    QString title, state;
    bool waitForCheck = true;
    void arm(std::function<void(QDialog*)> answer) {
        QTimer::singleShot(0, [this, answer] { look(answer, 0); });
    }
    void look(std::function<void(QDialog*)> answer, int tries) {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* restore = qobject_cast<RestoreBackupWindow*>(d);
        if (!d || (waitForCheck && restore && restore->checking())) {
            if (tries < 1000) QTimer::singleShot(10, [=, this] { look(answer, tries + 1); });
            return;
        }
        title = d->windowTitle();
        rows = rowsOf(d);
        state = stateOf(d);
        answer(d);
    }
};

// Holds the check's thread before each file until the test lets it go on.
struct CheckGate {
    QSemaphore passes;
    std::atomic<int> waiting{0};
    CheckGate() {
        BackupCheck::beforeEachFile = [this](const QString&) {
            ++waiting;
            passes.acquire();
            --waiting;
        };
    }
    ~CheckGate() {
        passes.release(1000);
        BackupCheck::waitForAll();
        BackupCheck::beforeEachFile = nullptr;
    }
};

// `n` good backups of `path` taken on the days before `from`.
QStringList backupsOf(const QString& path, int n, const QDateTime& from) {
    const QString folder = backupFolderFor(path);
    QDir().mkpath(folder);
    QStringList made;
    for (int i = 1; i <= n; ++i) {
        const QString b = folder + "/" + backupFileName(from.addDays(-i));
        if (kf::compactCopy(path, b)) made << b;
    }
    return made;
}

}  // namespace

class TestRestoreWindow : public QObject {
    Q_OBJECT
    test::WindowDriver d;

  private slots:
    void initTestCase() { d.setUp(); }
    void init() { d.reset(); }
    void cleanup() { d.reset(); }

    void restoreChosenBackup() {
        QString path;
        QVERIFY(d.start({{"Aureus"}, {"Denarius"}}, &path));
        // A backup of yesterday, and a damaged one, as the folder may hold.
        const QString folder = backupFolderFor(path);
        QVERIFY(QDir().mkpath(folder));
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        const QString older = folder + "/" + backupFileName(yesterday);
        QVERIFY(kf::compactCopy(path, older));
        QVERIFY(test::writeBytes(folder + "/" + backupFileName(yesterday.addSecs(-60)),
                                 QByteArray(5000, 'x')));

        // A first change: the automatic backup before it, then another change typed.
        d.type(F::Title, "Solidus");
        d.clickLine(2);
        d.w->autoBackup()->finishAll();
        d.type(F::Title, "Typed, not saved");

        DialogAnswer answer;
        answer.arm([](QDialog* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>("BackupList");
            list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
            QTest::mouseClick(dialog->findChild<QPushButton*>("Restore"), Qt::LeftButton);
        });
        d.w->action("RestoreFromBackup")->trigger();
        QCOMPARE(answer.title, QStringLiteral("Restore From Backup"));
        // Newest first: the copy made before the first change (the same
        // entries as yesterday's, so that one stands for it), nothing damaged.
        QCOMPARE(answer.rows.size(), 1);
        QVERIFY2(answer.rows[0].startsWith(backupDisplayTime(yesterday) + " | 2 | "),
                 qPrintable(answer.rows.join('\n')));
        QVERIFY(d.messages->shown.isEmpty());

        QCOMPARE(d.lines(), (QStringList{"Aureus ()", "Denarius ()"}));
        auto* status = d.w->findChild<QStatusBar*>("StatusLine");
        QVERIFY2(status->currentMessage().startsWith("Restored " + path),
                 qPrintable(status->currentMessage()));
        // The state before the restore, typed text included, is the newest backup.
        const QList<BackupInfo> list = listBackups(path);
        QVERIFY(list.size() >= 2);
        QStringList titles;
        for (const kf::Record& r : test::readRecords(list.first().path))
            if (r.number(F::Deleted) == 0) titles << r.text(F::Title);
        QVERIFY2(titles.contains("Typed, not saved"), qPrintable(titles.join(',')));
    }

    void cancelChangesNothing() {
        QString path;
        QVERIFY(d.start({{"Aureus"}}, &path));
        d.type(F::Title, "Solidus");
        d.clickLine(1);
        DialogAnswer answer;
        answer.arm([](QDialog* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
        });
        d.w->action("RestoreFromBackup")->trigger();
        // The copy made before the first save, the one the command made.
        QCOMPARE(answer.rows.size(), 1);
        QCOMPARE(listBackups(path).size(), 1);
        QCOMPARE(d.lines(), QStringList{"Solidus ()"});
        QCOMPARE(test::liveTitles(), QStringList{"Solidus"});
    }

    void noBackupYet() {
        QString path;
        QVERIFY(d.start({{"Aureus"}}, &path));
        d.w->action("RestoreFromBackup")->trigger();
        QCOMPARE(d.captions(), QStringList{"Restore From Backup"});
        QVERIFY(d.messages->shown.first().text.contains("There is no backup of " + path));
    }

    // While the backups are checked the window says so and offers nothing;
    // each backup is listed once it passed, and can then be restored.
    void checkingStateThenTheList() {
        QString path;
        QVERIFY(d.start({{"Aureus"}, {"Denarius"}}, &path));
        const QStringList made = backupsOf(path, 3, QDateTime::currentDateTime());
        QCOMPARE(made.size(), 3);
        CheckGate gate;
        QString stateAtFirst, stateAtEnd, stateSaid, listSaid;
        QStringList rowsAtFirst, rowsAfterOne, rowsAtEnd;
        bool restoreAtFirst = true, restoreAfterOne = false, stillChecking = false;
        DialogAnswer answer;
        answer.waitForCheck = false;
        answer.arm([&](QDialog* dialog) {
            auto* window = qobject_cast<RestoreBackupWindow*>(dialog);
            auto* restore = dialog->findChild<QPushButton*>("Restore");
            stateAtFirst = stateOf(dialog);
            stateSaid =
                QAccessible::queryAccessibleInterface(dialog->findChild<QLabel*>("CheckState"))
                    ->text(QAccessible::Name);
            rowsAtFirst = rowsOf(dialog);
            restoreAtFirst = restore->isEnabled();
            gate.passes.release(1);
            for (int i = 0; i < 500 && rowsOf(dialog).isEmpty(); ++i) QTest::qWait(10);
            rowsAfterOne = rowsOf(dialog);
            restoreAfterOne = restore->isEnabled();
            stillChecking = window->checking();
            gate.passes.release(2);
            for (int i = 0; i < 500 && window->checking(); ++i) QTest::qWait(10);
            rowsAtEnd = rowsOf(dialog);
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(
                dialog->findChild<QTreeWidget*>("BackupList"));
            for (int i = 0; i < list->childCount(); ++i)
                listSaid += list->child(i)->text(QAccessible::Name) + ";";
            stateAtEnd = stateOf(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
        });
        d.w->action("RestoreFromBackup")->trigger();
        QCOMPARE(answer.title, QStringLiteral("Restore From Backup"));
        QCOMPARE(stateAtFirst, QStringLiteral("Checking backups…"));
        QVERIFY(rowsAtFirst.isEmpty());
        QVERIFY(!restoreAtFirst);
        QCOMPARE(rowsAfterOne.size(), 1);
        QVERIFY(restoreAfterOne);
        QVERIFY(stillChecking);
        QCOMPARE(rowsAtEnd.size(), 3);
        // Newest first.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(rowsAtEnd[i].startsWith(
                         backupDisplayTime(backupTime(QFileInfo(made[i]).fileName())) + " | 2 | "),
                     qPrintable(rowsAtEnd.join('\n')));
        QCOMPARE(stateAtEnd, QString());
        // What a screen reader is told: the state, then the rows.
        QCOMPARE(stateSaid, QStringLiteral("Checking backups…"));
        QVERIFY2(listSaid.contains(rowsAtEnd[2].section(" | ", 0, 0) + ";"), qPrintable(listSaid));
        QVERIFY(d.messages->shown.isEmpty());
    }

    // Cancel closes the window at once, while the check's thread is held in
    // the middle of its work; the thread ends later on its own.
    void cancelWhileChecking() {
        QString path;
        QVERIFY(d.start({{"Aureus"}}, &path));
        QCOMPARE(backupsOf(path, 2, QDateTime::currentDateTime()).size(), 2);
        auto gate = std::make_unique<CheckGate>();
        DialogAnswer answer;
        answer.waitForCheck = false;
        answer.arm([&](QDialog* dialog) {
            for (int i = 0; i < 500 && gate->waiting == 0; ++i) QTest::qWait(10);
            QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
        });
        d.w->action("RestoreFromBackup")->trigger();
        QCOMPARE(answer.state, QStringLiteral("Checking backups…"));
        // Closed and gone while the thread still waits before its first file.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(d.w->findChildren<RestoreBackupWindow*>().isEmpty());
        QCOMPARE(gate->waiting.load(), 1);
        gate.reset();      // lets it go on and waits for its end
        QTest::qWait(50);  // what it might have posted is delivered (to nobody)
        QCOMPARE(test::liveTitles(), QStringList{"Aureus"});
        QVERIFY(d.messages->shown.isEmpty());
        QCOMPARE(d.lines(), QStringList{"Aureus ()"});
    }

    // Backups that are all damaged: none offered, the window says why.
    void onlyDamagedBackups() {
        QString path;
        QVERIFY(d.start({{"Aureus"}}, &path));
        const QString folder = backupFolderFor(path);
        QVERIFY(QDir().mkpath(folder));
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        QVERIFY(test::writeBytes(folder + "/" + backupFileName(yesterday), QByteArray(5000, 'x')));
        QVERIFY(test::writeBytes(folder + "/" + backupFileName(yesterday.addDays(-1)),
                                 "SQLite format 3"));
        bool restoreEnabled = true;
        DialogAnswer answer;
        answer.arm([&](QDialog* dialog) {
            restoreEnabled = dialog->findChild<QPushButton*>("Restore")->isEnabled();
            // Enter does nothing without a backup to restore.
            QTest::keyClick(dialog, Qt::Key_Return);
            QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
        });
        d.w->action("RestoreFromBackup")->trigger();
        QVERIFY(answer.rows.isEmpty());
        QVERIFY(!restoreEnabled);
        QVERIFY2(answer.state.startsWith("There is no backup of " + path + " to restore yet."),
                 qPrintable(answer.state));
        QVERIFY2(answer.state.endsWith("2 damaged backup(s) were left out."),
                 qPrintable(answer.state));
        QCOMPARE(test::liveTitles(), QStringList{"Aureus"});
    }
};

QTEST_MAIN(TestRestoreWindow)
#include "tst_restorewindow.moc"
