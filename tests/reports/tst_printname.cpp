// A report printed to a file: offered under its caption and the
// collection's name in the user's documents folder, and the status line
// says what was written where.
#include <QPrinter>
#include <QStandardPaths>
#include <QtTest>

#include "data/globals.h"
#include "data/places.h"
#include "reports/core/definitions.h"
#include "reports/core/reportrun.h"
#include "reports/printing.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/statusline.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/fixtures/reports/unattended.h"
#include "tests/testsupport.h"

using namespace tv;

class TestPrintName : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        // The desktop's Documents folder, as xdg-user-dirs names it.
        QVERIFY(test::writeBytes(home_->file(".config/user-dirs.dirs"),
                                 "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));
    }

    void captions_data() {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("caption");
        QTest::newRow("title list") << "PrintTitleList"
                                    << "Title list";
        QTest::newRow("short report by its label") << "JustTitleReport"
                                                   << "Sorted by Coin";
        QTest::newRow("renamed label") << "JustMediaReport"
                                       << "Sorted by Metal";
        QTest::newRow("full") << "TitleReport"
                              << "Full report";
        QTest::newRow("labels") << "Avery5160"
                                << "Avery 5160";
        QTest::newRow("cards") << "NoteCard5315"
                               << "Note Card 5315";
    }
    void captions() {
        QFETCH(QString, procedure);
        QFETCH(QString, caption);
        test::resetReportState(home_->file("My Coins.tvl"));
        Field[5] = QStringLiteral("Metal");
        QCOMPARE(reportCaption(procedure), caption);
    }

    void printedToAFile() {
        const QString path = home_->file("My Coins.tvl");
        QVERIFY(test::writeNumberedCollection(path, 30));
        test::resetReportState(path);
        const QString documents = home_->file("Dokumente/Trovella");
        QString docName, folderDuringDialog, pdf;
        setPrintDialogHook([&](QPrinter* printer) {
            docName = printer->docName();
            folderDuringDialog = QDir::currentPath();
            // What the dialog's print-to-file entry then offers.
            pdf = QDir::current().filePath(docName + ".pdf");
            printer->setOutputFileName(pdf);
            return true;
        });
        ScriptedMessages boxes;
        const QString before = QDir::currentPath();
        {
            reports::ReportRun run(*reports::findReport("PrintTitleList"));
            run.start();
            QVERIFY(run.openView());
            run.setPageRange(-1, -1);
            while (!run.cycle()) {
            }
            run.endLoop();
            QVERIFY(PrintStoredPages(run.report()));
            run.finish();
        }
        setPrintDialogHook({});
        QCOMPARE(docName, QStringLiteral("Title list \u2013 My Coins"));
        QCOMPARE(folderDuringDialog, documents);
        QCOMPARE(documentsFolder(), documents);
        QCOMPARE(QDir::currentPath(), before);
        QVERIFY(QFileInfo(pdf).size() > 0);
        QCOMPARE(QFileInfo(pdf).fileName(), QStringLiteral("Title list \u2013 My Coins.pdf"));
        QVERIFY2(lastStatus().startsWith("Printed ") && lastStatus().endsWith(" to " + pdf),
                 qPrintable(lastStatus()));
        QVERIFY(boxes.shown.isEmpty());
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_MAIN(TestPrintName)
#include "tst_printname.moc"
