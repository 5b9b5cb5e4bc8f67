// Collections of other catalogue programs and spreadsheets brought over,
// and the export for spreadsheets read back: Tellico's file field by field
// with its pictures, an OpenNumismat collection made here, header-line CSV
// in each delimiter and encoding.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringEncoder>
#include <QTest>

#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "exchange/boundedzip.h"
#include "exchange/importfrom.h"
#include "exchange/sheetexport.h"
#include "runtime/base/clock.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"
#include "tests/exchange/peerfixtures.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::test;

class TestImportFrom : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        SetDefaultLabels();
        for (int n = 1; n <= 18; ++n) Field[n] = Def[n];
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>(home_->file(QStringLiteral("run-XXXXXX")));
        QVERIFY(dir_->isValid());
    }

    void tellicoFieldByField_data() {
        QTest::addColumn<int>("coin");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("expected");
        const QString pics = QStringLiteral("My Coins pictures/");
        auto row = [](const char* name, int coin, int field, const QString& expected) {
            QTest::newRow(name) << coin << field << expected;
        };
        row("type is the coin", 0, F::Title, QStringLiteral("Buffalo Nickel"));
        row("country is the category", 0, F::Category, QStringLiteral("United States"));
        row("year is the date", 0, F::Artist, QStringLiteral("1936"));
        row("years joined", 1, F::Artist, QStringLiteral("1881; 1882"));
        row("negative year", 3, F::Artist, QStringLiteral("-103"));
        row("mint mark", 0, F::Rating, QStringLiteral("D"));
        row("grade", 0, F::Location, QStringLiteral("Very Fine-20"));
        row("denomination", 2, F::Media, QStringLiteral("1 Pound"));
        row("location", 1, F::LentTo, QStringLiteral("Safe"));
        row("purchase date", 0, F::LendDate, day(2019, 5, 14));
        row("purchase price with $", 0, F::BuyPrice, QStringLiteral("125"));
        row("purchase price plain", 1, F::BuyPrice, QStringLiteral("14500"));
        row("purchase price in pounds stays out", 2, F::BuyPrice, QStringLiteral("0"));
        row("user field Est Value by its label", 1, F::Value, QStringLiteral("18000"));
        row("user field Material by its label", 2, F::Label, QStringLiteral("Gold"));
        row("comments are the history", 0, F::Contents,
            QStringLiteral("Bought at the Baltimore show.\nNice even wear, \"full horn\"."));
        row("obverse is the picture", 0, F::GraphicFile,
            pics + QStringLiteral("4e25befb63eba019d9d51eba164a93b1.png"));
        row("no picture", 3, F::GraphicFile, QString());
        row("created", 0, F::CreatedDate, day(2026, 12, 21));
        row("changed", 0, F::ChangedDate, day(2026, 12, 21));
        row("live", 0, F::Deleted, QStringLiteral("0"));
        row("list text", 1, F::TitleKey, QStringLiteral("Morgan Dollar (1881; 1882)"));
        row("details", 2, F::Songs,
            QStringLiteral("Currency: GBP\nPurchase Price: £250\nGift: Yes\nReverse: ") + pics +
                QStringLiteral("614586fdc73dccb9fea7ebf831124069.png\nKM #: KM-820"));
        row("details of a set", 1, F::Songs,
            QStringLiteral("Currency: USD\nCoin Set: Yes\nGrading Service: NGC\nReverse: ") + pics +
                QStringLiteral("6efd0448475a8fe80de058bd76ba46d0.png\nKM #: KM-110"));
        row("details without pictures", 3, F::Songs, QStringLiteral("KM #: RIC 147"));
    }
    void tellicoFieldByField() {
        QFETCH(int, coin);
        QFETCH(int, field);
        QFETCH(QString, expected);
        const QString target = dir_->filePath(QStringLiteral("My Coins.tvl"));
        QCOMPARE(exchange::importFrom(Peers + QStringLiteral("tellico-coins.tc"), target),
                 csv::Outcome::Done);
        const QList<kf::Record> coins = coinsOf(target);
        QCOMPARE(coins.size(), 4);
        QCOMPARE(valueOf(coins.at(coin), field), expected);
    }

    void tellicoPicturesAndSummary() {
        const QString source = Peers + QStringLiteral("tellico-coins.tc");
        const QString target = dir_->filePath(QStringLiteral("My Coins.tvl"));
        exchange::Tally tally;
        QCOMPARE(exchange::importFrom(source, target, {}, &tally), csv::Outcome::Done);
        QCOMPARE(lastStatus(), QStringLiteral("Brought over 4 coins and 6 pictures from ") +
                                   source + QStringLiteral("; 7 fields went into Details"));
        // Every picture written is the one the file holds, and decodes.
        exchange::BoundedZip zip(source);
        QVERIFY(zip.open());
        const QDir pictures(dir_->filePath(QStringLiteral("My Coins pictures")));
        const QStringList names = pictures.entryList(QDir::Files);
        QCOMPARE(names.size(), 6);
        for (const QString& name : names) {
            QByteArray original;
            QVERIFY(zip.read(QStringLiteral("images/") + name, &original));
            QCOMPARE(test::readBytes(pictures.filePath(name)), original);
            const QImage image(pictures.filePath(name));
            QCOMPARE(image.size(), QSize(200, 200));
        }
        // The stored paths are relative: the collection and its pictures move together.
        for (const kf::Record& coin : coinsOf(target))
            if (!coin.text(F::GraphicFile).isEmpty())
                QVERIFY(QFileInfo::exists(dir_->filePath(coin.text(F::GraphicFile))));
        // Nothing is left beside them.
        QCOMPARE(folderEntries(dir_->path()), QStringList({QStringLiteral("My Coins pictures"),
                                                           QStringLiteral("My Coins.tvl")}));
    }

    // Tellico's bare XML: pictures inside it, and an entity of its external
    // DTD (never fetched) kept as written rather than dropped.
    void tellicoBareXml() {
        const QString source = dir_->filePath(QStringLiteral("coins.xml"));
        QVERIFY(test::writeBytes(
            source,
            "<?xml version=\"1.0\"?>\n<!DOCTYPE tellico PUBLIC '-//Robby Stephenson/DTD Tellico "
            "V11.0//EN' 'http://periapsis.org/tellico/dtd/v11/tellico.dtd'>\n<tellico "
            "xmlns=\"http://periapsis.org/tellico/\"><collection type=\"8\"><entry id=\"1\">"
            "<type>Half &amp; half</type><comments>A &frac12; cent</comments><obverse>o.png"
            "</obverse></entry><images><image id=\"o.png\" format=\"PNG\">" +
                png(Qt::green).toBase64() + "</image></images></collection></tellico>\n"));
        const QString target = dir_->filePath(QStringLiteral("Bare.tvl"));
        QCOMPARE(exchange::importFrom(source, target), csv::Outcome::Done);
        const kf::Record coin = coinsOf(target).value(0, kf::Record(collectionLayout()));
        QCOMPARE(coin.text(F::Title), QStringLiteral("Half & half"));
        QCOMPARE(coin.text(F::Contents), QStringLiteral("A &frac12; cent"));
        QCOMPARE(coin.text(F::GraphicFile), QStringLiteral("Bare pictures/o.png"));
        QCOMPARE(QImage(dir_->filePath(coin.text(F::GraphicFile))).pixelColor(1, 1),
                 QColor(Qt::green));
    }

    void openNumismat() {
        const QString source = dir_->filePath(QStringLiteral("coins.db"));
        QVERIFY(writeOpenNumismat(source));
        ::chmod(QFile::encodeName(source).constData(), 0444);
        const QByteArray before = test::readBytes(source);
        struct stat was;
        QCOMPARE(::stat(QFile::encodeName(source).constData(), &was), 0);
        const QString target = dir_->filePath(QStringLiteral("Numismat.tvl"));
        exchange::Tally tally;
        QCOMPARE(exchange::importFrom(source, target, {}, &tally), csv::Outcome::Done);

        const QList<kf::Record> coins = coinsOf(target);
        QCOMPARE(coins.size(), 2);
        const kf::Record& walker = coins.at(0);
        const QList<QPair<int, QString>> expected = {
            {F::Title, QStringLiteral("Walking Liberty Half")},
            {F::Media, QStringLiteral("50 Cents")},
            {F::Category, QStringLiteral("USA")},
            {F::Artist, QStringLiteral("1943")},
            {F::Rating, QStringLiteral("D")},
            {F::Location, QStringLiteral("XF")},
            {F::Length, QStringLiteral("KM# 142")},
            {F::Label, QStringLiteral("Silver")},
            {F::CopyDate, QStringLiteral("12.5")},
            {F::Engineer, QStringLiteral("30.6")},
            {F::Producer, QStringLiteral("Reeded")},
            {F::Condition, QStringLiteral("A. A. Weinman")},
            {F::LentTo, QStringLiteral("Album 2")},
            {F::LendDate, day(2020, 3, 1)},
            {F::BuyPrice, QStringLiteral("1250")},
            {F::Contents, QStringLiteral("A sharp strike.")},
            {F::GraphicFile, QStringLiteral("Numismat pictures/1-obverse.png")},
            {F::CreatedDate, day(2020, 3, 1)},
            {F::CreatedTime, QString::number(timeNumber(QTime(10, 20, 30, 450)))},
            {F::ChangedDate, day(2021, 4, 2)},
        };
        for (const auto& [field, value] : expected) QCOMPARE(valueOf(walker, field), value);
        QCOMPARE(detailLines(walker),
                 QStringList({QStringLiteral("Mint: Denver"), QStringLiteral("Catalog #2: Y# 10"),
                              QStringLiteral("Price XF: 28"), QStringLiteral("Features: Full rays"),
                              QStringLiteral("Status: owned"),
                              QStringLiteral("Reverse: Numismat pictures/1-reverse.png")}));
        // An amount our fields cannot hold stays as text and never becomes 0.00.
        const kf::Record& reales = coins.at(1);
        QCOMPARE(reales.number(F::BuyPrice), 0);
        QVERIFY(detailLines(reales).contains(QStringLiteral("Pay price: 150000")));
        QCOMPARE(reales.text(F::Media), QStringLiteral("8 Reales"));

        const QImage obverse(dir_->filePath(walker.text(F::GraphicFile)));
        QCOMPARE(obverse.pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(QImage(dir_->filePath(QStringLiteral("Numismat pictures/1-reverse.png")))
                     .pixelColor(5, 5),
                 QColor(Qt::blue));
        QCOMPARE(tally.pictures, 2);
        QCOMPARE(tally.detailTitles.size(), 7);  // with the pay price of the second coin

        // Read, never written: same bytes, same time, no journal beside it.
        QCOMPARE(test::readBytes(source), before);
        struct stat now;
        QCOMPARE(::stat(QFile::encodeName(source).constData(), &now), 0);
        QCOMPARE(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
        QCOMPARE(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
        QVERIFY(!QFileInfo::exists(source + QStringLiteral("-journal")));
    }

    void headerCsv_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("renamedDate");  // a current label for Date, if any
        const QString rows = QStringLiteral(
            "Coin,Date,Buy Price,Buy Date,Est Value,Grade,Notes\r\n"
            "Buffalo Nickel,1936,$1.25,2019-05-14,3.00,VF-20,\"Bought, at a \"\"show\"\"\"\r\n"
            "\r\n"
            "Ducat,1651,\"1,250.00\",05/30/2001,123456.78,XF,\"two\nlines\"\r\n");
        auto withDelimiter = [&](QChar d) {
            QString s = rows;
            // Only the delimiters between cells change; commas inside quotes stay.
            QString out;
            bool quoted = false;
            for (const QChar c : s) {
                if (c == QLatin1Char('"')) quoted = !quoted;
                out += (!quoted && c == QLatin1Char(',')) ? d : c;
            }
            return out;
        };
        QTest::newRow("comma, UTF-8") << rows.toUtf8() << QString();
        QTest::newRow("semicolon, UTF-8 with a mark")
            << QByteArray("\xEF\xBB\xBF") + withDelimiter(QLatin1Char(';')).toUtf8() << QString();
        QStringEncoder le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("tab, UTF-16 LE with a mark")
            << QByteArray(le.encode(withDelimiter(QLatin1Char('\t')))) << QString();
        QStringEncoder be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("comma, UTF-16 BE with a mark") << QByteArray(be.encode(rows)) << QString();
        QString tellico = rows;
        tellico.replace(QStringLiteral("Coin,Date,Buy Price,Buy Date"),
                        QStringLiteral("Type,Year,Purchase Price,Purchase Date"));
        QTest::newRow("Tellico's titles") << tellico.toUtf8() << QString();
        QString renamed = rows;
        renamed.replace(QStringLiteral("Coin,Date,"), QStringLiteral("coin, Issued ,"));
        QTest::newRow("current labels, any case") << renamed.toUtf8() << QStringLiteral("Issued");
    }
    void headerCsv() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, renamedDate);
        if (!renamedDate.isEmpty()) Field[3] = renamedDate;
        const auto restore = qScopeGuard([] { Field[3] = Def[3]; });
        const QString source = dir_->filePath(QStringLiteral("sheet.csv"));
        QVERIFY(test::writeBytes(source, bytes));
        const QString target = dir_->filePath(QStringLiteral("sheet.tvl"));
        exchange::Tally tally;
        QCOMPARE(exchange::importFrom(source, target, {}, &tally), csv::Outcome::Done);
        const QList<kf::Record> coins = coinsOf(target);
        QCOMPARE(coins.size(), 2);  // the blank line is no coin
        QCOMPARE(coins.at(0).text(F::Title), QStringLiteral("Buffalo Nickel"));
        QCOMPARE(coins.at(0).text(F::Artist), QStringLiteral("1936"));
        QCOMPARE(coins.at(0).number(F::BuyPrice), 125);
        QCOMPARE(coins.at(0).text(F::LendDate), day(2019, 5, 14));
        QCOMPARE(coins.at(0).number(F::Value), 300);
        QCOMPARE(coins.at(0).text(F::Location), QStringLiteral("VF-20"));
        QCOMPARE(detailLines(coins.at(0)),
                 QStringList{QStringLiteral("Notes: Bought, at a \"show\"")});
        QCOMPARE(coins.at(1).number(F::BuyPrice), 125000);
        QCOMPARE(coins.at(1).text(F::LendDate), day(2001, 5, 30));
        QCOMPARE(coins.at(1).number(F::Value), 0);
        QCOMPARE(detailLines(coins.at(1)),
                 QStringList({QStringLiteral("Est Value: 123456.78"), QStringLiteral("Notes: two"),
                              QStringLiteral("lines")}));
        QCOMPARE(tally.detailTitles.size(), 2);
    }

    // Values that do not fit their field keep everything in Details.
    void tooLongAndOddValues() {
        const QString longTitle = QString(95, QLatin1Char('x')) + QStringLiteral(" and more words");
        const QString history = QString(3000, QLatin1Char('h')) + QStringLiteral("the rest");
        QString csv = QStringLiteral("Coin,Mint,History,Buy Price,Buy Date,Weight\r\n");
        csv += longTitle + QStringLiteral(",Philadelphia Mint,") + history +
               QStringLiteral(",€5,31/02/2020,\"first\nsecond\"\r\n");
        const QString source = dir_->filePath(QStringLiteral("odd.csv"));
        QVERIFY(test::writeBytes(source, csv.toUtf8()));
        const QString target = dir_->filePath(QStringLiteral("odd.tvl"));
        QCOMPARE(exchange::importFrom(source, target), csv::Outcome::Done);
        const kf::Record coin = coinsOf(target).value(0, kf::Record(collectionLayout()));
        QCOMPARE(coin.text(F::Title), longTitle.left(100).trimmed());
        QCOMPARE(coin.text(F::Rating), QStringLiteral("Philadelphia Mi"));
        QCOMPARE(coin.text(F::Contents), history.left(3000));
        QCOMPARE(coin.number(F::BuyPrice), 0);
        QCOMPARE(coin.text(F::LendDate), QString());
        QCOMPARE(coin.text(F::CopyDate), QStringLiteral("first"));
        QCOMPARE(
            detailLines(coin),
            QStringList({QStringLiteral("Coin: ") + longTitle,
                         QStringLiteral("Mint: Philadelphia Mint"),
                         QStringLiteral("History (continued): the rest"),
                         QStringLiteral("Buy Price: €5"), QStringLiteral("Buy Date: 31/02/2020"),
                         QStringLiteral("Weight: first"), QStringLiteral("second")}));
    }

    void spreadsheetRoundTrip() {
        const QString tvl = dir_->filePath(QStringLiteral("Mine.tvl"));
        kf::Record opening(collectionLayout());
        makeOpeningRecord(opening);
        auto coin = [](const QString& title) {
            kf::Record r(collectionLayout());
            r.setText(F::Title, title);
            r.setNumber(F::CreatedDate, 80000);
            r.setNumber(F::CreatedTime, 4000046);
            r.setNumber(F::ChangedDate, 80001);
            r.setNumber(F::ChangedTime, 1);
            return r;
        };
        kf::Record a = coin(QStringLiteral("Morgan \"CC\" Dollar, 1882"));
        a.setText(F::Artist, QStringLiteral("1882; 1883"));
        a.setText(F::Category, QStringLiteral("États-Unis"));
        a.setText(F::Location, QStringLiteral("MS-63"));
        a.setText(F::Media, QStringLiteral("1 Dollar"));
        a.setText(F::Rating, QStringLiteral("CC"));
        a.setText(F::Length, QStringLiteral("KM 110"));
        a.setNumber(F::Value, 123450);
        a.setNumber(F::BuyPrice, -500);
        a.setText(F::LendDate, day(2001, 5, 30));
        a.setText(F::Label, QStringLiteral(" Silver "));
        a.setText(F::Custom1, QStringLiteral("=SUM(A1)"));
        a.setText(F::GraphicFile, QStringLiteral("pictures/morgan.png"));
        a.setText(F::Contents, QStringLiteral("Line one,\r\nline \"two\"\n"));
        a.setText(F::Songs, QStringLiteral("Currency: USD\nTab\there"));
        BuildKeys(a);
        kf::Record b = coin(QStringLiteral("Sovereign"));
        b.setText(F::GraphicFile, QStringLiteral("/elsewhere/sov.jpg"));
        BuildKeys(b);
        kf::Record gone = coin(QStringLiteral("Old version"));
        gone.setNumber(F::Deleted, 1);
        kf::Record untitled = coin(QString());
        QVERIFY(test::writeRecords(tvl, {opening, a, gone, b, untitled}));

        const QString sheet = dir_->filePath(QStringLiteral("Mine.csv"));
        int written = 0;
        QCOMPARE(exchange::exportForSpreadsheet(tvl, sheet, {}, &written), csv::Outcome::Done);
        QCOMPARE(written, 2);
        QCOMPARE(lastStatus(), QStringLiteral("Wrote 2 coins to ") + sheet);
        const QByteArray bytes = test::readBytes(sheet);
        QVERIFY(bytes.startsWith(
            "Coin,Category,Date,Grade,Denomin.,Mint,ID #,Est Value,Material,Weight,Size,Edge,"
            "Designer,Buy Price,Location,Buy Date,Custom1,Custom2,Picture,History,Details,Created,"
            "Changed\r\n\"Morgan \"\"CC\"\" Dollar, 1882\",États-Unis,\"1882; 1883\",MS-63,1 "
            "Dollar,CC,KM 110,1234.50,"));
        QVERIFY(bytes.contains(",-5.00,,2001-05-30,=SUM(A1),,"));
        QVERIFY(bytes.contains(dir_->filePath(QStringLiteral("pictures/morgan.png")).toUtf8()));
        QVERIFY(bytes.contains(",2020-01-09 11:06:40.45,2020-01-10 00:00:00.00\r\n"));

        const QString back = dir_->filePath(QStringLiteral("Back.tvl"));
        QCOMPARE(exchange::importFrom(sheet, back), csv::Outcome::Done);
        const QList<kf::Record> coins = coinsOf(back);
        QCOMPARE(coins.size(), 2);
        const QList<kf::Record> originals = {a, b};
        for (int i = 0; i < 2; ++i)
            for (int f = 0; f < F::Count; ++f)
                QVERIFY2(
                    valueOf(coins.at(i), f) == valueOf(originals.at(i), f),
                    qPrintable(QStringLiteral("coin %1 field %2: %3 / %4")
                                   .arg(i)
                                   .arg(collectionLayout().fields.at(f).name,
                                        valueOf(coins.at(i), f), valueOf(originals.at(i), f))));
        QCOMPARE(lastStatus(), QStringLiteral("Brought over 2 coins and 2 pictures from ") + sheet +
                                   QStringLiteral("; 0 fields went into Details"));
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TestImportFrom)
#include "tst_importfrom.moc"
