// The numbered warnings, the composed error text and both forms of
// CheckError, answered through the scripted message service.
#include <QTest>

#include "data/errors.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "tests/testsupport.h"

using namespace tv;

// Lets Icon be used as a test data column and fetched by QFETCH. The macro has to stand outside
// any namespace and before the first such use, hence the full type name.
Q_DECLARE_METATYPE(tv::Icon)

class TestWarnings : public QObject {
    Q_OBJECT

  private slots:
    // Both helpers are made once and serve every test. The halt catcher has to be in place before
    // warnings() runs, since several of its rows end in a halt.
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        halts_ = std::make_unique<test::HaltCatcher>();
    }
    void cleanupTestCase() { halts_.reset(); }
    // The pending error outlives a test, so it is cleared before each one and each data row. The
    // "nothing pending" row of untitledCheckError() sets no error itself and relies on this.
    void init() { clearError(); }

    // The code and text columns feed setError(). The two lower columns are used only with the file
    // system error, which carries a code and text of its own.
    void composeErrorText_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lowerCode");
        QTest::addColumn<QString>("lowerText");
        QTest::addColumn<QString>("expected");
        // With no text given, the standard wording for the code is used, followed by the code in
        // brackets.
        QTest::newRow("standard") << 2 << ""
                                  << ""
                                  << ""
                                  << "File Not Found (2)";
        // Trailing blanks go before the code is added, so no gap appears in front of "(46)".
        QTest::newRow("trailing blanks") << 46 << "Key File Must Be Rebuilt     "
                                         << ""
                                         << ""
                                         << "Key File Must Be Rebuilt (46)";
        // Code 90 itself does not appear: the text and the number both come from the lower layer,
        // each without its trailing blanks.
        QTest::newRow("file system error uses the layer's own")
            << 90 << ""
            << "11   "
            << "database disk image is malformed   "
            << "database disk image is malformed (11)";
        QTest::newRow("cut at 150") << 47 << QString(160, QLatin1Char('x')) << ""
                                    << "" << QString(150, QLatin1Char('x'));
        // 147 characters plus " (47)" make 152, so the cut at 150 leaves " (4". The limit applies
        // to the finished text, code included, and the code is not kept whole at the cost of the
        // message.
        QTest::newRow("cut at 150 keeps the start") << 47 << QString(147, QLatin1Char('y')) << ""
                                                    << "" << QString(147, QLatin1Char('y')) + " (4";
        QTest::newRow("file system error cut at 150")
            << 90 << ""
            << "5" << QString(200, QLatin1Char('z')) << QString(150, QLatin1Char('z'));
    }
    void composeErrorText() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, lowerCode);
        QFETCH(QString, lowerText);
        QFETCH(QString, expected);
        if (code == FileSystemErr)
            setFileSystemError(lowerCode, lowerText);
        else
            setError(code, text);
        QCOMPARE(tv::composeErrorText(), expected);
    }

    // The answer column is the button the scripted user presses, with 0 for a box closed without a
    // choice. The buttons column is a sum of button values: 6 offers both 2 (yes) and 4 (no), and
    // the default button 2 is yes.
    void warnings_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<tv::Icon>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("halt");  // empty: the warning returns
        QTest::addColumn<int>("result");
        // Shared ending of the four texts whose warning leaves no choice but to halt: 1, 3, 4 and
        // 5.
        const QString end = QStringLiteral(".  Press OK to end this application.");
        QTest::newRow("1") << 1 << 1 << "Invalid File" << Icon::Exclamation << 1 << 1
                           << "Error: (File Not Found (2)) accessing /c/a b.tvl" + end
                           << "Invalid File!" << 0;
        // The only answer to this warning that lets the program go on; the caller gets the 2 back
        // and can rebuild the key.
        QTest::newRow("2 yes") << 2 << 2 << "Invalid Key" << Icon::Question << 6 << 2
                               << "/c/a b.tvl key file is invalid.  Do you want to rebuild the key?"
                               << "" << 2;
        QTest::newRow("2 no") << 2 << 4 << "Invalid Key" << Icon::Question << 6 << 2
                              << "/c/a b.tvl key file is invalid.  Do you want to rebuild the key?"
                              << "Invalid Key!" << 0;
        // Closing the box counts as no, so it halts too. In rows that halt, the result column is
        // not compared.
        QTest::newRow("2 closed") << 2 << 0 << "Invalid Key" << Icon::Question << 6 << 2
                                  << "/c/a b.tvl key file is invalid.  Do you want to rebuild the "
                                     "key?"
                                  << "Invalid Key!" << 0;
        QTest::newRow("3") << 3 << 1 << "Key Rebuild Error" << Icon::Exclamation << 1 << 1
                           << "Error: (File Not Found (2)) repairing key for /c/a b.tvl" + end
                           << "Error Rebuilding Key!" << 0;
        QTest::newRow("4") << 4 << 1 << "File Creation Error" << Icon::Exclamation << 1 << 1
                           << "Error: (File Not Found (2)) creating /c/a b.tvl" + end
                           << "File Creation Error!" << 0;
        QTest::newRow("5") << 5 << 1 << "File Creation Error" << Icon::Exclamation << 1 << 1
                           << "Error: (File Not Found (2)) opening created file:/c/a b.tvl" + end
                           << "File Creation Error!" << 0;
        QTest::newRow("30") << 30 << 1 << "File Access Error" << Icon::Exclamation << 1 << 1
                            << "File (/c/a b.tvl) could not be opened.  Error: File Not Found (2)."
                            << "" << 1;
        // Closing this box does not halt. The caller gets 0 instead of the 1 for OK.
        QTest::newRow("30 closed") << 30 << 0 << "File Access Error" << Icon::Exclamation << 1 << 1
                                   << "File (/c/a b.tvl) could not be opened.  Error: File Not "
                                      "Found (2)."
                                   << "" << 0;
        QTest::newRow("35") << 35 << 1 << "Record Retrieval Error" << Icon::Exclamation << 1 << 1
                            << "Error: (File Not Found (2)) attempting to access a record from the "
                               "/c/a b.tvl file.  Returning to previous window."
                            << "" << 1;
        QTest::newRow("36") << 36 << 1 << "View Open Error" << Icon::Exclamation << 1 << 1
                            << "Error: (File Not Found (2)) attempting to open the current VIEW. "
                               "Filter and Range Limits ignored."
                            << "" << 1;
    }
    // Sets one pending error, shows the warning with a scripted answer, then checks the recorded
    // box and how the call ended: either a halt, announced by a second box, or a plain return.
    void warnings() {
        QFETCH(int, id);
        QFETCH(int, answer);
        QFETCH(QString, title);
        QFETCH(tv::Icon, icon);
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(QString, text);
        QFETCH(QString, halt);
        QFETCH(int, result);

        setError(NoFileErr);
        ScriptedMessages boxes;
        boxes.answer(answer);
        // No row expects -1, so a call that never assigned a result cannot pass the comparison at
        // the end.
        int returned = -1;
        // The subject is given with trailing blanks; they never reach the text.
        const bool halted =
            test::halts([&] { returned = StandardWarning(id, QStringLiteral("/c/a b.tvl   ")); });
        // Stops the test here if nothing was shown, since first() must not be called on an empty
        // list.
        QVERIFY(!boxes.shown.isEmpty());
        const MessageRequest& box = boxes.shown.first();
        QCOMPARE(box.title, title);
        QCOMPARE(box.icon, icon);
        QCOMPARE(box.buttons, buttons);
        QCOMPARE(box.defaultButton, defaultButton);
        QCOMPARE(box.text, text);
        QCOMPARE(halted, !halt.isEmpty());
        // A halt shows its own box after the warning, titled "Halt" and carrying the reason from
        // the halt column.
        if (halted) {
            QCOMPARE(boxes.shown.size(), 2);
            QCOMPARE(boxes.shown[1].title, QString("Halt"));
            QCOMPARE(boxes.shown[1].text, halt);
            QCOMPARE(boxes.shown[1].icon, Icon::Stop);
            QCOMPARE(boxes.shown[1].buttons, int(BUTTON_OK));
        } else {
            QCOMPARE(boxes.shown.size(), 1);
            // Only these two warnings have their return value compared; for the others it is
            // enough that they return after a single box.
            if (id == InvalidKey || id == FileAccessError) QCOMPARE(returned, result);
        }
    }

    void warningWithoutSubject() {
        setError(BadRecErr);
        ScriptedMessages boxes;
        // The subject may be left out, as this text names no file.
        StandardWarning(ViewOpenError);
        QCOMPARE(boxes.shown.first().text,
                 QString("Error: (Invalid Record Declaration (47)) attempting to open the current "
                         "VIEW. Filter and Range Limits ignored."));
        // The error is not set again, yet the text still shows code 47: showing a warning does not
        // clear the pending error.
        StandardWarning(RecordRetrievalError, QStringLiteral("Marlwood"));
        QCOMPARE(boxes.shown.last().text,
                 QString("Error: (Invalid Record Declaration (47)) attempting to access a record "
                         "from the Marlwood file.  Returning to previous window."));
    }

    void warningCarriesTheLayersOwnError() {
        setFileSystemError(QStringLiteral("13"), QStringLiteral("Permission denied"));
        ScriptedMessages boxes;
        StandardWarning(FileAccessError, QStringLiteral("/c/x.tvl"));
        QCOMPARE(boxes.shown.first().text,
                 QString("File (/c/x.tvl) could not be opened.  Error: Permission denied (13)."));
        // The lower layer's wording takes the place of the general one and is not added to it.
        QVERIFY(!boxes.shown.first().text.contains("File System Error"));
    }

    // The boxes column is the number of message boxes expected.
    void untitledCheckError_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("result");
        QTest::newRow("nothing pending") << 0 << 1 << 0 << 0;
        QTest::newRow("pending, OK") << 33 << 1 << 1 << 33;
        // Closing the box returns 0 although an error was pending, so a 0 from CheckError() does
        // not prove that there was none.
        QTest::newRow("pending, closed") << 33 << 0 << 1 << 0;
    }
    void untitledCheckError() {
        QFETCH(int, code);
        QFETCH(int, answer);
        QFETCH(int, boxes);
        QFETCH(int, result);
        if (code) setError(code);
        ScriptedMessages shown;
        shown.answer(answer);
        QCOMPARE(CheckError(), result);
        QCOMPARE(shown.shown.size(), boxes);
        if (boxes) {
            const MessageRequest& box = shown.shown.first();
            // Unlike the numbered warnings, this form shows the error's text without its code.
            QCOMPARE(box.text, QString("Error: Record Not Available"));
            QCOMPARE(box.title, QString());
            QCOMPARE(box.icon, Icon::None);
            QCOMPARE(box.buttons, int(BUTTON_OK));
        }
    }

    // The form with a title is silent while nothing is pending, so callers can use it after any
    // operation without testing first. The same message list serves both calls, so a size of 1 at
    // the end also confirms that the first added nothing.
    void titledCheckError() {
        ScriptedMessages shown;
        CheckError(QStringLiteral("Can't Add Coin"));
        QVERIFY(shown.shown.isEmpty());
        setError(IsLockedErr);
        CheckError(QStringLiteral("Can't Add Saved Record"));
        QCOMPARE(shown.shown.size(), 1);
        const MessageRequest& box = shown.shown.first();
        // The ten leading blanks are part of the text and must not be trimmed. The code is left
        // out here too.
        QCOMPARE(box.text, QString("          File Is Already Locked"));
        QCOMPARE(box.title, QString("Can't Add Saved Record"));
        QCOMPARE(box.icon, Icon::Exclamation);
        QCOMPARE(box.buttons, int(BUTTON_OK));
        QCOMPARE(box.defaultButton, int(BUTTON_OK));
    }

  private:
    // Declared before halts_, so the home is destroyed after it; cleanupTestCase() has normally
    // released the catcher by then.
    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<test::HaltCatcher> halts_;
};

// No display is needed: the boxes are answered by script and never drawn.
QTEST_GUILESS_MAIN(TestWarnings)
#include "tst_warnings.moc"
