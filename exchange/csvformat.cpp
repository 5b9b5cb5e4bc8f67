#include "exchange/csvformat.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/record.h"
#include "runtime/base/pendingerror.h"

namespace tv::csv {
namespace {

constexpr int CtrlZ = 26;

// The longest leading decimal number of a value, fed byte by byte: an
// optional sign, digits and, for amounts, a point and decimals. Amounts are
// brought to two decimals, half away from zero.
class NumberParser {
  public:
    explicit NumberParser(bool amount) : amount_(amount) {}

    void feed(int c) {
        const bool digit = c >= '0' && c <= '9';
        switch (state_) {
            case Sign:
                if (c == '+' || c == '-') {
                    negative_ = c == '-';
                    state_ = Whole;
                } else if (digit) {
                    state_ = Whole;
                    addWhole(c);
                } else if (c == '.' && amount_) {
                    state_ = Fraction;
                } else {
                    state_ = Done;
                }
                break;
            case Whole:
                if (digit)
                    addWhole(c);
                else if (c == '.' && amount_)
                    state_ = Fraction;
                else
                    state_ = Done;
                break;
            case Fraction:
                if (!digit) {
                    state_ = Done;
                } else {
                    digits_ = true;
                    if (decimals_ < 2)
                        cents_ = cents_ * 10 + (c - '0');
                    else if (decimals_ == 2)
                        roundUp_ = c >= '5';
                    if (decimals_ < 3) ++decimals_;
                }
                break;
            case Done:
                break;
        }
    }
    bool done() const { return state_ == Done; }
    bool hasDigits() const { return digits_; }

    // False when the number does not fit in 64 bits (the field then stays 0).
    bool value(qint64* out) const {
        if (!digits_ || overflow_) {
            *out = 0;
            return !overflow_;
        }
        qint64 v = whole_;
        if (amount_) {
            const int cents = decimals_ == 1 ? cents_ * 10 : cents_;
            v = v * 100 + cents + (roundUp_ ? 1 : 0);
        }
        *out = negative_ ? -v : v;
        return true;
    }

  private:
    void addWhole(int c) {
        digits_ = true;
        whole_ = whole_ * 10 + (c - '0');
        if (whole_ > Limit) {
            overflow_ = true;
            whole_ = Limit;
        }
    }
    static constexpr qint64 Limit = qint64(1) << 40;  // far beyond every field's range

    enum State { Sign, Whole, Fraction, Done };
    bool amount_;
    State state_ = Sign;
    bool negative_ = false, digits_ = false, overflow_ = false, roundUp_ = false;
    qint64 whole_ = 0;
    int cents_ = 0, decimals_ = 0;
};

const char16_t HighHalf1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// The text in UTF-8 between quotes, inner quotes doubled. A Ctrl-Z would end
// the data for every reader of the file, and a lone surrogate has no UTF-8
// form: both are written as U+FFFD.
void appendText(const QString& text, QByteArray& out) {
    const qsizetype start = out.size();
    out.resize(start + 2 + text.size() * 6);  // worst case: every unit a doubled quote or 3 bytes
    char* o = out.data() + start;
    *o++ = '"';
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80 && c != CtrlZ) {
            if (c == '"') *o++ = '"';
            *o++ = char(c);
            continue;
        }
        if (c == CtrlZ) c = 0xFFFD;
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
            else
                c = 0xFFFD;
        }
        if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
        } else {
            if (c < 0x10000) {
                *o++ = char(0xE0 | (c >> 12));
            } else {
                *o++ = char(0xF0 | (c >> 18));
                *o++ = char(0x80 | ((c >> 12) & 0x3F));
            }
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *o++ = char(0x80 | (c & 0x3F));
    }
    *o++ = '"';
    out.resize(o - out.constData());
}

}  // namespace

int fieldOfValue(int index) {
    // The record's fields follow the values one for one: the groups Created
    // and Changed have no field index of their own.
    static_assert(F::Count == ValuesPerLine);
    return index;
}

QByteArray amountText(qint64 cents) {
    QByteArray s;
    // In unsigned arithmetic, so that even the most negative 64-bit value has a magnitude.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    if (cents < 0) s.append('-');
    s.append(QByteArray::number(magnitude / 100));
    s.append('.');
    const int frac = int(magnitude % 100);
    s.append(char('0' + frac / 10));
    s.append(char('0' + frac % 10));
    return s;
}

