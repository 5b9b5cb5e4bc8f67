// The copy of an open file's state (Snapshot): whatever the file goes
// through while the copy is under way, the copy ends as a byte-for-byte
// image of the file at the copy's start; a write by another connection
// spoils it, and it says so.
#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <thread>

#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::kf;

namespace {

enum { Title, Notes, Deleted };

const Layout& layout() {
    static const Layout l = [] {
        Layout l;
        l.name = QStringLiteral("Snap");
        l.fields = {{QStringLiteral("Title"), FieldType::Text, 40},
                    {QStringLiteral("Notes"), FieldType::Text, 4000},
                    {QStringLiteral("Deleted"), FieldType::Byte, 0}};
        KeyDecl title;
        title.name = QStringLiteral("TitleKey");
        title.components = {Title};
        title.caseInsensitive = false;  // no collation of ours: a plain VACUUM can run
        l.keys = {title};
        return l;
    }();
    return l;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool rawExec(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                              nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

enum Changes { Saves, Growth, Purge, Shrink, Reopened };

}  // namespace

class TestSnapshot : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home_;
    int files_ = 0;

    // A closed file of `count` records with long notes.
    QString makeFile(int count, bool shrinks) {
        const QString path = home_->file(QStringLiteral("snap%1.tvl").arg(++files_));
        KeyedFile f(layout(), QStringLiteral("Snap"));
        f.setName(path);
        if (!f.create() || !f.open()) return {};
        f.begin();
        for (int i = 0; i < count; ++i) {
            Record r(layout());
            r.setText(Title, QStringLiteral("Coin %1").arg(i, 4, 10, QChar('0')));
            r.setText(Notes, QString(300 + i % 700, QChar('a' + i % 26)));
            if (!f.add(r)) return {};
        }
        f.commit();
        f.close();
        // Freed pages given back to the system at each commit: the file shrinks.
        if (shrinks && !rawExec(path, "PRAGMA auto_vacuum=FULL; VACUUM")) return {};
        return path;
    }

    static bool update(KeyedFile& f, qint64 position, const QString& notes) {
        Record r(layout());
        if (!f.fetch(position, r)) return false;
        r.setText(Notes, notes);
        return f.put(r);
    }

  private slots:
    void initTestCase() { home_ = std::make_unique<test::IsolatedHome>(); }
    void init() { clearError(); }

    void holdsTheStateAtItsStart_data() {
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("held");  // the other thread copies only once the changes are made
        QTest::newRow("saves over the whole file, copy held back") << int(Saves) << true;
        QTest::newRow("saves, copy racing them") << int(Saves) << false;
        QTest::newRow("the file grows") << int(Growth) << true;
        QTest::newRow("housekeeping removals") << int(Purge) << true;
        QTest::newRow("the file shrinks") << int(Shrink) << true;
        QTest::newRow("the file shrinks, copy racing") << int(Shrink) << false;
    }
    void holdsTheStateAtItsStart() {
        QFETCH(int, changes);
        QFETCH(bool, held);
        const int count = 400;
        const QString path = makeFile(count, changes == Shrink);
        QVERIFY(!path.isEmpty());
        const QByteArray opened = bytesOf(path);  // read before this process opens it
        const qint64 openedSize = opened.size();

        KeyedFile f(layout(), QStringLiteral("Snap"));
        f.setName(path);
        QVERIFY2(f.open(), qPrintable(errorText()));
        Snapshot copy;
        QVERIFY(Snapshot::mayStart(f));
        QVERIFY2(copy.start(f, home_->file("copy-XXXXXX"), true), qPrintable(fileErrorText()));
        QVERIFY(copy.running());
        copy.hold(held);
        bool copied = false;
        std::thread other([&] { copied = copy.copyRest(); });

        switch (changes) {
            case Saves:
                for (qint64 p = 2; p <= count; p += 3)
                    QVERIFY(update(f, p, QString(2000, QChar('z'))));
                break;
            case Growth:
                for (int i = 0; i < 300; ++i) {
                    Record r(layout());
                    r.setText(Title, QStringLiteral("New %1").arg(i));
                    r.setText(Notes, QString(3000, QChar('n')));
                    QVERIFY(f.add(r));
                }
                break;
            case Purge: {
                const KeyedFile::Housekeeping tidying(f);
                for (qint64 p = 1; p <= count;) {
                    QVERIFY(f.begin());
                    for (int i = 0; i < 25 && p <= count; ++i, p += 2) QVERIFY(f.erase(p));
                    QVERIFY(f.commit());
                }
                break;
            }
            case Shrink:
                QVERIFY(f.begin());
                for (qint64 p = 1; p <= count - 20; ++p) QVERIFY(f.erase(p));
                QVERIFY(f.commit());
                QVERIFY(QFileInfo(path).size() < openedSize / 2);
                break;
        }
        copy.hold(false);
        other.join();
        QVERIFY(copied);
        QVERIFY2(copy.finish(), qPrintable(fileErrorText()));
        QVERIFY(!copy.running());
        const QString target = copy.release();
        QVERIFY(bytesOf(target) == opened);
        QVERIFY(quickCheckFile(target));
        // The file itself has every change.
        f.close();
        QCOMPARE(KeyedFile::integrityCheck(path), QStringLiteral("ok"));
        QVERIFY(bytesOf(path) != opened);
        QFile::remove(target);
    }

    // After the copy, the file is written as before, and a second copy
    // holds the state it started from.
    void oneCopyAfterAnother() {
        const QString path = makeFile(50, false);
        KeyedFile f(layout(), QStringLiteral("Snap"));
        f.setName(path);
        QVERIFY(f.open());
        Snapshot first;
        QVERIFY(first.start(f, home_->file("a-XXXXXX"), false));
        QVERIFY(update(f, 3, "first change"));
        QVERIFY(first.finish());
        QFile::remove(first.release());
        QVERIFY(update(f, 4, "second change"));
        f.close();
        const QByteArray state = bytesOf(path);
        QVERIFY(f.open());
        Snapshot second;
        QVERIFY(second.start(f, home_->file("b-XXXXXX"), false));
        second.hold(true);
        QVERIFY(update(f, 5, "third change"));
        QVERIFY(second.finish());  // held: finish copies the rest itself
        const QString target = second.release();
        QVERIFY(bytesOf(target) == state);
        f.close();
        QFile::remove(target);
    }

    // Another connection writes the file (as another program would): the
    // copy is no image of any one moment and is refused.
    void aForeignWriteSpoilsIt_data() {
        QTest::addColumn<bool>("oursAfter");
        QTest::newRow("foreign commit, nothing of ours after") << false;
        QTest::newRow("foreign commit, then a save of ours") << true;
    }
    void aForeignWriteSpoilsIt() {
        QFETCH(bool, oursAfter);
        const QString path = makeFile(100, false);
        KeyedFile f(layout(), QStringLiteral("Snap"));
        f.setName(path);
        QVERIFY(f.open());
        Snapshot copy;
        QVERIFY(copy.start(f, home_->file("f-XXXXXX"), false));
        copy.hold(true);
        const QString target = copy.target();
        QVERIFY(QFileInfo::exists(target));
        QVERIFY(rawExec(path, "UPDATE records SET Notes = 'foreign' WHERE tv_position = 7"));
        if (oursAfter) QVERIFY(update(f, 9, "ours"));
        QVERIFY(!copy.finish());
        QVERIFY2(fileErrorText().contains("another program"), qPrintable(fileErrorText()));
        QVERIFY(copy.release().isEmpty());
        QVERIFY(!QFileInfo::exists(target));
        f.close();
        QCOMPARE(KeyedFile::integrityCheck(path), QStringLiteral("ok"));
    }

    // Closed before the copy got to its end: refused, nothing left behind.
    void closingBeforeTheEnd() {
        const QString path = makeFile(100, false);
        KeyedFile f(layout(), QStringLiteral("Snap"));
        f.setName(path);
        QVERIFY(f.open());
        Snapshot copy;
        QVERIFY(copy.start(f, home_->file("c-XXXXXX"), false));
        copy.hold(true);
        const QString target = copy.target();
        f.close();
        QVERIFY(!copy.running());
        QVERIFY(!copy.finish());
        QVERIFY(!QFileInfo::exists(target));
        // Given up: the same.
        QVERIFY(f.open());
        Snapshot other;
        QVERIFY(other.start(f, home_->file("d-XXXXXX"), false));
        const QString second = other.target();
        other.abort();
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(update(f, 2, "after"));
        f.close();
        QCOMPARE(KeyedFile::integrityCheck(path), QStringLiteral("ok"));
    }

    void notInsideAWriteTransaction() {
        const QString path = makeFile(10, false);
        KeyedFile f(layout(), QStringLiteral("Snap"));
        f.setName(path);
        QVERIFY(f.open());
        QVERIFY(f.begin());
        QVERIFY(update(f, 2, "pending"));
        QVERIFY(!Snapshot::mayStart(f));
        Snapshot copy;
        QVERIFY(!copy.start(f, home_->file("t-XXXXXX"), false));
        QVERIFY(f.commit());
        QVERIFY(Snapshot::mayStart(f));
        f.close();
        // Read only: never.
        QVERIFY(f.open(ReadOnly | DenyNone));
        QVERIFY(!Snapshot::mayStart(f));
        f.close();
    }

    // Nowhere to put the copy: said at the start, the file untouched.
    void nowhereForTheCopy() {
        const QString path = makeFile(20, false);
        KeyedFile f(layout(), QStringLiteral("Snap"));
        f.setName(path);
        QVERIFY(f.open());
        Snapshot copy;
        // A folder that is not there.
        QVERIFY(!copy.start(f, home_->file("missing/x-XXXXXX"), false));
        QVERIFY(errorCode() != 0);
        QVERIFY(update(f, 2, "still saved"));
        f.close();
        QCOMPARE(KeyedFile::integrityCheck(path), QStringLiteral("ok"));
    }
};

QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
