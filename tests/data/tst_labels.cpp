// Field labels: read from the settings file with their defaults, the
// captions, the report menu texts and FieldQueue.
#include <QDir>
#include <QFile>
#include <QTest>

#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "runtime/profile/profile.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

// Replaces the whole settings file and makes the folder first, because init removes it before each
// test. The return type has to stay void, as QVERIFY leaves the function with a plain return.
void writeSettings(const QByteArray& data) {
    QDir().mkpath(profileFolder());
    QFile f(profileFolder() + "/Trovella.ini");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Queue positions start at 1, so the loop runs up to and including records().
QStringList fieldQueueTexts() {
    QStringList l;
    for (int i = 1; i <= FieldQueue().records(); ++i) l << FieldQueue().get(i).Field;
    return l;
}

}  // namespace

// The labels are shared global state, numbered from 1 to 18. LoadFieldLabels fills Field from the
// settings or the defaults, FieldComma derives the captions FC from Field, and BuildFieldQueue
// makes the sorted list from it. A test that changes Field must therefore do so after loading and
// before the step whose result it checks.
class TestLabels : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }

    // Both halves are needed: removing the folder drops settings written by an earlier test, and
    // SetDefaultLabels undoes changes made to the labels in memory.
    void init() {
        QDir(profileFolder()).removeRecursively();
        SetDefaultLabels();
    }

    void defaultsWithoutSettingsFile() {
        LoadFieldLabels();
        FieldComma();
        QStringList captions;
        for (int n = 1; n <= 18; ++n) captions << FC[n];
        QCOMPARE(
            captions,
            (QStringList{"Coin:", "Category:", "Date:", "Grade:", "Denomin.:", "Mint:", "ID #:",
                         "Est Value:", "Material:", "Weight:", "Size:", "Edge:", "Designer:",
                         "Buy Price:", "Location:", "Buy Date:", "Custom1:", "Custom2:"}));
        for (int n = 1; n <= 18; ++n) QCOMPARE(Field[n], Def[n]);
        QVERIFY(!QFile::exists(profileFolder() + "/Trovella.ini"));  // reading creates nothing
    }

    void labelsReadFromSettings() {
        writeSettings(
            "[field1]\nf1=Piece\n"
            "[FIELD2]\nF2=        \n"             // blank: default
            "[field3]\nf3=Year of issue\n"        // cut to 9
            "[field4]\nf4=\n"                     // empty: default
            "[field9]\nf9=123456789\n"            // exactly 9
            "[field10]\nf10=Weight in grams!!\n"  // label 10 holds 15
            "[field11]\nf11=  Edge\n"             // leading blanks are part of the label
            "[field12]\nf13=wrong key\n");        // key of another label: default
        LoadFieldLabels();
        QCOMPARE(Field[1], QString("Piece"));
        QCOMPARE(Field[2], QString("Category"));
        // "Year of issue" has 13 characters and is cut after the ninth, which is the i of "issue".
        // Label 10 has its own limit of 15, so "Weight in grams!!" loses just the two exclamation
        // marks.
        QCOMPARE(Field[3], QString("Year of i"));
        QCOMPARE(Field[4], QString("Grade"));
        QCOMPARE(Field[9], QString("123456789"));
        QCOMPARE(Field[10], QString("Weight in grams"));
        QCOMPARE(Field[11], QString("  Edge"));
        QCOMPARE(Field[12], QString("Edge"));
        // The key f13 stood in section field12, so it must not reach label 13 either: a label is
        // read only when section and key both carry its number.
        QCOMPARE(Field[13], QString("Designer"));
        FieldComma();
        // The limit applies to the label alone, so a caption may be one longer: 10 characters here
        // and 16 for label 10.
        QCOMPARE(FC[9], QString("123456789:"));  // a full label still fits with its colon
        QCOMPARE(FC[10], QString("Weight in grams:"));
        QCOMPARE(FC[3], QString("Year of i:"));
    }

    void savedLabelsReadBack() {
        for (int n = 1; n <= 18; ++n) Field[n] = QStringLiteral("L%1").arg(n);
        Field[10] = QStringLiteral("Fifteen chars!!");
        SaveFieldLabels();
        // The file name is spelled with a different case in these two calls, and both must find
        // what SaveFieldLabels wrote.
        QCOMPARE(GetIni("field10", "f10", "", "Trovella.INI"), QString("Fifteen chars!!"));
        QCOMPARE(GetIni("field18", "f18", "", "Trovella.ini"), QString("L18"));
        // Emptied so that the values checked below can only have come from the file.
        for (int n = 1; n <= 18; ++n) Field[n].clear();
        LoadFieldLabels();
        QCOMPARE(Field[1], QString("L1"));
        QCOMPARE(Field[10], QString("Fifteen chars!!"));
        QCOMPARE(Field[17], QString("L17"));
    }

    void blankLabelGivesColonOnly() {
        LoadFieldLabels();
        // Blanked after loading, since LoadFieldLabels puts the default in place of an empty
        // label.
        Field[7] = QString();
        FieldComma();
        QCOMPARE(FC[7], QString(":"));
    }

    void printMenuTexts() {
        LoadFieldLabels();
        const QStringList expected = {
            "Print Coin List",
            "Print Sorted by Coin - Short Report",
            "Print Sorted by Date - Short Report",
            "Print Sorted by Category - Short Report",
            "Print Sorted by Mint - Short Report",
            "Print Sorted by Grade - Short Report",
            "Print Sorted by Weight - Short Report",
            "Print Sorted by Denomin. - Short Report",
            "Print Sorted by Material - Short Report",
            "Print Sorted by Custom1 - Short Report",
            "Print Sorted by Custom2 - Short Report",
            "Print Sorted by Est Value - Short Report",
            "Print Sorted by Coin - All Fields Included",
            "Print Sorted by Coin - History Included",
            "Print Sorted by Location - Short Report",
            "Print Sorted by Buy Date - Short Report",
        };
        // The order is checked along with the texts, so the expected list has to follow
        // fieldPrintMenuProcedures.
        QStringList texts;
        for (const QString& p : fieldPrintMenuProcedures()) texts << fieldPrintMenuText(p);
        QCOMPARE(texts, expected);
        // Procedure names do not tell which label is used: JustArtistReport shows label 3, and
        // JustDateReport shows label 10. The same pairing appears in labelTable, where label 3
        // belongs to F::Artist and label 10 to F::CopyDate.
        QCOMPARE(fieldPrintMenuText("JustArtistReport"),
                 QString("Print Sorted by Date - Short Report"));
        QCOMPARE(fieldPrintMenuText("JustDateReport"),
                 QString("Print Sorted by Weight - Short Report"));
        // Labels 7, 11-14 name no menu item.
        QCOMPARE(fieldPrintMenuText("JustLengthReport"), QString());

        // A renamed label reaches the caption and the menu text together.
        Field[3] = QStringLiteral("Year");
        // FC holds finished captions, so they are built again after the label has changed.
        FieldComma();
        QCOMPARE(FC[3], QString("Year:"));
        QCOMPARE(fieldPrintMenuText("JustArtistReport"),
                 QString("Print Sorted by Year - Short Report"));
    }

    void labelTable() {
        QCOMPARE(fieldOfLabel(3), int(F::Artist));
        QCOMPARE(fieldOfLabel(4), int(F::Location));
        QCOMPARE(fieldOfLabel(15), int(F::LentTo));
        QCOMPARE(fieldOfLabel(10), int(F::CopyDate));
        QCOMPARE(labelOfField(F::LentTo), 15);
        // Labels start at 1, which leaves 0 free to mean that a field has no label. In the other
        // direction, numbers outside 1 to 18 give -1.
        QCOMPARE(labelOfField(F::GivenTo), 0);
        QCOMPARE(fieldOfLabel(0), -1);
        QCOMPARE(fieldOfLabel(19), -1);
    }

    void fieldQueueSortedByCharacterCode() {
        LoadFieldLabels();
        Field[1] = QStringLiteral("apple");
        Field[2] = QStringLiteral("Grade");  // equal to label 4's default
        Field[5] = QStringLiteral("Zebra");
        Field[10] = QStringLiteral("Weight in grams");
        BuildFieldQueue();
        const QStringList got = fieldQueueTexts();
        QCOMPARE(got.size(), 18);
        QStringList sorted = got;
        // QString's operator< compares character codes without regard to locale, so capitals sort
        // before small letters and "Zebra" precedes "apple".
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QString& a, const QString& b) { return a < b; });
        QCOMPARE(got, sorted);
        QCOMPARE(got.last(), QString("apple"));  // capitals first
        QCOMPARE(got.count("Grade"), 2);
        // Equal labels are both kept and stand next to each other: the last position is exactly
        // one after the first.
        QCOMPARE(got.indexOf("Grade") + 1, got.lastIndexOf("Grade"));
        QVERIFY(got.contains("Weight in grams"));
        QVERIFY(got.indexOf("Zebra") < got.indexOf("apple"));
        // Rebuilding empties it first.
        BuildFieldQueue();
        // Without the emptying, the second build would leave 36 entries.
        QCOMPARE(FieldQueue().records(), 18);
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
};

QTEST_GUILESS_MAIN(TestLabels)
#include "tst_labels.moc"