void appendLine(const kf::Record& record, QByteArray& out) {
    const kf::Layout& layout = record.layout();
    for (int i = 0; i < ValuesPerLine; ++i) {
        if (i > 0) out.append(',');
        const int field = fieldOfValue(i);
        switch (layout.fields[field].type) {
            case kf::FieldType::Text:
                appendText(record.text(field), out);
                break;
            case kf::FieldType::Amount:
                out.append(amountText(record.number(field)));
                break;
            case kf::FieldType::Byte:
            case kf::FieldType::Long:
                out.append(QByteArray::number(record.number(field)));
                break;
        }
    }
    out.append("\r\n", 2);
}

QByteArray formatLine(const kf::Record& record) {
    QByteArray out;
    appendLine(record, out);
    return out;
}

char16_t windows1252(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return HighHalf1252[byte - 0x80];
    return char16_t(byte);
}

namespace {

// Length of the well-formed UTF-8 sequence at p (no overlong forms, no
// surrogates, nothing above U+10FFFF), 0 when the bytes there are not one.
int sequenceLength(const unsigned char* p, qsizetype avail) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    int length;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (avail < length) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (int k = 2; k < length; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return length;
}

}  // namespace

QString decodeText(const char* data, qsizetype size) {
    QString s(size, Qt::Uninitialized);  // never more UTF-16 units than bytes
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0, n = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out[n++] = c;
            ++i;
            continue;
        }
        const int length = sequenceLength(p + i, size - i);
        if (length == 0) {
            out[n++] = windows1252(c);
            ++i;
            continue;
        }
        char32_t u;
        if (length == 2)
            u = char32_t(c & 0x1F) << 6 | (p[i + 1] & 0x3F);
        else if (length == 3)
            u = char32_t(c & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
        else
            u = char32_t(c & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 |
                char32_t(p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F);
        if (u >= 0x10000) {
            out[n++] = char16_t(0xD800 + ((u - 0x10000) >> 10));
            out[n++] = char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            out[n++] = char16_t(u);
        }
        i += length;
    }
    s.truncate(n);
    return s;
}

qint64 MemorySource::read(char* buffer, qint64 size) {
    const qint64 n = std::min<qint64>(size, bytes_.size() - pos_);
    if (n > 0) std::memcpy(buffer, bytes_.constData() + pos_, size_t(n));
    pos_ += n;
    return n;
}

qint64 FdSource::read(char* buffer, qint64 size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size_t(size));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        setSystemError(errno);
        return -1;
    }
}

bool FdSource::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) == 0) return true;
    setSystemError(errno);
    return false;
}

Reader::Reader(ByteSource& source, qint64 bufferSize)
    : source_(source),
      bufferSize_(std::max<qint64>(1, bufferSize)),
      buffer_(new char[std::max<qint64>(4, bufferSize_)]) {}
Reader::~Reader() = default;

bool Reader::fill() {
    if (atEnd_) return false;
    const qint64 n = source_.read(buffer_.get(), bufferSize_);
    begin_ = 0;
    end_ = n > 0 ? n : 0;
    if (n < 0) failed_ = true;
    if (n <= 0) atEnd_ = true;
    return n > 0;
}

inline int Reader::peek() {
    if (begin_ == end_ && !fill()) return -1;
    const int c = uchar(buffer_[begin_]);
    if (c == CtrlZ) {
        // Nothing after a Ctrl-Z is read.
        atEnd_ = true;
        begin_ = end_ = 0;
        return -1;
    }
    return c;
}

inline int Reader::get() {
    const int c = peek();
    if (c >= 0) {
        ++begin_;
        if (c == '\n')
            ++line_;
        else if (c == 0 && nulLine_ == 0)
            nulLine_ = line_;
    }
    return c;
}

