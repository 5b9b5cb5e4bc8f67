#include "testsupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>

#include "runtime/base/clock.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/profile/profile.h"

namespace tv::test {

IsolatedHome::IsolatedHome() {
    const QString home = dir_.path();
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".local/share"));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toLocal8Bit());
    setProfileFolder(home + QStringLiteral("/.config/trovella"));
}

QString cliPath() {
    return qEnvironmentVariable("TROVELLA_CLI");
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TestEntry::TestEntry(const QString& title, const QString& artist, const QString& category,
                     int deleted)
    : deleted(deleted) {
    texts[F::Title] = title;
    texts[F::Artist] = artist;
    texts[F::Category] = category;
}

kf::Record recordOf(const TestEntry& entry) {
    kf::Record record(collectionLayout());
    for (auto it = entry.texts.cbegin(); it != entry.texts.cend(); ++it)
        record.setText(it.key(), it.value());
    record.setNumber(F::Value, entry.value);
    record.setNumber(F::BuyPrice, entry.buyPrice);
    record.setNumber(F::Deleted, entry.deleted);
    if (entry.stamped) {
        record.setNumber(F::CreatedDate, today());
        record.setNumber(F::CreatedTime, clockTime());
    }
    if (entry.listTexts) BuildKeys(record);
    return record;
}

bool writeRecords(const QString& path, const QList<kf::Record>& records) {
    kf::KeyedFile file(collectionLayout(), QStringLiteral("FixtureFile"));
    file.setName(path);
    if (!file.create() || !file.open()) return false;
    bool ok = file.begin();
    for (kf::Record record : records) {
        if (!ok) break;
        ok = file.add(record);
    }
    ok = ok && file.commit();
    file.close();
    return ok;
}

bool writeCollection(const QString& path, const QList<TestEntry>& entries) {
    QList<kf::Record> records;
    records.reserve(entries.size() + 1);
    kf::Record opening(collectionLayout());
    makeOpeningRecord(opening);
    records.append(opening);
    for (const TestEntry& e : entries) records.append(recordOf(e));
    return writeRecords(path, records);
}

bool appendWithoutKeys(const QString& path, const TestEntry& entry) {
    kf::KeyedFile file(collectionLayout(), QStringLiteral("Appender"));
    file.setName(path);
    if (!file.open()) return false;
    kf::Record record = recordOf(entry);
    const bool ok = file.append(record);
    file.close();
    return ok;
}

bool writeOtherLayoutFile(const QString& path) {
    static const kf::Layout other = [] {
        kf::Layout l;
        l.name = QStringLiteral("Other");
        l.fields = {{QStringLiteral("Name"), kf::FieldType::Text, 10}};
        return l;
    }();
    kf::KeyedFile file(other, QStringLiteral("Other"));
    file.setName(path);
    return file.create();
}

QList<kf::Record> readRecords(const QString& path, int* openError) {
    QList<kf::Record> records;
    kf::KeyedFile file(collectionLayout(), QStringLiteral("Reader"));
    file.setName(path);
    if (!file.open()) {
        if (openError) *openError = errorCode() != 0 ? errorCode() : -1;
        return records;
    }
    if (openError) *openError = 0;
    kf::Record record(collectionLayout());
    file.set(0);
    while (file.next(record)) records.append(record);
    file.close();
    return records;
}

QStringList titlesByKey(kf::KeyedFile& file, const QString& keyName) {
    kf::View view(file);
    if (!view.setOrder(keyName) || !view.open()) return {QStringLiteral("<no view>")};
    kf::Record record(collectionLayout());
    QStringList titles;
    while (view.next(record)) titles << record.text(F::Title);
    return titles;
}

CliRun runCli(const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(cliPath(), args);
    CliRun run;
    if (!p.waitForFinished(timeoutMs)) return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

HeldByChild::HeldByChild(const QString& path, int ms) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        kf::KeyedFile f(collectionLayout(), QStringLiteral("Child"));
        f.setName(path);
        const char ok = f.open() ? 'L' : 'E';
        (void)!::write(fds[1], &ok, 1);
        ::usleep(useconds_t(ms) * 1000);
        ::_exit(0);
    }
    ::close(fds[1]);
    char c = 0;
    if (pid_ > 0 && ::read(fds[0], &c, 1) == 1) locked_ = c == 'L';
    ::close(fds[0]);
}

