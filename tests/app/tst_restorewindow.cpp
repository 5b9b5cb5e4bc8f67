// File > Restore From Backup... on the real window: the backups of the open
// collection listed with date, coins and size (a damaged one left out), a
// restore that saves what was typed, backs up the present state, replaces
// the collection and reloads it, said in the status line; Cancel and a
// collection without backups change nothing.
#include <QDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include "app/core/autobackup.h"
#include "data/backups.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {

// Answers the next modal window with `answer` once it is shown; keeps what
// its list showed.
struct DialogAnswer {
    QStringList rows;
    QString title;
    void arm(std::function<void(QDialog*)> answer) {
        QTimer::singleShot(0, [this, answer] { look(answer, 0); });
    }
    void look(std::function<void(QDialog*)> answer, int tries) {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) {
            if (tries < 200) QTimer::singleShot(10, [=, this] { look(answer, tries + 1); });
            return;
        }
        title = d->windowTitle();
        if (auto* list = d->findChild<QTreeWidget*>("BackupList"))
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                QStringList cells;
                for (int c = 0; c < list->columnCount(); ++c)
                    cells << list->topLevelItem(i)->text(c);
                rows << cells.join(" | ");
            }
        answer(d);
    }
};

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
};

QTEST_MAIN(TestRestoreWindow)
#include "tst_restorewindow.moc"
