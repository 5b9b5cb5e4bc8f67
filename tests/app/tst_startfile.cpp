// A collection named on the command line: which arguments are taken, and the
// start-up on the named file through the real main window (offscreen).
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>

#include "app/core/folders.h"
#include "app/core/startfile.h"
#include "tests/app/windowdriver.h"

using namespace tv;
using tv::test::Coin;

class TestStartFile : public QObject {
    Q_OBJECT

    test::WindowDriver d;

    // Starts the program as main() does with `startFile` (absolute or empty).
    bool startWith(const QString& startFile) {
        d.messages = std::make_unique<ScriptedMessages>();
        d.w = std::make_unique<tv::MainWindow>();
        d.w->browser()->copyShippedExample = false;
        d.w->startFile = startFile;
        d.w->startUp();
        d.w->activateWindow();
        return QTest::qWaitForWindowActive(d.w.get());
    }
    QString current() { return GetIni("CurrentFile", "MarlwoodFile", {}, IniFile); }
    QString fileTitle() {
        const QString t = d.w->windowTitle();
        return t.mid(t.indexOf(QLatin1String(" (")) + 2).chopped(1);
    }

  private slots:
    void initTestCase() { d.setUp(); }
    void init() { d.reset(); }
    void cleanup() { d.reset(); }

    void arguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");          // expected, relative to the test folder
        QTest::addColumn<QStringList>("messages");  // one fragment per expected line
        const QString usual = QStringLiteral("starting with the last collection used");
        QTest::newRow("none") << QStringList() << QString() << QStringList();
        QTest::newRow("absolute") << QStringList{"@/a.tvl"} << "a.tvl" << QStringList();
        QTest::newRow("relative to the current folder")
            << QStringList{"sub/../a.tvl"} << "a.tvl" << QStringList();
        QTest::newRow("any extension, as the open dialog's ALL")
            << QStringList{"notes.txt"} << "notes.txt" << QStringList();
        QTest::newRow("missing") << QStringList{"gone.tvl"} << QString()
                                 << QStringList{"trovella: gone.tvl: no such file", usual};
        QTest::newRow("folder") << QStringList{"sub"} << QString()
                                << QStringList{"sub: is a folder", usual};
        QTest::newRow("option") << QStringList{"--help"} << QString()
                                << QStringList{"unknown option '--help'", usual};
        QTest::newRow("empty") << QStringList{""} << QString()
                               << QStringList{": no such file", usual};
        QTest::newRow("two files") << QStringList{"a.tvl", "@/notes.txt"} << QString()
                                   << QStringList{"2 files given", usual};
        QTest::newRow("a file and an option")
            << QStringList{"a.tvl", "-x"} << QString() << QStringList{"unknown option '-x'", usual};
    }
    void arguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(QStringList, messages);
        const QString dir = d.home->file(QStringLiteral("args"));
        QDir().mkpath(dir + QStringLiteral("/sub"));
        QVERIFY(test::writeBytes(dir + QStringLiteral("/a.tvl"), "x"));
        QVERIFY(test::writeBytes(dir + QStringLiteral("/notes.txt"), "x"));
        for (QString& a : args) a.replace(QLatin1Char('@'), dir);

        const StartArguments got = parseStartArguments(args, dir);
        QCOMPARE(got.file, file.isEmpty() ? QString() : dir + QLatin1Char('/') + file);
        QCOMPARE(got.messages.size(), messages.size());
        for (int i = 0; i < messages.size(); ++i)
            QVERIFY2(got.messages[i].startsWith(QLatin1String("trovella: ")) &&
                         got.messages[i].contains(messages[i]),
                     qPrintable(got.messages[i]));
    }

    // The named file is opened in place of the one the settings name: that
    // one is not loaded (so not purged), the named one is listed, shown in
    // the caption and remembered for the next start.
    void opensTheNamedFileAndRemembersIt() {
        const QString last = d.home->file(QStringLiteral("last.tvl"));
        const QString named = d.home->file(QStringLiteral("named.tvl"));
        QVERIFY(test::writeCollection(last, {Coin("Morgan Dollar"), Coin("Old", {}, {}, 1)}));
        QVERIFY(test::writeCollection(
            named, {Coin("Zurich Taler", "1512", "Swiss"), Coin("Athens Tetradrachm"),
                    Coin("Superseded", {}, {}, 1)}));
        const QByteArray lastBytes = test::readBytes(last);
        PutIni("CurrentFile", "MarlwoodFile", last, IniFile);

        QVERIFY(startWith(named));
        QCOMPARE(d.lines(), QStringList({"Athens Tetradrachm ()", "Zurich Taler (1512)"}));
        QCOMPARE(d.tabs(), QStringList({"ALL", "Swiss"}));
        QCOMPARE(d.shownTitle(), QStringLiteral("Athens Tetradrachm"));
        QCOMPARE(fileTitle(), named);
        QCOMPARE(current(), named);
        QVERIFY(InfoWindows::shown.isEmpty());
        QVERIFY(d.messages->shown.isEmpty());
        // The load purged the named file, as any open does.
        QCOMPARE(test::fileRecords().size(), 3);
        d.reset();
        QCOMPARE(test::readBytes(last), lastBytes);

        // Without an argument the next start opens the named file again.
        QVERIFY(startWith(QString()));
        QCOMPARE(fileTitle(), named);
        QCOMPARE(d.lines(), QStringList({"Athens Tetradrachm ()", "Zurich Taler (1512)"}));
    }

    // At the very first start a named file replaces the whole first-start
    // choice: no new file is made and "New File Opened" is not shown.
    void firstStartWithANamedFile() {
        PutIni("CurrentFile", "MarlwoodFile", "", IniFile);
        QFile::remove(resolveCollectionName(ExampleFileName));
        QFile::remove(resolveCollectionName(NewFileName));
        const QString named = d.home->file(QStringLiteral("first.tvl"));
        QVERIFY(test::writeCollection(named, {Coin("Buffalo Nickel", "1937")}));

        QVERIFY(startWith(named));
        QCOMPARE(d.lines(), QStringList({"Buffalo Nickel (1937)"}));
        QVERIFY(InfoWindows::shown.isEmpty());
        QVERIFY(!QFile::exists(resolveCollectionName(NewFileName)));
        QCOMPARE(current(), named);
    }

    // A named file that is not a collection behaves as it does when chosen
    // in File > Open: an empty list, no message, and it is the current file.
    void aFileThatIsNotACollection() {
        const QString named = d.home->file(QStringLiteral("letter.txt"));
        QVERIFY(test::writeBytes(named, "Dear collector,\n"));
        QVERIFY(startWith(named));
        QCOMPARE(d.lines(), QStringList());
        QCOMPARE(d.w->ui.TotalEntries->text(), QStringLiteral("0"));
        QVERIFY(d.messages->shown.isEmpty());
        QCOMPARE(current(), named);
        QCOMPARE(test::readBytes(named), QByteArray("Dear collector,\n"));
    }
};

QTEST_MAIN(TestStartFile)
#include "tst_startfile.moc"
