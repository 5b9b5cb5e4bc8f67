#include "exchange/catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTimeZone>
#include <cerrno>

#include "data/globals.h"
#include "data/labels.h"
#include "data/record.h"
#include "runtime/base/clock.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"

namespace tv::exchange {
namespace {

// The main window accepts at most this many characters of the mint.
constexpr int MintWidth = 15;

int widthOf(int field) {
    if (field == F::Rating) return MintWidth;
    return collectionLayout().fields.at(field).width;
}

bool isAmount(int field) {
    return field == F::BuyPrice || field == F::Value;
}

QString squeeze(const QString& s) {
    return s.trimmed();
}

// Trailing blanks and line breaks of a long text dropped.
QString trimEnd(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

QDate epoch() {
    return QDate(1800, 12, 28);
}

}  // namespace

int fieldOfLabelTitle(const QString& title, const QSet<int>& taken) {
    const QString wanted = title.trimmed();
    if (wanted.isEmpty()) return -1;
    for (const QString* labels : {Field, Def}) {
        for (int n = 1; n <= 18; ++n) {
            const int field = fieldOfLabel(n);
            if (taken.contains(field)) continue;
            if (rtrim(labels[n]).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return field;
        }
    }
    return -1;
}

bool parseAmount(const QString& text, qint64* cents) {
    QString s = text.trimmed();
    bool negative = false;
    auto takeSign = [&] {
        if (s.startsWith(QLatin1Char('-')) || s.startsWith(QChar(0x2212))) {
            negative = !negative;
            s = s.mid(1).trimmed();
        } else if (s.startsWith(QLatin1Char('+'))) {
            s = s.mid(1).trimmed();
        }
    };
    takeSign();
    if (s.startsWith(QLatin1String("US$"), Qt::CaseInsensitive))
        s = s.mid(3).trimmed();
    else if (s.startsWith(QLatin1Char('$')))
        s = s.mid(1).trimmed();
    else if (s.endsWith(QLatin1String("USD"), Qt::CaseInsensitive))
        s = s.chopped(3).trimmed();
    else if (s.endsWith(QLatin1Char('$')))
        s = s.chopped(1).trimmed();
    if (!negative) takeSign();
    static const QRegularExpression point(
        QStringLiteral("^(\\d{1,3}(?:,\\d{3})+|\\d+)(?:\\.(\\d{1,2}))?$"));
    static const QRegularExpression comma(QStringLiteral("^(\\d+),(\\d{1,2})$"));
    QString whole, decimals;
    auto m = point.match(s);
    if (m.hasMatch()) {
        whole = m.captured(1).remove(QLatin1Char(','));
        decimals = m.captured(2);
    } else {
        m = comma.match(s);
        if (!m.hasMatch()) return false;
        whole = m.captured(1);
        decimals = m.captured(2);
    }
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0'))) whole.remove(0, 1);
    if (whole.size() > 5) return false;
    while (decimals.size() < 2) decimals += QLatin1Char('0');
    const qint64 value = whole.toLongLong() * 100 + decimals.toLongLong();
    if (value > kf::MaxAmountCents) return false;
    *cents = negative ? -value : value;
    return true;
}

bool parseCalendarDate(const QString& text, int* day) {
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T].*)?$"));
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    const QString s = text.trimmed();
    QDate date;
    if (auto m = iso.match(s); m.hasMatch())
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    else if (auto d = dotted.match(s); d.hasMatch())
        date = QDate(d.captured(3).toInt(), d.captured(2).toInt(), d.captured(1).toInt());
    else
        return parseDate(s, day);
    if (!date.isValid() || date <= epoch()) return false;
    *day = dayNumber(date);
    return true;
}

bool parseStamp(const QString& text, int* day, int* time) {
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?)?"
        "\\s*(Z|[+-]\\d{2}:?\\d{2})?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return false;
    int hundredths = 0;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty()) hundredths = (fraction + QStringLiteral("00")).left(2).toInt();
    const QTime clock(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                      hundredths * 10);
    if (!clock.isValid()) return false;
    QDateTime stamp(date, clock);
    const QString zone = m.captured(8);
    if (!zone.isEmpty()) {
        int offset = 0;
        if (zone != QLatin1String("Z")) {
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            offset = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
            if (zone.startsWith(QLatin1Char('-'))) offset = -offset;
        }
        stamp = QDateTime(date, clock, QTimeZone(offset)).toLocalTime();
    }
    if (stamp.date() <= epoch()) return false;
    *day = dayNumber(stamp.date());
    *time = timeNumber(stamp.time());
    return true;
}

QString stampText(int day, int time) {
    const int h = qMax(0, time - 1);
    return dateOfDay(day).toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" %1:%2:%3.%4")
               .arg(h / 360000, 2, 10, QLatin1Char('0'))
               .arg(h / 6000 % 60, 2, 10, QLatin1Char('0'))
               .arg(h / 100 % 60, 2, 10, QLatin1Char('0'))
               .arg(h % 100, 2, 10, QLatin1Char('0'));
}

