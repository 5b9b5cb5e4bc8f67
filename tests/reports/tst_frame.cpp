// The report frame with its windows, offscreen: the progress window, the
// page range dialog, the preview and the printer answered by the test.
#include <QApplication>
#include <QLabel>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "data/globals.h"
#include "data/labels.h"
#include "reports/core/definitions.h"
#include "reports/frame.h"
#include "reports/pagerange.h"
#include "reports/preview.h"
#include "reports/printing.h"
#include "reports/progress.h"
#include "reports/shortreports.h"
#include "runtime/base/messagebox.h"
#include "runtime/report/report.h"
#include "tests/fixtures/reports/collection.h"
#include "tests/fixtures/reports/cursors.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

using test::pdfPages;

}  // namespace

class TestFrame : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noRecord();
    void oneRecord();
    void previewClosedWithoutPrinting();
    void cancelInThePageRange_data();
    void cancelInThePageRange();
    void cancelWhileGenerating();
    void closingTheProgressWindowCancels();
    void readErrorInTheMiddle();
    void warningBoxHoldsTheLoop();
    void printsOnlyTheChosenPages_data();
    void printsOnlyTheChosenPages();
    void layoutThatCannotBeRead();
    void pageImagesCannotBeWritten();
    void pageImageLostBeforePrinting();
    void unknownProcedure();

  private:
    // How the test answers the page range dialog: PrintOK and the range;
    // answerPages false leaves the three globals as they are (closed box).
    void answerPages(int ok, int from = -1, int to = -1);

    std::unique_ptr<tv::test::IsolatedHome> home_;
    QString one_;      // a single entry
    QString seventy_;  // 70 entries: three pages of the title report
    QString many_;     // 2000 entries

    int pageDialogs_ = 0;
    int previews_ = 0;
    QStringList previewed_;               // the page images the preview got
    bool previewImagesReadable_ = false;  // every one of them could be loaded
    int previewAnswer_ = RequestCompleted;
    std::function<void()> onPreview_;
    int printDialogs_ = 0;
    QString printed_;  // the PDF the print dialog chose
    std::function<void()> onPageDialog_;
};

void TestFrame::initTestCase() {
    home_ = std::make_unique<tv::test::IsolatedHome>();
    one_ = home_->file(QStringLiteral("one.tvl"));
    seventy_ = home_->file(QStringLiteral("seventy.tvl"));
    many_ = home_->file(QStringLiteral("many.tvl"));
    QVERIFY(tv::test::writeCollection(
        one_, {tv::test::entry(QStringLiteral("Obol"), QStringLiteral("400 BC"),
                               QStringLiteral("Greek"))}));
    QVERIFY(tv::test::writeNumberedCollection(seventy_, 70));
    QVERIFY(tv::test::writeNumberedCollection(many_, 2000));
    SetDefaultLabels();
    for (int n = 1; n <= 18; ++n) Field[n] = Def[n];

    setReportPreviewHook([this](const QStringList& queue) {
        ++previews_;
        previewed_ = queue;
        previewImagesReadable_ = !queue.isEmpty();
        for (const QString& image : queue) {
            report::PageImage page;
            previewImagesReadable_ = previewImagesReadable_ && page.load(image);
        }
        if (onPreview_) onPreview_();
        return previewAnswer_;
    });
    setPrintDialogHook([this](QPrinter* printer) {
        ++printDialogs_;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printed_);
        return true;
    });
}

void TestFrame::init() {
    CollectionFile().close();
    CollectionFile().useCount = 0;
    CollectionFile().setName(one_);
    pageDialogs_ = previews_ = printDialogs_ = 0;
    previewed_.clear();
    previewImagesReadable_ = false;
    previewAnswer_ = RequestCompleted;
    printed_ = home_->file(QStringLiteral("printed.pdf"));
    QFile::remove(printed_);
    onPageDialog_ = nullptr;
    onPreview_ = nullptr;
    GlobalResponse = 0;
    answerPages(1);
}

