// CheckOpen over real collection files: the paths that open, create,
// rebuild keys, and the ones that end the program through the halt box.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "data/errors.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "tests/testsupport.h"

using namespace tv;

namespace {

// Runs CheckOpen; returns the halt text, or an empty string when it returned.
QString checkOpen(kf::KeyedFile& file, int overrideCreate, int mode = -1) {
    // Only whether the call halted is reported: the fixed word "halted", or a null QString when
    // CheckOpen returned normally. The wording of the boxes has to be taken from the
    // ScriptedMessages of the test. A mode of -1 is passed on as it is, and the tests that leave
    // it out find the file open in mode 0x22.
    return test::halts([&] { CheckOpen(file, overrideCreate, mode); }) ? QStringLiteral("halted")
                                                                       : QString();
}

// Picks the first box titled Halt, because the halting paths show a box about the error itself
// before it. An empty result means that no such box was recorded.
QString haltText(const ScriptedMessages& boxes) {
    for (const MessageRequest& r : boxes.shown)
        if (r.title == QLatin1String("Halt")) return r.text;
    return {};
}

}  // namespace

// Each test names a file through home_, puts a ScriptedMessages in place before it calls
// checkOpen, and then checks three things: whether the call halted, which boxes were recorded in
// which order, and the state of the file. On a halting path the first box explains the error and a
// later one, titled Halt, carries the closing text. CheckOpen's halt is turned into a return value
// by test::halts, so the test can go on and look at what was left behind.
class TestCheckOpen : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        halts_ = std::make_unique<test::HaltCatcher>();
    }
    void cleanupTestCase() { halts_.reset(); }
    // The error code outlives a single call, so it is cleared before each test to keep an earlier
    // failure from showing up in the next one.
    void init() { clearError(); }
    // Qt Test runs this after a failed check has ended a test early too, so no file stays open
    // into the next test.
    void cleanup() { kf::KeyedFile::closeAll(); }

    void existingFileOpens() {
        const QString path = home_->file("good.tvl");
        QVERIFY(test::writeCollection(path, {{"Aureus"}}));
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QCOMPARE(checkOpen(file, 1), QString());
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(file.isOpen());
        QCOMPARE(file.openMode(), 0x22);
        // One entry was written but two records are counted. The extra one matches the opening
        // record that a newly created collection holds, so counts here are the number of coins
        // plus one.
        QCOMPARE(file.records(), 2);

        // Already open in this declaration (52) counts as success.
        QCOMPARE(checkOpen(file, 1), QString());
        // The list is not emptied between the two calls, so this covers both of them.
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(file.isOpen());
    }

    void overrideOpenMode() {
        const QString path = home_->file("mode.tvl");
        QVERIFY(test::writeCollection(path, {}));
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QCOMPARE(checkOpen(file, 1, kf::ReadOnly | kf::DenyNone), QString());
        // An explicit mode replaces the 0x22 seen without one: ReadOnly | DenyNone is 0x40.
        QCOMPARE(file.openMode(), 0x40);
    }

    void missingFileCreatedWithOpeningRecord() {
        const QString path = home_->file("new.tvl");
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QCOMPARE(checkOpen(file, 1), QString());
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(file.isOpen());
        QCOMPARE(file.openMode(), 0x22);
        QCOMPARE(file.records(), 1);
        kf::Record r(collectionLayout());
        // set(0) puts the sequential read before the first record. The first next then delivers
        // the opening record and the second has to fail with NoRecErr, which proves that it is the
        // only one.
        QVERIFY(file.set(0));
        QVERIFY(file.next(r));
        QVERIFY(r.isBlank(F::Title));
        QCOMPARE(r.number(F::Deleted), 0);
        QVERIFY(r.number(F::CreatedDate) > 0);
        QVERIFY(r.number(F::CreatedTime) > 0);
        QCOMPARE(r.number(F::ChangedDate), r.number(F::CreatedDate));
        QVERIFY(!file.next(r));
        QCOMPARE(errorCode(), int(NoRecErr));
    }

    void createdFileOpenedReadOnlyStillHasItsOpeningRecord() {
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(home_->file("new-ro.tvl"));
        ScriptedMessages boxes;
        // The file does not exist and the caller asks for read-only access, yet the opening record
        // must get written. Creation therefore cannot depend on the requested mode, which has to
        // be in force only once CheckOpen returns.
        QCOMPARE(checkOpen(file, 1, kf::ReadOnly | kf::DenyNone), QString());
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(file.openMode(), 0x40);
        QCOMPARE(file.records(), 1);
    }

    void missingFileWithoutCreateHalts() {
        const QString path = home_->file("absent.tvl");
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        // With overrideCreate at 0 a missing file is an error instead of a reason to create one,
        // so the text carries the code of the failed open, 2.
        QCOMPARE(checkOpen(file, 0), QString("halted"));
        QCOMPARE(boxes.shown.first().title, QString("File Creation Error"));
        QCOMPARE(boxes.shown.first().text, "Error: (File Not Found (2)) creating " + path +
                                               ".  Press OK to end this application.");
        QCOMPARE(haltText(boxes), QString("File Creation Error!"));
        QVERIFY(!QFile::exists(path));
    }

    void creationFailureHalts() {
        const QString path = home_->file("no/such/folder/new.tvl");
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QCOMPARE(checkOpen(file, 1), QString("halted"));
        QCOMPARE(boxes.shown.first().title, QString("File Creation Error"));
        // The code for a missing folder is left open here; only the wording around it and the path
        // are fixed.
        QVERIFY(boxes.shown.first().text.startsWith("Error: ("));
        QVERIFY(boxes.shown.first().text.contains(") creating " + path + "."));
        QCOMPARE(haltText(boxes), QString("File Creation Error!"));
    }

    void lockedByAnotherOpenerHaltsWithDiskError() {
        const QString path = home_->file("held.tvl");
        QVERIFY(test::writeCollection(path, {{"Denarius"}}));
        kf::KeyedFile holder(collectionLayout(), "Holder");
        holder.setName(path);
        // This lock is held by another declaration in the same process; lockedByAnotherProcess
        // covers the same refusal across processes.
        QVERIFY(holder.open());
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QCOMPARE(checkOpen(file, 1), QString("halted"));
        // Exactly two boxes: the access error and the halt. A locked file must not lead to a
        // creation attempt, although overrideCreate is 1.
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown.first().title, QString("File Access Error"));
        QCOMPARE(boxes.shown.first().text,
                 "File (" + path + ") could not be opened.  Error: File Is Already Locked (32).");
        QCOMPARE(haltText(boxes), QString("Disk Error"));
        QVERIFY(!file.isOpen());
        // The halt closed every open file; nothing was created or changed.
        QVERIFY(!holder.isOpen());
        // Opening the holder again works only if the halt released the file, and the count of 2
        // shows that the records survived.
        QVERIFY(holder.open());
        QCOMPARE(holder.records(), 2);
    }

    void lockedByAnotherProcess() {
        const QString path = home_->file("held-by-child.tvl");
        QVERIFY(test::writeCollection(path, {{"Denarius"}}));
        test::HeldByChild child(path, 20000);
        // The child must have the lock before CheckOpen runs, otherwise the file would simply open
        // and the halt would not come.
        QVERIFY(child.locked());
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QCOMPARE(checkOpen(file, 1), QString("halted"));
        QCOMPARE(boxes.shown.first().text,
                 "File (" + path + ") could not be opened.  Error: File Is Already Locked (32).");
        QCOMPARE(haltText(boxes), QString("Disk Error"));
    }

    void lockReleasedDuringRecoveryOpens() {
        // The holder goes away while the retry after "Recover=10" waits.
        const QString path = home_->file("released.tvl");
        QVERIFY(test::writeCollection(path, {{"Denarius"}}));
        test::HeldByChild child(path, 600);
        QVERIFY(child.locked());
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(checkOpen(file, 1), QString());
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(file.isOpen());
        QCOMPARE(file.records(), 2);
        // The lower bound, in milliseconds, shows that the call waited for the lock to go away and
        // did not find the file free at once.
        QVERIFY(timer.elapsed() >= 100);
    }

    void damagedKeysRebuiltOnYes() {
        const QString path = home_->file("keys-yes.tvl");
        QVERIFY(test::writeCollection(path, {{"Solidus"}}));
        // The new record is in the file but not in its keys, which is what makes the next open
        // report invalid keys.
        QVERIFY(test::appendWithoutKeys(path, test::TestEntry("Follis")));
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        // The answer has to be queued before the call, since CheckOpen asks its question while it
        // runs.
        boxes.answer(BUTTON_YES);
        QCOMPARE(checkOpen(file, 1), QString());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().title, QString("Invalid Key"));
        QCOMPARE(boxes.shown.first().text,
                 path + " key file is invalid.  Do you want to rebuild the key?");
        QVERIFY(file.isOpen());
        QCOMPARE(file.openMode(), 0x22);
        // The opening record, Solidus and the appended Follis: rebuilding the keys must not drop
        // the record they did not know.
        QCOMPARE(file.records(), 3);
        // The rebuilt keys serve a view.
        const QStringList titles = test::titlesByKey(file, K::TitleKeyKey);
        // Follis was added last but comes first, so the order is that of the key and not of the
        // file. The opening record is not among the titles.
        QCOMPARE(titles, (QStringList{"Follis", "Solidus"}));
    }

    void damagedKeysOnNoHalts() {
        const QString path = home_->file("keys-no.tvl");
        QVERIFY(test::writeCollection(path, {{"Solidus"}}));
        test::TestEntry unlisted("Follis");
        unlisted.listTexts = false;
        QVERIFY(test::appendWithoutKeys(path, unlisted));
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        boxes.answer(BUTTON_NO);
        QCOMPARE(checkOpen(file, 1), QString("halted"));
        QCOMPARE(boxes.shown.first().title, QString("Invalid Key"));
        QCOMPARE(haltText(boxes), QString("Invalid Key!"));
        QVERIFY(!file.isOpen());
        // Still damaged: nothing was repaired without the user's word.
        kf::KeyedFile again(collectionLayout(), "Again");
        again.setName(path);
        // A failing open with BadKeyErr is the wanted result here; the code is read before any
        // other file call can replace it.
        QVERIFY(!again.open());
        QCOMPARE(errorCode(), int(BadKeyErr));
    }

    void notACollectionHalts() {
        const QString path = home_->file("other.tvl");
        QVERIFY(test::writeOtherLayoutFile(path));
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QCOMPARE(checkOpen(file, 1), QString("halted"));
        QCOMPARE(boxes.shown.first().title, QString("Invalid File"));
        QCOMPARE(boxes.shown.first().text, "Error: (Invalid Record Declaration (47)) accessing " +
                                               path + ".  Press OK to end this application.");
        QCOMPARE(haltText(boxes), QString("Invalid File!"));
    }

    void otherErrorsEndWithDiskError() {
        // Not a database at all: whatever the layer reports, the box names
        // the file and the program ends.
        const QString path = home_->file("garbage.tvl");
        QVERIFY(test::writeBytes(path, QByteArray(4096, 'x')));
        kf::KeyedFile file(collectionLayout(), "CollectionFile");
        file.setName(path);
        ScriptedMessages boxes;
        QCOMPARE(checkOpen(file, 1), QString("halted"));
        const QString title = boxes.shown.first().title;
        // Either title is accepted, because which error the layer reports for such bytes is not
        // fixed by this test.
        QVERIFY2(title == "File Access Error" || title == "Invalid File", qPrintable(title));
        QVERIFY(boxes.shown.first().text.contains(path));
        QVERIFY(!haltText(boxes).isEmpty());
        QCOMPARE(test::readBytes(path), QByteArray(4096, 'x'));  // left as it was
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<test::HaltCatcher> halts_;
};

// Runs on a QCoreApplication, so no display is needed; the boxes are recorded by ScriptedMessages.
QTEST_GUILESS_MAIN(TestCheckOpen)
#include "tst_checkopen.moc"
