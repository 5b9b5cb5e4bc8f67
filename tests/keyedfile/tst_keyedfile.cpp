// The keyed file service: appending and streaming, transactions, copy and
// create, and the files still open when a run ends.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "data/record.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/keyedfile/keyedfilefixture.h"

using namespace tv;
using namespace tv::kf;

// Exercises the keyed file service on real files and checks the results through its own calls and,
// where its word is not enough, through separate SQLite connections, a second declaration or a
// second process. Tests take their paths from newPath inside a home folder that lives from
// initTestCase to cleanupTestCase. The usual path is to create and fill a file, disturb it by a
// rollback, close or flush, then reopen it and count what is left. The program has a second role:
// with KF_STREAM_AT_EXIT set, main skips the tests and acts as the child that
// staticDeclarationClosesAtExit starts.
class TestKeyedFile : public QObject, test::KeyedFileFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { makeHome(); }
    void cleanupTestCase() { removeHome(); }

    void appendDefersKeysUntilBuilt() {
        const QString path = newPath();
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, path);
        addSmall(f, "keyed");
        // Record 1 went in through the keyed path. The three that follow are appended while
        // streaming, so their keys are still missing when the view is asked for.
        CHECK_OK(f.stream());
        Record r(f.layout());
        for (const char* t : {"b", "A", "c"}) {
            r.setText(Title, QString::fromLatin1(t));
            CHECK_OK(f.append(r));
        }
        // The flush succeeds although keys are missing: the records are kept, and the gap shows up
        // as BadKeyErr only when a view needs the key.
        CHECK_OK(f.flush());
        QCOMPARE(viewPositions(f, "TitleKey"), QList<qint64>{-1});
        QCOMPARE(errorCode(), BadKeyErr);
        f.close();
        // The missing keys are remembered in the file, not just in the declaration, so even a
        // fresh open is refused until buildKeys has run.
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), BadKeyErr);
        CHECK_OK(f.buildKeys());  // on the closed file
        QVERIFY(!f.isOpen());
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 4);
        // Positions 1 to 4 hold keyed, b, A and c. Title order is A, b, c, keyed, which gives 3,
        // 2, 4, 1.
        QCOMPARE(viewPositions(f, "TitleKey"), (QList<qint64>{3, 2, 4, 1}));
        // Someone drops an index behind our back.
        f.close();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // The index is dropped through a plain SQLite connection, so the service gets no notice of
        // it. The next open has to find the gap itself instead of leaving it to the first view.
        QCOMPARE(sqlite3_exec(db, "DROP INDEX key_ValueKey", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), BadKeyErr);
        CHECK_OK(f.buildKeys());
        CHECK_OK(f.open());
        QCOMPARE(viewPositions(f, "ValueKey").size(), 4);
    }

    void transactionsRollBack() {
        const QString path = newPath();
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, path);
        addSmall(f, "one");
        addSmall(f, "two");
        CHECK_OK(f.begin());
        QVERIFY(f.inTransaction());
        // A second begin is refused but must leave the first transaction in force, since the
        // rollback below still has to undo everything after it.
        QVERIFY(!f.begin());
        // An add, a put and an erase go into one transaction, so the rollback is checked for each
        // kind of change: the count returns to 2, record 1 reads "one" again and record 2 can be
        // fetched.
        addSmall(f, "three");
        Record r(f.layout());
        CHECK_OK(f.fetch(1, r));
        r.setText(Title, "changed");
        CHECK_OK(f.put(r));
        CHECK_OK(f.erase(2));
        CHECK_OK(f.rollback());
        QVERIFY(!f.inTransaction());
        QCOMPARE(f.records(), 2);
        CHECK_OK(f.fetch(1, r));
        QCOMPARE(r.text(Title), QStringLiteral("one"));
        CHECK_OK(f.fetch(2, r));
        QVERIFY(!f.commit());

        CHECK_OK(f.begin());
        // Position 3 was given to "three" and rolled back. The test accepts either its reuse or a
        // higher number, but never a position that a kept record holds.
        QVERIFY(addSmall(f, "four") > 2);
        CHECK_OK(f.commit());
        // A transaction left open at close is rolled back.
        CHECK_OK(f.begin());
        addSmall(f, "lost");
        f.close();
        CHECK_OK(f.open());
        // The three are "one", "two" and "four"; "lost" went with the close.
        QCOMPARE(f.records(), 3);
        // Inside a quick scan a transaction is nested and still rolls back.
        CHECK_OK(f.sendCommand("QUICKSCAN=on"));
        CHECK_OK(f.begin());
        addSmall(f, "nested");
        CHECK_OK(f.rollback());
        CHECK_OK(f.sendCommand("QUICKSCAN=off"));
        QCOMPARE(f.records(), 3);
        // The quick scan ends inside the caller's transaction: its commit
        // makes the work visible to other readers at once.
        CHECK_OK(f.sendCommand("QUICKSCAN=on"));
        CHECK_OK(f.begin());
        CHECK_OK(f.sendCommand("QUICKSCAN=off"));
        addSmall(f, "seen");
        CHECK_OK(f.commit());
        // A second declaration reads while f is still open. It would count 3 instead of 4 if the
        // commit had left "seen" pending.
        KeyedFile reader(smallLayout(), QStringLiteral("R"));
        reader.setName(path);
        CHECK_OK(reader.open(ReadOnly | DenyNone));
        QCOMPARE(reader.records(), 4);
    }

    void streamingAndQuickScanKeepEverything() {
        const QString path = newPath();
        {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
            CHECK_OK(f.stream());
            for (int i = 0; i < 500; ++i) addSmall(f, QStringLiteral("s%1").arg(i));
            // Another connection sees nothing before the flush...
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &st, nullptr);
            // The step must yield a row, which shows that the table can be read while the other
            // side streams. The count of 0 then means that the 500 records are still held back.
            QCOMPARE(sqlite3_step(st), SQLITE_ROW);
            QCOMPARE(sqlite3_column_int(st, 0), 0);
            // The statement has to be finalized first, because sqlite3_close refuses to close a
            // connection that still has one.
            sqlite3_finalize(st);
            sqlite3_close(db);
            CHECK_OK(f.flush());
            CHECK_OK(f.stream());
            for (int i = 0; i < 500; ++i) addSmall(f, QStringLiteral("t%1").arg(i));
            // ...and the second run is kept by the close alone.
        }
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.sendCommand("QUICKSCAN=on"));  // given while closed
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 1000);
        addSmall(f, "during scan");
        // Command names are matched without regard to case, while an unknown value or an unknown
        // command is refused.
        CHECK_OK(f.sendCommand("quickscan=off"));
        QVERIFY(!f.sendCommand("QUICKSCAN=sideways"));
        QVERIFY(!f.sendCommand("Nonsense"));
        // A smaller page cache for one pass: the records read the same.
        CHECK_OK(f.sendCommand("Cache=256"));
        QCOMPARE(f.records(), 1001);
        QVERIFY(!f.sendCommand("Cache=lots"));
        QVERIFY(!f.sendCommand("Cache=8"));
        f.close();
        // Unlike QUICKSCAN=on above, this Cache command is refused on a closed file, and the
        // refusal must not spoil the open that follows.
        QVERIFY(!f.sendCommand("Cache=2000"));
        QCOMPARE(errorCode(), 37);
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 1001);
    }

    void copyAndCreate() {
        const QString path = newPath(), target = newPath();
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        makeFile(f, path);
        addSmall(f, "one");
        addSmall(f, "two");
        CHECK_OK(f.erase(2));
        f.close();
        // The unnamed QFile is destroyed at the end of the statement, so the target exists but is
        // not held open when the copy starts.
        QFile(target).open(QIODevice::WriteOnly);  // replaced
        CHECK_OK(KeyedFile::copy(path, target));
        KeyedFile g(smallLayout(), QStringLiteral("G"));
        g.setName(target);
        CHECK_OK(g.open());
        QCOMPARE(g.records(), 1);
        // Position 2 was handed out and then erased before the copy, so the next one is 3 although
        // only one record is left.
        QCOMPARE(addSmall(g, "three"), 3);  // the copy keeps the handed-out positions
        // The target is open: not replaced.
        QVERIFY(!KeyedFile::copy(path, target));
        QCOMPARE(errorCode(), IsLockedErr);
        g.close();
        QVERIFY(!KeyedFile::copy(home_->file("absent.tvl"), target));
        QCOMPARE(errorCode(), NoFileErr);
        QVERIFY(!KeyedFile::copy(target, target));

        // create replaces the file with an empty one, with the usual permissions.
        CHECK_OK(g.create());
        // The umask can be read only by setting it, so it is put back at once. With a mask of 022
        // the new file must have mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0666 & ~mask);
        CHECK_OK(g.open());
        QCOMPARE(g.records(), 0);
        // Unlike a copy, a created file starts its numbering again at 1.
        QCOMPARE(addSmall(g, "new"), 1);
        // QDir::Hidden is needed to list names that start with a dot; without it a leftover
        // working file would go unnoticed.
        const QStringList left = QDir(home_->path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left) QVERIFY2(!name.startsWith('.'), qPrintable(name));
    }

    void staticDeclarationClosesAtExit() {
        const QString path = newPath();
        {
            KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
            f.setName(path);
            CHECK_OK(f.create());
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KF_STREAM_AT_EXIT", path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Exit code 2 would mean that the child could not open or stream, and 3 that an add
        // failed.
        QCOMPARE(child.exitCode(), 0);
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        f.setName(path);
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 100);
    }

    void closeAllClosesEveryFile() {
        KeyedFile a(smallLayout(), QStringLiteral("A"));
        KeyedFile b(smallLayout(), QStringLiteral("B"));
        makeFile(a, newPath());
        makeFile(b, newPath());
        CHECK_OK(a.stream());
        addSmall(a, "streamed");
        View v(b);
        CHECK_OK(v.open());
        closeAllFiles();  // what the halt box runs
        QVERIFY(!a.isOpen() && !b.isOpen());
        Record r(b.layout());
        // The file was closed underneath the view, so the view must answer with a failure instead
        // of reading on.
        QVERIFY(!v.next(r));
        CHECK_OK(a.open());
        // The streamed record was never flushed by the test; closing all files has to write it.
        QCOMPARE(a.records(), 1);
        KeyedFile::closeAll();
        QVERIFY(!a.isOpen());
    }
};

// Run as a process of its own: a declaration that is a function-local static,
// left open and streaming when the program ends normally.
int streamIntoStaticDeclaration(const QString& path) {
    // A function-local static is destroyed after main has returned, so the close, and with it the
    // writing of streamed records, happens during program exit.
    static KeyedFile file(collectionLayout(), QStringLiteral("CollectionFile"));
    file.setName(path);
    if (!file.open() || !file.stream()) return 2;
    Record r(collectionLayout());
    for (int i = 0; i < 100; ++i) {
        r.setText(F::Title, QStringLiteral("at exit %1").arg(i));
        if (!file.add(r)) return 3;
    }
    return 0;  // the static's destructor closes the file
}

int main(int argc, char** argv) {
    // This comes before QCoreApplication is made, so the child's file is closed at exit without an
    // application object ever having existed.
    if (qEnvironmentVariableIsSet("KF_STREAM_AT_EXIT"))
        return streamIntoStaticDeclaration(qEnvironmentVariable("KF_STREAM_AT_EXIT"));
    QCoreApplication app(argc, argv);
    TestKeyedFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keyedfile.moc"