void TestFrame::cleanup() {
    // Every way out releases the file and the pages.
    QCOMPARE(CollectionFile().useCount, 0);
    QVERIFY(!CollectionFile().isOpen());
    QVERIFY(PrintPreviewQueue.isEmpty());
    for (const QString& image : previewed_) QVERIFY2(!QFile::exists(image), qPrintable(image));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFrame::answerPages(int ok, int from, int to) {
    setPrintPagesHook([this, ok, from, to] {
        ++pageDialogs_;
        if (onPageDialog_) onPageDialog_();
        if (ok < 0) return;  // closed without an answer
        PrintOK = static_cast<unsigned char>(ok);
        if (ok) {
            PrintPropFrom = from;
            PrintPropTo = to;
        }
    });
}

void TestFrame::noRecord() {
    ScriptedMessages messages;
    QVERIFY(runReportProcedure(QStringLiteral("JustCustom1Report")));
    QCOMPARE(pageDialogs_, 0);
    QCOMPARE(previews_, 0);
    QCOMPARE(printDialogs_, 0);
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(GlobalResponse, RequestCancelled);
}

void TestFrame::oneRecord() {
    ScriptedMessages messages;
    QVERIFY(runReportProcedure(QStringLiteral("JustTitleReport")));
    QCOMPARE(pageDialogs_, 1);
    QCOMPARE(previews_, 1);
    QCOMPARE(previewed_.size(), 1);
    QVERIFY(previewImagesReadable_);
    QCOMPARE(printDialogs_, 1);
    QCOMPARE(pdfPages(printed_), 1);
    QVERIFY(test::pdfLayoutText(printed_).contains(QStringLiteral("Obol 400 BC")));
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(GlobalResponse, RequestCompleted);
}

void TestFrame::previewClosedWithoutPrinting() {
    previewAnswer_ = RequestCancelled;
    JustTitleReport();
    QCOMPARE(previews_, 1);
    QCOMPARE(printDialogs_, 0);
    QVERIFY(!QFile::exists(printed_));
    QCOMPARE(GlobalResponse, RequestCompleted);
}

void TestFrame::cancelInThePageRange_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("Cancel") << 0 << false;
    QTest::newRow("Cancel, file held by the main window") << 0 << true;
    // After a run that printed, PrintOK is still 1: a closed box must not print.
    QTest::newRow("closed without an answer") << -1 << false;
}

void TestFrame::cancelInThePageRange() {
    QFETCH(int, answer);
    QFETCH(bool, openBefore);
    PrintOK = 1;
    answerPages(answer);
    if (openBefore) QVERIFY(CollectionFile().open());
    JustTitleReport();
    QCOMPARE(pageDialogs_, 1);
    QCOMPARE(previews_, 0);
    QCOMPARE(printDialogs_, 0);
    QCOMPARE(GlobalResponse, RequestCancelled);
}

void TestFrame::cancelWhileGenerating() {
    CollectionFile().setName(many_);
    QPointer<reports::ProgressWindow> window;
    QString textAtCancel;
    int barAtCancel = -1;
    QTimer poll;
    poll.setInterval(1);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!window || !window->generating()) return;
        auto* pct = window->findChild<QLabel*>(QStringLiteral("Progress:PctText"));
        if (pct->text() == QStringLiteral("0% Completed")) return;
        poll.stop();
        textAtCancel = pct->text();
        barAtCancel =
            window->findChild<QProgressBar*>(QStringLiteral("Progress:Thermometer"))->value();
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Progress:Cancel")),
                          Qt::LeftButton);
    });
    onPageDialog_ = [&] {
        window = qobject_cast<reports::ProgressWindow*>(QApplication::activeModalWidget());
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Generating Report"));
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("Progress:UserString"))->text(),
                 QString());
        poll.start();
    };
    JustTitleReport();
    QVERIFY(window.isNull());  // the window is gone with the run
    QVERIFY2(
        QRegularExpression(QStringLiteral("^ *\\d+% Completed$")).match(textAtCancel).hasMatch(),
        qPrintable(textAtCancel));
    QVERIFY(barAtCancel > 0 && barAtCancel < 100);
    QCOMPARE(previews_, 0);
    QCOMPARE(printDialogs_, 0);
    QCOMPARE(GlobalResponse, RequestCancelled);
}

void TestFrame::closingTheProgressWindowCancels() {
    CollectionFile().setName(many_);
    QPointer<QWidget> window;
    onPageDialog_ = [&] {
        window = QApplication::activeModalWidget();
        QTimer::singleShot(30, window, [&] { window->close(); });
    };
    JustTitleReport();
    QCOMPARE(pageDialogs_, 1);
    QCOMPARE(previews_, 0);
    QCOMPARE(GlobalResponse, RequestCancelled);
}

void TestFrame::readErrorInTheMiddle() {
    CollectionFile().setName(seventy_);
    ScriptedMessages messages;
    tv::test::FaultyViews faults({false, false, 41});
    JustTitleReport();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Record Retrieval Error"));
    QVERIFY(messages.shown[0].text.contains(QStringLiteral("the Marlwood file")));
    // The 40 entries before the failure are previewed and printed.
    QCOMPARE(previews_, 1);
    QCOMPARE(previewed_.size(), 2);
    QCOMPARE(printDialogs_, 1);
    const QString text = test::pdfLayoutText(printed_);
    QVERIFY(text.contains(QStringLiteral("Coin 00040")));
    QVERIFY(!text.contains(QStringLiteral("Coin 00041")));
    QCOMPARE(GlobalResponse, RequestCompleted);
}

