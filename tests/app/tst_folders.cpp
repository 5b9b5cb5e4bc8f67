// The working folder, names resolved against it, the first-start copy of the
// example collection, and the example collection itself as the build makes it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

#include "app/core/browser.h"
#include "app/core/folders.h"
#include "data/record.h"
#include "resources/example/examplebuilder.h"
#include "runtime/base/clock.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/profile/profile.h"
#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every record of a collection file in file order.
QList<kf::Record> readAll(const QString& path) {
    QList<kf::Record> out;
    kf::KeyedFile f(collectionLayout(), QStringLiteral("Reader"));
    f.setName(path);
    if (!f.open(kf::ReadOnly | kf::DenyNone)) return out;
    kf::Record r(collectionLayout());
    f.set(0);
    while (f.next(r)) out.append(r);
    f.close();
    return out;
}

QString exampleSource() {
    return QStringLiteral(TROVELLA_SOURCE_DIR "/resources/example/coins.json");
}

}  // namespace

class TestFolders : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    QString working_;  // where the working folder must be
    QString example_;  // a folder holding a freshly built example collection
    int scratch_ = 0;

    QString scratch() {
        const QString dir = home_->file(QStringLiteral("scratch%1").arg(++scratch_));
        QDir().mkpath(dir);
        return dir;
    }
    // Empties the working folder, as before a first start.
    void clearWorkingFolder() {
        QDir(working_).removeRecursively();
        QDir().mkpath(working_);
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        working_ = home_->file(QStringLiteral(".local/share/trovella"));
        example_ = home_->file(QStringLiteral("share/trovella"));
        QString error;
        QVERIFY2(example::buildExample(exampleSource(), example_, &error), qPrintable(error));
    }

    void workingFolderIsTheUsersDataFolder() {
        QDir(working_).removeRecursively();
        QCOMPARE(workingFolder(), working_);
        QVERIFY(QFileInfo(working_).isDir());  // created on first use
    }

    void resolveCollectionName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("existing");  // files made first, in the same notation
        // "@" stands for the working folder, "%" for ~/Documents/Trovella.
        QTest::addColumn<QString>("expected");
        QTest::newRow("example") << "Example.tvl"
                                 << ""
                                 << "@/Example.tvl";
        QTest::newRow("new file, padded") << "Newfile.tvl          "
                                          << ""
                                          << "@/Newfile.tvl";
        QTest::newRow("a new name: the documents folder") << "old/Mine.tvl"
                                                          << ""
                                                          << "%/old/Mine.tvl";
        QTest::newRow("a name of the old folder: found there, left there") << "Kept.tvl"
                                                                           << "@/Kept.tvl"
                                                                           << "@/Kept.tvl";
        QTest::newRow("in both: the documents folder") << "Both.tvl"
                                                       << "@/Both.tvl,%/Both.tvl"
                                                       << "%/Both.tvl";
        QTest::newRow("absolute") << "/srv/coins/Mine.tvl"
                                  << ""
                                  << "/srv/coins/Mine.tvl";
        QTest::newRow("blank") << "   "
                               << ""
                               << "";
    }
    void resolveCollectionName() {
        QFETCH(QString, name);
        QFETCH(QString, existing);
        QFETCH(QString, expected);
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
            QStringLiteral("/Trovella");
        auto place = [&](QString path) {
            return path.replace(QLatin1Char('@'), working_).replace(QLatin1Char('%'), documents);
        };
        for (const QString& e : existing.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QDir().mkpath(QFileInfo(place(e)).path());
            QVERIFY(test::writeBytes(place(e), "x"));
        }
        QCOMPARE(tv::resolveCollectionName(name), place(expected));
        // Looking a name up makes no folder.
        if (existing.isEmpty() && !name.trimmed().isEmpty())
            QVERIFY(!QFileInfo::exists(documents + QStringLiteral("/old")));
    }

    // A setting naming a collection of the old folder by its bare name:
    // opened there at start-up, not moved, nothing made in its place.
    void oldFolderSettingStillOpensItsFile() {
        const QString old = working_ + QStringLiteral("/Settled.tvl");
        QVERIFY(test::writeCollection(old, QList<test::Coin>{{"Aureus"}, {"Solidus"}}));
        PutIni("CurrentFile", "MarlwoodFile", "Settled.tvl", IniFile);
        {
            Browser b;
            b.copyShippedExample = false;
            InfoWindows::scripted = true;
            QVERIFY(!b.startUp());
            QCOMPARE(b.TotalEntries, qint64(2));
            QCOMPARE(CollectionFile().name(), old);
            CollectionFile().close();
        }
        QCOMPARE(GetIni("CurrentFile", "MarlwoodFile", {}, IniFile), QStringLiteral("Settled.tvl"));
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(!QFileInfo::exists(documents + QStringLiteral("/Trovella/Settled.tvl")));
        QVERIFY(QFileInfo::exists(old));
    }

    // A file of the same name in the current folder is never the one meant.
    void bareNamesIgnoreTheCurrentFolder() {
        const QString cwd = scratch();
        QVERIFY(writeFile(cwd + QStringLiteral("/Example.tvl"), "not this one"));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd));
        const QString resolved = tv::resolveCollectionName(ExampleFileName);
        const QString resolvedNew = tv::resolveCollectionName(NewFileName);
        QDir::setCurrent(before);
        QCOMPARE(resolved, working_ + QStringLiteral("/Example.tvl"));
        QCOMPARE(resolvedNew, working_ + QStringLiteral("/Newfile.tvl"));
    }

    void resolvePicture_data() {
        QTest::addColumn<QString>("graphic");
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("expected");  // "@" stands for the working folder
        QTest::newRow("relative, absolute collection") << "pictures/lincoln.png"
                                                       << "/srv/coins/Mine.tvl"
                                                       << "/srv/coins/pictures/lincoln.png";
        QTest::newRow("relative, bare collection name") << "pictures/lincoln.png"
                                                        << "Example.tvl"
                                                        << "@/pictures/lincoln.png";
        QTest::newRow("relative, padded") << "pictures/lincoln.png     "
                                          << "/srv/coins/Mine.tvl    "
                                          << "/srv/coins/pictures/lincoln.png";
        QTest::newRow("relative, up a folder") << "../scans/lincoln.png"
                                               << "/srv/coins/Mine.tvl"
                                               << "/srv/scans/lincoln.png";
        QTest::newRow("absolute") << "/home/me/scans/lincoln.png"
                                  << "/srv/coins/Mine.tvl"
                                  << "/home/me/scans/lincoln.png";
        QTest::newRow("blank") << "     "
                               << "/srv/coins/Mine.tvl"
                               << "";
    }
    void resolvePicture() {
        QFETCH(QString, graphic);
        QFETCH(QString, collection);
        QFETCH(QString, expected);
        expected.replace(QLatin1Char('@'), working_);
        QCOMPARE(tv::resolvePicture(graphic, collection), expected);
    }

    // The copy happens at the first start only: a later start leaves the
    // user's Example.tvl alone even when the shipped one has changed.
    void firstStartCopiesOnce() {
        clearWorkingFolder();
        const QString shipped = scratch();
        QVERIFY(writeFile(shipped + QStringLiteral("/Example.tvl"), "shipped 1"));
        QVERIFY(writeFile(shipped + QStringLiteral("/pictures/a.png"), "picture a"));
        QVERIFY(writeFile(shipped + QStringLiteral("/pictures/b.png"), "picture b"));
        // Installed files are read-only; the user's copy must not be.
        QFile::setPermissions(shipped + QStringLiteral("/Example.tvl"),
                              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

        QVERIFY(firstStartSetup(shipped));
        const QString mine = working_ + QStringLiteral("/Example.tvl");
        QCOMPARE(readFile(mine), QByteArray("shipped 1"));
        QCOMPARE(readFile(working_ + QStringLiteral("/pictures/a.png")), QByteArray("picture a"));
        QCOMPARE(readFile(working_ + QStringLiteral("/pictures/b.png")), QByteArray("picture b"));
        QVERIFY(QFile::permissions(mine) & QFile::WriteOwner);

        QVERIFY(writeFile(mine, "edited by the user"));
        QVERIFY(writeFile(shipped + QStringLiteral("/pictures/a.png"), "picture a, new"));
        QFile::setPermissions(shipped + QStringLiteral("/Example.tvl"),
                              QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(writeFile(shipped + QStringLiteral("/Example.tvl"), "shipped 2"));
        QVERIFY(firstStartSetup(shipped));
        QCOMPARE(readFile(mine), QByteArray("edited by the user"));
        QCOMPARE(readFile(working_ + QStringLiteral("/pictures/a.png")), QByteArray("picture a"));
        QCOMPARE(QDir(working_).entryList(QDir::Files), QStringList{QStringLiteral("Example.tvl")});
    }

    // Pictures the user already keeps under the same names stay as they are.
    void firstStartNeverReplacesUserPictures() {
        clearWorkingFolder();
        QVERIFY(writeFile(working_ + QStringLiteral("/pictures/a.png"), "the user's own"));
        const QString shipped = scratch();
        QVERIFY(writeFile(shipped + QStringLiteral("/Example.tvl"), "shipped"));
        QVERIFY(writeFile(shipped + QStringLiteral("/pictures/a.png"), "picture a"));
        QVERIFY(writeFile(shipped + QStringLiteral("/pictures/b.png"), "picture b"));

        QVERIFY(firstStartSetup(shipped));
        QCOMPARE(readFile(working_ + QStringLiteral("/pictures/a.png")),
                 QByteArray("the user's own"));
        QCOMPARE(readFile(working_ + QStringLiteral("/pictures/b.png")), QByteArray("picture b"));
        QCOMPARE(readFile(working_ + QStringLiteral("/Example.tvl")), QByteArray("shipped"));
        QCOMPARE(QDir(working_ + QStringLiteral("/pictures")).entryList(QDir::Files).size(), 2);
    }

    // Nothing shipped: the working folder stays without an example, so the
    // start-up goes on to create a new file.
    void firstStartWithoutShippedExample() {
        clearWorkingFolder();
        const QString empty = scratch();
        QVERIFY(!firstStartSetup(empty));
        QVERIFY(!firstStartSetup(home_->file(QStringLiteral("no such folder"))));
        QCOMPARE(QDir(working_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The example as built: a real collection worth looking at, whose list
    // texts are those a save would write.
    void exampleCollectionHoldsRealEntries() {
        const QList<kf::Record> records = readAll(example_ + QStringLiteral("/Example.tvl"));
        QVERIFY2(!records.isEmpty(), qPrintable(errorText()));

        kf::Record opening(collectionLayout());
        makeOpeningRecord(opening);
        for (int f :
             {int(F::CreatedDate), int(F::CreatedTime), int(F::ChangedDate), int(F::ChangedTime)})
            opening.setNumber(f, records.first().number(f));
        QVERIFY(records.first().sameValues(opening));
        QVERIFY(records.first().number(F::CreatedDate) > 0);

        const QList<kf::Record> entries = records.mid(1);
        QVERIFY2(entries.size() >= 40 && entries.size() <= 60,
                 qPrintable(QString::number(entries.size())));
        QSet<QString> categories;
        int withPicture = 0, withHistory = 0, withDescription = 0;
        for (const kf::Record& r : entries) {
            const QString who = r.text(F::Title);
            QVERIFY2(!isBlank(who), "an entry without a name");
            QCOMPARE(r.number(F::Deleted), 0);
            kf::Record keyed = r;
            BuildKeys(keyed);
            QCOMPARE(r.text(F::TitleKey), keyed.text(F::TitleKey));
            QCOMPARE(r.text(F::ArtistKey), keyed.text(F::ArtistKey));
            QVERIFY2(!isBlank(r.text(F::Artist)), qPrintable(who));
            QVERIFY2(charCount(r.text(F::Rating)) <= 15, qPrintable(who));
            QVERIFY2(r.number(F::Value) > 0 && r.number(F::BuyPrice) > 0, qPrintable(who));
            // The buy date is a day number written as digits.
            bool digits = false;
            const int day = r.text(F::LendDate).toInt(&digits);
            QVERIFY2(digits && !formatDate(day).isEmpty(), qPrintable(who));
            QVERIFY2(r.number(F::CreatedDate) > 0, qPrintable(who));
            QVERIFY2(std::pair(r.number(F::ChangedDate), r.number(F::ChangedTime)) >=
                         std::pair(r.number(F::CreatedDate), r.number(F::CreatedTime)),
                     qPrintable(who));
            categories.insert(r.text(F::Category));
            if (!isBlank(r.text(F::Contents))) ++withHistory;
            if (!isBlank(r.text(F::Songs))) ++withDescription;

            const QString graphic = r.text(F::GraphicFile);
            if (isBlank(graphic)) continue;
            QVERIFY2(QDir::isRelativePath(graphic), qPrintable(graphic));
            const QString picture =
                tv::resolvePicture(graphic, example_ + QStringLiteral("/Example.tvl"));
            const QImage image(picture);
            QVERIFY2(!image.isNull(), qPrintable(picture));
            QCOMPARE(image.size(), QSize(300, 300));
            ++withPicture;
        }
        QVERIFY2(withPicture * 4 >= entries.size() * 3, qPrintable(QString::number(withPicture)));
        QCOMPARE(withHistory, int(entries.size()));
        QCOMPARE(withDescription, int(entries.size()));
        for (const char* c : {"United States", "United Kingdom", "Euro", "Ancient"})
            QVERIFY2(categories.contains(QString::fromLatin1(c)), c);
    }

    // The same source gives the same records and the same pictures.
    void exampleIsReproducible() {
        const QString again = scratch();
        QString error;
        QVERIFY2(example::buildExample(exampleSource(), again, &error), qPrintable(error));
        const QList<kf::Record> a = readAll(example_ + QStringLiteral("/Example.tvl"));
        const QList<kf::Record> b = readAll(again + QStringLiteral("/Example.tvl"));
        QCOMPARE(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i) {
            QVERIFY2(a[i].sameValues(b[i]), qPrintable(a[i].text(F::Title)));
            QCOMPARE(a[i].position(), b[i].position());
        }
        const QStringList pictures =
            QDir(again + QStringLiteral("/pictures")).entryList(QDir::Files, QDir::Name);
        QVERIFY(!pictures.isEmpty());
        for (const QString& p : pictures)
            QVERIFY2(readFile(example_ + QStringLiteral("/pictures/") + p) ==
                         readFile(again + QStringLiteral("/pictures/") + p),
                     qPrintable(p));
    }

    // After the first start the example opens from the working folder with
    // every picture found beside it.
    void copiedExampleFindsItsPictures() {
        clearWorkingFolder();
        QVERIFY(firstStartSetup(example_));
        const QString copy = tv::resolveCollectionName(ExampleFileName);
        const QList<kf::Record> records = readAll(copy);
        QVERIFY(records.size() > 40);
        for (const kf::Record& r : records) {
            if (isBlank(r.text(F::GraphicFile))) continue;
            const QString picture = tv::resolvePicture(r.text(F::GraphicFile), ExampleFileName);
            QVERIFY2(picture.startsWith(working_ + QLatin1Char('/')), qPrintable(picture));
            QVERIFY2(QFileInfo(picture).isFile(), qPrintable(picture));
        }
        // The copy is a collection the program may write to.
        kf::KeyedFile f(collectionLayout(), QStringLiteral("Writer"));
        f.setName(copy);
        QVERIFY2(f.open(), qPrintable(errorText()));
        f.close();
    }

    // Faults in the source data stop the build with a message naming the
    // coin and the key, instead of a collection with cut or missing values.
    void badSourceIsRefused_data() {
        QTest::addColumn<QByteArray>("coin");
        QTest::addColumn<QString>("message");
        const QByteArray base = R"("coin":"Test Cent","entered":"2020-01-01T10:00:00")";
        QTest::newRow("mint over 15") << base + R"(,"mint":"Philadelphia Mint")"
                                      << "Test Cent: \"mint\" is longer than 15";
        QTest::newRow("unknown key") << base + R"(,"grde":"VF-20")"
                                     << "Test Cent: unknown key \"grde\"";
        QTest::newRow("bad buy date") << base + R"(,"buyDate":"14/06/2019")"
                                      << "Test Cent: \"buyDate\"";
        QTest::newRow("amount too large") << base + R"(,"value":100000.00)"
                                          << "Test Cent: \"value\"";
        QTest::newRow("no stamp") << QByteArray(R"("coin":"Test Cent")")
                                  << "Test Cent: \"entered\"";
        QTest::newRow("changed before entered") << base + R"(,"changed":"2019-12-31T10:00:00")"
                                                << "Test Cent: \"changed\" is before";
        QTest::newRow("no name") << QByteArray(R"("entered":"2020-01-01T10:00:00")")
                                 << "coin 1: no \"coin\" name";
        QTest::newRow("picture outside its folder")
            << base + R"(,"picture":{"file":"../lincoln.png"})"
            << "Test Cent: picture \"file\"";
    }
    void badSourceIsRefused() {
        QFETCH(QByteArray, coin);
        QFETCH(QString, message);
        const QString folder = scratch();
        const QString source = folder + QStringLiteral("/coins.json");
        QVERIFY(writeFile(source, R"({"created":"2020-01-01T09:00:00","coins":[{)" + coin + "}]}"));
        QString error;
        QVERIFY(!example::buildExample(source, folder + QStringLiteral("/out"), &error));
        QVERIFY2(error.startsWith(message), qPrintable(error));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/out/Example.tvl")));
    }
};

QTEST_MAIN(TestFolders)
#include "tst_folders.moc"