HeldByChild::~HeldByChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

namespace {
const char* const kUrlSchemes[] = {"https", "http", "file", "mailto"};
}  // namespace

OpenedUrls::OpenedUrls() {
    for (const char* scheme : kUrlSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

OpenedUrls::~OpenedUrls() {
    for (const char* scheme : kUrlSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

namespace {
struct Halted {};
int catchers = 0;
}  // namespace

HaltCatcher::HaltCatcher() {
    if (catchers++ == 0) setHaltExit([] { throw Halted{}; });
}

HaltCatcher::~HaltCatcher() {
    if (--catchers == 0) setHaltExit(nullptr);
}

bool halts(const std::function<void()>& fn) {
    HaltCatcher catcher;
    try {
        fn();
    } catch (const Halted&) {
        return true;
    }
    return false;
}

namespace {
// Standard output of a poppler tool; empty when it fails.
QString popplerOutput(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

QString pdfText(const QString& pdf, int page) {
    QStringList args;
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << pdf << QStringLiteral("-");
    return popplerOutput(QStringLiteral("pdftotext"), args);
}

QString pdfLayoutText(const QString& pdf) {
    return popplerOutput(QStringLiteral("pdftotext"),
                         {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
        .simplified();
}

QString pdfInfo(const QString& pdf) {
    return popplerOutput(QStringLiteral("pdfinfo"), {pdf});
}

int pdfPages(const QString& pdf) {
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const QRegularExpressionMatch m = pages.match(pdfInfo(pdf));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// ---- List order

int referenceCompare(const QString& a, const QString& b) {
    const QList<uint> ka = rtrim(a).toUcs4(), kb = rtrim(b).toUcs4();
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end())   ? -1
           : std::lexicographical_compare(kb.begin(), kb.end(), ka.begin(), ka.end()) ? 1
                                                                                      : 0;
}

QStringList awkwardTitles(int count, quint32 seed) {
    const QStringList parts = {
        QStringLiteral("Morgan Dollar"),
        QStringLiteral("morgan dollar"),
        QStringLiteral("MORGAN DOLLAR"),
        QStringLiteral("Napoléon"),
        QStringLiteral("Napoleon"),
        QStringLiteral("NAPOLÉON"),
        QStringLiteral("Österreich"),
        QStringLiteral("Øre"),
        QStringLiteral("éclair"),
        QStringLiteral("Éclair"),
        QStringLiteral("1921"),
        QStringLiteral("1921-S"),
        QStringLiteral("(1921)"),
        QStringLiteral("[proof]"),
        QStringLiteral("#12"),
        QStringLiteral("$20 gold"),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral(" leading"),
        QStringLiteral("Walking Liberty Half Dollar"),
        QStringLiteral("Walking Liberty Half"),
        QStringLiteral("ß"),
        QStringLiteral("Ωmega"),
        QStringLiteral("日本 円"),
        QString::fromUcs4(U"\U0001F600 grin"),
        QString::fromUcs4(U"\U0001F601 grin"),
        QString::fromUcs4(U"\U00010348 Gothic"),
        QStringLiteral("\uFFFD"),
        QStringLiteral("\uE000 private"),
        QStringLiteral("\uFF21 wide"),
        QString(QChar(0xD800)) + QStringLiteral(" lone"),
        QStringLiteral("tab\there"),
        QString(),
        QStringLiteral("   "),
    };
    QRandomGenerator rng(seed);
    QStringList out;
    for (int i = 0; i < count; ++i) {
        QString s = parts[int(rng.bounded(parts.size()))];
        const int more = int(rng.bounded(4));
        for (int k = 0; k < more; ++k) {
            s += rng.bounded(3) == 0 ? QStringLiteral(" ") : QString();
            s += parts[int(rng.bounded(parts.size()))];
        }
        if (rng.bounded(4) == 0) s += QString::number(rng.bounded(40));
        if (rng.bounded(5) == 0) s += QStringLiteral("  ");  // blanks at the end
        out << s;
    }
    return out;
}

}  // namespace tv::test
