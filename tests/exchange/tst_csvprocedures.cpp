// ToCSV and FromCSV as the File menu runs them: the file dialog (answered
// through its test hook), the progress window, the replace question and
// the error box (answered through ScriptedMessages).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "data/globals.h"
#include "data/record.h"
#include "exchange/csvconvert.h"
#include "exchange/ui/csvprocedures.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/filedialog.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

using test::readBytes;
using test::writeBytes;
using test::writeCollection;

QStringList titlesOf(const QString& path) {
    int openError = 0;
    const QList<kf::Record> records = test::readRecords(path, &openError);
    if (openError) return {QStringLiteral("<cannot open>")};
    QStringList titles;
    for (const kf::Record& r : records) titles << r.text(F::Title);
    return titles;
}

// What the progress window showed while a conversion ran.
struct Seen {
    bool shown = false;
    bool modal = false;
    QString title;
    QString count;
};

QWidget* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ConversionProgress") && w->isVisible()) return w;
    return nullptr;
}

// Looks at the progress window as soon as the run lets events through.
void watchProgress(Seen* seen) {
    QTimer::singleShot(0, [seen] {
        if (QWidget* w = progressWindow()) {
            seen->shown = true;
            seen->modal = w->isModal();
            seen->title = w->windowTitle();
            if (auto* count = w->findChild<QLabel*>(QStringLiteral("Count")))
                seen->count = count->text();
        }
    });
}

}  // namespace

