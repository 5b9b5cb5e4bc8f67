// The main window's Reports and File > Convert items start their procedures:
// a report runs over the collection and is followed by the full reload, and
// the conversions open their own file dialogs.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "data/record.h"
#include "reports/core/customreport.h"
#include "reports/pagerange.h"
#include "reports/preview.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/filedialog.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::Coin;

class TestMenuWiring : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<tv::MainWindow> w_;
    std::unique_ptr<ScriptedMessages> messages_;
    QString path_;

    void trigger(const char* name) {
        QAction* a = w_->action(QString::fromLatin1(name));
        QVERIFY2(a, name);
        a->trigger();
    }
    // Records of the collection file, live or not (the opening record left
    // out), read beside the main window as another reader may.
    int storedRecords() {
        kf::KeyedFile f(collectionLayout(), QStringLiteral("Reader"));
        f.setName(path_);
        if (!f.open(kf::ReadOnly | kf::DenyNone)) return -1;
        const int n = int(f.records()) - 1;
        f.close();
        return n;
    }

  private Q_SLOTS:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        tv::MainWindow::splashEnabled = false;
        InfoWindows::scripted = true;
    }
    void init() {
        messages_ = std::make_unique<ScriptedMessages>();
        FileDialog::clearQueue();
        FileDialog::requests.clear();
        path_ = home_->file(QStringLiteral("menu.tvl"));
        QVERIFY(test::writeCollection(
            path_, {Coin(QStringLiteral("Morgan Dollar"), QStringLiteral("1921"),
                         QStringLiteral("United States")),
                    Coin(QStringLiteral("Old version"), QStringLiteral("1900"), {}, 1)}));
        PutIni("CurrentFile", "MarlwoodFile", path_, IniFile);
        w_ = std::make_unique<tv::MainWindow>();
        w_->browser()->copyShippedExample = false;
        w_->startUp();
    }
    void cleanup() {
        setPrintPagesHook(nullptr);
        setReportPreviewHook(nullptr);
        w_.reset();
        messages_.reset();
        CollectionFile().close();
        clearError();
    }

    void reportItemRunsTheReportThenReloads() {
        // The load's purge takes the old version; a save leaves a superseded record.
        QTRY_COMPARE(storedRecords(), 1);
        QLineEdit* title = w_->lineEdit(F::Title);
        QTest::mouseClick(title, Qt::LeftButton);
        title->selectAll();
        QTest::keyClicks(title, "Morgan Dollar, Carson City");
        QTest::mouseClick(w_->ui.Save, Qt::LeftButton);
        QCOMPARE(storedRecords(), 2);
        QVERIFY(w_->action(QStringLiteral("CoinUndo"))->isEnabled());

        int rangeAsked = 0;
        setPrintPagesHook([&] {
            ++rangeAsked;
            PrintOK = 0;  // Cancel
        });
        trigger("JustTitleReport");
        QCOMPARE(rangeAsked, 1);  // the report found the entry and asked for pages
        // The reload after the report purged the superseded version and
        // cleared the undo list.
        QVERIFY(CollectionFile().isOpen());
        QTRY_COMPARE(storedRecords(), 1);
        QVERIFY(!w_->action(QStringLiteral("CoinUndo"))->isEnabled());
        QVERIFY(messages_->shown.isEmpty());
    }

    // Every Labels item and the title reports run their procedure up to the
    // preview, and the collection is loaded again afterwards.
    void labelAndTitleItemsRunToThePreview_data() {
        QTest::addColumn<QString>("item");
        for (const char* item :
             {"AudioCassette5198", "Avery5160", "BusinessCards5371", "Diskette5196", "NoteCard5315",
              "ReturnAddress5167", "FileFolder5066", "PrintTitleList", "TitleReport",
              "TitleReviewReport"})
            QTest::newRow(item) << QString::fromLatin1(item);
    }
    void labelAndTitleItemsRunToThePreview() {
        QFETCH(QString, item);
        int rangeAsked = 0, previews = 0;
        setPrintPagesHook([&] {
            ++rangeAsked;
            PrintOK = 1;
            PrintPropFrom = PrintPropTo = -1;
        });
        setReportPreviewHook([&](const QStringList& pages) {
            previews += int(pages.size());
            return int(RequestCancelled);
        });
        trigger(item.toLatin1().constData());
        QCOMPARE(rangeAsked, 1);
        QCOMPARE(previews, 1);  // one entry, one page
        QVERIFY(CollectionFile().isOpen());
        QVERIFY(messages_->shown.isEmpty());
    }

    // "Custom Report" opens its dialog; Cancel leaves the collection as the
    // main window holds it, Print runs the report and the reload follows.
    void customReportItemOpensTheDialog() {
        int previews = 0;
        setPrintPagesHook([] {
            PrintOK = 1;
            PrintPropFrom = PrintPropTo = -1;
        });
        setReportPreviewHook([&](const QStringList& pages) {
            previews += int(pages.size());
            return int(RequestCancelled);
        });
        CustomKey = QStringLiteral("Coin");
        PrintTitle = 1;
        for (const char* button : {"Cancel", "Print2"}) {
            QTimer::singleShot(0, [button] {
                QWidget* dialog = QApplication::activeModalWidget();
                QVERIFY(dialog);
                QCOMPARE(dialog->objectName(), QStringLiteral("CustomOptions"));
                auto* b = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
                QVERIFY(b);
                b->click();
            });
            trigger("CustomReport");
            QCOMPARE(CancelPrint, quint8(QByteArray(button) == "Cancel" ? 1 : 0));
            QVERIFY(CollectionFile().isOpen());
        }
        QCOMPARE(previews, 1);
        QVERIFY(messages_->shown.isEmpty());
        PrintTitle = 0;
        CustomKey.clear();
    }

    void convertItemsOpenTheirDialogs() {
        FileDialog::queueCancel();
        trigger("ConvertToCsv");
        FileDialog::queueCancel();
        trigger("ConvertFromCsv");
        QCOMPARE(FileDialog::requests.size(), 2);
        QCOMPARE(FileDialog::requests[0].title, QStringLiteral("Select File to Convert to .CSV"));
        QCOMPARE(FileDialog::requests[1].title, QStringLiteral("Select File to Convert from .CSV"));
        QVERIFY(messages_->shown.isEmpty());
    }
};

QTEST_MAIN(TestMenuWiring)
#include "tst_menuwiring.moc"
