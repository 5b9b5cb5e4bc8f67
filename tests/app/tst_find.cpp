// The search of Find without a window: which texts of an entry are searched
// and in which forms (a table of cases), the scan of a collection file (live
// entries only, the order of the results, a read that fails part way), and
// the marks the highlight step makes in the edit fields.
#include <QtTest>
#include <memory>

#include "app/core/fieldformat.h"
#include "app/core/find.h"
#include "runtime/base/clock.h"
#include "runtime/base/pendingerror.h"
#include "tests/testsupport.h"

using namespace tv;
using tv::test::TestEntry;

Q_DECLARE_METATYPE(TestEntry)

namespace {

TestEntry entry(std::initializer_list<std::pair<int, QString>> texts, qint64 value = 0,
                qint64 buyPrice = 0) {
    TestEntry e;
    e.texts.clear();
    for (const auto& [field, text] : texts) e.texts[field] = text;
    e.value = value;
    e.buyPrice = buyPrice;
    return e;
}

QStringList titles(const QList<EntryRow>& rows) {
    QStringList out;
    for (const EntryRow& r : rows) out << r.SortKey;
    return out;
}

}  // namespace

class TestFind : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    int files_ = 0;

    // Opens a new collection file of `records` as the collection file; the
    // first is its opening record.
    void open(const QList<TestEntry>& records) {
        const QString path = home_->file(QStringLiteral("f%1.tvl").arg(++files_));
        QList<kf::Record> written;
        for (const TestEntry& e : records) written << test::recordOf(e);
        QVERIFY(test::writeRecords(path, written));
        CollectionFile().setName(path);
        QVERIFY(CollectionFile().open());
    }

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void cleanup() {
        setFindScan(nullptr);
        CollectionFile().close();
        clearError();
    }

    void searchedTexts_data() {
        QTest::addColumn<TestEntry>("coin");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("found");

        const TestEntry morgan = entry({{F::Title, "Morgan Dollar"}, {F::Artist, "1921"}});
        QTest::newRow("title") << morgan << "Dollar" << false << true;
        QTest::newRow("case differs") << morgan << "dollar" << false << false;
        QTest::newRow("case ignored") << morgan << "dOLLAR" << true << true;
        QTest::newRow("trailing blanks dropped") << morgan << "Dollar   " << false << true;
        QTest::newRow("leading blank inside") << morgan << " Dollar" << false << true;
        QTest::newRow("leading blank at the start") << morgan << " Morgan" << false << false;
        QTest::newRow("list text") << morgan << "Dollar (1921)" << false << true;

        const TestEntry ecu = entry({{F::Title, "Écu d'or"}, {F::Songs, "Prägung mit Krone"}});
        QTest::newRow("accent, case kept") << ecu << "Écu" << false << true;
        QTest::newRow("accent, other case") << ecu << "écu" << false << false;
        QTest::newRow("accent, case ignored") << ecu << "éCU" << true << true;
        QTest::newRow("ASCII word in a non-ASCII text") << ecu << "krone" << true << true;
        QTest::newRow("quote") << ecu << "d'or" << false << true;

        const TestEntry taler = entry({{F::Title, "Straße Taler"}, {F::Media, "GROSSE"}});
        QTest::newRow("sharp s as typed") << taler << "Straße" << false << true;
        QTest::newRow("sharp s against SS, case kept") << taler << "STRASSE" << false << false;
        QTest::newRow("sharp s against SS, case ignored") << taler << "strasse" << true << true;
        QTest::newRow("SS against sharp s, case ignored") << taler << "Große" << true << true;

        // Canonically equal texts match; a letter is never found without
        // the accent it carries, in either form.
        const TestEntry decomposed = entry({{F::Title, QString::fromUtf8("Cafe\xcc\x81 Noir")},
                                            {F::Media, QString::fromUtf8("A\xcc\xa3\xcc\x81")}});
        const TestEntry precomposed = entry({{F::Title, QString::fromUtf8("Caf\xc3\xa9 Noir")}});
        const QString cafe = QString::fromUtf8("Caf\xc3\xa9");
        QTest::newRow("precomposed pattern, decomposed text")
            << decomposed << cafe << false << true;
        QTest::newRow("decomposed pattern, precomposed text")
            << precomposed << QString::fromUtf8("Cafe\xcc\x81") << false << true;
        QTest::newRow("precomposed pattern, decomposed text, case ignored")
            << decomposed << QString::fromUtf8("caf\xc3\xa9 noir") << true << true;
        QTest::newRow("letter without its accent, decomposed")
            << decomposed << "Cafe" << false << false;
        QTest::newRow("letter without its accent, precomposed")
            << precomposed << "Cafe" << false << false;
        QTest::newRow("letter without its accent, case ignored")
            << decomposed << "CAFE" << true << false;
        // Two accents in the other canonical order, one precomposed.
        QTest::newRow("marks in another order")
            << decomposed << QString::fromUtf8("\xc3\x81\xcc\xa3") << false << true;
        const TestEntry scripts = entry(
            {{F::Title, QString::fromUtf8(
                            "\xce\x94\xce\xb9\xce\xb4\xcf\x81\xce\xb1\xcf\x87\xce\xbc\xce\xbf")},
             {F::Media, QString::fromUtf8("\xe6\x98\x8e\xe6\xb2\xbb\xe9\x80\x9a\xe5\xae\x9d")},
             {F::Location, QString::fromUtf8("\xea\xb0\x81 \xed\x95\x9c")}});
        QTest::newRow("Greek, case ignored")
            << scripts << QString::fromUtf8("\xce\x94\xce\x99\xce\x94\xce\xa1\xce\x91") << true
            << true;
        QTest::newRow("Greek, other case kept")
            << scripts << QString::fromUtf8("\xce\x94\xce\x99\xce\x94") << false << false;
        // Characters that fold to the searched one from another code point.
        const TestEntry others = entry({{F::Title, QString::fromUtf8("\xef\xa4\xac")},  // U+F92C
                                        {F::Media, QString::fromUtf8("\xcf\x91")}});    // U+03D1
        QTest::newRow("CJK compatibility ideograph")
            << others << QString::fromUtf8("\xe9\x83\x8e") << false << true;  // U+90CE
        QTest::newRow("theta symbol, case ignored")
            << others << QString::fromUtf8("\xce\x98") << true << true;
        QTest::newRow("theta symbol, case kept")
            << others << QString::fromUtf8("\xce\x98") << false << false;
        QTest::newRow("CJK") << scripts << QString::fromUtf8("\xe9\x80\x9a\xe5\xae\x9d") << false
                             << true;
        QTest::newRow("Hangul syllable not found inside a longer one")
            << scripts << QString::fromUtf8("\xea\xb0\x80") << false << false;
        QTest::newRow("Hangul syllable")
            << scripts << QString::fromUtf8("\xea\xb0\x81") << true << true;

        const TestEntry odd = entry({{F::Title, "50% \"off\" a_b\\c"}, {F::Condition, "O'Brien"}});
        QTest::newRow("percent") << odd << "50%" << false << true;
        QTest::newRow("percent is no pattern") << morgan << "%" << false << false;
        QTest::newRow("underscore is no pattern") << morgan << "Morgan_Dollar" << false << false;
        QTest::newRow("underscore") << odd << "a_b" << false << true;
        QTest::newRow("backslash") << odd << "b\\c" << false << true;
        QTest::newRow("double quote") << odd << "\"off\"" << false << true;
        QTest::newRow("SQL text") << odd << "' OR 1=1 --" << false << false;

        const TestEntry texts = entry({{F::Title, "Peace Dollar"},
                                       {F::Contents, "Struck to mark the end of the war."},
                                       {F::Songs, "Reverse: an eagle at dawn."},
                                       {F::GraphicFile, "pictures/peace.jpg"},
                                       {F::Category, "United States"},
                                       {F::Length, "ID-4471"},
                                       {F::GivenTo, "Aunt May"}});
        QTest::newRow("history") << texts << "end of the war" << false << true;
        QTest::newRow("description") << texts << "eagle at dawn" << false << true;
        QTest::newRow("picture file") << texts << "peace.jpg" << false << true;
        QTest::newRow("category") << texts << "States" << false << true;
        QTest::newRow("ID") << texts << "4471" << false << true;
        QTest::newRow("unshown text field") << texts << "Aunt May" << false << true;

        // Two full fields side by side: the text never runs from one into the next.
        const TestEntry full =
            entry({{F::Engineer, QString(48, QLatin1Char('x')) + "38"}, {F::Custom1, "mm wide"}});
        QTest::newRow("across two fields") << full << "38mm" << false << false;
        QTest::newRow("end of a full field") << full << "x38" << false << true;

        // Amounts: as shown, and in plain decimals; nothing for zero.
        const TestEntry valued = entry({{F::Title, "Gold Eagle"}}, 123450, 1250);
        QTest::newRow("value as shown") << valued << "$1,234.50" << false << true;
        QTest::newRow("value, part as shown") << valued << "1,234" << false << true;
        QTest::newRow("value in plain decimals") << valued << "1234.5" << false << true;
        QTest::newRow("value in neither form") << valued << "1234.50" << false << false;
        QTest::newRow("buy price as shown") << valued << "$12.50" << false << true;
        QTest::newRow("buy price in plain decimals") << valued << "12.5" << true << true;
        QTest::newRow("zero shows nothing") << morgan << "0" << false << false;

        // Dates: the buy date as shown; stamps and flags never.
        TestEntry dated = entry({{F::Title, "Sovereign"}});
        const int day = dayNumber(QDate(2020, 3, 15));
        dated.texts[F::LendDate] = QString::number(day);
        dated.stamped = true;
        QTest::newRow("buy date as shown") << dated << "03/15/2020" << false << true;
        QTest::newRow("buy date's day number") << dated << QString::number(day) << false << false;
        QTest::newRow("created stamp") << dated << QString::number(today()) << false << false;
        TestEntry freeDate = entry({{F::LendDate, "spring 1990"}});
        QTest::newRow("buy date that is no day number") << freeDate << "SPRING" << true << true;
    }
    void searchedTexts() {
        QFETCH(TestEntry, coin);
        QFETCH(QString, text);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, found);
        const kf::Record r = test::recordOf(coin);
        QCOMPARE(recordHolds(r, FindPattern(text, ignoreCase)), found);
        // The stored forms of numbers and dates are never searched.
        QVERIFY(!recordHolds(r, FindPattern(QStringLiteral("\x01"), false)));
    }

    // The shown form the search uses is the edit panel's, digit for digit.
    void amountFormsMatchTheEditPanel() {
        const qint64 values[] = {1,      5,      10,     99,      100, 1250, 10000,  99999,
                                 100000, 123456, 999999, 9999999, -1,  -300, -123450};
        for (qint64 v : values) {
            const kf::Record r = test::recordOf(entry({{F::Title, "x"}}, v));
            QVERIFY2(recordHolds(r, FindPattern(formatAmount(v), false)),
                     qPrintable(formatAmount(v)));
            QVERIFY2(recordHolds(r, FindPattern(plainAmount(v), false)),
                     qPrintable(plainAmount(v)));
        }
        QCOMPARE(plainAmount(1250), QStringLiteral("12.5"));
        QCOMPARE(plainAmount(10000), QStringLiteral("100"));
        QCOMPARE(plainAmount(5), QStringLiteral("0.05"));
        QCOMPARE(plainAmount(-300), QStringLiteral("-3"));
        QCOMPARE(plainAmount(0), QString());
    }

    void upperCaseIsTheFullMapping() {
        QCOMPARE(upperCaseOf(QStringLiteral("straße é")), QStringLiteral("STRASSE É"));
    }

    // Live entries only, the opening record never; ordered by title key, or
    // by the artist key when the title key is blank.
    void scanOfTheFile() {
        TestEntry noTitleKey = entry({{F::Title, "Kopek"}, {F::Artist, "1700 silver"}});
        noTitleKey.listTexts = false;
        noTitleKey.texts[F::ArtistKey] = "1700 silver (Kopek)";
        TestEntry opening = entry({{F::Contents, "silver"}});
        opening.listTexts = false;
        TestEntry deleted = entry({{F::Title, "Silver Crown"}});
        deleted.deleted = 1;
        open({opening, entry({{F::Title, "Zurich Taler"}, {F::Label, "Silver"}}), deleted,
              noTitleKey, entry({{F::Title, "Crown"}, {F::Songs, "silver"}}),
              entry({{F::Title, "Crown"}, {F::Media, "Silver"}}),
              entry({{F::Title, "Penny"}, {F::Label, "Copper"}})});
        const FoundEntries found = findEntries(FindPattern(QStringLiteral("silver"), true));
        QVERIFY(found.complete);
        QCOMPARE(titles(found.rows),
                 QStringList({"1700 silver (Kopek)", "Crown ()", "Crown ()", "Zurich Taler ()"}));
        QCOMPARE(found.rows[0].KeyType, quint8(2));
        QCOMPARE(found.rows[1].KeyType, quint8(1));
        // Equal keys in file order.
        QVERIFY(found.rows[1].Pointer < found.rows[2].Pointer);
        QCOMPARE(found.rows[3].TitleKey, QStringLiteral("Zurich Taler ()"));
        QVERIFY(findEntries(FindPattern(QStringLiteral("Gold"), true)).rows.isEmpty());
    }

    void collectionWithoutLiveEntries() {
        TestEntry gone = entry({{F::Title, "Silver Crown"}});
        gone.deleted = 1;
        open({entry({}), gone});
        const FoundEntries found = findEntries(FindPattern(QStringLiteral("Silver"), false));
        QVERIFY(found.complete);
        QVERIFY(found.rows.isEmpty());
    }

    // A read that fails after some records: those found before it are kept.
    void readErrorPartWay() {
        QList<TestEntry> coins{entry({})};
        for (int i = 1; i <= 30; ++i)
            coins << entry({{F::Title, QStringLiteral("Coin %1").arg(i, 2, 10, QLatin1Char('0'))}});
        open(coins);
        setFindScan(
            [](const QList<int>& fields, const std::function<bool(const kf::RawRow&)>& visit) {
                int n = 0;
                bool failed = false;
                CollectionFile().scanRaw(fields, [&](const kf::RawRow& row) {
                    if (++n > 11) {  // the opening record and ten coins
                        failed = true;
                        return false;
                    }
                    return visit(row);
                });
                if (failed) setError(90, QStringLiteral("disk I/O error"));
                return !failed;
            });
        const FoundEntries found = findEntries(FindPattern(QStringLiteral("Coin"), false));
        QVERIFY(!found.complete);
        QCOMPARE(found.rows.size(), 10);
        QCOMPARE(found.rows.last().SortKey, QStringLiteral("Coin 10 ()"));
        QCOMPARE(errorCode(), 90);
    }

    // A file that is not open finds nothing and says why.
    void fileNotOpen() {
        const FoundEntries found = findEntries(FindPattern(QStringLiteral("Coin"), false));
        QVERIFY(!found.complete);
        QVERIFY(found.rows.isEmpty());
        QCOMPARE(errorCode(), 37);
    }

    void marks_data() {
        QTest::addColumn<TestEntry>("coin");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QList<int>>("fields");
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<QList<int>>("lengths");
        using L = QList<int>;
        const TestEntry silver = entry({{F::Title, "Silver Dollar"},
                                        {F::Artist, "1921 silver"},
                                        {F::Media, "Silver"},
                                        {F::Custom2, "silver"},
                                        {F::Category, "Silver"},
                                        {F::Contents, "silver"}});
        QTest::newRow("in order, case kept")
            << silver << "Silver" << false << L{F::Media, F::Title} << L{0, 0} << L{6, 6};
        QTest::newRow("in order, case ignored")
            << silver << "SILVER" << true << L{F::Artist, F::Media, F::Title, F::Custom2}
            << L{5, 0, 0, 0} << L{6, 6, 6, 6};
        QTest::newRow("trailing blanks dropped")
            << silver << "Dollar  " << false << L{F::Title} << L{7} << L{6};
        QTest::newRow("small letters, case kept")
            << silver << "silver" << false << L{F::Artist, F::Custom2} << L{5, 0} << L{6, 6};
        const TestEntry history = entry({{F::Title, "Penny"}, {F::Contents, "struck in 1793"}});
        QTest::newRow("nothing to mark") << history << "1793" << false << L{} << L{} << L{};
        const TestEntry taler = entry({{F::Title, "Große Straße"}});
        QTest::newRow("sharp s matched by SS")
            << taler << "SS" << true << L{F::Title} << L{3} << L{1};
        QTest::newRow("sharp s inside a word")
            << taler << "STRASSE" << true << L{F::Title} << L{6} << L{6};
        // The amount shows "$1,234.50": the match in "1234.5" is marked on
        // the digits it stands for.
        const TestEntry valued = entry({{F::Title, "Eagle 34"}}, 123450);
        QTest::newRow("value, plain form")
            << valued << "34.5" << false << L{F::Value} << L{4} << L{4};
        QTest::newRow("value, plain form across a separator")
            << valued << "12" << false << L{F::Value} << L{1} << L{3};
        QTest::newRow("value, as shown")
            << valued << "$1,2" << false << L{F::Value} << L{0} << L{4};
        QTest::newRow("zero value")
            << entry({{F::Title, "0"}}) << "0" << false << L{F::Title} << L{0} << L{1};
        // Canonically equal texts: the mark covers whole characters of the
        // text as stored, an accent with its letter.
        const TestEntry cafe = entry({{F::Title, QString::fromUtf8("Cafe\xcc\x81 au lait")},
                                      {F::Media, QString::fromUtf8("caf\xc3\xa9")}});
        QTest::newRow("precomposed text found in a decomposed one")
            << cafe << QString::fromUtf8("Caf\xc3\xa9") << false << L{F::Title} << L{0} << L{5};
        QTest::newRow("decomposed text found in a precomposed one, case ignored")
            << cafe << QString::fromUtf8("CAFE\xcc\x81") << true << L{F::Media, F::Title} << L{0, 0}
            << L{4, 5};
        QTest::newRow("an accent alone marks its letter too")
            << cafe << QString::fromUtf8("\xcc\x81") << false << L{F::Media, F::Title} << L{3, 3}
            << L{1, 2};
    }
    void marks() {
        QFETCH(TestEntry, coin);
        QFETCH(QString, text);
        QFETCH(bool, ignoreCase);
        QFETCH(QList<int>, fields);
        QFETCH(QList<int>, starts);
        QFETCH(QList<int>, lengths);
        // As the search stores it: upper case when case is ignored.
        const QString stored = ignoreCase ? upperCaseOf(text) : text;
        const QList<FindMark> marks = findMarks(test::recordOf(coin), stored, ignoreCase);
        QList<int> f, s, l;
        for (const FindMark& m : marks) {
            f << m.field;
            s << m.start;
            l << m.length;
        }
        QCOMPARE(f, fields);
        QCOMPARE(s, starts);
        QCOMPARE(l, lengths);
    }
};

QTEST_GUILESS_MAIN(TestFind)
#include "tst_find.moc"
