// The keyed file on files that are not what they should be: pipes and
// folders, texts of any characters, numbers and positions outside their
// ranges, damaged keys and records, a save cut short by a crash, and the
// compacted copy of Save As.
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QtTest>
#include <limits>
#include <memory>

#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::kf;

namespace {

enum { Title, Value, Deleted, Count, Notes };

const Layout& layout() {
    static const Layout l = [] {
        Layout l;
        l.name = QStringLiteral("Damage");
        l.fields = {{QStringLiteral("Title"), FieldType::Text, 12},
                    {QStringLiteral("Value"), FieldType::Amount, 0},
                    {QStringLiteral("Deleted"), FieldType::Byte, 0},
                    {QStringLiteral("Count"), FieldType::Long, 0},
                    {QStringLiteral("Notes"), FieldType::Text, 400}};
        KeyDecl title;
        title.name = QStringLiteral("TitleKey");
        title.components = {Title};
        KeyDecl value;
        value.name = QStringLiteral("ValueKey");
        value.components = {Value, Title};
        l.keys = {title, value};
        return l;
    }();
    return l;
}

QString errorDump() {
    return QStringLiteral("%1 %2 [%3: %4]")
        .arg(errorCode())
        .arg(errorText(), fileErrorCode(), fileErrorText());
}
#define CHECK_OK(expr) QVERIFY2((expr), qPrintable(errorDump()))

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs SQL on a closed file through a plain connection (the keys' collation
// stands in as byte order: enough for the few rows these tests change).
bool rawSql(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr,
                             [](void*, int n1, const void* a, int n2, const void* b) {
                                 const int c = memcmp(a, b, size_t(std::min(n1, n2)));
                                 return c ? c : n1 - n2;
                             });
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

qint64 rawNumber(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Overwrites page `page` (1-based) of a closed file with zeros.
bool zeroPage(const QString& path, qint64 page) {
    const qint64 size = rawNumber(path, "PRAGMA page_size");
    QFile f(path);
    if (size <= 0 || page < 1 || !f.open(QIODevice::ReadWrite) || !f.seek((page - 1) * size))
        return false;
    return f.write(QByteArray(int(size), '\0')) == size;
}

// Everything a file holds, in position order, as one text per record.
QStringList contents(KeyedFile& f) {
    QStringList out;
    Record r(f.layout());
    if (!f.set()) return {QStringLiteral("set failed")};
    while (f.next(r))
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(r.position())
                   .arg(r.text(Title))
                   .arg(r.number(Value))
                   .arg(r.number(Deleted))
                   .arg(r.number(Count))
                   .arg(r.text(Notes));
    if (errorCode() != NoRecErr) out << QStringLiteral("error %1").arg(errorDump());
    return out;
}

// Reads a whole view; the pending error tells how it ended.
int readView(KeyedFile& f, const QString& key) {
    View v(f);
    if (!v.setOrder(key) || !v.open()) return -1;
    Record r(f.layout());
    int n = 0;
    while (v.next(r)) ++n;
    return n;
}

}  // namespace

class TestDamage : public QObject {
    Q_OBJECT

    test::IsolatedHome* home_ = nullptr;
    int counter_ = 0;

    QString newPath() { return home_->file(QStringLiteral("d%1.tvl").arg(++counter_)); }

    // A closed file of `n` records whose notes are long enough that the keys
    // and the records take many pages.
    QString makeFile(int n) {
        const QString path = newPath();
        KeyedFile f(layout(), QStringLiteral("F"));
        f.setName(path);
        if (!f.create() || !f.open() || !f.begin()) return {};
        Record r(layout());
        for (int i = 0; i < n; ++i) {
            r.setText(Title, QStringLiteral("coin %1").arg(i, 4, 10, QLatin1Char('0')));
            r.setNumber(Value, i * 25);
            r.setNumber(Count, i);
            r.setText(Notes, QString(300, QLatin1Char('a' + i % 26)));
            if (!f.add(r)) return {};
        }
        if (!f.commit()) return {};
        f.close();
        return path;
    }

  private slots:
    void initTestCase() { home_ = new test::IsolatedHome; }
    void cleanupTestCase() {
        KeyedFile::closeAll();
        delete home_;
    }
    void cleanup() { alarm(0); }

    // A pipe named as the collection would block open() for good; a folder
    // is no file. Neither is opened, copied from or replaced, and nothing
    // waits (the alarm ends the test run if anything blocks).
    void notPlainFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("openCode");
        QTest::newRow("pipe") << "pipe" << int(FileSystemErr);
        QTest::newRow("socket") << "socket" << int(FileSystemErr);
        QTest::newRow("device") << "device" << int(FileSystemErr);
        QTest::newRow("folder") << "folder" << int(NoFileErr);
    }
    void notPlainFilesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(int, openCode);
        QString path = home_->file(kind + QStringLiteral(".tvl"));
        if (kind == "pipe") {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0666), 0);
        } else if (kind == "socket") {
            const int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray p = QFile::encodeName(path);
            QVERIFY(size_t(p.size()) < sizeof addr.sun_path);
            memcpy(addr.sun_path, p.constData(), size_t(p.size()));
            QCOMPARE(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(s);
        } else if (kind == "device") {
            path = QStringLiteral("/dev/null");
        } else {
            QVERIFY(QDir().mkdir(path));
        }
        alarm(20);
        for (int mode : {int(StandardMode), ReadOnly | DenyNone}) {
            KeyedFile f(layout(), QStringLiteral("F"));
            f.setName(path);
            QVERIFY(!f.open(mode));
            QCOMPARE(errorCode(), openCode);
            if (openCode == FileSystemErr) QCOMPARE(fileErrorText(), QString("Not a plain file"));
            QVERIFY(!f.isOpen());
        }
        const QString good = makeFile(2);
        QVERIFY(!KeyedFile::copy(path, home_->file("copy.tvl")));
        QCOMPARE(errorCode(), openCode);
        QVERIFY(!QFile::exists(home_->file("copy.tvl")));
        if (kind != "device") {  // never replaced by a copy or a new file
            QVERIFY(!KeyedFile::copy(good, path));
            QCOMPARE(errorCode(), int(FileSystemErr));
            KeyedFile f(layout(), QStringLiteral("F"));
            f.setName(path);
            QVERIFY(!f.create());
            QCOMPARE(errorCode(), int(FileSystemErr));
            QVERIFY(!QFileInfo(path).isFile());
        }
        alarm(0);
    }

    // SQLite opens the journal beside a collection as it opens the file: a
    // pipe named NAME-journal would block that open, and every command and
    // the window with it. It is refused as the file itself would be, by
    // every way in: open (both modes), copy, the rebuild, and the check
    // before a replacement (the alarm ends the run if anything blocks).
    void journalThatIsNotAPlainFileIsRefused() {
        const QString path = makeFile(3);
        const QString journal = path + QStringLiteral("-journal");
        QCOMPARE(mkfifo(QFile::encodeName(journal).constData(), 0666), 0);
        const QString expected = QStringLiteral("Not a plain file: ") + journal;
        alarm(20);
        for (int mode : {int(StandardMode), ReadOnly | DenyNone}) {
            KeyedFile f(layout(), QStringLiteral("F"));
            f.setName(path);
            QVERIFY(!f.open(mode));
            QCOMPARE(errorCode(), int(FileSystemErr));
            QCOMPARE(fileErrorText(), expected);
        }
        QVERIFY(!KeyedFile::copy(path, home_->file("journal-copy.tvl")));
        QCOMPARE(fileErrorText(), expected);
        QVERIFY(!QFile::exists(home_->file("journal-copy.tvl")));
        KeyedFile f(layout(), QStringLiteral("F"));
        f.setName(path);
        QVERIFY(!f.buildKeys());
        QCOMPARE(fileErrorText(), expected);
        QVERIFY(!KeyedFile::readyForReplacement(path));
        QCOMPARE(fileErrorText(), expected);
        alarm(0);
        QVERIFY(QFileInfo(journal).exists() && !QFileInfo(journal).isFile());
        QVERIFY(QFile::remove(journal));
        CHECK_OK(f.open());
    }

    // Creating a file (File > New), copying one (Save As) and rebuilding
    // one (rebuild-keys) build it beside its name as .NAME.trovella-PURPOSE-
    // XXXXXX, and each first removes what killed runs left in the folder:
    // such temporaries, their journals, and the .NAME.tvl.XXXXXX databases
    // of earlier versions. Other hidden files stay, and nothing is removed
    // while another run holds the folder.
    void leftoversOfKilledRunsAreTidied_data() {
        QTest::addColumn<QString>("run");
        QTest::addColumn<bool>("folderHeld");
        QTest::newRow("new") << "new" << false;
        QTest::newRow("copy") << "copy" << false;
        QTest::newRow("rebuild") << "rebuild" << false;
        QTest::newRow("new, folder held by another run") << "new" << true;
    }
    void leftoversOfKilledRunsAreTidied() {
        QFETCH(QString, run);
        QFETCH(bool, folderHeld);
        const QString dir = home_->file(QStringLiteral("tidy-") + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir));
        const QByteArray database("SQLite format 3\0 and the rest", 29);
        const QList<QPair<QString, QByteArray>> left = {
            {".coins.tvl.trovella-new-Ab3dE9", database},
            {".coins.tvl.trovella-new-Ab3dE9-journal", "j"},
            {".coins.tvl.trovella-copy-Zz9Yy8", database},
            {".coins.tvl.trovella-rebuild-Qq1Ww2-mjFAA64D9F4", "m"},
            {".coins.tvl.Q1w2E3", database},
            {".coins.tvl.Q1w2E3-journal", "j"},
            {".coins.TVL.R4t5Y6", ""},
        };
        const QList<QPair<QString, QByteArray>> kept = {
            {".coins.tvl.AAAAAA", "a note of the user's"},
            {".notes.txt", "notes"},
            {"coins.tvl.Q1w2E3", database},
        };
        const QString source = makeFile(3);
        const QString target = dir + QStringLiteral("/coins.tvl");
        if (run == "rebuild") QVERIFY(QFile::copy(source, target));
        {
            // Another run's hold (taken first: alone in the folder, it tidies).
            std::unique_ptr<FolderHold> other;
            if (folderHeld) other = std::make_unique<FolderHold>(dir);
            for (const auto& [name, bytes] : left + kept)
                QVERIFY(test::writeBytes(dir + QLatin1Char('/') + name, bytes));
            KeyedFile f(layout(), QStringLiteral("F"));
            f.setName(target);
            if (run == "new")
                CHECK_OK(f.create());
            else if (run == "copy")
                CHECK_OK(KeyedFile::copy(source, target));
            else
                CHECK_OK(f.buildKeys());
        }
        QStringList expected{"coins.tvl"};
        for (const auto& [name, bytes] : kept) expected << name;
        if (folderHeld)
            for (const auto& [name, bytes] : left) expected << name;
        expected.sort();
        QStringList found = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        found.sort();
        QCOMPARE(found, expected);
    }

    // Every character of a text is kept: a leading U+FEFF is part of the
    // text, whether read by position, in file order (all fields or some), or
    // through a key; the keys compare it like any other character.
    void textsComeBackExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("only U+FEFF") << QString(QChar(0xFEFF));
        QTest::newRow("leading U+FEFF") << QString(QChar(0xFEFF)) + "Dime";
        QTest::newRow("two U+FEFF") << QString(2, QChar(0xFEFF)) + "x";
        QTest::newRow("inner U+FEFF") << "Di" + QString(QChar(0xFEFF)) + "me";
        QTest::newRow("U+FFFE first") << QString(QChar(0xFFFE)) + "a";
        QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\xAA\x99 coin");
        QTest::newRow("combining") << QString::fromUtf8("e\xCC\x81\xCC\x81");
        QTest::newRow("no-break space last") << QString::fromUtf8("x\xC2\xA0");
    }
    void textsComeBackExactly() {
        QFETCH(QString, text);
        KeyedFile f(layout(), QStringLiteral("F"));
        f.setName(newPath());
        CHECK_OK(f.create() && f.open());
        Record r(layout());
        r.setText(Title, text);
        r.setText(Notes, text);
        QCOMPARE(r.text(Title), text);
        CHECK_OK(f.add(r));
        Record other(layout());
        other.setText(Title, QStringLiteral("Dime"));
        CHECK_OK(f.add(other));

        Record back(layout());
        CHECK_OK(f.fetch(r.position(), back));
        QCOMPARE(back.text(Title), text);
        QCOMPARE(back.text(Notes), text);
        QVERIFY(!back.isBlank(Title));
        CHECK_OK(f.set());
        CHECK_OK(f.next(back));
        QCOMPARE(back.text(Notes), text);
        CHECK_OK(f.setScanFields({Title}));
        CHECK_OK(f.set());
        CHECK_OK(f.next(back));
        QCOMPARE(back.text(Title), text);
        CHECK_OK(f.setScanFields({}));

        View v(f);
        Filter filter;
        filter.all << Condition{Title, Condition::Equal, text, true};
        CHECK_OK(v.setOrder(QStringLiteral("TitleKey")) && v.setFilter(filter) && v.open());
        CHECK_OK(v.next(back));
        QCOMPARE(back.position(), r.position());
        QCOMPARE(back.text(Title), text);
        QVERIFY(!v.next(back));
        QCOMPARE(errorCode(), int(NoRecErr));
    }

    // A number outside its field's range, a value that is no number, or a
    // position outside 1 .. 2^63 - 2 is never handed out: reading that record
    // fails with 47 whichever way it is read, and the records around it
    // still read.
    void outOfRangeValuesAreDamage_data() {
        QTest::addColumn<QString>("change");
        const qint64 big = std::numeric_limits<qint64>::max();
        const qint64 small = std::numeric_limits<qint64>::min();
        QTest::newRow("amount above") << "Value = 10000000";
        QTest::newRow("amount below") << "Value = -10000000";
        QTest::newRow("amount at the 64-bit limit") << QString("Value = %1").arg(small);
        QTest::newRow("byte 256") << "Deleted = 256";
        QTest::newRow("byte -1") << "Deleted = -1";
        QTest::newRow("long above") << "Count = 2147483648";
        QTest::newRow("long below") << "Count = -2147483649";
        QTest::newRow("text for a number") << "Count = 'many'";
        QTest::newRow("real for a number") << "Value = 1.5";
        QTest::newRow("blob for a number") << "Deleted = x'00'";
        QTest::newRow("largest position") << QString("tv_position = %1").arg(big);
        QTest::newRow("position 0") << "tv_position = 0";
        QTest::newRow("negative position") << "tv_position = -7";
    }
    void outOfRangeValuesAreDamage() {
        QFETCH(QString, change);
        const QString path = makeFile(3);
        QVERIFY(rawSql(path, "UPDATE records SET " + change + " WHERE tv_position = 2"));
        const qint64 damaged =
            change.startsWith("tv_position") ? change.section('=', 1).trimmed().toLongLong() : 2;
        KeyedFile f(layout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.open());
        Record r(layout());
        QVERIFY(!f.fetch(damaged, r));
        QCOMPARE(errorCode(), int(BadRecErr));
        CHECK_OK(f.fetch(3, r));
        QCOMPARE(r.number(Count), 2);

        // In file order the damaged record stops the reading where it stands.
        const int before = damaged < 1 ? 0 : damaged == 2 ? 1 : 2;
        const int endCode = int(BadRecErr);
        for (const QList<int>& fields : {QList<int>{}, QList<int>{Title, Value, Deleted, Count}}) {
            CHECK_OK(f.setScanFields(fields));
            CHECK_OK(f.set(0));
            int read = 0;
            while (f.next(r)) ++read;
            QCOMPARE(errorCode(), endCode);
            QCOMPARE(read, before);
        }
        CHECK_OK(f.setScanFields({}));
        QCOMPARE(readView(f, QString()), before);
        QCOMPARE(errorCode(), int(BadRecErr));
    }

    // A damaged key: the file still opens (the keys are not read then); the
    // first read through the key reports 46, as does the quick check, and
    // the file is marked so that the next open asks for the rebuild; the
    // rebuild gives back every record, position and handed-out position.
    void damagedKeyIsReportedAndRebuilt_data() {
        QTest::addColumn<bool>("wholePage");
        QTest::newRow("zeroed root page") << true;  // cannot even be dropped
        QTest::newRow("scribbled page") << false;
    }
    void damagedKeyIsReportedAndRebuilt() {
        QFETCH(bool, wholePage);
        const QString path = makeFile(400);
        QVERIFY(rawSql(path, "DELETE FROM records WHERE tv_position = 400"));  // seq stays 400
        QStringList before;
        {
            KeyedFile f(layout(), QStringLiteral("F"));
            f.setName(path);
            CHECK_OK(f.open());
            before = contents(f);
        }
        QCOMPARE(before.size(), 399);
        const qint64 root =
            rawNumber(path, "SELECT rootpage FROM sqlite_master WHERE name = 'key_TitleKey'");
        if (wholePage) {
            QVERIFY(zeroPage(path, root));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek((root - 1) * rawNumber(path, "PRAGMA page_size") + 5));
            file.write(QByteArray(3, '\xff'));  // the cell content area's start
        }

        KeyedFile f(layout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.open());
        QCOMPARE(contents(f), before);  // file order does not touch the keys
        QVERIFY(readView(f, QStringLiteral("TitleKey")) >= 0);
        // A zeroed page is met by the first read through the key; some
        // scribbles only the quick check finds.
        if (wholePage)
            QCOMPARE(errorCode(), int(BadKeyErr));
        else
            QVERIFY2(errorCode() == BadKeyErr || errorCode() == NoRecErr, qPrintable(errorDump()));
        QStringList findings;
        QVERIFY(!f.quickCheck(&findings));
        QCOMPARE(errorCode(), int(BadKeyErr));
        QVERIFY(!findings.isEmpty());
        f.close();
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), int(BadKeyErr));

        CHECK_OK(f.buildKeys());
        CHECK_OK(f.open());
        CHECK_OK(f.quickCheck(&findings));
        QCOMPARE(contents(f), before);
        QCOMPARE(readView(f, QStringLiteral("TitleKey")), 399);
        QCOMPARE(errorCode(), int(NoRecErr));
        Record r(layout());
        r.setText(Title, QStringLiteral("new"));
        CHECK_OK(f.add(r));
        QCOMPARE(r.position(), 401);  // no position handed out twice
        f.close();
        const QStringList left = QDir(home_->path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left) QVERIFY2(!name.startsWith('.'), qPrintable(name));
    }

    // Damage in the records themselves stays 90 with SQLite's text, and the
    // rebuild refuses rather than losing records.
    void damagedRecordsStayAFileSystemError() {
        const QString path = makeFile(400);
        const qint64 pages = rawNumber(path, "PRAGMA page_count");
        // A leaf of the records table: the page of a record in the middle.
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_stmt* st = nullptr;
        qint64 leaf = -1;
        if (sqlite3_prepare_v2(db,
                               "SELECT pageno FROM dbstat WHERE name = 'records' AND "
                               "pagetype = 'leaf' LIMIT 1 OFFSET 20",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            leaf = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        if (leaf < 0) QSKIP("SQLite without the dbstat table");
        QVERIFY(leaf <= pages);
        QVERIFY(zeroPage(path, leaf));
        const QByteArray damaged = readAll(path);

        KeyedFile f(layout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.open());
        const QStringList read = contents(f);
        QVERIFY(read.last().startsWith("error 90"));
        QCOMPARE(fileErrorCode().toInt() & 0xFF, SQLITE_CORRUPT);
        QVERIFY(!fileErrorText().isEmpty());
        readView(f, QStringLiteral("TitleKey"));
        QCOMPARE(errorCode(), int(FileSystemErr));
        QVERIFY(!f.quickCheck());
        QCOMPARE(errorCode(), int(FileSystemErr));
        f.close();
        QVERIFY(!f.buildKeys());
        QCOMPARE(errorCode(), int(FileSystemErr));
        QCOMPARE(readAll(path).mid(100), damaged.mid(100));  // past the change counter
        CHECK_OK(f.open());  // not marked: the keys are not the trouble
    }

    // A save cut short by a kill leaves a hot journal. A reader that may
    // write the file finishes the rollback first and reads the file as it
    // was; one that may not is told plainly, and the file stays as it is.
    void readersAfterACrash() {
        const QString path = makeFile(3);
        int toParent[2];
        QVERIFY(pipe(toParent) == 0);
        const pid_t writer = fork();
        if (writer == 0) {
            // A writer with a tiny page cache, so that the file itself is
            // written before the commit.
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr,
                                     [](void*, int n1, const void* a, int n2, const void* b) {
                                         const int c = memcmp(a, b, size_t(std::min(n1, n2)));
                                         return c ? c : n1 - n2;
                                     });
            const char* sql =
                "PRAGMA cache_size = 2; BEGIN; DELETE FROM records WHERE tv_position = 1;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO records(Title, Notes) SELECT 'pending ' || i, printf('%.400c', 'p') "
                "FROM n;";
            if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) _exit(2);
            if (write(toParent[1], "x", 1) != 1) _exit(4);
            sleep(30);
            _exit(0);
        }
        char c;
        QCOMPARE(read(toParent[0], &c, 1), 1);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        ::close(toParent[0]);
        ::close(toParent[1]);
        QVERIFY(QFile::exists(path + "-journal"));
        const QByteArray crashed = readAll(path), journal = readAll(path + "-journal");
        QVERIFY(journal.at(0) != 0);  // hot: synced before the file was written

        // As an ordinary user who may only read the file and its folder.
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString ro = dir.filePath("ro.tvl");
        QVERIFY(QFile::copy(path, ro) && QFile::copy(path + "-journal", ro + "-journal"));
        ::chmod(QFile::encodeName(ro).constData(), 0644);
        ::chmod(QFile::encodeName(ro + "-journal").constData(), 0644);
        const pid_t reader = fork();
        if (reader == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
            KeyedFile f(layout(), QStringLiteral("F"));
            f.setName(ro);
            if (f.open(ReadOnly | DenyNone)) _exit(101);
            if (errorCode() != FileSystemErr || fileErrorCode() != "776") _exit(102);
            if (!fileErrorText().contains("opened once by the program")) _exit(103);
            _exit(0);
        }
        int status = 0;
        waitpid(reader, &status, 0);
        QCOMPARE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        QCOMPARE(readAll(ro), crashed);
        QCOMPARE(readAll(ro + "-journal"), journal);

        KeyedFile f(layout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.open(ReadOnly | DenyNone));
        QCOMPARE(f.records(), 3);
        Record r(layout());
        CHECK_OK(f.fetch(1, r));
        QCOMPARE(r.text(Title), QStringLiteral("coin 0000"));
    }

    // Save As hands on what the collection holds and nothing else: the text
    // of removed records left in free pages does not travel into the copy.
    // Every record, position and handed-out position does.
    void copyHoldsNoRemovedText() {
        const QString path = makeFile(20);
        const QByteArray secret = "the-removed-secret-note";
        {
            KeyedFile f(layout(), QStringLiteral("F"));
            f.setName(path);
            CHECK_OK(f.open());
            Record r(layout());
            CHECK_OK(f.fetch(5, r));
            r.setText(Notes, QString(200, QLatin1Char('s')) + QString::fromLatin1(secret));
            CHECK_OK(f.put(r));
            CHECK_OK(f.erase(5));  // a removed version, as a load removes it
            CHECK_OK(f.fetch(6, r));
            r.setNumber(Deleted, 1);  // a record not live is still a record
            CHECK_OK(f.put(r));
            CHECK_OK(f.erase(20));
            f.close();
        }
        QVERIFY(readAll(path).contains(secret));  // freed, not overwritten
        const QString target = home_->file("saved-as.tvl");
        CHECK_OK(KeyedFile::copy(path, target));
        QVERIFY(!readAll(target).contains(secret));
        KeyedFile a(layout(), QStringLiteral("A")), b(layout(), QStringLiteral("B"));
        a.setName(path);
        b.setName(target);
        CHECK_OK(a.open(ReadOnly | DenyNone) && b.open());
        QCOMPARE(contents(b), contents(a));
        Record r(layout());
        CHECK_OK(b.add(r));
        QCOMPARE(r.position(), 21);
        CHECK_OK(b.quickCheck());
        const QStringList left = QDir(home_->path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left) QVERIFY2(!name.startsWith('.'), qPrintable(name));
    }

    // Tables, views and triggers of someone else's, or our tables changed,
    // are not a collection.
    void foreignSchemaIsRefused_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("extra table") << "CREATE TABLE notes(x)";
        QTest::newRow("view") << "CREATE VIEW v AS SELECT * FROM records";
        QTest::newRow("trigger")
            << "CREATE TRIGGER t AFTER UPDATE ON records BEGIN DELETE FROM records; END";
        QTest::newRow("column added") << "ALTER TABLE records ADD COLUMN x DEFAULT 1";
    }
    void foreignSchemaIsRefused() {
        QFETCH(QString, sql);
        const QString path = makeFile(2);
        QVERIFY(rawSql(path, sql));
        KeyedFile f(layout(), QStringLiteral("F"));
        f.setName(path);
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), int(BadRecErr));
    }
};

QTEST_GUILESS_MAIN(TestDamage)
#include "tst_damage.moc"
