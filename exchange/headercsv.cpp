// CSV files of spreadsheets and other programs: a header line naming the
// columns, values separated by commas, semicolons or tabs (told from the
// header line), quoted as RFC 4180 has it; UTF-8 with or without a mark,
// or UTF-16 with one. Columns are matched to our fields by our current
// labels, our default labels, our own extra columns, or Tellico's titles.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "data/record.h"
#include "exchange/csvformat.h"
#include "exchange/sources.h"
#include "runtime/base/pendingerror.h"

namespace tv::exchange {
namespace {

constexpr qint64 MaxSize = 256ll << 20;

// The columns an export for spreadsheets writes after the labelled fields.
struct Extra {
    const char* title;
    int field;
};
const Extra kExtras[] = {
    {"Picture", F::GraphicFile}, {"History", F::Contents},    {"Details", F::Songs},
    {"Created", F::CreatedDate}, {"Changed", F::ChangedDate},
};

constexpr int FallbackTitle = -2;

class HeaderCsvSource : public CatalogueSource {
  public:
    HeaderCsvSource(const QString& path, const QString& target) : path_(path), target_(target) {}

    bool open() override {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) {
            setError(NoFileErr);
            return false;
        }
        if (file.size() > MaxSize) return refuse(QStringLiteral("more than 256 MB of text"));
        const QByteArray bytes = file.read(MaxSize + 1);
        if (!decode(bytes)) return false;
        pos_ = 0;
        if (!headerLine()) return false;
        return true;
    }

    bool next(CoinMapper& coin, PictureFolder&) override {
        QStringList cells;
        for (;;) {
            if (pos_ >= text_.size()) {
                setError(NoRecErr);
                return false;
            }
            cells = readRecord();
            ++line_;
            bool blank = true;
            for (const QString& c : cells) blank = blank && c.trimmed().isEmpty();
            if (!blank) break;
        }
        bool hasTitle = false;
        for (int i = 0; i < cells.size() && i < fields_.size(); ++i)
            if (fields_.at(i) == F::Title && !cells.at(i).trimmed().isEmpty()) hasTitle = true;
        for (int i = 0; i < cells.size(); ++i) {
            const QString title =
                i < titles_.size() ? titles_.at(i) : QStringLiteral("Column %1").arg(i + 1);
            const int field = i < fields_.size() ? fields_.at(i) : -1;
            const QString& value = cells.at(i);
            if (field == FallbackTitle) {
                if (hasTitle)
                    coin.detail(title, value);
                else
                    coin.put(F::Title, title, value);
            } else if (field == F::GraphicFile) {
                coin.linkedPicture(title, picturePath(value.trimmed()));
            } else {
                coin.put(field, title, value, quoted_.value(i));
            }
        }
        return true;
    }

  private:
    bool refuse(const QString& why) {
        setError(BadRecErr, QDir::toNativeSeparators(path_) + QStringLiteral(": ") + why);
        return false;
    }

    bool decode(const QByteArray& bytes) {
        const auto starts = [&](const char* mark, int n) {
            return bytes.size() >= n && memcmp(bytes.constData(), mark, size_t(n)) == 0;
        };
        if (starts("\xFF\xFE\x00\x00", 4) || starts("\x00\x00\xFE\xFF", 4))
            return refuse(QStringLiteral("UTF-32 text; save it as UTF-8 or UTF-16"));
        if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
            QStringDecoder decoder(starts("\xFF\xFE", 2) ? QStringDecoder::Utf16LE
                                                         : QStringDecoder::Utf16BE);
            text_ = decoder.decode(bytes.mid(2));
            if (decoder.hasError()) return refuse(QStringLiteral("its UTF-16 text is damaged"));
        } else {
            const qsizetype skip = starts("\xEF\xBB\xBF", 3) ? 3 : 0;
            if (bytes.indexOf('\0', skip) >= 0)
                return refuse(QStringLiteral("it holds NUL bytes, so it is not a text file"));
            // Well-formed UTF-8 as such, any other byte as Windows-1252.
            text_ = csv::decodeText(bytes.constData() + skip, bytes.size() - skip);
        }
        if (text_.contains(QChar(0)))
            return refuse(QStringLiteral("it holds NUL characters, so it is not a text file"));
        return true;
    }

