// The exchange line format: what the writer puts out and what the reader
// makes of the lines of this and other programs.
#include <QtTest>

#include "data/record.h"
#include "exchange/csvformat.h"
#include "runtime/base/pendingerror.h"

using namespace tv;

namespace {

QList<kf::Record> readAll(const QByteArray& bytes, qint64 bufferSize = 256 * 1024) {
    csv::MemorySource source(bytes);
    csv::Reader reader(source, bufferSize);
    QList<kf::Record> records;
    if (!reader.start()) return records;
    kf::Record r(collectionLayout());
    while (reader.next(r)) records.append(r);
    return records;
}

kf::Record buffaloNickel() {
    kf::Record r(collectionLayout());
    r.setText(F::Title, QStringLiteral("Buffalo Nickel"));
    r.setNumber(F::BuyPrice, 125);
    r.setText(F::Category, QStringLiteral("US Coins"));
    r.setText(F::Artist, QStringLiteral("1936"));
    r.setText(F::Location, QStringLiteral("VF-20"));
    r.setText(F::Media, QStringLiteral("5 Cents"));
    r.setNumber(F::Value, 300);
    r.setText(F::Label, QStringLiteral("Nickel"));
    BuildKeys(r);
    r.setNumber(F::CreatedDate, 73000);
    r.setNumber(F::CreatedTime, 3600001);
    r.setNumber(F::ChangedDate, 73000);
    r.setNumber(F::ChangedTime, 3600001);
    return r;
}

// The values of a record with every field blank or zero.
QList<QByteArray> blankValues() {
    QList<QByteArray> v(31, "\"\"");
    v[2] = v[11] = "0.00";
    for (int i : {20, 21, 22, 23, 24, 27}) v[i] = "0";
    return v;
}

}  // namespace

class TestCsvFormat : public QObject {
    Q_OBJECT

  private slots:
    void exampleLine() {
        const QByteArray line(
            "\"Buffalo Nickel\",\"\",1.25,\"\",\"\",\"US Coins\",\"1936\",\"\","
            "\"VF-20\",\"\",\"5 Cents\",3.00,\"Nickel\",\"\",\"\",\"\",\"\",\"\","
            "\"\",\"\",0,73000,3600001,73000,3600001,\"1936 (Buffalo Nickel)\","
            "\"Buffalo Nickel (1936)\",0,\"\",\"\",\"\"\r\n");
        QCOMPARE(csv::formatLine(buffaloNickel()), line);
        const QList<kf::Record> back = readAll(line);
        QCOMPARE(back.size(), 1);
        QVERIFY(back[0].sameValues(buffaloNickel()));
    }

    void blankRecordLine() {
        kf::Record r(collectionLayout());
        r.setNumber(F::CreatedDate, 80000);
        r.setNumber(F::CreatedTime, 1);
        r.setNumber(F::ChangedDate, 80001);
        r.setNumber(F::ChangedTime, 8640000);
        QList<QByteArray> v = blankValues();
        v[21] = "80000";
        v[22] = "1";
        v[23] = "80001";
        v[24] = "8640000";
        QCOMPARE(csv::formatLine(r), v.join(',') + "\r\n");
    }

