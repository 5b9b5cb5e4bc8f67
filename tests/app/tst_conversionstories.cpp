// The CSV conversions of the File menu through the real main window, as a
// new user tries them: the export of the collection the window has open,
// and the import offered the .tvl just exported.
#include <QDir>
#include <QMenu>
#include <QStatusBar>
#include <QtTest>

#include "runtime/base/statusline.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

class TestConversionStories : public QObject {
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

    void exportTheOpenCollectionThenImportTheWrongFile() {
        const QString folder = d.home->file(QStringLiteral("Collections"));
        QVERIFY(QDir().mkpath(folder));
        const QString tvl = folder + QStringLiteral("/My Coins \u00e9.tvl");
        QVERIFY(test::writeCollection(
            tvl, {Coin(QStringLiteral("Buffalo Nickel"), QStringLiteral("1936")),
                  Coin(QStringLiteral("Mercury Dime"), QStringLiteral("1942"))}));
        QVERIFY(d.startOn(tvl));

        // Convert To .CSV on the collection the window holds: it is only
        // read, and the window says where the file went.
        FileDialog::requests.clear();
        FileDialog::queueAnswer(tvl);
        choose("ConvertToCsv");
        QVERIFY2(d.messages->shown.isEmpty(),
                 qPrintable(d.messages->shown.isEmpty() ? QString() : d.messages->shown[0].text));
        const QString csvPath = folder + QStringLiteral("/My Coins \u00e9.csv");
        QCOMPARE(d.statusLine(), QStringLiteral("Wrote 2 coins to ") + csvPath);
        QVERIFY(test::readBytes(csvPath).contains("\"Mercury Dime\""));

        // The window goes on saving into the collection the export read, and
        // another process meanwhile finds it held as before.
        d.type(F::Title, QStringLiteral("Buffalo Nickel, type I"));
        d.b().coinSave();
        QVERIFY(d.messages->shown.isEmpty());
        const test::CliRun listed = test::runCli({QStringLiteral("list"), tvl});
        QVERIFY2(listed.out.contains(QStringLiteral("Buffalo Nickel, type I (1936)\n")),
                 qPrintable(listed.out));
        const test::CliRun other = test::runCli({QStringLiteral("rebuild-keys"), tvl});
        QCOMPARE(other.out.trimmed(), QStringLiteral("error: File Is Already Locked (32)"));
        const QStringList linesBefore = d.lines();

        // The import's dialog offers the last file used, the .tvl: it is
        // refused with a box naming the line, and nothing is made beside it.
        FileDialog::requests.clear();
        FileDialog::queueAnswer(tvl);
        choose("ConvertFromCsv");
        QCOMPARE(FileDialog::requests.size(), 1);
        QCOMPARE(FileDialog::requests[0].name, tvl);
        QCOMPARE(d.messages->shown.size(), 1);
        QVERIFY2(d.messages->shown[0].text.startsWith(
                     QStringLiteral("Error: Line 1: the file is a database, the collection the "
                                    "window has open. Nothing was imported")),
                 qPrintable(d.messages->shown[0].text));
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        QCOMPARE(files, QStringList({QStringLiteral("My Coins \u00e9.csv"),
                                     QStringLiteral("My Coins \u00e9.tvl")}));
        QCOMPARE(d.lines(), linesBefore);
        if (qEnvironmentVariableIsSet("TROVELLA_GRAB"))
            d.w->grab().save(qEnvironmentVariable("TROVELLA_GRAB"));
    }
};

QTEST_MAIN(TestConversionStories)
#include "tst_conversionstories.moc"