// ---- CoinMapper -------------------------------------------------------------

CoinMapper::CoinMapper(kf::Record& record, Tally& tally) : record_(record), tally_(tally) {}

void CoinMapper::detail(const QString& title, const QString& value) {
    const QString text = trimEnd(value);
    if (text.trimmed().isEmpty()) return;
    empty_ = false;
    lines_ << title.trimmed() + QStringLiteral(": ") + text.trimmed();
    tally_.detailTitles.insert(title.trimmed());
}

bool CoinMapper::picture(const QString& title, const QString& storedPath) {
    if (storedPath.isEmpty()) return false;
    if (!record_.isBlank(F::GraphicFile) || charCount(storedPath) > widthOf(F::GraphicFile)) {
        detail(title, storedPath);
        return false;
    }
    empty_ = false;
    record_.setText(F::GraphicFile, storedPath);
    return true;
}

void CoinMapper::linkedPicture(const QString& title, const QString& storedPath) {
    if (picture(title, storedPath)) ++tally_.pictures;
}

void CoinMapper::writtenPicture(const QString& title, const QString& storedPath) {
    picture(title, storedPath);
}

void CoinMapper::put(int field, const QString& title, const QString& value, bool exact) {
    if (field == F::Songs) {
        const QString text = rtrim(value);
        if (text.trimmed().isEmpty()) return;
        empty_ = false;
        givenDetails_ = givenDetails_.isEmpty() ? text : givenDetails_ + QLatin1Char('\n') + text;
        return;
    }
    if (field < 0 || field == F::Deleted || field == F::TitleKey || field == F::ArtistKey) {
        detail(title, value);
        return;
    }
    if (field == F::Contents) {
        const QString text = rtrim(value);
        if (text.trimmed().isEmpty()) return;
        if (!record_.isBlank(F::Contents)) {
            detail(title, text);
            return;
        }
        empty_ = false;
        const int width = widthOf(F::Contents);
        const QString kept = fitText(text, width);
        record_.setText(F::Contents, kept);
        // What does not fit goes on in Details.
        if (kept.size() < text.size()) {
            const QString rest = text.mid(kept.size());
            lines_ << title.trimmed() + QStringLiteral(" (continued): ") + rest;
            tally_.detailTitles.insert(title.trimmed());
        }
        return;
    }
    const QString text = exact ? trimEnd(value) : squeeze(value);
    if (text.trimmed().isEmpty()) return;
    if (isAmount(field)) {
        qint64 cents = 0;
        if (record_.number(field) != 0 || !parseAmount(text, &cents)) {
            detail(title, text);
            return;
        }
        empty_ = false;
        record_.setNumber(field, cents);
        return;
    }
    if (field == F::GraphicFile) {
        linkedPicture(title, text);
        return;
    }
    if (field == F::LendDate) {
        int day = 0;
        if (!record_.isBlank(F::LendDate) || !parseCalendarDate(text, &day)) {
            detail(title, text);
            return;
        }
        empty_ = false;
        record_.setText(F::LendDate, QString::number(day));
        return;
    }
    if (field == F::CreatedDate || field == F::ChangedDate || field == F::CreatedTime ||
        field == F::ChangedTime) {
        const int dateField =
            field == F::CreatedDate || field == F::CreatedTime ? F::CreatedDate : F::ChangedDate;
        int day = 0, time = 0;
        if (record_.number(dateField) != 0 || !parseStamp(text, &day, &time)) {
            detail(title, text);
            return;
        }
        empty_ = false;
        record_.setNumber(dateField, day);
        record_.setNumber(dateField + 1, time);
        return;
    }
    if (collectionLayout().fields.at(field).type != kf::FieldType::Text) {
        detail(title, text);
        return;
    }
    if (!record_.isBlank(field)) {
        detail(title, text);
        return;
    }
    empty_ = false;
    const qsizetype lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    const QString firstLine = lineEnd < 0 ? text : text.left(lineEnd).trimmed();
    record_.setText(field, fitText(firstLine, widthOf(field)));
    // Cut, or more than one line: the whole value is kept in Details too.
    if (lineEnd >= 0 || charCount(firstLine) > widthOf(field)) detail(title, text);
}

