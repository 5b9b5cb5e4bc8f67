#pragma once
// The comma-delimited exchange format: one line per collection record, no
// header, 31 values (the record's fields in order, the two date-time groups
// by their parts), each record ended by CR LF.
//
// Writing: texts quoted with inner quotes doubled, amounts with two
// decimals, integers plain; UTF-8 without a byte-order mark.
//
// Reading is forgiving so that files of other programs load too: a record
// ends at CR LF or a lone LF outside quotes; quoted values may span lines;
// texts are cut at the field width; a number field takes the longest leading
// number of its value; Ctrl-Z ends the data. Texts are UTF-8 where their
// bytes are well-formed UTF-8 and Windows-1252 where they are not, so one
// stray byte spoils nothing around it; a byte-order mark is skipped only at
// the very start of the file. The reader streams: memory does not grow with
// the file or with the length of a line.
#include <QByteArray>
#include <QString>
#include <memory>

#include "runtime/keyedfile/keyedfile.h"

namespace tv::csv {

// Number of values in an exchange line.
constexpr int ValuesPerLine = 31;

// Record field of value `index` (0-based) of an exchange line.
int fieldOfValue(int index);

// Appends the exchange line of `record` (CR LF included) to `out`.
void appendLine(const kf::Record& record, QByteArray& out);
QByteArray formatLine(const kf::Record& record);

// Text of an amount in cents: "-5.00", "1234.50", "0.00".
QByteArray amountText(qint64 cents);

// The Windows-1252 reading of one byte.
char16_t windows1252(unsigned char byte);

// The characters of a value's bytes: every well-formed UTF-8 sequence is
// read as UTF-8, every other byte as Windows-1252. Nothing is dropped (a
// U+FEFF inside a value is kept).
QString decodeText(const char* data, qsizetype size);

// Where the reader takes its bytes from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes; 0 at the end; -1 on failure (pending error set).
    virtual qint64 read(char* buffer, qint64 size) = 0;
    // Back to the first byte; false on failure (pending error set).
    virtual bool rewind() = 0;
};

// Bytes held in memory (tests, the fuzzer).
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 read(char* buffer, qint64 size) override;
    bool rewind() override {
        pos_ = 0;
        return true;
    }

  private:
    QByteArray bytes_;
    qsizetype pos_ = 0;
};

// An open file descriptor (not closed by the source).
class FdSource : public ByteSource {
  public:
    explicit FdSource(int fd) : fd_(fd) {}
    qint64 read(char* buffer, qint64 size) override;
    bool rewind() override;

  private:
    int fd_;
};

// Something in a record that a file of this format, as the program writes
// it, never holds. The reader still reads past it as the rules above say;
// the import refuses such a file.
struct Oddity {
    enum Kind {
        None,
        QuotedNumber,   // a quoted value where a number belongs
        NotANumber,     // an unquoted value that does not start with a number
        OutOfRange,     // a number its field cannot hold
        TooManyValues,  // more values than a line holds
    };
    Kind kind = None;
    int line = 0;     // the line (1-based) where the value starts
    int value = 0;    // the value's place in its line (1-based)
    QByteArray text;  // the value as written, its first bytes
};

class Reader {
  public:
    // Reads `bufferSize` bytes at a time; a record may be any number of reads long.
    explicit Reader(ByteSource& source, qint64 bufferSize = 256 * 1024);
    ~Reader();

    // Positions at the first record, after a byte-order mark if any.
    bool start();

    // The name of the UTF-16 or UTF-32 byte-order mark the data starts with
    // ("UTF-16", "UTF-32"), empty for none; known after start().
    QString foreignMark() const { return foreignMark_; }

    // Reads the next record into `record` (cleared first; every field filled
    // from the line, GivenTo and the other exchange-only fields included).
    // False at the end with error 33, or with the source's error.
    bool next(kf::Record& record);

    // What the last record read held that the program never writes: the
    // first value of the wrong kind or beyond its field's range, and the
    // first number its field cannot hold (a kind of None when there is none).
    const Oddity& shapeOddity() const { return shape_; }
    const Oddity& rangeOddity() const { return range_; }
    // The line where the last record read starts.
    int recordLine() const { return recordLine_; }
    // The line of the first NUL byte read so far (0 for none): text never
    // holds one.
    int nulLine() const { return nulLine_; }

  private:
    int peek();
    int get();
    bool fill();
    void storeText(kf::Record& record, int field, const QByteArray& bytes);

    ByteSource& source_;
    qint64 bufferSize_;
    std::unique_ptr<char[]> buffer_;
    qint64 begin_ = 0, end_ = 0;
    bool atEnd_ = false;  // end of the source, a Ctrl-Z, or a read failure
    bool failed_ = false;
    QByteArray value_;
    QByteArray written_;  // a number value's first bytes, for an oddity's text
    QString foreignMark_;
    Oddity shape_, range_;
    int line_ = 1, recordLine_ = 0, nulLine_ = 0;
};

}  // namespace tv::csv
