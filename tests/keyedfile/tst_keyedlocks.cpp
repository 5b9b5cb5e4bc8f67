// The keyed file service: opening, share locks between declarations and
// processes, writers that die, foreign and damaged files, and files or
// folders that cannot be written.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "data/record.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/keyedfile/keyedfilefixture.h"

using namespace tv;
using namespace tv::kf;

namespace {

// Checks who may open, replace or change a keyed file while someone else holds it, and what
// happens when the file is damaged or may not be written. Locks between processes need real ones,
// so tests fork: Child keeps a long-lived holder under control, while inChild runs a short body to
// its end and hands back its result. Holders send a byte through a pipe once they are in place,
// and the parent reads it before it tries anything. Byte snapshots taken before and after show
// that a refused call left the file untouched.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A forked child that is killed and reaped when the test leaves early.
struct Child {
    pid_t pid = -1;
    ~Child() {
        // Only a real child may be signalled: kill with -1 would reach every process it is
        // permitted to signal, and with 0 the whole process group.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        // Once reaped, the number may be given to another process, so it is forgotten here and the
        // destructor has nothing left to kill.
        pid = -1;
        // A child ended by a signal has no exit status and is reported as -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Runs `body` in a child process and returns its exit status (-1 on a crash).
template <typename Body>
int inChild(Body body) {
    const pid_t pid = fork();
    // The body returns first, so its own files are closed by their destructors. _exit then skips
    // exit handlers and static destructors, which belong to the test run in the parent. Only the
    // low eight bits survive, so results must lie between 0 and 255.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

class TestKeyedLocks : public QObject, test::KeyedFileFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { makeHome(); }
    void cleanupTestCase() { removeHome(); }

    void missingFileAndSecondOpen() {
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(home_->file("absent.tvl"));
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), NoFileErr);
        QVERIFY(!QFile::exists(f.name()));  // opening never creates

        makeFile(f, newPath());
        // makeFile leaves the file open. The refused second open must not disturb that: f stays
        // open in the mode it had.
        QVERIFY(f.open());
        QCOMPARE(errorCode(), IsOpenErr);
        QVERIFY(f.isOpen());
        QCOMPARE(f.openMode(), StandardMode);
    }

    void secondDeclarationInThisProcess() {
        KeyedFile a(smallLayout(), QStringLiteral("A"));
        makeFile(a, newPath());
        addSmall(a, "kept");
        KeyedFile b(smallLayout(), QStringLiteral("B"));
        b.setName(a.name());
        QVERIFY(!b.open());
        QCOMPARE(errorCode(), IsLockedErr);
        // Denying nothing does not help b, because it still asks to write while a holds the file
        // for writing.
        QVERIFY(!b.open(ReadWrite | DenyNone));
        QCOMPARE(errorCode(), IsLockedErr);
        // Readers that let others write are welcome, and the writer keeps
        // working (its SQLite locks untouched) after the reader closes.
        CHECK_OK(b.open(ReadOnly | DenyNone));
        Record r(b.layout());
        CHECK_OK(b.fetch(1, r));
        QVERIFY(!b.add(r));
        // POSIX record locks belong to the process, and closing any descriptor of a file drops
        // them all. A careless close here would take away the locks of a, so a has to complete a
        // transaction afterwards.
        b.close();
        CHECK_OK(a.begin());
        QCOMPARE(addSmall(a, "more"), 2);
        CHECK_OK(a.commit());
        a.close();
        CHECK_OK(b.open());
        QCOMPARE(b.records(), 2);
        QVERIFY(!b.create());  // open: not replaced
        KeyedFile c(smallLayout(), QStringLiteral("C"));
        c.setName(a.name());
        // The reader b is enough to stop c from replacing the file, and b must still count its 2
        // records afterwards.
        QVERIFY(!c.create());
        QCOMPARE(errorCode(), IsLockedErr);
        QCOMPARE(b.records(), 2);
        // Two writers in one process, even when neither denies the other.
        b.close();
        CHECK_OK(b.open(ReadWrite | DenyNone));
        QVERIFY(!c.open(ReadWrite | DenyNone));
        QCOMPARE(errorCode(), IsLockedErr);
        CHECK_OK(c.open(ReadOnly | DenyNone));
    }

