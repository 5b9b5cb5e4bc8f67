// File > Backup Settings... on the real window: backups turned off, sent to
// another folder and back to the default, kept in the settings file; a
// folder that cannot take backups refused with its reason and nothing kept;
// Escape keeps things as they were. The running automatic backup follows
// the settings at once (turned off, a copy under way stops and leaves
// nothing behind; another folder takes the next backup; turned on again,
// backups start as at an opening).
#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPushButton>
#include <QtTest>

#include "app/backupsettings.h"
#include "app/core/autobackup.h"
#include "data/backups.h"
#include "runtime/profile/profile.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

namespace {

QList<Coin> manyCoins(int n) {
    QList<Coin> coins;
    for (int i = 0; i < n; ++i) coins << Coin(QStringLiteral("Coin %1").arg(i, 3, 10, QChar('0')));
    return coins;
}

// The copies on their way to a backup, wherever they are made.
QStringList copiesUnderWay(const QStringList& folders) {
    QStringList found;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral(".trovella-copy-*"), QStringLiteral(".*backup*")},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
    }
    return found;
}

QStringList titlesIn(const QString& path) {
    QStringList out;
    const QList<kf::Record> records = test::readRecords(path);
    for (int i = 1; i < records.size(); ++i)
        if (records[i].number(F::Deleted) == 0) out << records[i].text(F::Title);
    return out;
}

// What the settings window showed when it opened.
struct Shown {
    bool enabled = false, folderEnabled = false;
    QString folder;
};

}  // namespace

class TestBackupSettings : public QObject {
    Q_OBJECT
    test::WindowDriver d;
    QDateTime now_{QDate(2026, 12, 21), QTime(9, 0, 0)};

    AutoBackup* backups() { return d.w->autoBackup(); }
    bool start(const QList<Coin>& coins, QString* path) {
        if (!d.start(coins, path)) return false;
        backups()->clock = [this] { return now_; };
        return true;
    }
    // One save of a new title through the window's browser.
    void save(const QString& title) {
        d.b().fieldFocused();
        QVERIFY(Browser::writeField(F::Title, title));
        d.b().coinSave();
        QVERIFY(!d.b().saveRefused());
        now_ = now_.addSecs(1);
    }
    void saves(int n, const QString& prefix) {
        for (int i = 0; i < n; ++i) save(QStringLiteral("%1 %2").arg(prefix).arg(i));
    }
    // Opens File > Backup Settings... and hands the window to `answer`,
    // which must close it; returns what it showed at first.
    Shown settingsWindow(const std::function<void(BackupSettingsWindow*)>& answer) {
        Shown shown;
        bool answered = false;
        QTimer::singleShot(0, [&] {
            BackupSettingsWindow* w = nullptr;
            for (int i = 0; i < 500 && !w; ++i) {
                w = qobject_cast<BackupSettingsWindow*>(QApplication::activeModalWidget());
                if (!w) QTest::qWait(10);
            }
            if (!w) return;
            shown.enabled = check(w)->isChecked();
            shown.folderEnabled = folderEdit(w)->isEnabled();
            shown.folder = folderEdit(w)->text();
            answered = true;
            answer(w);
            if (w->isVisible()) w->reject();  // never left open
        });
        d.fileMenuItem("FileBackupSettings")->trigger();
        if (!answered) qWarning("the settings window did not open");
        return shown;
    }
    static QCheckBox* check(QWidget* w) { return w->findChild<QCheckBox*>("BackupsEnabled"); }
    static QLineEdit* folderEdit(QWidget* w) { return w->findChild<QLineEdit*>("BackupsFolder"); }
    static void click(QWidget* w, const char* name) {
        QTest::mouseClick(w->findChild<QPushButton*>(name), Qt::LeftButton);
    }
    static QString iniFolder() { return GetIni("Backups", "Folder", "<none>", IniFile); }
    static QString iniEnabled() { return GetIni("Backups", "Enabled", "<none>", IniFile); }

  private slots:
    void initTestCase() { d.setUp(); }
    void init() { d.reset(); }
    void cleanup() {
        d.reset();
        saveBackupSettings({true, defaultBackupsFolder()});
    }