    void valueForms_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("written");
        auto row = [](const char* name, int field, QVariant value, const QByteArray& written) {
            QTest::newRow(name) << field << value << written;
        };
        row("negative amount", F::BuyPrice, qint64(-500), "-5.00");
        row("amount with one decimal", F::Value, qint64(123450), "1234.50");
        row("small negative amount", F::Value, qint64(-5), "-0.05");
        row("largest amount", F::Value, kf::MaxAmountCents, "99999.99");
        row("smallest amount", F::Value, -kf::MaxAmountCents, "-99999.99");
        row("negative stamp", F::ChangedTime, qint64(-7), "-7");
        row("not live", F::Deleted, qint64(1), "1");
        row("quote doubled", F::Title, QStringLiteral("The \"Ike\" Dollar"),
            "\"The \"\"Ike\"\" Dollar\"");
        row("leading blanks and a comma stay", F::Title, QStringLiteral("  a, b"), "\"  a, b\"");
        row("history lines as they are", F::Contents, QStringLiteral("one\r\ntwo\nthree\r"),
            "\"one\r\ntwo\nthree\r\"");
        row("UTF-8", F::Title, QStringLiteral("\u00c9cu d'or, 1\u20ac"),
            "\"\xC3\x89"
            "cu d'or, 1\xE2\x82\xAC\"");
        row("Ctrl-Z cannot end the data early", F::Title,
            QStringLiteral("a\x1A"
                           "b"),
            "\"a\xEF\xBF\xBD"
            "b\"");
        row("beyond the BMP", F::Title, QStringLiteral("coin \U0001FA99"),
            "\"coin \xF0\x9F\xAA\x99\"");
    }
    void valueForms() {
        QFETCH(int, field);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, written);
        kf::Record r(collectionLayout());
        QVERIFY(r.setValue(field, value));
        QList<QByteArray> v = blankValues();
        v[field] = written;
        QCOMPARE(csv::formatLine(r), v.join(',') + "\r\n");
    }

    // Each row: the bytes of a file, the number of records read from it, and
    // checks "N.Field=value" on record N (1-based); numbers in cents or units.
    void reading_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("records");
        QTest::addColumn<QStringList>("checks");
        const QByteArray longTitle(120, 'x');
        const QByteArray manyAccents = QString(101, QChar(0xE9)).toUtf8();

        QTest::newRow("empty file") << QByteArray() << 0 << QStringList();
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << 0 << QStringList();
        QTest::newRow("byte-order mark skipped")
            << QByteArray("\xEF\xBB\xBF\"Penny\"\r\n") << 1 << QStringList{"1.Title=Penny"};
        // U+FEFF is a character like any other inside values: only the mark
        // that starts the file goes.
        QTest::newRow("U+FEFF inside values kept")
            << QByteArray(
                   "\"\xEF\xBB\xBF\",\"\xEF\xBB\xBFx\",\xEF\xBB\xBF\r\n\"a\xEF\xBB\xBF\"\r\n")
            << 2 << QStringList{"1.Title=\ufeff", "1.LendDate=\ufeffx", "2.Title=a\ufeff"};
        QTest::newRow("mark at the start, then a value starting with U+FEFF")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFPenny\r\n") << 1
            << QStringList{"1.Title=\ufeffPenny"};
        QTest::newRow("half a mark at the start is text")
            << QByteArray("\xEF\xBBx\r\n") << 1 << QStringList{"1.Title=\u00ef\u00bbx"};
        QTest::newRow("only a title")
            << QByteArray("\"Buffalo Nickel\"\r\n") << 1
            << QStringList{"1.Title=Buffalo Nickel", "1.Deleted=0",     "1.TitleKey=",
                           "1.ArtistKey=",           "1.CreatedDate=0", "1.ChangedTime=0",
                           "1.BuyPrice=0",           "1.Value=0"};
        QTest::newRow("quoted value across lines")
            << QByteArray(
                   "\"a\",\"\",0,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\",\"\",\"\",\"\","
                   "\"\",\"\",\"\",\"\",0,0,0,0,0,\"\",\"\",0,\"line 1\r\nline 2\nline 3\","
                   "\"MS-65\",\"x\"\r\n\"b\"\r\n")
            << 2
            << QStringList{"1.Contents=line 1\r\nline 2\nline 3", "1.Rating=MS-65", "1.Songs=x",
                           "2.Title=b"};
        QTest::newRow("doubled quotes")
            << QByteArray("\"The \"\"Ike\"\" Dollar\",\"\"\"\"\r\n") << 1
            << QStringList{"1.Title=The \"Ike\" Dollar", "1.LendDate=\""};
        QTest::newRow("text cut at the width")
            << QByteArray("\"" + longTitle + "\",\"next\"\r\n") << 1
            << QStringList{"1.Title=" + QString(100, QLatin1Char('x')), "1.LendDate=next"};
        QTest::newRow("cut counts characters, not bytes")
            << QByteArray("\"" + manyAccents + "\"\r\n") << 1
            << QStringList{"1.Title=" + QString(100, QChar(0xE9))};
        QTest::newRow("unquoted values")
            << QByteArray("Penny,  1/2/1999 ,0.5\r\n") << 1
            << QStringList{"1.Title=Penny", "1.LendDate=1/2/1999", "1.BuyPrice=50"};
        QTest::newRow("blanks, tabs and CRs before a value")
            << QByteArray(" \t\r\"x\",\t \"y\"\r\n") << 1
            << QStringList{"1.Title=x", "1.LendDate=y"};
        QTest::newRow("after the closing quote ignored")
            << QByteArray("\"abc\"junk\"more,\"d\"\r\n") << 1
            << QStringList{"1.Title=abc", "1.LendDate=d"};
        QTest::newRow("values beyond the 31st ignored")
            << QByteArray(",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\"songs\",\"extra\",7\r\n") << 1
            << QStringList{"1.Songs=songs", "1.Title="};
        QTest::newRow("quoted amount gives 0, unquoted 12.5 gives 12.50")
            << QByteArray("\"t\",\"\",\"12.50\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",12.5\r\n")
            << 1 << QStringList{"1.BuyPrice=0", "1.Value=1250"};
        QTest::newRow("quoted number keeps its commas")
            << QByteArray("\"t\",\"\",\"1,234.50\",\"g\"\r\n") << 1
            << QStringList{"1.BuyPrice=0", "1.GivenTo=g"};
        QTest::newRow("lone LF ends a record")
            << QByteArray("\"a\"\n\"b\",\"c\"\n") << 2
            << QStringList{"1.Title=a", "2.Title=b", "2.LendDate=c"};
        QTest::newRow("lone CR does not") << QByteArray("a\rb,\"c\"\r\"d\"\r\n") << 1
                                          << QStringList{"1.Title=a\rb", "1.LendDate=c"};
        QTest::newRow("CR LF after an unquoted value")
            << QByteArray("a,b\r\nc\r\n") << 2 << QStringList{"1.LendDate=b", "2.Title=c"};
        QTest::newRow("empty line is a blank record")
            << QByteArray("\"a\"\r\n\r\n\"b\"\r\n") << 3
            << QStringList{"1.Title=a", "2.Title=", "3.Title=b"};
        QTest::newRow("last line without line end")
            << QByteArray("\"a\"\r\n\"b\"") << 2 << QStringList{"2.Title=b"};
        QTest::newRow("unterminated quote runs to the end")
            << QByteArray("\"abc,def\r\nghi") << 1 << QStringList{"1.Title=abc,def\r\nghi"};
        QTest::newRow("Ctrl-Z after the last line")
            << QByteArray("\"a\"\r\n\x1A") << 1 << QStringList{"1.Title=a"};
        QTest::newRow("Ctrl-Z ends the value and the data")
            << QByteArray(
                   "\"ab\x1A"
                   "cd\",\"x\"\r\n\"next\"\r\n")
            << 1 << QStringList{"1.Title=ab", "1.LendDate="};
        QTest::newRow("nothing after Ctrl-Z")
            << QByteArray("\"a\"\r\n\x1A\"b\"\r\n") << 1 << QStringList{"1.Title=a"};
        QTest::newRow("Windows-1252 when not UTF-8")
            << QByteArray("\"Caf\xE9\",\"\x80 5\",\"\",\"\x93q\x94\"\r\n") << 1
            << QStringList{"1.Title=Caf\u00e9", "1.LendDate=\u20ac 5", "1.BuyPrice=0",
                           "1.GivenTo=\u201cq\u201d"};
        QTest::newRow("UTF-8") << QByteArray("\"Caf\xC3\xA9\",\"\xE2\x82\xAC 5\"\r\n") << 1
                               << QStringList{"1.Title=Caf\u00e9", "1.LendDate=\u20ac 5"};
        // Good UTF-8 stays UTF-8 beside a Windows-1252 byte: on other lines, in
        // other values of the same line and within the same value.
        QTest::newRow("one bad byte spoils nothing around it")
            << QByteArray(
                   "\"Caf\xC3\xA9\"\r\n\"\xE9t\xE9\",\"Caf\xC3\xA9\",0,\"\xE2\x82\xAC \x80\"\r\n")
            << 2
            << QStringList{"1.Title=Caf\u00e9", "2.Title=\u00e9t\u00e9", "2.LendDate=Caf\u00e9",
                           "2.BuyPrice=0", "2.GivenTo=\u20ac \u20ac"};
        QTest::newRow("sequence cut short by the value's end")
            << QByteArray("\"\xE2\x82\",\"\xF0\x9F\x92\"\r\n") << 1
            << QStringList{"1.Title=\u00e2\u201a", "1.LendDate=\u00f0\u0178\u2019"};
        QTest::newRow("a bad byte before a good sequence")
            << QByteArray("\"\xC3\xC3\xA9\xA9\"\r\n") << 1
            << QStringList{"1.Title=\u00c3\u00e9\u00a9"};
        QTest::newRow("overlong UTF-8 is not UTF-8")
            << QByteArray("\"\xC0\xAF\"") << 1 << QStringList{"1.Title=\u00c0\u00af"};
        QTest::newRow("surrogate and beyond U+10FFFF are not UTF-8")
            << QByteArray("\"\xED\xA0\x80\",\"\xF4\x90\x80\x80\"") << 1
            << QStringList{"1.Title=\u00ed\u00a0\u20ac", "1.LendDate=\u00f4\u0090\u20ac\u20ac"};
        QTest::newRow("four-byte UTF-8")
            << QByteArray("\"\xF0\x9F\xAA\x99\"") << 1 << QStringList{"1.Title=\U0001FA99"};
        QTest::newRow("cut of Windows-1252 text counts bytes as characters")
            << QByteArray("\"" + QByteArray(120, '\xE9') + "\"\r\n") << 1
            << QStringList{"1.Title=" + QString(100, QChar(0xE9))};
    }
    void reading() {
        QFETCH(QByteArray, input);
        QFETCH(int, records);
        QFETCH(QStringList, checks);
        const QList<kf::Record> got = readAll(input);
        QCOMPARE(got.size(), records);
        // Records, values, quotes, line ends and characters split between
        // reads give the same records.
        for (qint64 bufferSize : {1, 2, 3, 5}) {
            const QList<kf::Record> again = readAll(input, bufferSize);
            QCOMPARE(again.size(), got.size());
            for (int i = 0; i < got.size(); ++i) QVERIFY(again[i].sameValues(got[i]));
        }
        for (const QString& check : checks) {
            const qsizetype dot = check.indexOf(QLatin1Char('.'));
            const qsizetype eq = check.indexOf(QLatin1Char('='));
            const int n = check.left(dot).toInt();
            const QString name = check.mid(dot + 1, eq - dot - 1);
            const QString expected = check.mid(eq + 1);
            const int field = collectionLayout().fieldIndex(name);
            QVERIFY2(field >= 0, qPrintable(name));
            const kf::Record& r = got.at(n - 1);
            const QString actual = collectionLayout().fields[field].type == kf::FieldType::Text
                                       ? r.text(field)
                                       : QString::number(r.number(field));
            QVERIFY2(actual == expected,
                     qPrintable(QStringLiteral("%1: got \"%2\"").arg(check, actual)));
        }
    }

    // The longest leading number of a value, for an amount and a 32-bit field.
    void numbers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<qint64>("integer");
        QTest::newRow("plain") << QByteArray("12") << qint64(1200) << qint64(12);
        QTest::newRow("one decimal") << QByteArray("12.5") << qint64(1250) << qint64(12);
        QTest::newRow("negative") << QByteArray("-5") << qint64(-500) << qint64(-5);
        QTest::newRow("plus sign") << QByteArray("+3") << qint64(300) << qint64(3);
        QTest::newRow("trailing text")
            << QByteArray("73000xyz") << qint64(7300000) << qint64(73000);
        QTest::newRow("point only before decimals") << QByteArray(".5") << qint64(50) << qint64(0);
        QTest::newRow("dollar sign") << QByteArray("$5") << qint64(0) << qint64(0);
        QTest::newRow("sign alone") << QByteArray("-") << qint64(0) << qint64(0);
        QTest::newRow("blank inside") << QByteArray("- 5") << qint64(0) << qint64(0);
        QTest::newRow("half rounds up") << QByteArray("1.005") << qint64(101) << qint64(1);
        QTest::newRow("below half") << QByteArray("1.00499") << qint64(100) << qint64(1);
        QTest::newRow("half away from zero") << QByteArray("-1.005") << qint64(-101) << qint64(-1);
        QTest::newRow("rounding carries") << QByteArray("0.999") << qint64(100) << qint64(0);
        QTest::newRow("many leading zeros")
            << QByteArray("0000000000000000000000000012.50") << qint64(1250) << qint64(12);
        QTest::newRow("largest amount")
            << QByteArray("99999.99") << qint64(9999999) << qint64(99999);
        QTest::newRow("amount too large") << QByteArray("100000") << qint64(0) << qint64(100000);
        QTest::newRow("32-bit range")
            << QByteArray("2147483647") << qint64(0) << qint64(2147483647);
        QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << qint64(0) << qint64(0);
        QTest::newRow("beyond 64 bits")
            << QByteArray("99999999999999999999999") << qint64(0) << qint64(0);
    }
    void numbers() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, amount);
        QFETCH(qint64, integer);
        // Value 3 is BuyPrice, value 22 CreatedDate.
        QByteArray line = "\"t\",\"\"," + text + QByteArray(18, ',') + "," + text + "\r\n";
        const QList<kf::Record> got = readAll(line);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].number(F::BuyPrice), amount);
        QCOMPARE(got[0].number(F::CreatedDate), integer);
    }

    // The Deleted flag: a value the field cannot hold still means deleted,
    // it never brings a record back to life.
    void deletedFlag_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("deleted");
        QTest::newRow("0") << QByteArray("0") << qint64(0);
        QTest::newRow("1") << QByteArray("1") << qint64(1);
        QTest::newRow("decimals cut") << QByteArray("1.9") << qint64(1);
        QTest::newRow("255") << QByteArray("255") << qint64(255);
        QTest::newRow("256") << QByteArray("256") << qint64(1);
        QTest::newRow("300") << QByteArray("300") << qint64(1);
        QTest::newRow("-1") << QByteArray("-1") << qint64(1);
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999999") << qint64(1);
        QTest::newRow("empty") << QByteArray() << qint64(0);
        QTest::newRow("no number") << QByteArray("yes") << qint64(0);
    }
    void deletedFlag() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, deleted);
        const QList<kf::Record> got = readAll(QByteArray(20, ',') + text + "\r\n");
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].number(F::Deleted), deleted);
    }

    // Lines and values longer than the reader's buffer, and a character split
    // between two reads, are read whole.
    void longerThanTheBuffer() {
        QByteArray file;
        const QByteArray history(700 * 1024, 'h');
        file +=
            "\"first\",\"\",1,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",2,\"\",\"\",\"\",\"\",\"\","
            "\"\",\"\",\"\",0,0,0,0,0,\"\",\"\",0,\"" +
            history + "\",\"r\",\"s\"\r\n";
        while (file.size() % (256 * 1024) != 256 * 1024 - 2) file += ' ';
        file += "\"\xC3\xA9t\xC3\xA9\",\"" + QByteArray(300 * 1024, 'x') + "\",3.5\r\n";
        const QList<kf::Record> got = readAll(file);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].text(F::Contents), QString(3000, QLatin1Char('h')));
        QCOMPARE(got[0].text(F::Rating), QStringLiteral("r"));
        QCOMPARE(got[0].text(F::Songs), QStringLiteral("s"));
        QCOMPARE(got[0].number(F::Value), 200);
        QCOMPARE(got[1].text(F::Title), QStringLiteral("\u00e9t\u00e9"));
        QCOMPARE(got[1].text(F::LendDate), QString(20, QLatin1Char('x')));
        QCOMPARE(got[1].number(F::BuyPrice), 350);
    }

    void endIsRecordNotAvailable() {
        csv::MemorySource source("\"a\"\r\n");
        csv::Reader reader(source);
        QVERIFY(reader.start());
        kf::Record r(collectionLayout());
        QVERIFY(reader.next(r));
        QVERIFY(!reader.next(r));
        QCOMPARE(errorCode(), int(NoRecErr));
        QVERIFY(r.isBlank(F::Title));
    }

    void writtenLinesReadBack() {
        kf::Record r = buffaloNickel();
        r.setText(F::Title, QStringLiteral("  \"Indian\", Head\r\nCent\n"));
        r.setText(F::Contents, QStringLiteral("a,\"b\"\r\n\"\"c\r"));
        r.setText(F::Songs, QString(5000, QChar(0x20AC)));
        r.setText(F::Category, QStringLiteral("\U0001FA99 \u00df\u00e9\u0153"));
        r.setText(F::Artist, QStringLiteral("\ufeff"));
        r.setText(F::Label, QStringLiteral("\ufeff\ufeffA\ufeff"));
        r.setNumber(F::BuyPrice, -kf::MaxAmountCents);
        r.setNumber(F::CreatedTime, -2147483647 - 1);
        r.setNumber(F::Deleted, 255);
        const QList<kf::Record> got = readAll(csv::formatLine(r) + csv::formatLine(r));
        QCOMPARE(got.size(), 2);
        QVERIFY(got[0].sameValues(r));
        QVERIFY(got[1].sameValues(r));
    }
};

QTEST_GUILESS_MAIN(TestCsvFormat)
#include "tst_csvformat.moc"
