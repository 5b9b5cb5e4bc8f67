// Collections of other catalogue programs and spreadsheets brought over,
// and the export for spreadsheets read back: Tellico's file field by field
// with its pictures, an OpenNumismat collection made here, header-line CSV
// in each delimiter and encoding, and the files that must be refused with
// the target left as it was.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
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
#include "tests/testsupport.h"

using namespace tv;

namespace {

const QString Peers = QStringLiteral(TROVELLA_FIXTURES "/peers/");

QString valueOf(const kf::Record& r, int field) {
    const auto type = collectionLayout().fields.at(field).type;
    return type == kf::FieldType::Text ? r.text(field) : QString::number(r.number(field));
}

QString day(int y, int m, int d) {
    return QString::number(dayNumber(QDate(y, m, d)));
}

// The coins of a collection (its records after the opening one).
QList<kf::Record> coinsOf(const QString& path) {
    QList<kf::Record> records = test::readRecords(path);
    if (!records.isEmpty()) records.removeFirst();
    return records;
}

QByteArray png(QColor colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A small OpenNumismat collection, as its columns are described: two coins,
// pictures in photos, the titles of the columns in fields.
bool writeOpenNumismat(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    bool ok = exec(db,
                   "CREATE TABLE fields (id INTEGER PRIMARY KEY, name TEXT, title TEXT, enabled "
                   "INTEGER);"
                   "CREATE TABLE photos (id INTEGER PRIMARY KEY, title TEXT, image BLOB);"
                   "CREATE TABLE coins (id INTEGER PRIMARY KEY, title TEXT, value NUMERIC, unit "
                   "TEXT, country TEXT, year INTEGER, mint TEXT, mintmark TEXT, grade TEXT, "
                   "catalognum1 TEXT, catalognum2 TEXT, material TEXT, weight NUMERIC, diameter "
                   "NUMERIC, edge TEXT, obversedesigner TEXT, storage TEXT, paydate TEXT, payprice "
                   "NUMERIC, price2 NUMERIC, note TEXT, features TEXT, status TEXT, createdat "
                   "TEXT, updatedat TEXT, obverseimg INTEGER, reverseimg INTEGER, image BLOB);"
                   "INSERT INTO fields (name, title, enabled) VALUES ('title', 'Name', 1), "
                   "('mint', 'Mint', 1), ('catalognum2', 'Catalog #2', 1), ('price2', 'Price "
                   "XF', 1), ('features', 'Features', 1), ('status', 'Status', 1), ('payprice', "
                   "'Pay price', 1), ('reverseimg', 'Reverse', 1), ('obverseimg', 'Obverse', 1);"
                   "INSERT INTO coins (id, title, value, unit, country, year, mint, mintmark, "
                   "grade, catalognum1, catalognum2, material, weight, diameter, edge, "
                   "obversedesigner, storage, paydate, payprice, price2, note, features, status, "
                   "createdat, updatedat, obverseimg, reverseimg) VALUES "
                   "(1, 'Walking Liberty Half', 50, 'Cents', 'USA', 1943, 'Denver', 'D', 'XF', "
                   "'KM# 142', 'Y# 10', 'Silver', 12.5, 30.6, 'Reeded', 'A. A. Weinman', 'Album "
                   "2', '2020-03-01', 12.5, 28, 'A sharp strike.', 'Full rays', 'owned', "
                   "'2020-03-01T10:20:30.450', '2021-04-02T08:00:00.000', 1, 2),"
                   "(2, 'Spanish Colonial 8 Reales', 8, 'Reales', 'Mexico', 1732, NULL, 'Mo', "
                   "'VF', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'Safe', NULL, 150000, NULL, "
                   "NULL, NULL, 'owned', NULL, NULL, NULL, NULL);");
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO photos (id, image) VALUES (?, ?)", -1, &stmt,
                                  nullptr) == SQLITE_OK;
    const QByteArray pictures[] = {png(Qt::red), png(Qt::blue)};
    for (int i = 0; ok && i < 2; ++i) {
        sqlite3_bind_int(stmt, 1, i + 1);
        sqlite3_bind_blob(stmt, 2, pictures[i].constData(), int(pictures[i].size()),
                          SQLITE_TRANSIENT);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

QStringList detailLines(const kf::Record& r) {
    return r.text(F::Songs).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What a folder holds, hidden names included.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

}  // namespace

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

    void refused_data() {
        QTest::addColumn<QString>("fixture");  // a file of tests/fixtures/peers, or made here
        QTest::addColumn<QString>("message");
        QTest::newRow("zip bomb") << "hostile-bomb.tc"
                                  << "unpacks to more than 64 MB";
        QTest::newRow("zip ratio") << "hostile-ratio.tc"
                                   << "times its packed size";
        QTest::newRow("../ name") << "hostile-climb.tc"
                                  << "\"images/../../escaped.png\", which would land outside";
        QTest::newRow("absolute name") << "hostile-absolute.tc"
                                       << "would land outside its folder";
        QTest::newRow("malformed XML") << "malformed-xml.tc"
                                       << "is not well-formed (line";
        QTest::newRow("entities") << "entities.tc"
                                  << "declares entities";
        QTest::newRow("not coins") << "tellico-books.tc"
                                   << "(type 2)";
        QTest::newRow("UTF-32") << "made:utf32"
                                << "UTF-32";
        QTest::newRow("NUL bytes") << "made:nul"
                                   << "NUL bytes";
        QTest::newRow("no header line") << "made:exchange"
                                        << "Convert From .CSV";
        QTest::newRow("our own collection") << "made:tvl"
                                            << "open it with File > Open";
        QTest::newRow("other SQLite") << "made:sqlite"
                                      << "without a table of coins";
        QTest::newRow("empty") << "made:empty"
                               << "an empty file";
        QTest::newRow("pipe") << "made:fifo"
                              << "Not a plain file";
        QTest::newRow("details too long") << "made:details"
                                          << "more than the 5000";
        QTest::newRow("picture id climbs out") << "made:climbid"
                                               << "outside its images folder";
    }
    void refused() {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        QString source = Peers + fixture;
        if (fixture.startsWith(QLatin1String("made:"))) {
            const QString kind = fixture.mid(5);
            source = dir_->filePath(QStringLiteral("source-") + kind);
            if (kind == QLatin1String("utf32"))
                QVERIFY(test::writeBytes(source, QByteArray("\xFF\xFE\0\0C\0\0\0", 8)));
            else if (kind == QLatin1String("nul"))
                QVERIFY(test::writeBytes(source, QByteArray("Coin\nA\0B\n", 9)));
            else if (kind == QLatin1String("exchange"))
                QVERIFY(
                    test::writeBytes(source, "\"\",\"\",0.00,\"\",\"\",\"\"\r\n\"A\",\"\"\r\n"));
            else if (kind == QLatin1String("tvl"))
                QVERIFY(test::writeCollection(source, {test::TestEntry(QStringLiteral("A"))}));
            else if (kind == QLatin1String("sqlite")) {
                sqlite3* db = nullptr;
                QCOMPARE(sqlite3_open(QFile::encodeName(source).constData(), &db), SQLITE_OK);
                QVERIFY(exec(db, "CREATE TABLE stamps (id INTEGER)"));
                sqlite3_close(db);
            } else if (kind == QLatin1String("empty"))
                QVERIFY(test::writeBytes(source, QByteArray()));
            else if (kind == QLatin1String("fifo"))
                QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
            else if (kind == QLatin1String("journalfifo")) {
                QVERIFY(writeOpenNumismat(source));
                QCOMPARE(
                    ::mkfifo(QFile::encodeName(source + QStringLiteral("-journal")).constData(),
                             0600),
                    0);
            } else if (kind == QLatin1String("details"))
                QVERIFY(test::writeBytes(
                    source, "Coin,Details,Notes\nA," + QByteArray(4995, 'd') + ",more\n"));
            else if (kind == QLatin1String("climbid")) {
                QFile xml(source);
                QVERIFY(xml.open(QIODevice::WriteOnly));
                xml.write(
                    "<?xml version=\"1.0\"?><tellico><collection type=\"8\"><entry "
                    "id=\"1\"><type>A</type><obverse>../../etc/passwd</obverse></entry>"
                    "</collection></tellico>");
            }
        }
        const QString target = dir_->filePath(QStringLiteral("Kept.tvl"));
        QVERIFY(test::writeCollection(target, {test::TestEntry(QStringLiteral("Mine"))}));
        const QByteArray before = test::readBytes(target);
        const QStringList entries = folderEntries(dir_->path());

        ::alarm(60);  // a run held by a pipe ends the test rather than hanging it
        QCOMPARE(exchange::importFrom(source, target), csv::Outcome::Failed);
        ::alarm(0);
        const QString said = errorText() + QLatin1Char(' ') + fileErrorText();
        QVERIFY2(said.contains(message), qPrintable(said));
        QCOMPARE(test::readBytes(target), before);
        QCOMPARE(folderEntries(dir_->path()), entries);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/trovella-escaped.png")));
        QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("escaped.png"))));
    }

    // The bounds of a zip, each met by the fixture when it is set just below it.
    void zipBounds_data() {
        QTest::addColumn<int>("members");
        QTest::addColumn<qint64>("memberSize");
        QTest::addColumn<qint64>("totalSize");
        QTest::addColumn<QString>("message");
        QTest::newRow("members") << 6 << 64ll << 1ll << "holds more than 6 files";
        QTest::newRow("member size") << 100 << 10000ll << 1ll << "unpacks to more than 10000 bytes";
        QTest::newRow("all members") << 100 << 64ll << 60000ll << "unpacks to more than 60000 bytes";
        QTest::newRow("within") << 7 << 11000ll << 67000ll << "";
    }
    void zipBounds() {
        QFETCH(int, members);
        QFETCH(qint64, memberSize);
        QFETCH(qint64, totalSize);
        QFETCH(QString, message);
        exchange::BoundedZip::Limits limits;
        limits.members = members;
        limits.memberSize = memberSize < 100 ? memberSize << 20 : memberSize;
        limits.totalSize = totalSize < 100 ? totalSize << 30 : totalSize;
        exchange::BoundedZip zip(Peers + QStringLiteral("tellico-coins.tc"), limits);
        QCOMPARE(zip.open(), message.isEmpty());
        if (!message.isEmpty()) QVERIFY2(errorText().contains(message), qPrintable(errorText()));
    }

    // A run that fails after pictures were written leaves none of them.
    void failureLeavesNoPictures() {
        const QString source = dir_->filePath(QStringLiteral("late.xml"));
        QVERIFY(test::writeBytes(
            source,
            "<?xml version=\"1.0\"?><tellico><collection type=\"8\"><entry id=\"1\">"
            "<type>A</type><obverse>a.png</obverse></entry><entry id=\"2\"><type>B</type>"
            "<comments>" +
                QByteArray(3000, 'c') + QByteArray(5000, 'd') +
                "</comments></entry><images><image id=\"a.png\">" + png(Qt::green).toBase64() +
                "</image></images></collection></tellico>"));
        const QString target = dir_->filePath(QStringLiteral("Late.tvl"));
        QCOMPARE(exchange::importFrom(source, target), csv::Outcome::Failed);
        QVERIFY2(errorText().contains(QStringLiteral("\"B\"")), qPrintable(errorText()));
        QCOMPARE(folderEntries(dir_->path()), QStringList{QStringLiteral("late.xml")});
    }

    // A killed import leaves its hidden pictures folder; the next run in the
    // folder removes it, and nothing that only looks like it.
    void killedRunsPicturesAreTidied() {
        const QDir dir(dir_->path());
        const QString left = QStringLiteral(".Old pictures.trovella-import-AbC123");
        const QString kept = QStringLiteral(".Old pictures.trovella-import-keep");
        for (const QString& name : {left, kept}) {
            QVERIFY(dir.mkdir(name));
            QVERIFY(test::writeBytes(dir.filePath(name + QStringLiteral("/a.png")), "x"));
        }
        QCOMPARE(exchange::importFrom(Peers + QStringLiteral("tellico-coins.tc"),
                                      dir.filePath(QStringLiteral("New.tvl"))),
                 csv::Outcome::Done);
        QVERIFY(!QFileInfo::exists(dir.filePath(left)));
        QVERIFY(QFileInfo::exists(dir.filePath(kept + QStringLiteral("/a.png"))));
    }

    void existingPicturesFolderIsKept() {
        const QString target = dir_->filePath(QStringLiteral("My Coins.tvl"));
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("My Coins pictures")));
        QVERIFY(
            test::writeBytes(dir_->filePath(QStringLiteral("My Coins pictures/mine.jpg")), "x"));
        QCOMPARE(exchange::importFrom(Peers + QStringLiteral("tellico-coins.tc"), target),
                 csv::Outcome::Done);
        QCOMPARE(QDir(dir_->filePath(QStringLiteral("My Coins pictures"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("mine.jpg")});
        QCOMPARE(QDir(dir_->filePath(QStringLiteral("My Coins pictures 2")))
                     .entryList(QDir::Files)
                     .size(),
                 6);
        QVERIFY(coinsOf(target)
                    .at(0)
                    .text(F::GraphicFile)
                    .startsWith(QStringLiteral("My Coins pictures 2/")));
    }

    void commandLine() {
        const QString target = dir_->filePath(QStringLiteral("cli.tvl"));
        const QString source = Peers + QStringLiteral("tellico-coins.tc");
        test::CliRun run = test::runCli({QStringLiteral("import-from"), source, target});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("Brought over 4 coins and 6 pictures from ") +
                                        source + QStringLiteral("; 7 fields went into Details"));
        run = test::runCli({QStringLiteral("import-from"), source, target});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains(QStringLiteral("already exists (--force replaces it)")));
        const QString sheet = dir_->filePath(QStringLiteral("cli.csv"));
        run = test::runCli({QStringLiteral("export-sheet"), target, sheet});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QStringLiteral("Wrote 4 coins to ") + sheet);
        run =
            test::runCli({QStringLiteral("import-from"), Peers + QStringLiteral("malformed-xml.tc"),
                          dir_->filePath(QStringLiteral("bad.tvl"))});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.startsWith(QStringLiteral("error: ")));
        QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("bad.tvl"))));
        QCOMPARE(test::runCli({QStringLiteral("export-sheet"), target}).exitCode, 2);
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TestImportFrom)
#include "tst_importfrom.moc"