    void turnedOffWhileCopyingAndOnAgain() {
        QString path;
        QVERIFY(start(manyCoins(300), &path));
        backups()->holdCopies(true);
        // The window's own copy of the opened state may be done already:
        // a first change and 100 saves start the next one, held back here.
        save("First");
        backups()->finishAll();
        saves(AutoBackup::SavesPerBackup, "Before");
        QVERIFY(backups()->copying());
        const QString folder = backupFolderFor(path);
        const int before = storedBackups(folder).size();

        saveBackupSettings({false, defaultBackupsFolder()});
        backups()->settingsChanged();
        QVERIFY(!backups()->copying());
        QVERIFY(!backups()->active());
        saves(2 * AutoBackup::SavesPerBackup, "Off");
        now_ = now_.addSecs(AutoBackup::ChangeSeconds + 60);
        backups()->poll();
        backups()->finishAll();
        QCOMPARE(storedBackups(folder).size(), before);
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QCOMPARE(copiesUnderWay({folder, runtime}), QStringList());

        // On again: the state as it is now is kept before the next change.
        backups()->holdCopies(false);
        saveBackupSettings({true, defaultBackupsFolder()});
        backups()->settingsChanged();
        QVERIFY(backups()->active());
        QTRY_VERIFY(!backups()->copying());
        save("After");
        backups()->finishAll();
        QCOMPARE(storedBackups(folder).size(), before + 1);
        QVERIFY(titlesIn(backups()->lastBackup()).contains("Off 199"));
        QVERIFY(!titlesIn(backups()->lastBackup()).contains("After"));
    }

    void anotherFolderTakesTheNextBackup() {
        QString path;
        QVERIFY(start({{"Aureus"}}, &path));
        save("First");
        backups()->finishAll();
        QCOMPARE(storedBackups(backupFolderFor(path)).size(), 1);

        const QString elsewhere = d.home->file("moved backups");
        saveBackupSettings({true, elsewhere});
        backups()->settingsChanged();
        saves(AutoBackup::SavesPerBackup, "Moved");
        backups()->finishAll();
        const QString moved = backupFolderFor(path, elsewhere);
        QCOMPARE(storedBackups(moved).size(), 1);
        QVERIFY(backups()->lastBackup().startsWith(moved + "/"));
        QCOMPARE(backups()->folder(), moved);
        // The earlier backup stays where it was.
        QCOMPARE(storedBackups(backupFolderFor(path, defaultBackupsFolder())).size(), 1);
    }

