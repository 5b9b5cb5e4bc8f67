// A full disk and a read-only one under the program's writes: saving an
// entry, importing, exporting and Save As each end with a clear message, and
// the user's files stay unchanged and whole.
//
// The small disk is a tmpfs mounted for the test when it may mount (as root);
// otherwise a file size limit (RLIMIT_FSIZE) set for the programs it starts
// stands in for it, and the read-only cases need a user that permissions bind.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>

#include "exchange/csvformat.h"
#include "runtime/keyedfile/keyedfile.h"
#include "tests/fault/faultsupport.h"
#include "tests/testsupport.h"

using namespace tv;
using namespace tv::test;

namespace {

// A folder on a small filesystem of its own.
class SmallDisk {
  public:
    explicit SmallDisk(const QString& dir) : dir_(dir) {
        QDir().mkpath(dir);
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0,
                           "size=8m,mode=0755") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString file(const QString& name) const { return dir_ + QLatin1Char('/') + name; }

    // Takes every byte but about `room` with a filler file.
    bool fill(qint64 room) {
        const QString filler = file(QStringLiteral(".filler"));
        QFile f(filler);
        if (!f.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(64 * 1024, '\0');
        while (f.write(block) == block.size() && f.flush()) {
        }
        f.close();
        const qint64 size = QFileInfo(filler).size();
        return ::truncate(QFile::encodeName(filler).constData(),
                          std::max<qint64>(0, size - room)) == 0;
    }
    void unfill() { QFile::remove(file(QStringLiteral(".filler"))); }
    bool setReadOnly(bool on) {
        return ::mount(nullptr, QFile::encodeName(dir_).constData(), nullptr,
                       MS_REMOUNT | (on ? MS_RDONLY : 0), "size=8m") == 0;
    }

  private:
    QString dir_;
    bool mounted_ = false;
};

// Without a mount: no file the programs started while it lives write may
// grow beyond `bytes`.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(qint64 bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit small = old_;
        small.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

