// The MIME type of a collection file as a desktop sees it: the shipped
// shared-mime-info package read by Qt's MIME database (the same freedesktop
// data file managers read), by name and by content.
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "tests/app/collectionfixture.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {
const QString kType = QStringLiteral("application/x-trovella-collection");

bool plainSqlite(const QString& path) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "CREATE TABLE coins(title TEXT); INSERT INTO coins VALUES('x')",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}
}  // namespace

class TestMimeType : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        // The database as an installed system has it: the freedesktop
        // package and ours compiled together by update-mime-database, the
        // only MIME data the test's process sees.
        const QString mime = qEnvironmentVariable("XDG_DATA_HOME") + "/mime";
        QVERIFY(QDir().mkpath(mime + "/packages"));
        QVERIFY(QFile::copy("/usr/share/mime/packages/freedesktop.org.xml",
                            mime + "/packages/freedesktop.org.xml"));
        QVERIFY(QFile::copy(TROVELLA_SOURCE_DIR "/resources/desktop/trovella-mime.xml",
                            mime + "/packages/trovella.xml"));
        QCOMPARE(QProcess::execute("update-mime-database", {mime}), 0);
        qputenv("XDG_DATA_DIRS", home_->file("no-system-data").toUtf8());
        QVERIFY(test::writeCollection(home_->file("coins.tvl"), {test::Coin("Morgan Dollar")}));
        QVERIFY(QFile::copy(home_->file("coins.tvl"), home_->file("renamed.db")));
        QVERIFY(QFile::copy(home_->file("coins.tvl"), home_->file("noextension")));
        QVERIFY(plainSqlite(home_->file("other.db")));
        QVERIFY(QFile::copy(home_->file("other.db"), home_->file("other-sqlite")));
        QVERIFY(test::writeBytes(home_->file("notes.tvl"), "Not a collection\n"));
    }

    void theType() {
        const QMimeType t = QMimeDatabase().mimeTypeForName(kType);
        QVERIFY(t.isValid());
        QCOMPARE(t.comment(), QStringLiteral("Trovella coin collection"));
        QCOMPARE(t.suffixes(), QStringList({"tvl"}));
        QVERIFY(t.inherits(QStringLiteral("application/vnd.sqlite3")));
    }

    void detection_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("type");
        const int name = QMimeDatabase::MatchExtension, content = QMimeDatabase::MatchContent,
                  both = QMimeDatabase::MatchDefault;
        QTest::newRow("by name alone") << "missing.tvl" << name << kType;
        QTest::newRow("a collection") << "coins.tvl" << both << kType;
        QTest::newRow("by content, renamed") << "renamed.db" << content << kType;
        QTest::newRow("by content, no extension") << "noextension" << both << kType;
        QTest::newRow("another SQLite database")
            << "other.db" << content << "application/vnd.sqlite3";
        QTest::newRow("another SQLite database, no extension")
            << "other-sqlite" << both << "application/vnd.sqlite3";
        // The extension decides when the content says nothing against it.
        QTest::newRow("a .tvl of text") << "notes.tvl" << both << kType;
    }
    void detection() {
        QFETCH(QString, file);
        QFETCH(int, mode);
        QFETCH(QString, type);
        const QMimeType t = QMimeDatabase().mimeTypeForFile(
            home_->file(file), static_cast<QMimeDatabase::MatchMode>(mode));
        QCOMPARE(t.name(), type);
    }
};

QTEST_MAIN(TestMimeType)
#include "tst_mimetype.moc"
