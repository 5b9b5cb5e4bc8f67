// The report frame without windows: the percentage, the use counter of the
// collection file, and what a failing record view leads to.
#include <QtTest>

#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/definitions.h"
#include "reports/core/reportrun.h"
#include "runtime/base/messagebox.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/fixtures/reports/cursors.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

const reports::ReportDefinition& titleReport() {
    return *reports::findReport(QStringLiteral("JustTitleReport"));
}

struct Outcome {
    bool found = false;  // the first record was found
    int records = 0;
    int pages = 0;
    bool completed = false;
};

// Runs a whole report unattended, all pages.
Outcome runAll(const reports::ReportDefinition& definition) {
    Outcome o;
    reports::ReportRun run(definition);
    run.start();
    o.found = run.openView();
    if (o.found) {
        run.setPageRange(-1, -1);
        while (!run.cycle()) {
        }
    }
    run.endLoop();
    o.records = run.recordsProcessed();
    o.pages = run.report().pageCount();
    o.completed = run.completed();
    run.finish();
    return o;
}

}  // namespace

class TestFrameCore : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void percentage();
    void percentText_data();
    void percentText();
    void slicesOf25();
    void useCounter_data();
    void useCounter();
    void readErrorInTheLoop();
    void readErrorOnTheFirstRecord();
    void viewErrors_data();
    void viewErrors();
    void missingCollectionIsCreatedEmpty();
    void fileThatIsNoCollectionHalts();
    void cancelledRunReleasesEverything();

  private:
    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString many_;  // 600 entries
};

void TestFrameCore::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    many_ = home_->file(QStringLiteral("many.tvl"));
    QVERIFY(tv::test::writeNumberedCollection(many_, 600));
    SetDefaultLabels();
    for (int n = 1; n <= 18; ++n) Field[n] = Def[n];
}

void TestFrameCore::init() {
    CollectionFile().close();
    CollectionFile().useCount = 0;
    CollectionFile().setName(many_);
}

void TestFrameCore::percentage() {
    // Each change of the thermometer, with the records fetched at that moment.
    QList<QPair<int, QString>> changes;
    reports::ReportRun run(titleReport());
    run.onProgress = [&] { changes.append({run.recordsProcessed(), run.progressText()}); };
    run.start();
    QVERIFY(run.openView());
    run.setPageRange(-1, -1);
    while (!run.cycle()) {
    }
    QCOMPARE(run.recordsProcessed(), 600);
    QCOMPARE(changes.size(), 100);  // one percent per five records, then no more
    QCOMPARE(changes.first(), qMakePair(5, QStringLiteral("  1% Completed")));
    QCOMPARE(changes.at(9), qMakePair(50, QStringLiteral(" 10% Completed")));
    QCOMPARE(changes.last(), qMakePair(500, QStringLiteral("100% Completed")));
    QCOMPARE(run.thermometer(), 100);
}

void TestFrameCore::percentText_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "  0% Completed";
    QTest::newRow("7") << 7 << "  7% Completed";
    QTest::newRow("42") << 42 << " 42% Completed";
    QTest::newRow("100") << 100 << "100% Completed";
}

void TestFrameCore::percentText() {
    QFETCH(int, percent);
    QFETCH(QString, text);
    QCOMPARE(reports::percentText(percent), text);
}

void TestFrameCore::slicesOf25() {
    reports::ReportRun run(titleReport());
    run.start();
    QVERIFY(run.openView());
    QCOMPARE(run.recordsProcessed(), 1);
    run.setPageRange(-1, -1);
    QVERIFY(!run.cycle());
    QCOMPARE(run.recordsProcessed(), 26);  // 25 printed, the 26th fetched
    int cycles = 2;
    while (!run.cycle()) ++cycles;
    QCOMPARE(cycles, 24);  // 600 records in slices of 25, the last one ending the loop
    run.endLoop();
    QVERIFY(run.completed());
    QCOMPARE(run.report().pageCount(), 19);  // 33 one-row bands a page
}

void TestFrameCore::useCounter_data() {
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<int>("countBefore");
    QTest::addColumn<bool>("openAfter");
    // The main window holds the file without counting itself: the report
    // closes it, and the main window loads the collection again.
    QTest::newRow("closed") << false << 0 << false;
    QTest::newRow("open, not counted") << true << 0 << false;
    QTest::newRow("open, counted by another report") << true << 1 << true;
}

void TestFrameCore::useCounter() {
    QFETCH(bool, openBefore);
    QFETCH(int, countBefore);
    QFETCH(bool, openAfter);
    const QString none = home_->file(QStringLiteral("none.tvl"));
    QVERIFY(tv::test::writeCollection(none, {tv::test::entry(QStringLiteral("Obol"))}));
    for (const QString& file : {many_, none}) {
        for (const char* name : {"JustTitleReport", "JustCustom1Report"}) {
            CollectionFile().close();
            CollectionFile().setName(file);
            if (openBefore) QVERIFY(CollectionFile().open());
            CollectionFile().useCount = countBefore;
            runAll(*reports::findReport(QString::fromLatin1(name)));
            QCOMPARE(CollectionFile().useCount, countBefore);
            QCOMPARE(CollectionFile().isOpen(), openAfter);
        }
    }
}

