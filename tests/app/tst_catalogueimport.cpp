// File > Import From Another Catalogue… and File > Export For Spreadsheet…
// through the real main window: the dialogs asked, the progress, the box
// that offers the new collection, the collection then shown, the status
// line, and a refused file that leaves the window and the folder as they were.
#include <QMenu>
#include <QStatusBar>
#include <QtTest>

#include "exchange/importfrom.h"
#include "runtime/base/statusline.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

class TestCatalogueImport : public QObject {
    Q_OBJECT
    test::WindowDriver d;

    // Chooses the item from the File menu, as a click on it does.
    void choose(const char* name) {
        QAction* item = d.fileMenuItem(name);
        QVERIFY2(item && item->isEnabled(), name);
        item->trigger();
    }

  private Q_SLOTS:
    void initTestCase() { d.setUp(); }
    void init() { d.reset(); }
    void cleanup() { d.reset(); }

    void bringOverTellicoAndOpenIt() {
        QVERIFY(d.start({Coin(QStringLiteral("Morgan Dollar"), QStringLiteral("1921"))}));
        const QString source = QStringLiteral(TROVELLA_FIXTURES "/peers/tellico-coins.tc");
        const QString target = d.home->file(QStringLiteral("From Tellico.tvl"));
        // An older file of that name: the save dialog asked, the run does not again.
        QVERIFY(test::writeCollection(target, {Coin(QStringLiteral("Replaced"))}));
        FileDialog::requests.clear();
        FileDialog::queueAnswer(source);
        FileDialog::queueAnswer(target);
        d.messages->answer(BUTTON_YES);
        choose("ImportFromCatalogue");

        QCOMPARE(FileDialog::requests.size(), 2);
        QCOMPARE(FileDialog::requests[0].title,
                 QStringLiteral("Select a Collection of Another Catalogue"));
        QCOMPARE(FileDialog::requests[1].title, QStringLiteral("Save the New Trovella File As"));
        QCOMPARE(FileDialog::requests[1].name,
                 QStringLiteral(TROVELLA_FIXTURES "/peers/tellico-coins.tvl"));
        const QString said = QStringLiteral("Brought over 4 coins and 6 pictures from ") + source +
                             QStringLiteral("; 7 fields went into Details");
        QCOMPARE(d.messages->shown.size(), 1);
        QCOMPARE(d.messages->shown[0].title, QStringLiteral("Collection Brought Over"));
        QVERIFY(d.messages->shown[0].text.startsWith(said));
        // Yes: the window shows the new collection, its picture beside it.
        QVERIFY(d.w->windowTitle().contains(target));
        QCOMPARE(d.lines(), QStringList({QStringLiteral("Buffalo Nickel (1936)"),
                                         QStringLiteral("Denarius of Trajan (-103)"),
                                         QStringLiteral("Morgan Dollar (1881; 1882)"),
                                         QStringLiteral("Sovereign (1911)")}));
        QCOMPARE(d.edit(F::Category)->text(), QStringLiteral("United States"));
        QCOMPARE(d.statusLine(), said);

        // And out again for a spreadsheet: the collection the window shows.
        const QString sheet = d.home->file(QStringLiteral("From Tellico.csv"));
        FileDialog::requests.clear();
        FileDialog::queueAnswer(sheet);
        choose("ExportForSpreadsheet");
        QCOMPARE(FileDialog::requests.size(), 1);
        QCOMPARE(FileDialog::requests[0].title, QStringLiteral("Export For Spreadsheet"));
        QCOMPARE(FileDialog::requests[0].name, sheet);
        QCOMPARE(d.statusLine(), QStringLiteral("Wrote 4 coins to ") + sheet);
        QVERIFY(test::readBytes(sheet).startsWith("Coin,Category,Date,"));
        QCOMPARE(d.messages->shown.size(), 1);  // no box for a run that went well
    }

    void refusedFileChangesNothing() {
        QVERIFY(d.start({Coin(QStringLiteral("Morgan Dollar"), QStringLiteral("1921"))}));
        const QString caption = d.w->windowTitle();
        const QString target = d.home->file(QStringLiteral("Bad.tvl"));
        FileDialog::queueAnswer(QStringLiteral(TROVELLA_FIXTURES "/peers/hostile-climb.tc"));
        FileDialog::queueAnswer(target);
        choose("ImportFromCatalogue");
        QCOMPARE(d.messages->shown.size(), 1);
        QVERIFY2(d.messages->shown[0].text.startsWith(QStringLiteral("Error: ")),
                 qPrintable(d.messages->shown[0].text));
        QVERIFY(d.messages->shown[0].text.contains(QStringLiteral("would land outside")));
        QCOMPARE(d.w->windowTitle(), caption);
        QCOMPARE(d.lines(), QStringList{QStringLiteral("Morgan Dollar (1921)")});
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(d.home->file(QStringLiteral("Bad pictures"))));
    }

    void cancelledDialogDoesNothing() {
        QVERIFY(d.start({Coin(QStringLiteral("Morgan Dollar"), QStringLiteral("1921"))}));
        FileDialog::queueCancel();
        choose("ImportFromCatalogue");
        FileDialog::queueCancel();
        choose("ExportForSpreadsheet");
        QVERIFY(d.messages->shown.isEmpty());
        QCOMPARE(d.lines(), QStringList{QStringLiteral("Morgan Dollar (1921)")});
    }
};

QTEST_MAIN(TestCatalogueImport)
#include "tst_catalogueimport.moc"