// Answers like a real message box: after a modal loop of its own, in which
// the timers of the windows behind it go on firing.
class SlowMessages : public MessageService {
  public:
    SlowMessages() : previous_(messageService()) { installMessageService(this); }
    ~SlowMessages() override { installMessageService(previous_); }
    int show(const MessageRequest& request) override {
        shown.append(request);
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        return request.defaultButton;
    }
    QList<MessageRequest> shown;

  private:
    MessageService* previous_;
};

void TestFrame::warningBoxHoldsTheLoop() {
    CollectionFile().setName(seventy_);
    SlowMessages messages;
    tv::test::FaultyViews faults({false, false, 41});
    JustTitleReport();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(previews_, 1);
    QCOMPARE(previewed_.size(), 2);
    const QString text = test::pdfLayoutText(printed_);
    QVERIFY(text.contains(QStringLiteral("Coin 00040")));
    QVERIFY(!text.contains(QStringLiteral("Coin 00041")));
    QCOMPARE(GlobalResponse, RequestCompleted);
}

void TestFrame::printsOnlyTheChosenPages_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("printed");  // empty: nothing goes to the printer
    QTest::newRow("all") << -1 << -1 << QList<int>{1, 2, 3};
    QTest::newRow("2 to 3") << 2 << 3 << QList<int>{2, 3};
    QTest::newRow("just 2") << 2 << 2 << QList<int>{2};
    QTest::newRow("from 3, no last page") << 3 << 0 << QList<int>{3};
    QTest::newRow("past the end") << 5 << 9 << QList<int>{};
    QTest::newRow("from past the end, no last page") << 4 << 0 << QList<int>{};
}

void TestFrame::printsOnlyTheChosenPages() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, printed);
    CollectionFile().setName(seventy_);
    answerPages(1, from, to);
    ScriptedMessages messages;
    JustTitleReport();
    // The preview shows every page; the range applies to the printer.
    QCOMPARE(previewed_.size(), 3);
    QCOMPARE(GlobalResponse, RequestCompleted);
    if (printed.isEmpty()) {
        QCOMPARE(printDialogs_, 0);
        QVERIFY(!QFile::exists(printed_));
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("There are no pages to print in the chosen range."));
        return;
    }
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(pdfPages(printed_), printed.size());
    const QString text = test::pdfLayoutText(printed_);
    for (int page = 1; page <= 3; ++page)
        QCOMPARE(text.contains(QStringLiteral("Page # %1").arg(page)), printed.contains(page));
}

void TestFrame::layoutThatCannotBeRead() {
    reports::ReportDefinition broken = *reports::findReport(QStringLiteral("JustTitleReport"));
    broken.layout = home_->file(QStringLiteral("broken.json"));
    QVERIFY(test::writeBytes(broken.layout, "{\"name\": \"broken\", \"details\": ["));
    ScriptedMessages messages;
    reports::runReport(broken);
    QCOMPARE(pageDialogs_, 0);
    QCOMPARE(previews_, 0);
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Report Error"));
    QVERIFY2(messages.shown[0].text.contains(QStringLiteral("(47)")),
             qPrintable(messages.shown[0].text));
    QCOMPARE(GlobalResponse, RequestCancelled);
}

void TestFrame::pageImagesCannotBeWritten() {
    const QByteArray tmp = qgetenv("TMPDIR");
    // A file where the folder of the page images would go.
    const QString notAFolder = home_->file(QStringLiteral("not-a-folder"));
    QVERIFY(test::writeBytes(notAFolder, {}));
    qputenv("TMPDIR", notAFolder.toLocal8Bit());
    ScriptedMessages messages;
    JustTitleReport();
    qputenv("TMPDIR", tmp);
    QCOMPARE(pageDialogs_, 1);
    QCOMPARE(previews_, 0);
    QCOMPARE(printDialogs_, 0);
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Report Error"));
    QCOMPARE(GlobalResponse, RequestCancelled);
}

void TestFrame::pageImageLostBeforePrinting() {
    CollectionFile().setName(seventy_);
    onPreview_ = [this] { QFile::remove(previewed_.at(1)); };
    ScriptedMessages messages;
    JustTitleReport();
    QCOMPARE(printDialogs_, 1);
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].title, QStringLiteral("Print"));
    QVERIFY2(messages.shown[0].text.contains(previewed_.at(1)), qPrintable(messages.shown[0].text));
    QCOMPARE(GlobalResponse, RequestCompleted);
}

void TestFrame::unknownProcedure() {
    QVERIFY(!runReportProcedure(QStringLiteral("JustPriceReport")));
    QCOMPARE(pageDialogs_, 0);
    QCOMPARE(GlobalResponse, 0);
}

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