void TestFrameCore::readErrorInTheLoop() {
    ScriptedMessages messages;
    tv::test::FaultyViews faults({false, false, 41});
    const Outcome o = runAll(titleReport());
    // Warning 35 once; the 40 records before the failure make a completed run.
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Record Retrieval Error"));
    QCOMPARE(messages.shown[0].text,
             QStringLiteral("Error: (database disk image is malformed (11)) attempting to access a "
                            "record from the Marlwood file.  Returning to previous window."));
    QVERIFY(o.completed);
    QCOMPARE(o.records, 40);
    QCOMPARE(o.pages, 2);
    QCOMPARE(GlobalResponse, RequestCompleted);
    QVERIFY(!CollectionFile().isOpen());
}

void TestFrameCore::readErrorOnTheFirstRecord() {
    ScriptedMessages messages;
    tv::test::FaultyViews faults({false, false, 1});
    const Outcome o = runAll(titleReport());
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Record Retrieval Error"));
    QVERIFY(!o.found);
    QCOMPARE(o.pages, 0);
    QCOMPARE(GlobalResponse, RequestCancelled);
    QVERIFY(!CollectionFile().isOpen());
}

void TestFrameCore::viewErrors_data() {
    QTest::addColumn<bool>("filter");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("warnings");
    QTest::newRow("filter") << true << false << 1;
    QTest::newRow("open") << false << true << 1;
    QTest::newRow("both") << true << true << 2;
}

void TestFrameCore::viewErrors() {
    QFETCH(bool, filter);
    QFETCH(bool, open);
    QFETCH(int, warnings);
    ScriptedMessages messages;
    tv::test::FaultyViews faults({filter, open, 0});
    const Outcome o = runAll(titleReport());
    QCOMPARE(messages.shown.size(), warnings);
    for (const MessageRequest& m : messages.shown) {
        QCOMPARE(m.title, QStringLiteral("View Open Error"));
        QVERIFY2(m.text.endsWith(QStringLiteral(
                     ") attempting to open the current VIEW. Filter and Range Limits ignored.")),
                 qPrintable(m.text));
    }
    // The run goes on: the fetches decide.
    QVERIFY(o.completed);
    QCOMPARE(o.records, 600);
}

void TestFrameCore::missingCollectionIsCreatedEmpty() {
    ScriptedMessages messages;
    const QString missing = home_->file(QStringLiteral("missing.tvl"));
    CollectionFile().setName(missing);
    const Outcome o = runAll(titleReport());
    QVERIFY(QFile::exists(missing));
    QVERIFY(!o.found);
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(GlobalResponse, RequestCancelled);
    QVERIFY(!CollectionFile().isOpen());
    QCOMPARE(CollectionFile().useCount, 0);
}

void TestFrameCore::fileThatIsNoCollectionHalts() {
    const QString junk = home_->file(QStringLiteral("junk.tvl"));
    QVERIFY(test::writeBytes(junk, "these are notes, not a collection\n"));
    CollectionFile().setName(junk);
    ScriptedMessages messages;
    QVERIFY(test::halts([&] { runAll(titleReport()); }));
    QCOMPARE(messages.shown.size(), 2);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Invalid File"));
    QCOMPARE(messages.shown[1].text, QStringLiteral("Invalid File!"));
    QCOMPARE(test::readBytes(junk), QByteArray("these are notes, not a collection\n"));
    CollectionFile().useCount = 0;
}

void TestFrameCore::cancelledRunReleasesEverything() {
    QString folder;
    QStringList images;
    {
        reports::ReportRun run(titleReport());
        run.start();
        QVERIFY(run.openView());
        run.setPageRange(-1, -1);
        for (int i = 0; i < 4; ++i) QVERIFY(!run.cycle());
        images = PrintPreviewQueue;
        folder = run.report().folder();
        QCOMPARE(images.size(), 3);  // 100 bands: three finished pages so far
        run.cancel();
        QVERIFY(run.cycle());  // nothing more after Cancel
        run.endLoop();
        QVERIFY(!run.completed());
        QCOMPARE(run.report().pageCount(), 3);  // the open page is dropped
        run.finish();
        QCOMPARE(GlobalResponse, RequestCancelled);
        QVERIFY(PrintPreviewQueue.isEmpty());
        QVERIFY(!CollectionFile().isOpen());
    }
    QVERIFY(!folder.isEmpty());
    QVERIFY(!QDir(folder).exists());
    for (const QString& image : images) QVERIFY(!QFile::exists(image));
}

QTEST_MAIN(TestFrameCore)
#include "tst_frame_core.moc"