class TestCsvProcedures : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void init() {
        seen_ = Seen{};
        FileDialog::clearQueue();
        SourceName.clear();
    }
    void cleanup() {
        QCoreApplication::processEvents();
        installBeep(nullptr);
        CollectionFile().close();
        QVERIFY(!ExchangeCollectionFile().isOpen());
        QVERIFY(!progressWindow());
    }

    void exportWithProgress() {
        const QString tvl = home_->file(QStringLiteral("coins.tvl"));
        QVERIFY(writeCollection(tvl, {QStringLiteral("Penny"), QStringLiteral("Dime")}));
        ScriptedMessages boxes;
        QStringList countsAtBeep;
        installBeep([&] {
            QWidget* w = progressWindow();
            countsAtBeep << (w ? w->findChild<QLabel*>(QStringLiteral("Count"))->text()
                               : QStringLiteral("<no window>"));
        });
        Seen& seen = seen_;
        watchProgress(&seen);
        FileDialog::queueAnswer(tvl);
        ToCSV();

        QCOMPARE(FileDialog::requests.size(), 1);
        QCOMPARE(FileDialog::requests[0].title, QStringLiteral("Select File to Convert to .CSV"));
        QCOMPARE(FileDialog::requests[0].filterText, QStringLiteral("Trovella|*.TVL|ALL|*.*"));
        QCOMPARE(FileDialog::requests[0].mode, FileDialog::Open);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(seen.shown && seen.modal);
        QCOMPARE(seen.title, QStringLiteral("Converting File"));
        // A beep for every record, the opening record included.
        QCOMPARE(countsAtBeep, QStringList({"0", "1", "2"}));

        const QString csvPath = home_->file(QStringLiteral("coins.csv"));
        QCOMPARE(lastStatus(), QStringLiteral("Wrote 2 coins to ") + csvPath);
        QCOMPARE(SourceName, tvl);
        QCOMPARE(TargetName, csvPath);
        QCOMPARE(CsvFile, csvPath);
        QCOMPARE(ExchangeCollectionFileName, tvl);
        const QByteArray bytes = readBytes(csvPath);
        QCOMPARE(bytes.count("\r\n"), 3);
        QVERIFY(bytes.contains("\r\n\"Penny\",\"\",0.00,"));
    }

    void importWithProgress() {
        const QString csvPath = home_->file(QStringLiteral("list.csv"));
        QVERIFY(writeBytes(csvPath, "\"\"\r\n\"Buffalo Nickel\"\r\n\"Mercury Dime\"\r\n"));
        ScriptedMessages boxes;
        Seen& seen = seen_;
        watchProgress(&seen);
        FileDialog::queueAnswer(csvPath);
        FromCSV();

        QCOMPARE(FileDialog::requests[0].title, QStringLiteral("Select File to Convert from .CSV"));
        QCOMPARE(FileDialog::requests[0].filterText,
                 QStringLiteral("Comma-Delimited|*.CSV|ALL|*.*"));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(seen.shown && seen.modal);
        QCOMPARE(seen.title, QStringLiteral("Converting File from .CSV"));
        const QString tvl = home_->file(QStringLiteral("list.tvl"));
        QCOMPARE(lastStatus(), QStringLiteral("Made list.tvl with 2 coins from ") + csvPath);
        QCOMPARE(ExchangeCollectionFileName, tvl);
        QCOMPARE(CsvFile, csvPath);
        QCOMPARE(titlesOf(tvl), QStringList({"", "Buffalo Nickel", "Mercury Dime"}));
    }

    // The count is drawn as it stands when the records are all written, not
    // left at the last periodic repaint while the keys are built.
    void finalCountDrawnBeforeTheKeys() {
        const QString csvPath = home_->file(QStringLiteral("many.csv"));
        QByteArray lines;
        for (int i = 0; i < 3000; ++i) lines += "\"Coin " + QByteArray::number(i) + "\"\r\n";
        QVERIFY(writeBytes(csvPath, lines));
        ScriptedMessages boxes;
        struct Painted : QObject {
            QStringList texts;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint && o->objectName() == QLatin1String("Count"))
                    texts << static_cast<QLabel*>(o)->text();
                return false;
            }
        } painted;
        qApp->installEventFilter(&painted);
        FileDialog::queueAnswer(csvPath);
        FromCSV();
        qApp->removeEventFilter(&painted);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(!painted.texts.isEmpty());
        QCOMPARE(painted.texts.last(), QStringLiteral("3000"));
        QCOMPARE(titlesOf(home_->file(QStringLiteral("many.tvl"))).size(), 3000);
    }

    void cancelledDialog() {
        ScriptedMessages boxes;
        SourceName = home_->file(QStringLiteral("last.tvl"));
        FileDialog::queueCancel();
        ToCSV();
        FileDialog::queueCancel();
        FromCSV();
        QCOMPARE(FileDialog::requests.size(), 2);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(SourceName, home_->file(QStringLiteral("last.tvl")));
    }

    // Both dialogs open on the file last chosen in either conversion.
    void sourceNameShared() {
        const QString tvl = home_->file(QStringLiteral("shared.tvl"));
        QVERIFY(writeCollection(tvl, {QStringLiteral("Penny")}));
        ScriptedMessages boxes;
        FileDialog::queueAnswer(tvl);
        ToCSV();
        FileDialog::queueCancel();
        FromCSV();
        QCOMPARE(FileDialog::requests.size(), 2);
        QCOMPARE(FileDialog::requests[1].name, tvl);
    }

    // The collection the main window holds: the export only reads it, so it
    // works and says so; the import may not replace it.
    void mainWindowCollection() {
        const QString tvl = home_->file(QStringLiteral("open.tvl"));
        QVERIFY(writeCollection(tvl, {QStringLiteral("Penny")}));
        CollectionFile().setName(tvl);
        QVERIFY(CollectionFile().open());
        const QByteArray before = readBytes(tvl);
        ScriptedMessages boxes;

        FileDialog::queueAnswer(tvl);
        ToCSV();
        QVERIFY(boxes.shown.isEmpty());
        const QString csvPath = home_->file(QStringLiteral("open.csv"));
        QCOMPARE(lastStatus(), QStringLiteral("Wrote 1 coin to ") + csvPath);
        QVERIFY(readBytes(csvPath).contains("\r\n\"Penny\","));

        // Choose a file whose collection name is the held collection itself.
        Seen& seen = seen_;
        watchProgress(&seen);
        const QString onto = home_->file(QStringLiteral("onto.csv"));
        QVERIFY(writeBytes(onto, "\"Dime\"\r\n"));
        QVERIFY(QFile::link(tvl, home_->file(QStringLiteral("onto.tvl"))));
        boxes.answer(BUTTON_YES);
        FileDialog::queueAnswer(onto);
        FromCSV();
        QCOMPARE(boxes.shown.last().text, QStringLiteral("Error: File Is Already Locked"));
        QCOMPARE(boxes.shown.last().title, QString());
        QCOMPARE(boxes.shown.last().buttons, int(BUTTON_OK));
        QVERIFY(!seen.shown);

        QVERIFY(CollectionFile().isOpen());
        CollectionFile().close();
        QCOMPARE(readBytes(tvl), before);
        QCOMPARE(titlesOf(tvl), QStringList({"", "Penny"}));
    }

    void replaceQuestion() {
        const QString csvPath = home_->file(QStringLiteral("again.csv"));
        const QString tvl = home_->file(QStringLiteral("again.TVL"));
        QVERIFY(writeBytes(csvPath, "\"\"\r\n\"New\"\r\n"));
        QVERIFY(writeCollection(tvl, {QStringLiteral("Old")}));
        ScriptedMessages boxes;

        boxes.answer(BUTTON_NO);
        FileDialog::queueAnswer(csvPath);
        FromCSV();
        QCOMPARE(boxes.shown.size(), 1);
        const MessageRequest& asked = boxes.shown[0];
        QVERIFY2(asked.text.contains(tvl), qPrintable(asked.text));
        QCOMPARE(asked.icon, Icon::Question);
        QCOMPARE(asked.buttons, BUTTON_YES + BUTTON_NO);
        QCOMPARE(titlesOf(tvl), QStringList({"", "Old"}));

        boxes.answer(BUTTON_YES);
        FileDialog::queueAnswer(csvPath);
        FromCSV();
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(titlesOf(tvl), QStringList({"", "New"}));

        // The import wrote again.TVL, the file that was there, rather than an
        // again.tvl beside it; the export asks the same way about again.csv.
        QStringList names =
            QDir(home_->file(QString())).entryList({QStringLiteral("again.*")}, QDir::Files);
        names.sort();
        QCOMPARE(names, QStringList({"again.TVL", "again.csv"}));
        const QByteArray kept = readBytes(csvPath);
        boxes.answer(BUTTON_NO);
        FileDialog::queueAnswer(tvl);
        ToCSV();
        QCOMPARE(boxes.shown.size(), 3);
        QVERIFY(boxes.shown[2].text.contains(csvPath));
        QCOMPARE(readBytes(csvPath), kept);
    }

    void errorBoxes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("export: missing collection")
            << "missing.tvl" << QByteArray() << "Error: File Not Found";
        QTest::newRow("export: not a collection")
            << "text.tvl" << QByteArray("\"a\"\r\n") << "Error: Invalid Record Declaration";
        QTest::newRow("import: missing file")
            << "missing.csv" << QByteArray() << "Error: File Not Found";
        QTest::newRow("import: another program's CSV")
            << "header.csv" << QByteArray("Title,Year,Price\r\nPenny,1909,0.50\r\n")
            << "Error: Line 1, value 3 (Buy Price): \"Price\" stands where a number belongs (a "
               "header line?). Nothing was imported: this is not a Trovella CSV file. Files of "
               "other programs come in through File > \u201cImport From Another Catalogue\u2026"
               "\u201d (trovella-cli import-from).";
    }
    void errorBoxes() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        const bool exporting = name.endsWith(QLatin1String(".tvl"));
        const QString chosen = home_->file(name);
        if (!content.isEmpty()) QVERIFY(writeBytes(chosen, content));
        ScriptedMessages boxes;
        Seen& seen = seen_;
        watchProgress(&seen);
        FileDialog::queueAnswer(chosen);
        if (exporting)
            ToCSV();
        else
            FromCSV();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, text);
        QCOMPARE(boxes.shown[0].icon, Icon::None);
        QVERIFY(!seen.shown);
        QVERIFY(!QFile::exists(replaceExtension(chosen, exporting ? "csv" : "tvl")));
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    Seen seen_;
};

QTEST_MAIN(TestCsvProcedures)
#include "tst_csvprocedures.moc"