bool CoinMapper::finish() {
    if (record_.isBlank(F::Title)) record_.setText(F::Title, QStringLiteral("(no title)"));
    QString details = givenDetails_;
    if (!lines_.isEmpty()) {
        if (!details.isEmpty()) details += QLatin1Char('\n');
        details += lines_.join(QLatin1Char('\n'));
    }
    const int width = collectionLayout().fields.at(F::Songs).width;
    if (charCount(details) > width) {
        setError(BadRecErr,
                 QStringLiteral("The details of \"%1\" would need %2 characters, more than the "
                                "%3 the field holds; nothing was written")
                     .arg(record_.text(F::Title), QString::number(charCount(details)),
                          QString::number(width)));
        return false;
    }
    record_.setText(F::Songs, details);
    if (record_.number(F::CreatedDate) == 0) {
        record_.setNumber(F::CreatedDate, today());
        record_.setNumber(F::CreatedTime, clockTime());
    }
    if (record_.number(F::ChangedDate) == 0) {
        record_.setNumber(F::ChangedDate, record_.number(F::CreatedDate));
        record_.setNumber(F::ChangedTime, record_.number(F::CreatedTime));
    }
    record_.setNumber(F::Deleted, 0);
    BuildKeys(record_);
    ++tally_.coins;
    return true;
}

// ---- PictureFolder ----------------------------------------------------------

namespace {

bool removeTree(const QString& path) {
    return path.isEmpty() || QDir(path).removeRecursively();
}

// A file name of ours for a picture: the last part of `name`, without
// characters that have a meaning to the shell or the file system.
QString safeName(const QString& name) {
    QString base = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString out;
    for (const QChar c : base) {
        if (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c == QLatin1Char('_') || c == QLatin1Char(' '))
            out += c;
        else
            out += QLatin1Char('_');
    }
    while (out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
    out = out.trimmed();
    if (charCount(out) > 60) out = out.right(60);
    if (out.isEmpty()) out = QStringLiteral("picture");
    return out;
}

}  // namespace

PictureFolder::PictureFolder(const QString& target) {
    const QFileInfo info(target);
    folder_ = info.absolutePath();
    const QString base = info.completeBaseName() + QStringLiteral(" pictures");
    finalName_ = base;
    for (int n = 2; QFileInfo::exists(folder_ + QLatin1Char('/') + finalName_); ++n)
        finalName_ = base + QStringLiteral(" %1").arg(n);
}

PictureFolder::~PictureFolder() {
    removeTree(temp_);
}

QString PictureFolder::add(const QString& name, const QByteArray& bytes) {
    if (temp_.isEmpty()) {
        QByteArray pattern = QFile::encodeName(folder_ + QStringLiteral("/.") + finalName_ +
                                               QStringLiteral(".trovella-import-XXXXXX"));
        if (!::mkdtemp(pattern.data())) {
            setFileOpenError(errno);
            return {};
        }
        temp_ = QFile::decodeName(pattern);
    }
    QString file = safeName(name);
    if (QFileInfo(file).suffix().isEmpty()) {
        const QString suffix = QMimeDatabase().mimeTypeForData(bytes).preferredSuffix();
        file += QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("bin") : suffix);
    }
    if (names_.contains(file.toLower())) {
        const QFileInfo parts(file);
        for (int n = 2;; ++n) {
            const QString next =
                parts.completeBaseName() + QStringLiteral("-%1.").arg(n) + parts.suffix();
            if (!names_.contains(next.toLower())) {
                file = next;
                break;
            }
        }
    }
    names_.insert(file.toLower());
    const QByteArray path = QFile::encodeName(temp_ + QLatin1Char('/') + file);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        setFileOpenError(errno);
        return {};
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            setSystemError(errno);
            ::close(fd);
            return {};
        }
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0 && errno != EINVAL) {
        setSystemError(errno);
        ::close(fd);
        return {};
    }
    ::close(fd);
    ++count_;
    return finalName_ + QLatin1Char('/') + file;
}

bool PictureFolder::moveIntoPlace() {
    if (temp_.isEmpty()) return true;
    const QString final = folder_ + QLatin1Char('/') + finalName_;
    // The temporary folder was made private; pictures are as readable as
    // any folder the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(temp_).constData(), 0777 & ~mask);
    // rename() does not replace a folder that has appeared meanwhile with
    // files in it; an empty one would be replaced, which loses nothing.
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(final).constData()) != 0) {
        setFileOpenError(errno);
        return false;
    }
    moved_ = final;
    temp_.clear();
    return true;
}

void PictureFolder::takeBack() {
    removeTree(moved_);
    moved_.clear();
}

QString broughtOverText(const Tally& tally, const QString& source) {
    const int fields = int(tally.detailTitles.size());
    return QStringLiteral("Brought over %1 %2 and %3 %4 from %5; %6 %7 into Details")
        .arg(QString::number(tally.coins),
             tally.coins == 1 ? QStringLiteral("coin") : QStringLiteral("coins"),
             QString::number(tally.pictures),
             tally.pictures == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"),
             QDir::toNativeSeparators(source), QString::number(fields),
             fields == 1 ? QStringLiteral("field went") : QStringLiteral("fields went"));
}

}  // namespace tv::exchange
