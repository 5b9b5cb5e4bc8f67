// The field names dialog through the main window: OK stores all eighteen
// labels, Reset to Defaults then OK stores the defaults, Reset then Cancel
// shows the defaults for the run but keeps the settings file, an emptied
// label is stored empty and is the default again at the next start, and the
// entries hold no more than their widths. The captions, the report menu and
// FieldQueue follow whatever closed the dialog.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "data/labels.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/modalwindow.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

class TestCustomNames : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<tv::MainWindow> w_;
    std::unique_ptr<ScriptedMessages> messages_;

    static QString setting(int n) {
        return GetIni(QStringLiteral("field%1").arg(n), QStringLiteral("f%1").arg(n),
                      QStringLiteral("<none>"), IniFile);
    }
    static QLineEdit* entry(QDialog& d, int n) {
        return d.findChild<QLineEdit*>(QStringLiteral("Field%1").arg(n));
    }
    static void typeInto(QLineEdit* e, const QString& text) {
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Delete);
        else
            QTest::keyClicks(e, text);
    }
    static void press(QDialog& d, const char* button) {
        QTest::mouseClick(d.findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    // Opens the dialog from its menu item and lets `work` use it.
    void openDialog(const std::function<void(QDialog&)>& work) {
        bool opened = false;
        modalWindowOpened = [&](QDialog& d) {
            opened = true;
            work(d);
            if (d.isVisible()) d.reject();
        };
        w_->action(QStringLiteral("CustomFields"))->trigger();
        modalWindowOpened = nullptr;
        QVERIFY(opened);
    }
    // The program started again: the labels as the settings file has them.
    void restart() {
        w_.reset();
        CollectionFile().close();
        w_ = std::make_unique<tv::MainWindow>();
        w_->browser()->copyShippedExample = false;
        w_->startUp();
    }
    QString menuText(const char* procedure) {
        return w_->action(QString::fromLatin1(procedure))->text();
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        tv::MainWindow::splashEnabled = false;
        InfoWindows::scripted = true;
        const QString path = home_->file(QStringLiteral("names.tvl"));
        QVERIFY(test::writeCollection(path, {Coin("Morgan Dollar", "1921")}));
        PutIni("CurrentFile", "MarlwoodFile", path, IniFile);
    }
    void init() {
        messages_ = std::make_unique<ScriptedMessages>();
        // Every test starts from the default labels, stored.
        SetDefaultLabels();
        for (int n = 1; n <= 18; ++n) Field[n] = Def[n];
        SaveFieldLabels();
        restart();
    }
    void cleanup() {
        modalWindowOpened = nullptr;
        w_.reset();
        messages_.reset();
        CollectionFile().close();
    }

    void dialogShowsTheLabelsInKeyboardOrder() {
        Field[10] = fitText(QStringLiteral("Weight (g)"), 15);
        openDialog([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("Set Field Names"));
            QCOMPARE(sizeInUnits(&d), QSize(350, 224));
            QCOMPARE(entry(d, 1)->text(), QStringLiteral("Coin"));
            QCOMPARE(entry(d, 10)->text(), QStringLiteral("Weight (g)"));
            QCOMPARE(d.findChild<QLabel*>(QStringLiteral("Def3"))->text(), QStringLiteral("Date"));
            QCOMPARE(unitsRect(entry(d, 1)), QRect(81, 43, 60, 10));
            QCOMPARE(unitsRect(entry(d, 18)), QRect(269, 43 + 16 * 8, 60, 10));
            QVERIFY(QTest::qWaitForWindowActive(&d));
            QVERIFY(entry(d, 1)->hasFocus());
            // Tab walks the entries 1 to 18, then OK, Reset, Cancel.
            QStringList order;
            for (int i = 0; i < 21; ++i) {
                order << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            QStringList expected;
            for (int n = 1; n <= 18; ++n) expected << QStringLiteral("Field%1").arg(n);
            expected << "OK"
                     << "ResetToDefaults"
                     << "Cancel";
            QCOMPARE(order, expected);
        });
    }

    // Widths count characters: nine coins (two UTF-16 units each) fill
    // entry 3, a tenth is refused, and no character is ever cut in half,
    // typed or pasted.
    void namesCountCharacters() {
        const QString coin = QString::fromUtf8("\xF0\x9F\xAA\x99");  // U+1FA99
        const QString nine = coin.repeated(9);
        // Each coin typed as one key that brings its text.
        auto typeCoins = [&](QLineEdit* e, int count) {
            QTest::mouseClick(e, Qt::LeftButton);
            e->selectAll();
            for (int i = 0; i < count; ++i) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, coin);
                QApplication::sendEvent(e, &press);
            }
        };
        openDialog([&](QDialog& d) {
            typeCoins(entry(d, 3), 10);
            QCOMPARE(entry(d, 3)->text(), nine);
            QLineEdit* e = entry(d, 4);
            QTest::mouseClick(e, Qt::LeftButton);
            e->selectAll();
            QGuiApplication::clipboard()->setText(QStringLiteral("ab") + coin.repeated(8));
            QTest::keySequence(e, QKeySequence::Paste);
            QCOMPARE(e->text(), QStringLiteral("ab") + coin.repeated(7));
            press(d, "OK");
        });
        QCOMPARE(setting(3), nine);
        QCOMPARE(rtrim(Field[3]), nine);
        QCOMPARE(setting(4), QStringLiteral("ab") + coin.repeated(7));
    }

    void okStoresEveryLabel() {
        openDialog([](QDialog& d) {
            typeInto(entry(d, 3), QStringLiteral("Year"));
            typeInto(entry(d, 10), QStringLiteral("Weight in grams and more"));  // 15 kept
            typeInto(entry(d, 5), QStringLiteral("Denominations"));              // 9 kept
            press(d, "OK");
        });
        QCOMPARE(setting(3), QStringLiteral("Year"));
        QCOMPARE(setting(10), QStringLiteral("Weight in grams"));
        QCOMPARE(setting(5), QStringLiteral("Denominat"));
        for (int n : {1, 2, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18})
            QCOMPARE(setting(n), rtrim(Def[n]));
        // The main window follows at once.
        QCOMPARE(w_->ui.FC[3]->text(), QStringLiteral("Year:"));
        QCOMPARE(w_->ui.FC[10]->text(), QStringLiteral("Weight in grams:"));
        QCOMPARE(menuText("JustArtistReport"),
                 QStringLiteral("Print Sorted by Year - Short Report"));
        bool inQueue = false;
        for (const auto& row : FieldQueue().rows())
            inQueue |= rtrim(row.Field) == QLatin1String("Year");
        QVERIFY(inQueue);
        restart();
        QCOMPARE(w_->ui.FC[3]->text(), QStringLiteral("Year:"));
    }

    void resetThenOkStoresTheDefaults() {
        for (int n = 1; n <= 18; ++n)
            PutIni(QStringLiteral("field%1").arg(n), QStringLiteral("f%1").arg(n),
                   QStringLiteral("L%1").arg(n), IniFile);
        restart();
        QCOMPARE(w_->ui.FC[1]->text(), QStringLiteral("L1:"));
        openDialog([](QDialog& d) {
            press(d, "ResetToDefaults");
            QVERIFY(d.isVisible());  // stays open, nothing written yet
            QCOMPARE(entry(d, 1)->text(), QStringLiteral("Coin"));
            QCOMPARE(setting(1), QStringLiteral("L1"));
            press(d, "OK");
        });
        for (int n = 1; n <= 18; ++n) QCOMPARE(setting(n), rtrim(Def[n]));
    }

    void resetThenCancelKeepsTheSettingsFile() {
        for (int n = 1; n <= 18; ++n)
            PutIni(QStringLiteral("field%1").arg(n), QStringLiteral("f%1").arg(n),
                   QStringLiteral("L%1").arg(n), IniFile);
        restart();
        openDialog([](QDialog& d) {
            press(d, "ResetToDefaults");
            press(d, "Cancel");
        });
        // Defaults for the rest of the run, the custom labels at the next.
        QCOMPARE(w_->ui.FC[1]->text(), QStringLiteral("Coin:"));
        QCOMPARE(menuText("JustTitleReport"),
                 QStringLiteral("Print Sorted by Coin - Short Report"));
        for (int n = 1; n <= 18; ++n) QCOMPARE(setting(n), QStringLiteral("L%1").arg(n));
        restart();
        QCOMPARE(w_->ui.FC[1]->text(), QStringLiteral("L1:"));
    }

    void editedLabelStaysAfterCancel() {
        openDialog([](QDialog& d) {
            typeInto(entry(d, 4), QStringLiteral("State"));
            press(d, "Cancel");
        });
        QCOMPARE(w_->ui.FC[4]->text(), QStringLiteral("State:"));
        QCOMPARE(setting(4), QStringLiteral("Grade"));
    }

    void emptiedLabel() {
        openDialog([](QDialog& d) {
            typeInto(entry(d, 3), QString());
            press(d, "OK");
        });
        QCOMPARE(setting(3), QString());
        QCOMPARE(w_->ui.FC[3]->text(), QStringLiteral(":"));
        restart();
        QCOMPARE(w_->ui.FC[3]->text(), QStringLiteral("Date:"));
    }
};

QTEST_MAIN(TestCustomNames)
#include "tst_customnames.moc"
