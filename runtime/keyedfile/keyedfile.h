#pragma once
// The keyed file service over SQLite.
//
// A keyed file is an SQLite database holding one table of records described by
// a Layout (fields with types and widths, keys with components and
// attributes), a small meta table that marks the file as one of ours and
// records its layout and whether its keys are built, and one index per key.
//
// Every operation leaves the pending error (runtime/base/pendingerror.h) and
// returns whether it worked. Codes: 2 missing file (or a folder), 32 held by
// a live opener (other process, or another declaration in this process), 33
// end of a file or view, 46 keys missing or damaged (buildKeys() repairs), 47
// not a collection of this layout, or a record holding a position or number
// outside its range (found when it is read), 52 this declaration is already open (counts as
// success), 90 any failure of SQLite or the operating system with the layer's
// own code and text (SQLite's extended result code or errno, as a number).
// Besides: 5 a write through a declaration opened for reading, 30 an unknown
// or dynamic key or a bad filter, 35 no record at that position, 37 the
// declaration is not open.
//
// Record positions are SQLite rowids declared AUTOINCREMENT: never reused
// once committed (an add that is rolled back gives its position back).
// File order is position order.
//
// Sharing: access modes are enforced between processes with OFD locks and
// between declarations of this process by a registry. A file open in this
// process must never be opened through any other descriptor (QFile, fopen):
// closing that descriptor would drop SQLite's locks. Copy it with copy().
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tv::kf {

enum class FieldType {
    Text,    // fixed-width text; width in characters; stored without trailing blanks
    Amount,  // signed decimal of 7 digits with 2 decimals; held as integer cents
    Byte,    // unsigned 8-bit
    Long,    // signed 32-bit
};

struct FieldDecl {
    QString name;
    FieldType type;
    int width = 0;  // Text only
};

struct KeyDecl {
    QString name;
    QList<int> components;        // field indexes, all ascending
    bool caseInsensitive = true;  // compares upper-case forms by character code
    bool excludeBlank = true;     // records whose components are all blank or zero are left out
    bool dynamic = false;         // declared without components and never built
};

struct Layout {
    QString name;  // identifies the layout inside the file (meta table)
    // The version written into new files, and the oldest one still opened:
    // a file of an earlier version gets its keys built again (by the first
    // open that may write it) and is then marked with this version.
    int version = 1;
    int oldestVersion = 1;
    QList<FieldDecl> fields;
    QList<KeyDecl> keys;
    // A Byte field whose value 0 marks a live record (-1: none). The indexes
    // of keys that do not contain it then hold live records only, so that
    // removing records that are no longer live touches few indexes. A view
    // ordered by such a key still returns every record its filter admits:
    // it reads through the index only when the filter asks for live records.
    int liveField = -1;

    int fieldIndex(const QString& fieldName) const;  // -1 when absent
    int keyIndex(const QString& keyName) const;      // -1 when absent
};

// The largest amount in cents (7 digits, 2 of them decimals).
constexpr qint64 MaxAmountCents = 9'999'999;

// One record image: a value for every field of its layout, plus the position
// it was fetched from or added at (0 = none yet).
class Record {
  public:
    explicit Record(const Layout& layout);

    const Layout& layout() const { return *layout_; }
    qint64 position() const { return position_; }
    void setPosition(qint64 p) { position_ = p; }

    // Text fields. setText cuts at the field's width and drops trailing blanks.
    const QString& text(int field) const { return texts_[size_t(field)]; }
    void setText(int field, const QString& value);

    // Amount (cents), Byte and Long fields. setNumber refuses an amount beyond
    // 7 digits (returns false, the field keeps its value) and keeps Byte and
    // Long within their ranges the same way.
    qint64 number(int field) const { return numbers_[size_t(field)]; }
    bool setNumber(int field, qint64 value);

    // Any field as a variant (QString for Text, qint64 otherwise).
    QVariant value(int field) const;
    bool setValue(int field, const QVariant& value);

    bool isBlank(int field) const;  // blank text or zero number
    void clear();                   // every field blank or zero; position kept

    bool sameValues(const Record& other) const;  // every field equal (position ignored)

  private:
    friend struct RecordAccess;  // the file layer reads and writes the images directly
    const Layout* layout_;
    std::vector<QString> texts_;
    std::vector<qint64> numbers_;
    qint64 position_ = 0;
};

// Access modes: low nibble access, high nibble what others are denied.
enum AccessMode : int {
    ReadOnly = 0x00,
    WriteOnly = 0x01,
    ReadWrite = 0x02,
    DenyAll = 0x10,
    DenyWrite = 0x20,
    DenyRead = 0x30,
    DenyNone = 0x40,
};
// The program's standard mode: read/write for us, others may read but not write.
constexpr int StandardMode = ReadWrite | DenyWrite;  // 0x22

// A condition of a view's filter on one field of the record. Text comparisons
// ignore trailing blanks. All conditions of a Filter must hold.
struct Condition {
    enum Op {
        Equal,     // field = value
        NotEqual,  // field <> value
        NotBlank,  // text not blank, number not zero (value unused)
        AtLeast,   // field >= value
        AtMost,    // field <= value
    };
    int field = 0;
    Op op = Equal;
    QVariant value;          // always bound as a parameter, never pasted into SQL
    bool upperCase = false;  // compare upper-case forms (texts) by character code
    bool asText = false;     // compare a number by its plain decimal text ("12.50" for 1250 cents)
};

struct Filter {
    QList<Condition> all;
};

class View;

// A field's stored UTF-8 bytes as a record of `layout` holds the field
// (decoded, cut to the field's width, trailing blanks removed), as next()
// and fetch() read it.
QString fieldText(const Layout& layout, int field, std::string_view stored);

// One row of a raw scan (KeyedFile::scanRaw): the fields it was asked for,
// by their place in that list, read only when asked. Texts are the stored
// UTF-8 bytes (cut to the field's width when a foreign file holds more),
// valid while the row is being visited.
class RawRow {
  public:
    qint64 position() const;
    qint64 number(int column) const;
    std::string_view text(int column) const;
    // The bytes as stored, never cut (see fieldText()).
    std::string_view stored(int column) const;
    // Whether a number field holds a number its type allows; a record that
    // does not is damaged, and next() refuses it.
    bool numberIsSound(int column) const;

  private:
    friend class KeyedFile;
    friend struct RawScan;  // the scans of an open and of a closed file
    friend struct PartScan;
    RawRow(void* statement, const Layout& layout, const QList<int>& fields)
        : st_(statement), layout_(layout), fields_(fields) {}
    void* st_;
    const Layout& layout_;
    const QList<int>& fields_;
};

// One declaration of a keyed file (the collection file, the exchange file...).
// A declaration names one file at a time and holds its own connection.
class KeyedFile {
  public:
    KeyedFile(const Layout& layout, const QString& declarationName);
    ~KeyedFile();  // closes
    KeyedFile(const KeyedFile&) = delete;
    KeyedFile& operator=(const KeyedFile&) = delete;

    const Layout& layout() const { return layout_; }
    QString declarationName() const { return declarationName_; }

    void setName(const QString& path) { path_ = path; }
    QString name() const { return path_; }

    // Creates the file empty with its keys, replacing an existing one. The
    // declaration must be closed; the new file is left closed.
    bool create();

    // Opens with an access mode (see AccessMode). Already open: error 52 and true.
    bool open(int mode = StandardMode);
    void close();
    bool isOpen() const;
    int openMode() const { return mode_; }

    // The use counter that report procedures keep (the file layer never reads it).
    int useCount = 0;

    // Adds a record (keys maintained); the record's position is set to the new one.
    bool add(Record& record);
    // Adds a record without updating the keys: after the first append the keys
    // count as not built (46 on the next open) until buildKeys().
    bool append(Record& record);
    // Rewrites the record at record.position().
    bool put(const Record& record);
    // Rewrites one number field (Amount, Byte or Long) of the record at a
    // position and nothing else of it, such as the mark of a version that
    // is no longer live: 35 when there is no record there, 47 for a text
    // field or a value outside the field's range (nothing written).
    bool putNumber(qint64 position, int field, qint64 value);
    // Removes the record at a position.
    bool erase(qint64 position);
    // Reads the record at a position; 35 ("Record Not Found") when there is none.
    bool fetch(qint64 position, Record& record);

    // Reading in file order: set(from) then next() until it returns false with
    // error 33. `from` = 0 starts at the first record.
    bool set(qint64 fromPosition = 0);
    bool next(Record& record);
    // Limits the file-order reading of next() to some fields (by index), so a
    // long scan does not read the long texts; the other fields of the record
    // keep what they held. An empty list reads every field again. The file
    // must be open; closing it forgets the list.
    bool setScanFields(const QList<int>& fields);

    // Reads every record in file order without building records: `visit`
    // gets each row with the fields listed (see RawRow) and returns false to
    // stop. Does not disturb set()/next(). True with 33 at the end of the
    // file or when stopped; false with the error of a failed read, after the
    // rows read before it were visited.
    bool scanRaw(const QList<int>& fields, const std::function<bool(const RawRow&)>& visit);
    // The same raw scan of a closed file of `layout` at `path`, read through
    // a read-only SQLite connection of its own: no declaration is opened and
    // nothing of this process's open files is touched, so any thread may run
    // it. The file is checked to be one of `layout` (47 for a foreign file,
    // 46 when its keys are not built) before any row is visited.
    static bool scanClosed(const QString& path, const Layout& layout, const QList<int>& fields,
                           const std::function<bool(const RawRow&)>& visit);
    // A raw scan of the open file in `parts` ranges of positions read at
    // once, each on a thread of its own through a read-only connection of
    // its own to the same file. visit(part, row) runs on that part's thread,
    // in position order within the part; every position of a part is below
    // those of the next. finished(part), when given, runs on that thread
    // after the part's last row. A part whose visit returns false stops
    // alone. Call it inside a transaction (begin()): every part then reads
    // the state it sees, as nothing can be written meanwhile. False when
    // the parts could not all be read (the path names another file by now,
    // a connection or a read failed, no transaction): what was visited is
    // to be dropped, the pending error says why, and a scan of the file's
    // own connection (scanRaw, next) still works.
    bool scanParts(const QList<int>& fields, int parts,
                   const std::function<bool(int part, const RawRow&)>& visit,
                   const std::function<void(int part)>& finished = {});

    qint64 records();       // number of records in the file
    qint64 lastPosition();  // highest position handed out so far (0 for none)

    // Drops and rebuilds every key (index). The file must be open, or it is
    // opened exclusively for the rebuild and closed again; opened that way,
    // a file whose damage the indexes alone cannot mend (SQLite's quick check
    // still finds something) is rewritten from its records.
    bool buildKeys();

    // SQLite's quick check of the open file: true when it finds nothing.
    // Otherwise `findings` holds what it found, and the pending error is 46
    // when every record still reads cleanly (the damage is in the keys; the
    // file is marked so that the next open asks for the rebuild), else 90
    // with SQLite's code and text.
    bool quickCheck(QStringList* findings = nullptr);

    // Transactions (rollback journal).
    bool begin();
    bool commit();
    bool rollback();
    bool inTransaction() const;

    // Driver commands sent as strings: "QUICKSCAN=on" / "QUICKSCAN=off" (fast
    // sequential reading), "Recover=10" (lock recovery before the next open),
    // "Cache=2000" (the page cache of the open file, in KiB).
    bool sendCommand(const QString& command);
    // Streaming mode for long sequential runs: writes may be held back until
    // flush(), which ends the mode and makes everything durable.
    bool stream();
    bool flush();

    // Copies a closed file (this declaration's or any other) to a new name,
    // replacing the target.
    static bool copy(const QString& from, const QString& to);

    // Whether a file may be replaced by another moved over it, as create()
    // and copy() replace one: not while it is open in this process or
    // another (32), nor when it is read-only. A missing file may be.
    static bool mayReplace(const QString& path);
    // mayReplace(), then the file is readied for the move: a save that was
    // interrupted in it is rolled back and its journal removed, so that the
    // journal is never applied to the file moved over it.
    static bool readyForReplacement(const QString& path);
    // SQLite's full integrity check of a closed file, read only: "ok", or
    // what it found (one finding a line), or the error that stopped it.
    static QString integrityCheck(const QString& path);

    // Closes every open declaration (used by the halt box).
    static void closeAll();

    // What a watcher of this declaration learns, on the thread that uses it:
    // a change is about to be written (before a transaction begins on a
    // file open for writing, or before a write outside one), a change was
    // committed, the file is about to close. One watcher at a time; an
    // empty function removes it.
    enum class Event { BeforeChange, Committed, Closing };
    using Watcher = std::function<void(Event)>;
    void setWatcher(Watcher watcher);
    // While one lives, the writes are the file's own housekeeping (records
    // nobody lists removed), of which the watcher is not told.
    class Housekeeping {
      public:
        explicit Housekeeping(KeyedFile& file);
        ~Housekeeping();
        Housekeeping(const Housekeeping&) = delete;
        Housekeeping& operator=(const Housekeeping&) = delete;

      private:
        KeyedFile& file_;
    };

    struct Impl;

  private:
    friend class View;
    friend class Snapshot;
    bool rebuildFromRecords();
    const Layout& layout_;
    QString declarationName_;
    QString path_;
    int mode_ = 0;
    std::unique_ptr<Impl> d_;
};

// A forward-only record view: an order (one of the file's keys, or file order
// when no key is set) and a filter, opened, then read record by record.
// Ordered by a key, records whose key components are all blank are left out
// when the key excludes them.
class View {
  public:
    explicit View(KeyedFile& file);
    ~View();
    bool setOrder(const QString& keyName);  // empty = file order; unknown key fails
    bool setFilter(const Filter& filter);
    bool open();
    bool next(Record& record);  // false with 33 at the end
    void close();
    // How SQLite reads the open view (EXPLAIN QUERY PLAN, one step a line).
    QString queryPlan() const;

  private:
    struct Impl;
    KeyedFile& file_;
    std::unique_ptr<Impl> d_;
};

// A copy of an open file as it was at one moment, taken on any thread
// while the file goes on being read and written on its own. From start()
// on, each write or truncation of the file through this process first
// copies the pages it would change, as they were; copyRest() copies the
// others, reading them through a descriptor the file holds anyway (never
// one of its own: closing one would drop SQLite's locks). A write by
// another program meanwhile spoils the copy, which finish() then refuses.
// The target is a new file of the copy's own (made owner-only); it is
// removed unless finish() succeeded and release() handed it over.
class Snapshot {
  public:
    Snapshot();
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Whether a copy of `file` may start now: it is open for writing
    // through this runtime and has no write transaction open.
    static bool mayStart(KeyedFile& file);
    // Starts the copy of the open `file` into a new temporary made from
    // the mkstemp pattern `pattern` (ending in XXXXXX), once per object, on
    // the thread that uses the file. `paced`: the target is written out at
    // a measured pace (it lives on a disk). Pending error on failure.
    bool start(KeyedFile& file, const QString& pattern, bool paced);
    // Started, and neither finished nor given up.
    bool running() const;
    // Copies what remains; any thread, several at once. True when all of
    // it is copied; false when the copy failed or was given up.
    bool copyRest();
    // While held, copyRest() copies nothing and waits (tests).
    void hold(bool held);
    // On the file's thread: copies what remains at once and lets go of the
    // file. True when the target holds the file as it was at start();
    // false with the pending error otherwise (the target removed).
    bool finish();
    // The finished copy's path; the caller owns the file from now on.
    QString release();
    // Gives the copy up and removes its target.
    void abort();
    QString target() const;

    struct State;

  private:
    void stop();
    std::shared_ptr<State> s_;
    KeyedFile* file_ = nullptr;
    bool released_ = false;
};

// The steps below open their files through SQLite alone and touch nothing
// of this process's open declarations, so any thread may run them; none
// may be given a file that is open in this process.

// A compacted copy of `from` (VACUUM INTO) at `to`, written under a
// temporary name beside it, synced and renamed into place.
// `paced`: the copy is written out at a measured pace, so that the saves of
// a collection open meanwhile never wait behind it for their syncs.
bool compactCopy(const QString& from, const QString& to, bool paced = false);
// SQLite's quick check of a closed file, read only: true when it finds
// nothing; `findings` gets what it found, or why the file could not be read.
bool quickCheckFile(const QString& path, QStringList* findings = nullptr);
// A digest of the live records of a file of `layout` (every field and
// position): two files with the same digest hold the same entries.
// Empty when the file cannot be read.
QByteArray liveDigest(const QString& path, const Layout& layout);

}  // namespace tv::kf