  private:
    struct rlimit old_;
};

QStringList files(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

}  // namespace

class TestDiskFull : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        home_ = std::make_unique<test::IsolatedHome>();
        disk_ = std::make_unique<SmallDisk>(home_->file(QStringLiteral("disk")));
        if (!disk_->mounted())
            qInfo("no mount allowed: a file size limit stands in for the full disk");
    }
    void cleanupTestCase() { disk_.reset(); }
    void cleanup() {
        if (disk_->mounted()) {
            disk_->setReadOnly(false);
            disk_->unfill();
        }
        for (const QString& name : files(home_->file(QStringLiteral("disk"))))
            QFile::remove(disk_->file(name));
    }

    // Saves until the disk is full: the save that does not fit is reported,
    // and every save acknowledged before it is in the file, which is whole.
    void savingOnAFullDisk() {
        const QString file = disk_->file(QStringLiteral("coins.tvl"));
        QVERIFY(writeRecords(file, entriesWithHistories(200, QStringLiteral("E%1 v0"))));
        Acknowledged acknowledged;
        for (const auto& [id, titles] : liveEntries(file, nullptr).asKeyValueRange())
            acknowledged.entries[id] = titles.first();
        const qint64 size = QFileInfo(file).size();
        Run run;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (disk_->mounted())
                QVERIFY(disk_->fill(512 * 1024));
            else
                limit = std::make_unique<FileSizeLimit>(size + 128 * 1024);
            run = runAndKill(
                driverPath(),
                {QStringLiteral("edit"), file, QStringLiteral("7"), QStringLiteral("100000")},
                120000);
        }
        disk_->unfill();
        QVERIFY2(!run.killed && run.exitCode == 3, qPrintable(run.lines.join('\n')));
        acknowledged.read(run.lines);
        QVERIFY2(acknowledged.acks > 0, qPrintable(run.lines.join(QLatin1Char('\n'))));
        QCOMPARE(acknowledged.boxes.size(), 1);
        // The box names the step; its text is the pending error's.
        QVERIFY2(acknowledged.boxes[0].startsWith(QLatin1String("box Can't Add Saved Record: ")),
                 qPrintable(acknowledged.boxes[0]));

        QCOMPARE(runCli({QStringLiteral("check"), file}).exitCode, 0);
        QCOMPARE(kf::KeyedFile::integrityCheck(file), QStringLiteral("ok"));
        int openError = 0;
        const QMap<int, QStringList> live = liveEntries(file, &openError);
        QCOMPARE(openError, 0);
        for (auto it = acknowledged.entries.cbegin(); it != acknowledged.entries.cend(); ++it)
            QVERIFY2(
                acknowledged.allowed(it.key(), live.value(it.key())),
                qPrintable(QStringLiteral("entry %1 saved as %2").arg(it.key()).arg(it.value())));
    }

    // Import, export and Save As onto a full disk: a clear message, the
    // old target and the source unchanged, no temporary left.
    void conversionsOnAFullDisk_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("import") << "import";
        QTest::newRow("export") << "export";
        QTest::newRow("Save As") << "saveas";
    }
    void conversionsOnAFullDisk() {
        QFETCH(QString, kind);
        const QString tvl = disk_->file(QStringLiteral("coins.tvl"));
        const QString csvPath = disk_->file(QStringLiteral("coins.CSV"));
        const QString copy = disk_->file(QStringLiteral("copy.tvl"));
        const QList<kf::Record> records = entriesWithHistories(1500, QStringLiteral("E%1 v0"));
        QVERIFY(writeRecords(tvl, records));
        QByteArray lines;
        for (const kf::Record& r : records) csv::appendLine(r, lines);
        QVERIFY(writeBytes(csvPath,
                           kind == QLatin1String("export") ? QByteArray("\"old\"\r\n") : lines));
        QVERIFY(writeRecords(copy, entriesWithHistories(3, QStringLiteral("Old %1"))));
        const QByteArray tvlBytes = readBytes(tvl), csvBytes = readBytes(csvPath),
                         copyBytes = readBytes(copy);
        const QStringList before = files(disk_->file(QString()));

        Run run;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (disk_->mounted())
                QVERIFY(disk_->fill(256 * 1024));
            else
                limit = std::make_unique<FileSizeLimit>(256 * 1024);
            if (kind == QLatin1String("import"))
                run = runAndKill(
                    cliPath(), {QStringLiteral("import"), csvPath, tvl, QStringLiteral("--force")},
                    120000);
            else if (kind == QLatin1String("export"))
                run = runAndKill(
                    cliPath(), {QStringLiteral("export"), tvl, csvPath, QStringLiteral("--force")},
                    120000);
            else
                run = runAndKill(driverPath(), {QStringLiteral("saveas"), tvl, copy}, 120000);
        }
        disk_->unfill();
        const QString said = run.lines.join(QLatin1Char('\n'));
        QVERIFY2(!run.killed && run.exitCode != 0, qPrintable(said));
        if (kind == QLatin1String("saveas"))
            QVERIFY2(said.startsWith(QLatin1String("box Can't Copy Trovella: ")), qPrintable(said));
        else
            QVERIFY2(said.startsWith(QLatin1String("error: ")) &&
                         (said.contains(QLatin1String("full")) ||
                          said.contains(QLatin1String("large")) ||
                          said.contains(QLatin1String("space")) ||
                          said.contains(QLatin1String("I/O error"))),
                     qPrintable(said));
        QCOMPARE(readBytes(tvl), tvlBytes);
        QCOMPARE(readBytes(csvPath), csvBytes);
        QCOMPARE(readBytes(copy), copyBytes);
        QCOMPARE(files(disk_->file(QString())), before);
    }

    // A restore onto a full disk: refused with the reason, the collection
    // whole and unchanged, nothing left beside it.
    void restoreOnAFullDisk() {
        const QString tvl = disk_->file(QStringLiteral("coins.tvl"));
        QVERIFY(writeRecords(tvl, entriesWithHistories(300, QStringLiteral("N%1 now"))));
        const QString backup = home_->file(QStringLiteral("then.tvl"));
        QVERIFY(writeRecords(backup, entriesWithHistories(2500, QStringLiteral("T%1 then"))));
        const QByteArray tvlBytes = readBytes(tvl);
        const QStringList before = files(disk_->file(QString()));
        Run run;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (disk_->mounted())
                QVERIFY(disk_->fill(256 * 1024));
            else
                limit = std::make_unique<FileSizeLimit>(256 * 1024);
            run = runAndKill(cliPath(), {QStringLiteral("restore"), tvl, backup}, 120000);
        }
        disk_->unfill();
        const QString said = run.lines.join(QLatin1Char('\n'));
        QVERIFY2(!run.killed && run.exitCode == 1, qPrintable(said));
        QVERIFY2(
            said.startsWith(QLatin1String("error: ")) &&
                said.contains(QLatin1String("unchanged")) &&
                (said.contains(QLatin1String("full")) || said.contains(QLatin1String("large")) ||
                 said.contains(QLatin1String("space"))),
            qPrintable(said));
        QCOMPARE(readBytes(tvl), tvlBytes);
        QCOMPARE(files(disk_->file(QString())), before);
    }

    // The same onto a disk (or folder) that cannot be written at all.
    void readOnly_data() { conversionsOnAFullDisk_data(); }
    void readOnly() {
        QFETCH(QString, kind);
        const QString tvl = disk_->file(QStringLiteral("coins.tvl"));
        const QString csvPath = disk_->file(QStringLiteral("coins.CSV"));
        QVERIFY(writeRecords(tvl, entriesWithHistories(20, QStringLiteral("E%1 v0"))));
        QByteArray lines;
        csv::appendLine(entriesWithHistories(1, QStringLiteral("New %1")).last(), lines);
        QVERIFY(writeBytes(csvPath, lines));
        const QByteArray tvlBytes = readBytes(tvl), csvBytes = readBytes(csvPath);
        const QStringList before = files(disk_->file(QString()));
        if (disk_->mounted()) {
            QVERIFY(disk_->setReadOnly(true));
        } else {
            if (::geteuid() == 0) QSKIP("permissions do not bind the superuser");
            ::chmod(QFile::encodeName(tvl).constData(), 0444);
            ::chmod(QFile::encodeName(csvPath).constData(), 0444);
            ::chmod(QFile::encodeName(disk_->file(QString())).constData(), 0555);
        }
        Run run;
        if (kind == QLatin1String("import"))
            run = runAndKill(cliPath(),
                             {QStringLiteral("import"), csvPath, tvl, QStringLiteral("--force")},
                             60000);
        else if (kind == QLatin1String("export"))
            run = runAndKill(cliPath(),
                             {QStringLiteral("export"), tvl, csvPath, QStringLiteral("--force")},
                             60000);
        else
            run = runAndKill(
                driverPath(),
                {QStringLiteral("saveas"), tvl, disk_->file(QStringLiteral("copy.tvl"))}, 60000);
        // Saving an entry: the first save says so.
        const Run save = runAndKill(
            driverPath(), {QStringLiteral("edit"), tvl, QStringLiteral("1"), QStringLiteral("50")},
            60000);
        if (disk_->mounted())
            QVERIFY(disk_->setReadOnly(false));
        else
            ::chmod(QFile::encodeName(disk_->file(QString())).constData(), 0755);
        const QString said = run.lines.join(QLatin1Char('\n'));
        QVERIFY2(!run.killed && run.exitCode != 0, qPrintable(said));
        QVERIFY2(said.startsWith(kind == QLatin1String("saveas") ? QLatin1String("box Can't ")
                                                                 : QLatin1String("error: ")),
                 qPrintable(said));
        QVERIFY2(!save.killed && save.exitCode == 3, qPrintable(save.lines.join('\n')));
        QCOMPARE(readBytes(tvl), tvlBytes);
        QCOMPARE(readBytes(csvPath), csvBytes);
        QCOMPARE(files(disk_->file(QString())), before);
    }

  private:
    std::unique_ptr<test::IsolatedHome> home_;
    std::unique_ptr<SmallDisk> disk_;
};

QTEST_GUILESS_MAIN(TestDiskFull)
#include "tst_diskfull.moc"