bool Reader::start() {
    // Only a byte-order mark at the very start of the data is skipped; the
    // same character anywhere else is text like any other.
    qint64 got = 0;
    while (got < 4) {
        const qint64 n = source_.read(buffer_.get() + got, std::min<qint64>(4 - got, bufferSize_));
        if (n < 0) return false;
        if (n == 0) break;
        got += n;
    }
    begin_ = 0;
    end_ = got;
    atEnd_ = failed_ = false;
    line_ = 1;
    recordLine_ = nulLine_ = 0;
    shape_ = range_ = Oddity{};
    const char* b = buffer_.get();
    if (got >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) begin_ = 3;
    // Spreadsheets save "Unicode text" as UTF-16 (or UTF-32) with a mark.
    if (got == 4 &&
        (std::memcmp(b, "\xFF\xFE\0\0", 4) == 0 || std::memcmp(b, "\0\0\xFE\xFF", 4) == 0))
        foreignMark_ = QStringLiteral("UTF-32");
    else if (got >= 2 && (std::memcmp(b, "\xFF\xFE", 2) == 0 || std::memcmp(b, "\xFE\xFF", 2) == 0))
        foreignMark_ = QStringLiteral("UTF-16");
    else
        foreignMark_.clear();
    return true;
}

void Reader::storeText(kf::Record& record, int field, const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    record.setText(field, decodeText(bytes.constData(), bytes.size()));
}

bool Reader::next(kf::Record& record) {
    record.clear();
    shape_ = range_ = Oddity{};
    if (peek() < 0) {
        if (!failed_) setError(NoRecErr);
        return false;
    }
    recordLine_ = line_;
    const kf::Layout& layout = record.layout();
    auto note = [&](Oddity& o, Oddity::Kind kind, int line, int index, const QByteArray& text) {
        if (o.kind != Oddity::None) return;
        o.kind = kind;
        o.line = line;
        o.value = index + 1;
        o.text = text;
    };
    constexpr qsizetype WrittenBytes = 40;
    for (int index = 0;; ++index) {
        int c;
        while ((c = peek()) == ' ' || c == '\t' || c == '\r') get();
        const int valueLine = line_;
        if (index == ValuesPerLine) note(shape_, Oddity::TooManyValues, valueLine, index, {});

        const int field = index < ValuesPerLine ? fieldOfValue(index) : -1;
        const bool isText = field >= 0 && layout.fields[field].type == kf::FieldType::Text;
        const bool isNumber = field >= 0 && !isText;
        NumberParser number(isNumber && layout.fields[field].type == kf::FieldType::Amount);
        // A character takes at most four bytes, and whether a byte starts a
        // valid UTF-8 sequence depends on at most three bytes after it: the
        // first 4 x width bytes decide the first `width` characters.
        const qsizetype keep = isText ? 4 * qsizetype(layout.fields[field].width) : 0;
        value_.clear();
        written_.clear();
        auto add = [&](int b) {
            if (isText) {
                if (value_.size() < keep) value_.append(char(b));
            } else if (isNumber) {
                if (written_.size() < WrittenBytes) written_.append(char(b));
                if (!number.done()) number.feed(b);
            }
        };

        bool endOfRecord = false;
        if (c == '"') {
            get();
            const bool quotedNumber = isNumber;
            for (;;) {
                c = get();
                if (c < 0) {
                    endOfRecord = true;
                    break;
                }
                if (c == '"') {
                    if (peek() != '"') break;
                    get();
                }
                if (!quotedNumber)
                    add(c);
                else if (written_.size() < WrittenBytes)
                    written_.append(char(c));
            }
            if (quotedNumber && !written_.trimmed().isEmpty())
                note(shape_, Oddity::QuotedNumber, valueLine, index, written_);
            // Anything between the closing quote and the next comma is ignored.
            while (!endOfRecord) {
                c = get();
                if (c < 0 || c == '\n') endOfRecord = true;
                if (c == ',') break;
            }
        } else {
            for (;;) {
                c = get();
                if (c < 0 || c == '\n') {
                    endOfRecord = true;
                    break;
                }
                if (c == ',') break;
                if (c == '\r' && peek() == '\n') {
                    get();
                    endOfRecord = true;
                    break;
                }
                add(c);
            }
        }

        if (isText) {
            storeText(record, field, value_);
        } else if (isNumber) {
            qint64 v = 0;
            const bool parsed = number.value(&v);
            const bool fits = parsed && record.setNumber(field, v);
            if (!fits) note(range_, Oddity::OutOfRange, valueLine, index, written_);
            if (!number.hasDigits() && !written_.trimmed().isEmpty())
                note(shape_, Oddity::NotANumber, valueLine, index, written_);
            // A Deleted flag the field cannot hold (300, -1) still says the
            // record is not live: it is read as deleted, never brought back.
            if (!fits && field == F::Deleted) record.setNumber(field, 1);
        }
        if (endOfRecord) break;
    }
    if (failed_) return false;
    return true;
}

}  // namespace tv::csv
