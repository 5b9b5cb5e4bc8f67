#include "runtime/profile/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <vector>

namespace tv {
namespace {

constexpr int kMaxName = 64;
constexpr int kMaxValue = 1024;

QString& folderOverride() {
    static QString f;
    return f;
}

// Trailing blanks (spaces) removed, as every argument of the service is.
QString rtrimBlanks(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' ')) --n;
    return s.left(n);
}

// At most `width` characters (code points), never cutting one in two.
QString cutChars(const QString& s, int width) {
    if (s.size() <= width) return s;
    int count = 0;
    qsizetype i = 0;
    while (i < s.size() && count < width) {
        i +=
            (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
        ++count;
    }
    return s.left(i);
}

QString cleanName(const QString& s) {
    return cutChars(rtrimBlanks(s), kMaxName);
}
QString cleanValue(const QString& s) {
    return rtrimBlanks(cutChars(rtrimBlanks(s), kMaxValue));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The path of `file` inside the profile folder. Only the bare file name is
// used, so a name can never reach outside the folder; an existing file whose
// name differs only in letter case is the same file.
QString resolve(const QString& file) {
    const QString name = QFileInfo(rtrimBlanks(file)).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
    const QDir dir(profileFolder());
    // The first match in name order, so that every spelling of the name
    // picks the same file even when two spellings exist side by side.
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& e : entries)
        if (sameName(e, name)) return dir.filePath(e);
    return dir.filePath(name);
}

// One line of the file: its bytes as found (line break included) and what it
// means. Lines we do not understand are written back untouched.
struct Line {
    enum Kind { Other, Section, Entry };
    QByteArray raw;
    Kind kind = Other;
    QString name;   // section name, or key of an entry
    QString value;  // entry value, trailing blanks removed
};

struct IniText {
    std::vector<Line> lines;
    QByteArray eol = "\n";  // line break used for lines we add
};

IniText parse(const QByteArray& data) {
    IniText ini;
    qsizetype start = 0;
    bool firstLine = true;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        end = end < 0 ? data.size() : end + 1;
        Line line;
        line.raw = data.mid(start, end - start);
        start = end;

        QByteArray content = line.raw;
        if (content.endsWith('\n')) content.chop(1);
        if (content.endsWith('\r')) content.chop(1);
        if (firstLine) {
            if (line.raw.endsWith("\r\n")) ini.eol = "\r\n";
            if (content.startsWith("\xEF\xBB\xBF")) content.remove(0, 3);
            firstLine = false;
        }
        const QString text = QString::fromUtf8(content);
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            if (close > 0) {
                line.kind = Line::Section;
                line.name = trimmed.mid(1, close - 1).trimmed();
            }
        } else if (!trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'))) {
            const qsizetype eq = text.indexOf(QLatin1Char('='));
            if (eq >= 0) {
                line.name = text.left(eq).trimmed();
                if (!line.name.isEmpty()) {
                    line.kind = Line::Entry;
                    line.value = rtrimBlanks(text.mid(eq + 1));
                }
            }
        }
        ini.lines.push_back(std::move(line));
    }
    return ini;
}

enum class ReadResult { Missing, Read, Unreadable };

ReadResult readFile(const QString& path, QByteArray* data) {
    QFileInfo info(path);
    if (!info.exists()) return ReadResult::Missing;
    QFile f(path);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) return ReadResult::Unreadable;
    *data = f.readAll();
    if (f.error() != QFileDevice::NoError) return ReadResult::Unreadable;
    return ReadResult::Read;
}

// Index of the first entry `key` inside a section named `section`, or -1.
int findEntry(const IniText& ini, const QString& section, const QString& key) {
    bool inSection = false;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        const Line& l = ini.lines[i];
        if (l.kind == Line::Section)
            inSection = sameName(l.name, section);
        else if (inSection && l.kind == Line::Entry && sameName(l.name, key))
            return int(i);
    }
    return -1;
}