    void otherProcessIsRefused() {
        const QString path = newPath();
        {
            // The block closes the file before the fork, so the child starts with a free file and
            // inherits no open declaration.
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
        }
        // One pipe tells the parent that the child holds the file, the other tells the child when
        // to let go.
        int toChild[2], toParent[2];
        QVERIFY(pipe(toChild) == 0 && pipe(toParent) == 0);
        Child child;
        child.pid = fork();
        if (child.pid == 0) {
            ::close(toChild[1]);
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            f.setName(path);
            const char ok = f.open() ? 'y' : 'n';
            if (write(toParent[1], &ok, 1) != 1) _exit(2);
            char c;
            // The child blocks here with the file open until the parent sends its byte, which
            // keeps the checks in between free of timing.
            if (read(toChild[0], &c, 1) != 1) _exit(3);
            // The close must be explicit, because _exit runs no destructors.
            f.close();
            _exit(0);
        }
        char c = 0;
        QCOMPARE(read(toParent[0], &c, 1), 1);
        QCOMPARE(c, 'y');
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), IsLockedErr);
        QVERIFY(!f.open(ReadOnly | DenyWrite));  // would deny the holder's writing
        QCOMPARE(errorCode(), IsLockedErr);
        CHECK_OK(f.open(ReadOnly | DenyNone));
        f.close();
        // Nor is the held file replaced by a new one or a copy.
        const QByteArray before = readAll(path);
        QVERIFY(!f.create());
        QCOMPARE(errorCode(), IsLockedErr);
        KeyedFile other(smallLayout(), QStringLiteral("O"));
        makeFile(other, newPath());
        other.close();
        QVERIFY(!KeyedFile::copy(other.name(), path));
        QCOMPARE(errorCode(), IsLockedErr);
        QCOMPARE(readAll(path), before);
        // Recover=10 waits for a holder that is closing right now.
        QElapsedTimer t;
        t.start();
        CHECK_OK(f.sendCommand(QStringLiteral("Recover=10")));
        // The child is released just before the open, so the open may still meet its lock and has
        // to retry. The child is reaped only afterwards, since waiting for it first would remove
        // that race.
        QCOMPARE(write(toChild[1], "x", 1), 1);
        CHECK_OK(f.open());
        QVERIFY(t.elapsed() < 1500);
        QCOMPARE(child.wait(), 0);
        // And the other way round: the child is refused while we hold it.
        QCOMPARE(inChild([&] {
                     KeyedFile g(smallLayout(), QStringLiteral("G"));
                     g.setName(path);
                     return g.open() ? 0 : errorCode();
                 }),
                 int(IsLockedErr));
        QCOMPARE(inChild([&] {
                     KeyedFile g(smallLayout(), QStringLiteral("G"));
                     g.setName(path);
                     return g.open(ReadOnly | DenyNone) ? 0 : errorCode();
                 }),
                 0);
        f.close();
        ::close(toChild[0]);
        ::close(toChild[1]);
        ::close(toParent[0]);
        ::close(toParent[1]);
    }

    void stillLockedAfterRecoveryAndDeadHolders() {
        const QString path = newPath();
        {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, path);
        }
        int toParent[2];
        QVERIFY(pipe(toParent) == 0);
        Child holder;
        holder.pid = fork();
        if (holder.pid == 0) {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            f.setName(path);
            f.open();
            if (write(toParent[1], "x", 1) != 1) _exit(2);
            // The holder stays far longer than the recovery time. If a check fails, the destructor
            // of Child kills it, so the test does not wait out the sleep.
            sleep(30);
            _exit(0);
        }
        char c;
        QCOMPARE(read(toParent[0], &c, 1), 1);
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        CHECK_OK(f.sendCommand(QStringLiteral("Recover=10")));
        QElapsedTimer t;
        t.start();
        QVERIFY(!f.open());
        QCOMPARE(errorCode(), IsLockedErr);
        // The lower bound shows that the open really kept trying with Recover=10, the upper one
        // that it gave up in reasonable time.
        QVERIFY(t.elapsed() >= 900 && t.elapsed() < 3000);
        // The holder dies without closing: its lock goes with it.
        kill(holder.pid, SIGKILL);
        // SIGKILL takes effect in its own time. Reaping the holder makes sure that it is gone, and
        // its locks with it, before the next open.
        holder.wait();
        CHECK_OK(f.open());
        ::close(toParent[0]);
        ::close(toParent[1]);
    }

    // A writer killed inside a transaction leaves a journal behind; the next
    // opener is not blocked and sees the file as it was before.
    void killedWriterLeavesTheFileAsItWas() {
        const QString path = newPath();
        {
            KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
            f.setName(path);
            CHECK_OK(f.create());
            CHECK_OK(f.open());
            Record r(f.layout());
            r.setText(F::Title, "committed");
            CHECK_OK(f.add(r));
        }
        int toParent[2];
        QVERIFY(pipe(toParent) == 0);
        Child writer;
        writer.pid = fork();
        if (writer.pid == 0) {
            KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
            f.setName(path);
            if (!f.open() || !f.begin()) _exit(2);
            Record r(f.layout());
            // Each record carries 8000 characters, so 4000 of them come to 32 million. SQLite then
            // has to write changed pages into the file before any commit, and only the journal can
            // bring the old state back.
            r.setText(F::Songs, QString(5000, QLatin1Char('s')));
            r.setText(F::Contents, QString(3000, QLatin1Char('c')));
            for (int i = 0; i < 4000; ++i) {  // more than the page cache holds
                r.setText(F::Title, QStringLiteral("pending %1").arg(i));
                if (!f.add(r)) _exit(3);
            }
            Record first(f.layout());
            // A committed record is changed as well, so the recovery must restore old contents and
            // not merely drop new records.
            f.fetch(1, first);
            first.setText(F::Title, "overwritten");
            f.put(first);
            if (write(toParent[1], "x", 1) != 1) _exit(4);
            sleep(30);
            _exit(0);
        }
        char c;
        QCOMPARE(read(toParent[0], &c, 1), 1);
        // The journal on disk proves that the writer is stopped in the middle of its transaction;
        // without it the rest would test nothing.
        QVERIFY(QFile::exists(path + "-journal"));
        kill(writer.pid, SIGKILL);
        writer.wait();
        KeyedFile f(collectionLayout(), QStringLiteral("CollectionFile"));
        f.setName(path);
        // Opening finds the abandoned journal and rolls the file back: the 4000 pending records
        // vanish and record 1 reads "committed" again.
        CHECK_OK(f.open());
        QCOMPARE(f.records(), 1);
        Record r(f.layout());
        CHECK_OK(f.fetch(1, r));
        QCOMPARE(r.text(F::Title), QStringLiteral("committed"));
        f.close();
        ::close(toParent[0]);
        ::close(toParent[1]);
    }

    void foreignAndDamagedFiles_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("garbage") << QByteArray("garbage");
        QTest::newRow("empty") << QByteArray("empty");
        QTest::newRow("plain sqlite") << QByteArray("sqlite");
        QTest::newRow("other layout") << QByteArray("other");
        QTest::newRow("with a trigger") << QByteArray("trigger");
        QTest::newRow("truncated") << QByteArray("truncated");
        QTest::newRow("header scribbled") << QByteArray("scribbled");
        QTest::newRow("text where the header is") << QByteArray("text");
    }

    void foreignAndDamagedFiles() {
        QFETCH(QByteArray, kind);
        const QString path = newPath();
        // sqlite3_open makes the file if it is absent. The plain SQLite case relies on this, while
        // the trigger case changes a file that already exists.
        auto sqlite = [&](const char* sql) {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_close(db);
        };
        // The declaration w is local, so the file is closed before it is damaged. A failed QVERIFY
        // in here leaves only the lambda, though the test is still marked as failed.
        auto realFile = [&](const Layout& l, int records) {
            KeyedFile w(l, QStringLiteral("W"));
            w.setName(path);
            QVERIFY(w.create() && w.open());
            for (int i = 0; i < records; ++i)
                QVERIFY(addSmall(w, QStringLiteral("t%1").arg(i), {}, 0,
                                 QString(20, QLatin1Char('n'))) > 0);
        };
        QFile out(path);
        if (kind == "garbage") {
            QVERIFY(out.open(QIODevice::WriteOnly));
            QByteArray junk(9000, '\0');
            for (char& ch : junk) ch = char(QRandomGenerator::global()->bounded(256));
            out.write(junk);
            out.close();
        } else if (kind == "empty") {
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.close();
        } else if (kind == "text") {
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("Coin,Category\n\"Dime\",\"US\"\n");
            out.close();
        } else if (kind == "sqlite") {
            sqlite("CREATE TABLE t(x)");
        } else if (kind == "other") {
            realFile(otherLayout(), 3);
        } else if (kind == "trigger") {
            realFile(smallLayout(), 3);
            // The trigger would empty the table after every insert, so a file with the right
            // layout must still be refused when it carries one.
            sqlite("CREATE TRIGGER t AFTER INSERT ON records BEGIN DELETE FROM records; END");
        } else if (kind == "truncated" || kind == "scribbled") {
            realFile(smallLayout(), 300);
            QVERIFY(out.open(QIODevice::ReadWrite));
            if (kind == "truncated") {
                // With 300 records the file is long enough that cutting it to a third loses real
                // contents.
                out.resize(out.size() / 3);
            } else {
                // An SQLite file begins with a header of 100 bytes. That stays intact and bytes
                // 100 to 2099 are overwritten, so the file still looks like a database but its
                // first page is damaged.
                out.seek(100);
                out.write(QByteArray(2000, '\x55'));
            }
            out.close();
        }
        const QByteArray before = readAll(path);
        KeyedFile f(smallLayout(), QStringLiteral("F"));
        f.setName(path);
        const bool opened = f.open();
        if (opened) {
            // A damaged file may open; reading it must then fail cleanly.
            QVERIFY(kind == "truncated" || kind == "scribbled");
            Record r(f.layout());
            CHECK_OK(f.set());
            // The loop stops at the first record that cannot be read. NoRecErr is the ordinary
            // end, and the other two codes report the damage.
            while (f.next(r)) {
            }
            QVERIFY(errorCode() == NoRecErr || errorCode() == FileSystemErr ||
                    errorCode() == BadRecErr);
            f.close();
        } else {
            QVERIFY2(errorCode() == BadRecErr || errorCode() == FileSystemErr,
                     qPrintable(errorDump()));
            // Damage may show up as either error, but a file that was never a keyed file of this
            // layout must be named as such with BadRecErr.
            if (kind != "truncated" && kind != "scribbled") QCOMPARE(errorCode(), int(BadRecErr));
            // A refused open must not write anything: the empty file, for instance, stays empty
            // and is not turned into a new database.
            QCOMPARE(readAll(path), before);
        }
        QVERIFY(!f.isOpen());
    }

    void readOnlyFileOrFolderFailsCleanly() {
        // QTemporaryDir makes the folder for its owner alone, so it is opened up for the ordinary
        // user that a root run switches to. The inner folder gets its write permission back at the
        // end so that the tree can be removed.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        const QString roFile = dir.filePath("rofile.tvl");
        const QString roDir = dir.filePath("rodir");
        QVERIFY(QDir().mkpath(roDir));
        const QString inRoDir = roDir + "/coins.tvl";
        // The two paths cover different obstacles: a file that may not be written in a folder that
        // may, and a writable file in a folder that may not.
        for (const QString& p : {roFile, inRoDir}) {
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            makeFile(f, p);
            addSmall(f, "kept");
        }
        ::chmod(QFile::encodeName(roFile).constData(), 0444);
        ::chmod(QFile::encodeName(inRoDir).constData(), 0666);
        ::chmod(QFile::encodeName(roDir).constData(), 0555);
        // SQLite puts its journal beside the file, so the second file cannot be changed properly
        // although its own mode allows writing.
        const QByteArray before1 = readAll(roFile), before2 = readAll(inRoDir);
        // Root may write anything: check as an ordinary user then.
        auto attempt = [&](const QString& p) {
            // The group is given up first, because after setuid the process may no longer change
            // it. The switch cannot be undone, so attempt must run in a child of its own.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
            KeyedFile f(smallLayout(), QStringLiteral("F"));
            f.setName(p);
            // Each failing step has its own number from 101 to 108, so the exit status tells which
            // expectation broke.
            if (f.open()) return 101;
            if (errorCode() != FileSystemErr || fileErrorText().isEmpty()) return 102;
            if (fileErrorCode() != QString::number(EACCES)) return 103;
            f.setName(p);
            KeyedFile g(smallLayout(), QStringLiteral("G"));
            g.setName(p);
            // Replacing a file by renaming needs permission on the folder only, so this would be
            // possible for the first path. It must be refused there too, because the file itself
            // is read-only.
            if (g.create()) return 104;
            if (errorCode() != FileSystemErr) return 105;
            // Missing write permission must not prevent reading, so a reader still opens the file
            // and fetches its record, and only the add fails.
            if (!g.open(ReadOnly | DenyNone)) return 106;
            Record r(g.layout());
            if (!g.fetch(1, r) || r.text(Title) != QLatin1String("kept")) return 107;
            if (g.add(r)) return 108;
            return 0;
        };
        QCOMPARE(inChild([&] { return attempt(roFile); }), 0);
        QCOMPARE(inChild([&] { return attempt(inRoDir); }), 0);
        QCOMPARE(readAll(roFile), before1);
        QCOMPARE(readAll(inRoDir), before2);
        // The refused attempts must leave no working file behind in the folder.
        QCOMPARE(QDir(roDir).entryList(QDir::Files | QDir::Hidden), QStringList{"coins.tvl"});
        ::chmod(QFile::encodeName(roDir).constData(), 0755);
    }
};

QTEST_GUILESS_MAIN(TestKeyedLocks)
#include "tst_keyedlocks.moc"
