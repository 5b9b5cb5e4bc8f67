// The backup windows by keyboard on a real X server: the settings window
// opens on its check box, Tab walks it as it looks, Space, Alt+D and Enter
// answer it and Escape leaves the settings as they were; the restore window
// closes on Escape while its backups are being checked, and Enter restores
// the backup chosen once they are.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSemaphore>
#include <QtTest>

#include "app/backupsettings.h"
#include "app/core/backupcheck.h"
#include "app/restorebackup.h"
#include "data/backups.h"
#include "data/globals.h"
#include "runtime/keyedfile/keyedfile.h"
#include "runtime/profile/profile.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

QString focused() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
}

bool showAndWait(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    return QTest::qWaitForWindowActive(&dialog);
}

}  // namespace

class TestBackupKeys : public QObject {
    Q_OBJECT
    std::unique_ptr<test::IsolatedHome> home_;

  private slots:
    void initTestCase() {
        QCOMPARE(QApplication::platformName(), QStringLiteral("xcb"));
        home_ = std::make_unique<test::IsolatedHome>();
    }
    void cleanup() { saveBackupSettings({true, defaultBackupsFolder()}); }

    void settingsTabOrder() {
        BackupSettingsWindow dialog(backupSettings());
        QVERIFY(showAndWait(dialog));
        QTRY_COMPARE(focused(), QStringLiteral("BackupsEnabled"));
        QStringList walked{focused()};
        for (int i = 0; i < 5; ++i) {
            key(Qt::Key_Tab);
            walked << focused();
        }
        QCOMPARE(walked, (QStringList{"BackupsEnabled", "BackupsFolder", "ChooseFolder",
                                      "UseDefault", "OK", "Cancel"}));
        key(Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("OK"));
        dialog.reject();
    }

    void settingsByKeys() {
        const QString elsewhere = home_->file("elsewhere");
        saveBackupSettings({true, elsewhere});
        {
            // Space turns them off, Escape keeps them on.
            BackupSettingsWindow dialog(backupSettings());
            QVERIFY(showAndWait(dialog));
            QTRY_COMPARE(focused(), QStringLiteral("BackupsEnabled"));
            key(Qt::Key_Space);
            QVERIFY(!dialog.findChild<QCheckBox*>("BackupsEnabled")->isChecked());
            key(Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(backupSettings().enabled);
            QCOMPARE(backupSettings().folder, elsewhere);
        }
        {
            // Alt+D puts the default folder back; Enter in the folder is OK.
            BackupSettingsWindow dialog(backupSettings());
            QVERIFY(showAndWait(dialog));
            QTRY_COMPARE(focused(), QStringLiteral("BackupsEnabled"));
            key(Qt::Key_D, Qt::AltModifier);
            auto* folder = dialog.findChild<QLineEdit*>("BackupsFolder");
            // A mnemonic clicks its button as if animated: a moment later.
            QTRY_COMPARE(folder->text(), defaultBackupsFolder());
            folder->setFocus();
            QTRY_COMPARE(focused(), QStringLiteral("BackupsFolder"));
            key(Qt::Key_Return);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(GetIni("Backups", "Folder", "<none>", IniFile), QString());
        }
        {
            // Alt+M and Enter: off, kept.
            BackupSettingsWindow dialog(backupSettings());
            QVERIFY(showAndWait(dialog));
            QTRY_COMPARE(focused(), QStringLiteral("BackupsEnabled"));
            key(Qt::Key_M, Qt::AltModifier);
            QTRY_VERIFY(!dialog.findChild<QCheckBox*>("BackupsEnabled")->isChecked());
            key(Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!backupSettings().enabled);
        }
    }

    void restoreWindowKeys() {
        const QString path = home_->file("keys.tvl");
        QVERIFY(test::writeCollection(path, {test::TestEntry("Ducat")}));
        const QString folder = backupFolderFor(path);
        QVERIFY(QDir().mkpath(folder));
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 1; i <= 2; ++i)
            QVERIFY(kf::compactCopy(path, folder + "/" + backupFileName(now.addDays(-i))));
        {
            // Escape while the check is held before its first file.
            QSemaphore gate;
            BackupCheck::beforeEachFile = [&](const QString&) { gate.acquire(); };
            RestoreBackupWindow dialog(path, storedBackups(folder));
            QVERIFY(showAndWait(dialog));
            QVERIFY(dialog.checking());
            key(Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            gate.release(10);
            BackupCheck::waitForAll();
            BackupCheck::beforeEachFile = nullptr;
        }
        {
            // Once checked, Down chooses the older backup and Enter restores it.
            RestoreBackupWindow dialog(path, storedBackups(folder));
            QVERIFY(showAndWait(dialog));
            QTRY_VERIFY(!dialog.checking());
            QWidget* list = dialog.findChild<QWidget*>("BackupList");
            list->setFocus();
            QTRY_COMPARE(focused(), QStringLiteral("BackupList"));
            key(Qt::Key_Down);
            key(Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.chosen(), storedBackups(folder).last().path);
        }
    }
};

QTEST_MAIN(TestBackupKeys)
#include "tst_backupkeys.moc"