bool hasLineBreak(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

QString defaultLink(const QString& key) {
    if (sameName(key, QStringLiteral("HomePage")))
        return QStringLiteral("https://trovella.example/");
    if (sameName(key, QStringLiteral("MakerPage")))
        return QStringLiteral("https://pellmarsh.example/");
    return {};
}

}  // namespace

QString profileFolder() {
    if (!folderOverride().isEmpty()) return folderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/trovella");
}

void setProfileFolder(const QString& folder) {
    folderOverride() = folder;
}

QString GetIni(const QString& section, const QString& key, const QString& defaultValue,
               const QString& file) {
    const QString fallback = rtrimBlanks(defaultValue);
    const QString path = resolve(file);
    if (path.isEmpty()) return fallback;
    QByteArray data;
    if (readFile(path, &data) != ReadResult::Read) return fallback;
    const IniText ini = parse(data);
    const int at = findEntry(ini, cleanName(section), cleanName(key));
    if (at < 0) return fallback;
    return cleanValue(ini.lines[size_t(at)].value);
}

void PutIni(const QString& section, const QString& key, const QString& value, const QString& file) {
    const QString s = cleanName(section), k = cleanName(key), v = cleanValue(value);
    // Names and values that one INI line cannot hold are not written: a line
    // break in a value would otherwise plant lines of its own in the file.
    if (s.isEmpty() || k.isEmpty() || hasLineBreak(s) || hasLineBreak(k) || hasLineBreak(v) ||
        s.contains(QLatin1Char(']')) || k.contains(QLatin1Char('=')) ||
        k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')) ||
        k.startsWith(QLatin1Char('#')) || s.trimmed() != s || k.trimmed() != k)
        return;
    const QString path = resolve(file);
    if (path.isEmpty()) return;

    QByteArray data;
    // A file that exists but cannot be read is left alone rather than replaced.
    if (readFile(path, &data) == ReadResult::Unreadable) return;
    IniText ini = parse(data);

    const QByteArray entry = k.toUtf8() + '=' + v.toUtf8() + ini.eol;
    const int at = findEntry(ini, s, k);
    if (at >= 0) {
        Line& l = ini.lines[size_t(at)];
        if (l.value == v) return;  // nothing changes
        l.raw = entry;
    } else {
        // After the last entry of the first section of that name, else a new
        // section at the end.
        int sectionAt = -1, insertAt = -1;
        for (size_t i = 0; i < ini.lines.size(); ++i) {
            const Line& l = ini.lines[i];
            if (l.kind == Line::Section) {
                if (sectionAt >= 0) break;
                if (sameName(l.name, s)) sectionAt = insertAt = int(i);
            } else if (sectionAt >= 0 && l.kind == Line::Entry) {
                insertAt = int(i);
            }
        }
        auto endLine = [&](size_t i) {
            if (!ini.lines[i].raw.endsWith('\n')) ini.lines[i].raw += ini.eol;
        };
        Line added;
        added.raw = entry;
        if (sectionAt >= 0) {
            endLine(size_t(insertAt));
            ini.lines.insert(ini.lines.begin() + insertAt + 1, std::move(added));
        } else {
            QByteArray header;
            if (!ini.lines.empty()) {
                endLine(ini.lines.size() - 1);
                if (!ini.lines.back().raw.trimmed().isEmpty()) header += ini.eol;
            }
            header += '[' + s.toUtf8() + ']' + ini.eol;
            Line sectionLine;
            sectionLine.raw = header;
            ini.lines.push_back(std::move(sectionLine));
            ini.lines.push_back(std::move(added));
        }
    }

    QByteArray out;
    for (const Line& l : ini.lines) out += l.raw;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly)) return;
    if (save.write(out) != out.size()) {
        save.cancelWriting();
        return;
    }
    save.commit();
}

QString GetLink(const QString& key) {
    const QString fallback = defaultLink(rtrimBlanks(key));
    const QString stored =
        GetIni(QStringLiteral("Links"), key, fallback, QStringLiteral("links.ini")).trimmed();
    // Only web addresses are handed to the system browser.
    const QUrl url(stored, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return fallback;
    return stored;
}

}  // namespace tv