    // The delimiter is the one of comma, semicolon and tab that the header
    // line uses most (outside quotes); a comma when it uses none.
    QChar findDelimiter() const {
        int commas = 0, semicolons = 0, tabs = 0;
        bool quoted = false;
        for (qsizetype i = 0; i < text_.size(); ++i) {
            const QChar c = text_.at(i);
            if (c == QLatin1Char('"')) quoted = !quoted;
            if (quoted) continue;
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) break;
            if (c == QLatin1Char(',')) ++commas;
            if (c == QLatin1Char(';')) ++semicolons;
            if (c == QLatin1Char('\t')) ++tabs;
        }
        if (tabs > commas && tabs > semicolons) return QLatin1Char('\t');
        if (semicolons > commas) return QLatin1Char(';');
        return QLatin1Char(',');
    }

    // One record: values up to a line end outside quotes (CR LF, LF or CR).
    QStringList readRecord() {
        QStringList cells;
        quoted_.clear();
        QString cell;
        bool quoted = false, wasQuoted = false;
        while (pos_ < text_.size()) {
            const QChar c = text_.at(pos_++);
            if (quoted) {
                if (c == QLatin1Char('"')) {
                    if (pos_ < text_.size() && text_.at(pos_) == QLatin1Char('"')) {
                        cell += c;
                        ++pos_;
                    } else {
                        quoted = false;
                    }
                } else {
                    cell += c;
                }
                continue;
            }
            if (c == QLatin1Char('"') && !wasQuoted && cell.trimmed().isEmpty()) {
                quoted = wasQuoted = true;
                cell.clear();
            } else if (c == delimiter_) {
                cells << cell;
                quoted_ << wasQuoted;
                cell.clear();
                wasQuoted = false;
            } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                if (c == QLatin1Char('\r') && pos_ < text_.size() &&
                    text_.at(pos_) == QLatin1Char('\n'))
                    ++pos_;
                break;
            } else if (!wasQuoted) {
                cell += c;
            }
        }
        cells << cell;
        quoted_ << wasQuoted;
        return cells;
    }

    bool headerLine() {
        delimiter_ = findDelimiter();
        titles_ = readRecord();
        line_ = 1;
        QSet<int> taken;
        int matched = 0;
        for (const QString& raw : titles_) {
            const QString title = raw.trimmed();
            int field = fieldOfLabelTitle(title, taken);
            if (field < 0) {
                for (const Extra& e : kExtras)
                    if (title.compare(QLatin1String(e.title), Qt::CaseInsensitive) == 0 &&
                        !taken.contains(e.field))
                        field = e.field;
            }
            if (field < 0) {
                bool fallback = false;
                const int tellico = tellicoFieldOfTitle(title, &fallback);
                if (fallback)
                    field = FallbackTitle;
                else if (tellico >= 0 && !taken.contains(tellico))
                    field = tellico;
            }
            if (field >= 0) taken.insert(field);
            if (field != -1) ++matched;
            fields_ << field;
        }
        if (matched == 0)
            return refuse(QStringLiteral(
                "its first line names no field (such as Coin, Category, Date), so it has no "
                "header line; a Trovella CSV comes in with File > Convert From .CSV"));
        return true;
    }

    // A picture named in the file: a relative path is read against the
    // file's folder; one inside the new collection's folder is stored
    // relative to it.
    QString picturePath(const QString& value) const {
        if (value.isEmpty()) return {};
        const QString full = QDir(QFileInfo(path_).absolutePath()).absoluteFilePath(value);
        const QDir home(QFileInfo(target_).absolutePath());
        const QString relative = home.relativeFilePath(full);
        if (!relative.startsWith(QLatin1String("../")) && relative != QLatin1String(".."))
            return relative;
        return QDir::cleanPath(full);
    }

    QString path_, target_;
    QString text_;
    qsizetype pos_ = 0;
    QChar delimiter_ = QLatin1Char(',');
    QStringList titles_;
    QList<int> fields_;
    QList<bool> quoted_;  // of the values of the last record read
    int line_ = 0;
};

}  // namespace

std::unique_ptr<CatalogueSource> headerCsvSource(const QString& path, const QString& target) {
    return std::make_unique<HeaderCsvSource>(path, target);
}

}  // namespace tv::exchange