    void offAnotherFolderAndTheDefault() {
        QString path;
        QVERIFY(start({{"Aureus"}}, &path));
        const QString name = QFileInfo(path).fileName();

        // Off: kept, said, and no backup is made any more.
        Shown shown = settingsWindow([](BackupSettingsWindow* w) {
            check(w)->click();
            QVERIFY(!folderEdit(w)->isEnabled());
            click(w, "OK");
        });
        QVERIFY(shown.enabled && shown.folderEnabled);
        QCOMPARE(shown.folder, defaultBackupsFolder());
        QCOMPARE(iniEnabled(), QStringLiteral("0"));
        QVERIFY(!backupSettings().enabled);
        QCOMPARE(d.statusLine(), QStringLiteral("Automatic backups are off."));
        QVERIFY(!backups()->active());
        save("While off");
        backups()->finishAll();
        QCOMPARE(storedBackups(backupFolderFor(path)).size(), 0);

        // On again, to a folder chosen in the folder dialog (made by OK).
        const QString elsewhere = d.home->file("elsewhere/my backups");
        FileDialog::queueAnswer(elsewhere);
        shown = settingsWindow([](BackupSettingsWindow* w) {
            check(w)->click();
            click(w, "ChooseFolder");
            click(w, "OK");
        });
        QVERIFY(!shown.enabled && !shown.folderEnabled);
        QCOMPARE(FileDialog::requests.size(), 1);
        QCOMPARE(FileDialog::requests[0].mode, FileDialog::Folder);
        QCOMPARE(FileDialog::requests[0].name, defaultBackupsFolder());
        QCOMPARE(iniEnabled(), QStringLiteral("1"));
        QCOMPARE(iniFolder(), elsewhere);
        QVERIFY(QFileInfo(elsewhere).isDir());
        QCOMPARE(QFileInfo(elsewhere).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        const QString moved = backupFolderFor(path, elsewhere);
        QCOMPARE(d.statusLine(), "Backups of " + name + " now go to " + moved);
        // Without a restart: the state as it is now, before the next change.
        QVERIFY(backups()->active());
        QTRY_VERIFY(!backups()->copying());
        save("After");
        backups()->finishAll();
        QCOMPARE(storedBackups(moved).size(), 1);
        QCOMPARE(titlesIn(storedBackups(moved).first().path), QStringList{"While off"});

        // Typed, with "~" for the home folder.
        shown = settingsWindow([](BackupSettingsWindow* w) {
            folderEdit(w)->setText("~/typed");
            click(w, "OK");
        });
        QCOMPARE(shown.folder, elsewhere);
        QCOMPARE(backupSettings().folder, QDir::homePath() + "/typed");
        QCOMPARE(backups()->folder(), backupFolderFor(path, QDir::homePath() + "/typed"));

        // Use default: the settings file names no folder again.
        shown = settingsWindow([](BackupSettingsWindow* w) {
            click(w, "UseDefault");
            QCOMPARE(folderEdit(w)->text(), defaultBackupsFolder());
            click(w, "OK");
        });
        QCOMPARE(iniFolder(), QString());
        QCOMPARE(backupSettings().folder, defaultBackupsFolder());
        QCOMPARE(backups()->folder(), backupFolderFor(path, defaultBackupsFolder()));
        QCOMPARE(d.statusLine(), "Backups of " + name + " now go to " + backupFolderFor(path));
        saves(AutoBackup::SavesPerBackup, "Default");
        backups()->finishAll();
        QCOMPARE(storedBackups(backupFolderFor(path)).size(), 1);
        QVERIFY(d.messages->shown.isEmpty());
    }

    void folderThatCannotTakeBackups_data() {
        QTest::addColumn<QString>("typed");  // "HOME/" stands for the test's home
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file in the way") << "HOME/a file/backups"
                                           << "HOME/a file is a file";
        QTest::newRow("the folder is a file") << "HOME/a file"
                                              << "HOME/a file is a file";
        QTest::newRow("not a full path") << "backups here"
                                         << "it is not a full path (one that starts with / or ~)";
        QTest::newRow("no permission") << "/proc/trovella-backups"
                                       << "";
    }
    void folderThatCannotTakeBackups() {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        const QString home = d.home->path() + "/";
        typed.replace("HOME/", home);
        reason.replace("HOME/", home);
        QVERIFY(test::writeBytes(home + "a file", "not a folder"));
        const QString elsewhere = d.home->file("kept before");
        saveBackupSettings({true, elsewhere});
        QString path;
        QVERIFY(start({{"Aureus"}}, &path));
        const QString status = d.statusLine();

        bool stillOpen = false;
        QString textAfter;
        settingsWindow([&](BackupSettingsWindow* w) {
            folderEdit(w)->setText(typed);
            click(w, "OK");
            stillOpen = w->isVisible();
            textAfter = folderEdit(w)->text();
            click(w, "Cancel");
        });
        QVERIFY(stillOpen);
        QCOMPARE(textAfter, typed);
        QCOMPARE(d.messages->shown.size(), 1);
        const MessageRequest& box = d.messages->shown.first();
        QCOMPARE(box.title, QStringLiteral("Backup Settings"));
        QCOMPARE(box.icon, Icon::Exclamation);
        QVERIFY2(box.text.startsWith("Backups cannot go to the folder "), qPrintable(box.text));
        QVERIFY2(box.text.contains(QDir::cleanPath(typed) + ": "), qPrintable(box.text));
        if (!reason.isEmpty())
            QVERIFY2(box.text.contains(": " + reason + ". The settings are unchanged"),
                     qPrintable(box.text));
        // Nothing kept, nothing said, the backups where they were.
        QCOMPARE(iniFolder(), elsewhere);
        QCOMPARE(iniEnabled(), QStringLiteral("1"));
        QCOMPARE(backups()->folder(), backupFolderFor(path, elsewhere));
        QCOMPARE(d.statusLine(), status);
    }

    // Escape is Cancel: nothing kept. A folder that cannot take backups is
    // no obstacle to turning them off.
    void escapeAndTurningOffWithABadFolder() {
        QString path;
        QVERIFY(start({{"Aureus"}}, &path));
        settingsWindow([](BackupSettingsWindow* w) {
            check(w)->click();
            folderEdit(w)->setText("/proc/nowhere");
            QTest::keyClick(w, Qt::Key_Escape);
        });
        QVERIFY(backupSettings().enabled);
        QCOMPARE(iniFolder(), QString());
        QVERIFY(backups()->active());

        settingsWindow([](BackupSettingsWindow* w) {
            folderEdit(w)->setText("/proc/nowhere");
            check(w)->click();
            click(w, "OK");
        });
        QVERIFY(d.messages->shown.isEmpty());
        QVERIFY(!backupSettings().enabled);
        QCOMPARE(iniFolder(), QStringLiteral("/proc/nowhere"));
        QVERIFY(!backups()->active());
    }

    // A screen reader gets a name for every control and the folder's text.
    void controlsAreNamed() {
        BackupSettingsWindow w({true, d.home->file("named")});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QStringList names;
        for (QWidget* c : w.findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QLineEdit*>(c)) continue;
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(c);
            QVERIFY2(i && !i->text(QAccessible::Name).isEmpty(), qPrintable(c->objectName()));
            names << i->text(QAccessible::Name);
        }
        QCOMPARE(names.size(), 6);
        QAccessibleInterface* folder = QAccessible::queryAccessibleInterface(folderEdit(&w));
        QCOMPARE(folder->text(QAccessible::Value), d.home->file("named"));
    }
};

QTEST_MAIN(TestBackupSettings)
#include "tst_backupsettings.moc"
