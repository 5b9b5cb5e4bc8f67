#include "runtime/keyedfile/keyedfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStringConverter>
#include <QThread>
#include <algorithm>
#include <map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"

// File format
// -----------
// table tv_meta(name, value): format, layout, version, signature, keysBuilt
// table records(tv_position INTEGER PRIMARY KEY AUTOINCREMENT, one column per
//               field: TEXT NOT NULL DEFAULT '' or INTEGER NOT NULL DEFAULT 0)
// index key_<KeyName> per key with components; case-insensitive keys use
//               the collation tv_upper on their text components; keys that leave
//               out blank entries are partial indexes.
//
// Share modes between openers
// ---------------------------
// Every opener takes shared OFD locks on up to four bytes far beyond SQLite's
// own lock bytes: "reads", "writes", "denies read", "denies write". It sets
// its bytes first and then looks for another opener's conflicting byte (a
// writer looks for "denies write", a write-denier for "writes", and so on),
// so two openers racing each other both see the conflict and neither gets
// in. OFD locks belong to the open file description: they conflict between
// two opens in this process too, vanish with a dead process, and never touch
// SQLite's POSIX locks. Because closing any descriptor of a file drops every
// POSIX lock this process holds on it (SQLite's included), openers of one
// file inside this process are also kept in a registry by device and inode:
// conflicts there are refused before a descriptor is opened, and a lock
// descriptor is closed only once no connection of this process uses the file.

namespace tv::kf {

// ---------------------------------------------------------------------------
// Layout and Record

int Layout::fieldIndex(const QString& fieldName) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int Layout::keyIndex(const QString& keyName) const {
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i].name.compare(keyName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

Record::Record(const Layout& layout)
    : layout_(&layout),
      texts_(size_t(layout.fields.size())),
      numbers_(size_t(layout.fields.size()), 0) {}

void Record::setText(int field, const QString& value) {
    if (field < 0 || field >= layout_->fields.size()) return;
    const FieldDecl& f = layout_->fields[field];
    if (f.type != FieldType::Text) return;
    texts_[size_t(field)] = fitText(value, f.width);
}

namespace {
bool numberFits(FieldType type, qint64 value) {
    switch (type) {
        case FieldType::Amount:
            return value >= -MaxAmountCents && value <= MaxAmountCents;
        case FieldType::Byte:
            return value >= 0 && value <= 255;
        case FieldType::Long:
            return value >= INT32_MIN && value <= INT32_MAX;
        case FieldType::Text:
            return false;
    }
    return false;
}
}  // namespace

bool Record::setNumber(int field, qint64 value) {
    if (field < 0 || field >= layout_->fields.size()) return false;
    if (!numberFits(layout_->fields[field].type, value)) return false;
    numbers_[size_t(field)] = value;
    return true;
}

QVariant Record::value(int field) const {
    if (field < 0 || field >= layout_->fields.size()) return {};
    if (layout_->fields[field].type == FieldType::Text) return texts_[size_t(field)];
    return QVariant::fromValue<qint64>(numbers_[size_t(field)]);
}

bool Record::setValue(int field, const QVariant& value) {
    if (field < 0 || field >= layout_->fields.size()) return false;
    if (layout_->fields[field].type == FieldType::Text) {
        setText(field, value.toString());
        return true;
    }
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && setNumber(field, n);
}

bool Record::isBlank(int field) const {
    if (field < 0 || field >= layout_->fields.size()) return true;
    if (layout_->fields[field].type == FieldType::Text) return tv::isBlank(texts_[size_t(field)]);
    return numbers_[size_t(field)] == 0;
}

void Record::clear() {
    for (QString& t : texts_) t.clear();
    std::fill(numbers_.begin(), numbers_.end(), 0);
}

bool Record::sameValues(const Record& other) const {
    if (texts_.size() != other.texts_.size()) return false;
    for (size_t i = 0; i < texts_.size(); ++i)
        if (texts_[i] != other.texts_[i] || numbers_[i] != other.numbers_[i]) return false;
    return true;
}

// Direct access to a record image for reading rows and binding parameters.
struct RecordAccess {
    static QString& text(Record& r, int field) { return r.texts_[size_t(field)]; }
    static qint64& number(Record& r, int field) { return r.numbers_[size_t(field)]; }
};

namespace {

// ---------------------------------------------------------------------------
// Helpers

const char* const MetaFormat = "Trovella keyed file";
constexpr off_t ShareLockBase = off_t(1) << 62;  // far from SQLite's bytes at 1 GiB
enum ShareByte : off_t { ReadsByte = 0, WritesByte = 1, DeniesReadByte = 2, DeniesWriteByte = 3 };

QString quoteId(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

void setSqliteError(sqlite3* db, int rc) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    setFileSystemError(QString::number(code ? code : rc), QString::fromUtf8(msg));
}

void setErrnoError(int err) {
    setFileSystemError(QString::number(err), QString::fromLocal8Bit(strerror(err)));
}

bool readsAccess(int mode) {
    const int a = mode & 0x0F;
    return a == 0 || a == 2;
}
bool writesAccess(int mode) {
    const int a = mode & 0x0F;
    return a == 1 || a == 2;
}
// The deny nibble 0 (no share mode given) is taken as "deny none".
bool deniesRead(int mode) {
    const int d = mode & 0xF0;
    return d == DenyAll || d == DenyRead;
}
bool deniesWrite(int mode) {
    const int d = mode & 0xF0;
    return d == DenyAll || d == DenyWrite;
}
bool compatibleModes(int a, int b) {
    if (writesAccess(a) && deniesWrite(b)) return false;
    if (writesAccess(b) && deniesWrite(a)) return false;
    if (readsAccess(a) && deniesRead(b)) return false;
    if (readsAccess(b) && deniesRead(a)) return false;
    return true;
}

// The collation of case-insensitive keys: upper-case forms compared by
// character code, trailing blanks ignored (tv::compareText of the upper-cased
// texts). ASCII runs are compared in place; anything else through QString.
int compareUpperSlow(const unsigned char* a, int na, const unsigned char* b, int nb) {
    const QString ua = QString::fromUtf8(reinterpret_cast<const char*>(a), na).toUpper();
    const QString ub = QString::fromUtf8(reinterpret_cast<const char*>(b), nb).toUpper();
    return compareText(ua, ub);
}

inline unsigned asciiUpper(unsigned c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

int upperCollation(void*, int n1, const void* p1, int n2, const void* p2) {
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    while (n1 > 0 && a[n1 - 1] == ' ') --n1;
    while (n2 > 0 && b[n2 - 1] == ' ') --n2;
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
        unsigned ca = a[i], cb = b[i];
        if ((ca | cb) & 0x80) return compareUpperSlow(a + i, n1 - i, b + i, n2 - i);
        if (ca != cb) {
            ca = asciiUpper(ca);
            cb = asciiUpper(cb);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
    }
    if (n1 == n2) return 0;
    return n1 < n2 ? -1 : 1;
}

// tv_amount_text(cents): the plain decimal text of an amount ("12.50", "-0.05").
QByteArray amountText(qint64 cents) {
    const bool neg = cents < 0;
    const quint64 v = neg ? quint64(-cents) : quint64(cents);
    QByteArray s = QByteArray::number(v / 100) + '.';
    const int frac = int(v % 100);
    s += char('0' + frac / 10);
    s += char('0' + frac % 10);
    return neg ? '-' + s : s;
}

void amountTextFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray s = amountText(sqlite3_value_int64(argv[0]));
    sqlite3_result_text(ctx, s.constData(), int(s.size()), SQLITE_TRANSIENT);
}

bool execSql(sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(db, rc);
        return false;
    }
    return true;
}
bool execSql(sqlite3* db, const QString& sql) {
    return execSql(db, sql.toUtf8().constData());
}

void configureConnection(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr, upperCollation);
    sqlite3_create_function(db, "tv_amount_text", 1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            amountTextFunction, nullptr, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    // Freed pages are not overwritten with zeros (Debian's build does it by
    // default): removing superseded versions then costs far less.
    sqlite3_exec(db, "PRAGMA secure_delete=OFF", nullptr, nullptr, nullptr);
}

// SQL built from the layout.
QString columnType(const FieldDecl& f) {
    return f.type == FieldType::Text ? QStringLiteral("TEXT NOT NULL DEFAULT ''")
                                     : QStringLiteral("INTEGER NOT NULL DEFAULT 0");
}

QString tableSql(const Layout& l) {
    QString sql =
        QStringLiteral("CREATE TABLE records(tv_position INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const FieldDecl& f : l.fields)
        sql += QStringLiteral(", ") + quoteId(f.name) + ' ' + columnType(f);
    return sql + QLatin1Char(')');
}

QString indexName(const KeyDecl& k) {
    return QStringLiteral("key_") + k.name;
}

bool keyIsIndexed(const KeyDecl& k) {
    return !k.dynamic && !k.components.isEmpty();
}

// One component of a key as used in the index and in ORDER BY.
QString keyTerm(const Layout& l, const KeyDecl& k, int field) {
    const FieldDecl& f = l.fields[field];
    QString t = quoteId(f.name);
    if (k.caseInsensitive && f.type == FieldType::Text) t += QStringLiteral(" COLLATE tv_upper");
    return t;
}

// The partial-index condition of a key that leaves out blank entries ("" when none).
QString keyCondition(const Layout& l, const KeyDecl& k) {
    if (!k.excludeBlank) return {};
    QStringList parts;
    for (int c : k.components) {
        const FieldDecl& f = l.fields[c];
        parts << quoteId(f.name) +
                     (f.type == FieldType::Text ? QStringLiteral(" = ''") : QStringLiteral(" = 0"));
    }
    return QStringLiteral("NOT (") + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
}

// Whether a key's index holds live records only (see Layout::liveField).
bool indexHoldsLiveOnly(const Layout& l, const KeyDecl& k) {
    return l.liveField >= 0 && !k.components.contains(l.liveField);
}

// The term that restricts an index, and a view reading through it, to live records.
QString liveTerm(const Layout& l) {
    return quoteId(l.fields[l.liveField].name) + QStringLiteral(" = 0");
}

QString indexSql(const Layout& l, const KeyDecl& k) {
    QStringList terms;
    for (int c : k.components) terms << keyTerm(l, k, c);
    QString sql = QStringLiteral("CREATE INDEX ") + quoteId(indexName(k)) +
                  QStringLiteral(" ON records(") + terms.join(QStringLiteral(", ")) +
                  QLatin1Char(')');
    QStringList cond;
    if (const QString blank = keyCondition(l, k); !blank.isEmpty()) cond << blank;
    if (indexHoldsLiveOnly(l, k)) cond << liveTerm(l);
    if (!cond.isEmpty()) sql += QStringLiteral(" WHERE ") + cond.join(QStringLiteral(" AND "));
    return sql;
}

// Everything of the layout that the stored file depends on.
QString layoutSignature(const Layout& l) {
    QStringList parts;
    for (const FieldDecl& f : l.fields) {
        const char* t = f.type == FieldType::Text     ? "T"
                        : f.type == FieldType::Amount ? "A"
                        : f.type == FieldType::Byte   ? "B"
                                                      : "L";
        parts << f.name + QLatin1Char(':') + QLatin1String(t) + QString::number(f.width);
    }
    QString s = parts.join(QLatin1Char(';')) + QLatin1Char('|');
    QStringList keys;
    for (const KeyDecl& k : l.keys) {
        QStringList comps;
        for (int c : k.components) comps << QString::number(c);
        keys << k.name + QLatin1Char(':') + comps.join(QLatin1Char(',')) + QLatin1Char(':') +
                    QString::number(int(k.caseInsensitive)) + QString::number(int(k.excludeBlank)) +
                    QString::number(int(k.dynamic));
    }
    return s + keys.join(QLatin1Char(';')) + QStringLiteral("|live:") +
           QString::number(l.liveField);
}

QString selectColumns(const Layout& l) {
    QString s = QStringLiteral("tv_position");
    for (const FieldDecl& f : l.fields) s += QStringLiteral(", ") + quoteId(f.name);
    return s;
}

// Reads a row (column 0 = position, then one column per field) into a record
// without allocating where the record's texts already have room.
void readField(sqlite3_stmt* st, int column, Record& r, int i);

void readRow(sqlite3_stmt* st, Record& r) {
    const Layout& l = r.layout();
    r.setPosition(sqlite3_column_int64(st, 0));
    const int n = int(l.fields.size());
    for (int i = 0; i < n; ++i) readField(st, i + 1, r, i);
}

// Reads a row of a statement that selects the position, then `fields`.
void readRowFields(sqlite3_stmt* st, Record& r, const QList<int>& fields) {
    r.setPosition(sqlite3_column_int64(st, 0));
    for (int c = 0; c < fields.size(); ++c) readField(st, c + 1, r, fields[c]);
}

// Widens an ASCII text to UTF-16; false (out partly written) when it is not ASCII.
bool widenAscii(const char* in, int n, char16_t* out) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(v)) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c & 0x80) return false;
        out[i] = c;
    }
    return true;
}

void readField(sqlite3_stmt* st, int column, Record& r, int i) {
    {
        const FieldDecl& f = r.layout().fields[i];
        if (f.type != FieldType::Text) {
            RecordAccess::number(r, i) = sqlite3_column_int64(st, column);
            return;
        }
        QString& s = RecordAccess::text(r, i);
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        const int bytes = sqlite3_column_bytes(st, column);
        if (!p || bytes == 0) {
            if (!s.isEmpty()) s.resize(0);
            return;
        }
        // Decoded into the record's own buffer: no allocation once it has
        // room and is not shared (UTF-16 never needs more units than bytes).
        s.resize(bytes);
        QChar* const begin = s.data();
        if (!widenAscii(p, bytes, reinterpret_cast<char16_t*>(begin))) {
            static thread_local QStringDecoder utf8(QStringConverter::Utf8,
                                                    QStringConverter::Flag::Stateless);
            const QChar* const end = utf8.appendToBuffer(begin, QByteArrayView(p, bytes));
            s.resize(end - begin);
        }
        // A foreign or damaged file may hold more than the field allows.
        if (s.size() > f.width || (s.size() && s.at(s.size() - 1) == QLatin1Char(' ')))
            s = fitText(s, f.width);
    }
}

// Binds every field of a record from parameter `first` on. The texts are
// encoded into `scratch`, which must stay untouched until the statement ran.
void bindRecord(sqlite3_stmt* st, const Record& r, int first, std::vector<char>& scratch) {
    const Layout& l = r.layout();
    const int n = int(l.fields.size());
    size_t need = 0;
    for (int i = 0; i < n; ++i)
        if (l.fields[i].type == FieldType::Text) need += size_t(r.text(i).size()) * 3;
    if (scratch.size() < need + 1) scratch.resize(need + 1);
    char* out = scratch.data();
    for (int i = 0; i < n; ++i) {
        const FieldDecl& f = l.fields[i];
        if (f.type != FieldType::Text) {
            sqlite3_bind_int64(st, first + i, r.number(i));
            continue;
        }
        const QString& t = r.text(i);
        if (t.isEmpty()) {
            sqlite3_bind_text(st, first + i, "", 0, SQLITE_STATIC);
            continue;
        }
        const QChar* in = t.constData();
        const qsizetype len = t.size();
        char* start = out;
        qsizetype k = 0;
        for (; k < len && in[k].unicode() < 0x80; ++k) *out++ = char(in[k].unicode());
        if (k < len) {
            QStringEncoder enc(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            out = enc.appendToBuffer(out, QStringView(in + k, len - k));
        }
        sqlite3_bind_text(st, first + i, start, int(out - start), SQLITE_STATIC);
    }
}

// ---------------------------------------------------------------------------
// In-process registry of open files, by device and inode.

struct InodeKey {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator<(const InodeKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const InodeKey& o) const { return dev == o.dev && ino == o.ino; }
};

struct Opener {
    KeyedFile* file;
    int mode;
};

struct InodeEntry {
    std::vector<Opener> openers;
    std::vector<int> parkedFds;  // lock descriptors waiting for the last connection to close
};

std::map<InodeKey, InodeEntry>& registry() {
    static std::map<InodeKey, InodeEntry> r;
    return r;
}

std::vector<KeyedFile*>& openFiles() {
    static std::vector<KeyedFile*> files;
    return files;
}

void ensureCloserRegistered() {
    static bool done = false;
    if (done) return;
    done = true;
    registerCloser([] { KeyedFile::closeAll(); });
}

// Closes a lock descriptor unless another connection of this process still
// uses the file (closing would drop that connection's POSIX locks).
void releaseLockFd(const InodeKey& key, int fd) {
    if (fd < 0) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareLockBase;
    fl.l_len = 4;
    fcntl(fd, F_OFD_SETLK, &fl);
    auto it = registry().find(key);
    if (it != registry().end() && !it->second.openers.empty()) {
        it->second.parkedFds.push_back(fd);
        return;
    }
    ::close(fd);
}

void closeParkedIfUnused(const InodeKey& key) {
    auto it = registry().find(key);
    if (it == registry().end()) return;
    if (!it->second.openers.empty()) return;
    for (int fd : it->second.parkedFds) ::close(fd);
    registry().erase(it);
}

bool statPath(const QString& path, InodeKey* key, int* err) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *err = errno;
        return false;
    }
    key->dev = st.st_dev;
    key->ino = st.st_ino;
    return true;
}

bool shareByteHeldByOther(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareLockBase + byte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool setShareByte(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareLockBase + byte;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Sets this opener's share bytes and checks for conflicting openers: 0 when
// granted, IsLockedErr on a conflict, or an errno value.
int takeShareLock(int fd, int mode) {
    struct Want {
        bool on;
        off_t byte;
    };
    const Want wants[] = {{readsAccess(mode), ReadsByte},
                          {writesAccess(mode), WritesByte},
                          {deniesRead(mode), DeniesReadByte},
                          {deniesWrite(mode), DeniesWriteByte}};
    for (const Want& w : wants)
        if (w.on && !setShareByte(fd, w.byte)) {
            const int e = errno;
            if (e == EAGAIN || e == EACCES) return IsLockedErr;
            return e;
        }
    if ((writesAccess(mode) && shareByteHeldByOther(fd, DeniesWriteByte)) ||
        (readsAccess(mode) && shareByteHeldByOther(fd, DeniesReadByte)) ||
        (deniesWrite(mode) && shareByteHeldByOther(fd, WritesByte)) ||
        (deniesRead(mode) && shareByteHeldByOther(fd, ReadsByte))) {
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = ShareLockBase;
        fl.l_len = 4;
        fcntl(fd, F_OFD_SETLK, &fl);
        return IsLockedErr;
    }
    return 0;
}

// True when some other open file description holds any share byte.
bool heldByAnyone(int fd) {
    for (off_t b : {ReadsByte, WritesByte, DeniesReadByte, DeniesWriteByte})
        if (shareByteHeldByOther(fd, b)) return true;
    return false;
}

// Creates an empty temporary file from a mkstemp pattern, with the
// permissions a newly created file gets (mkstemp's are owner-only).
int makeTempBeside(QByteArray& pattern) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        setErrnoError(errno);
        return -1;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return fd;
}

QString folderOf(const QString& path) {
    const QString dir = QFileInfo(path).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

}  // namespace

// ---------------------------------------------------------------------------
// KeyedFile

// What a file knows of its open views: it finalizes their statements when it closes.
struct ViewState {
    sqlite3_stmt* stmt = nullptr;
    bool open = false;
};

struct View::Impl : ViewState {
    int key = -1;
    Filter filter;
};

struct KeyedFile::Impl {
    sqlite3* db = nullptr;
    int lockFd = -1;
    InodeKey inode;
    bool keysBuilt = true;

    sqlite3_stmt* insertStmt = nullptr;
    sqlite3_stmt* updateStmt = nullptr;
    sqlite3_stmt* deleteStmt = nullptr;
    sqlite3_stmt* fetchStmt = nullptr;
    sqlite3_stmt* scanStmt = nullptr;
    sqlite3_stmt* countStmt = nullptr;
    sqlite3_stmt* seqStmt = nullptr;

    // Transactions: the outer one is the caller's (begin) or ours (quick scan,
    // streaming); a caller's transaction inside ours is a savepoint.
    enum Outer { None, Implicit, User } outer = None;
    bool userSavepoint = false;
    bool streaming = false;
    bool quickScan = false;    // requested, also while closed
    bool quickScanTx = false;  // the quick scan holds the implicit transaction

    // Reading in file order.
    bool scanSet = false;
    bool scanRunning = false;                 // scanStmt is stepping
    qint64 scanNext = 1;                      // first position the next step may return
    QList<int> scanFields;                    // setScanFields(): the fields next() reads
    sqlite3_stmt* partialScanStmt = nullptr;  // the scan of those fields
    sqlite3_stmt* activeScan() const { return partialScanStmt ? partialScanStmt : scanStmt; }

    int recoverTenths = 0;  // "Recover=N": retry a refused share lock for N tenths of a second
    std::vector<char> scratch;
    std::vector<ViewState*> views;
    bool allowUnbuiltKeys = false;  // buildKeys() opening a closed file
    bool syncOff = false;           // synchronous=OFF while streaming
    QString folder;                 // the file's folder

    void finalizeAll() {
        for (sqlite3_stmt** s : {&insertStmt, &updateStmt, &deleteStmt, &fetchStmt, &scanStmt,
                                 &countStmt, &seqStmt, &partialScanStmt}) {
            if (*s) sqlite3_finalize(*s);
            *s = nullptr;
        }
        for (ViewState* v : views) {
            if (v->stmt) sqlite3_finalize(v->stmt);
            v->stmt = nullptr;
            v->open = false;
        }
        views.clear();
        scanFields.clear();
    }

    // Stops a running file-order read before a write, so the write commits on
    // its own; the next read resumes after the last record returned.
    void pauseScan() {
        if (scanRunning) {
            sqlite3_reset(activeScan());
            scanRunning = false;
        }
    }

    // Commits our own transaction; after a streamed one, restores synced
    // writing and syncs the file and its folder, so that everything is on disk.
    bool commitImplicit() {
        if (!execSql(db, "COMMIT")) return false;
        outer = None;
        if (syncOff) {
            syncOff = false;
            sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
            if (lockFd >= 0 && ::fsync(lockFd) != 0) {
                setErrnoError(errno);
                return false;
            }
            const int dirFd =
                ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dirFd >= 0) {
                ::fsync(dirFd);
                ::close(dirFd);
            }
        }
        return true;
    }

    bool prepare(const QString& sql, sqlite3_stmt** st) {
        const QByteArray u = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(db, u.constData(), int(u.size()),
                                          SQLITE_PREPARE_PERSISTENT, st, nullptr);
        if (rc != SQLITE_OK) {
            setSqliteError(db, rc);
            *st = nullptr;
            return false;
        }
        return true;
    }

    // Runs a statement that returns no rows; resets it.
    bool run(sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            setSqliteError(db, rc);
            sqlite3_reset(st);
            return false;
        }
        sqlite3_reset(st);
        return true;
    }

    bool setMeta(const char* name, const QString& value) {
        sqlite3_stmt* st = nullptr;
        const char* sql = "INSERT OR REPLACE INTO tv_meta(name, value) VALUES(?1, ?2)";
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            setSqliteError(db, rc);
            return false;
        }
        const QByteArray v = value.toUtf8();
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            setSqliteError(db, rc);
            return false;
        }
        return true;
    }
};

namespace {

// Creates the schema of a layout in an empty database.
bool writeSchema(sqlite3* db, const Layout& l) {
    if (!execSql(db, "BEGIN IMMEDIATE")) return false;
    bool ok = execSql(db, "CREATE TABLE tv_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)") &&
              execSql(db, tableSql(l));
    for (const KeyDecl& k : l.keys)
        if (ok && keyIsIndexed(k)) ok = execSql(db, indexSql(l, k));
    if (ok) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "INSERT INTO tv_meta(name, value) VALUES(?1, ?2)", -1, &st,
                                    nullptr);
        if (rc != SQLITE_OK) {
            setSqliteError(db, rc);
            ok = false;
        } else {
            const std::pair<const char*, QString> rows[] = {
                {"format", QString::fromLatin1(MetaFormat)}, {"layout", l.name},
                {"version", QString::number(l.version)},     {"signature", layoutSignature(l)},
                {"keysBuilt", QStringLiteral("1")},
            };
            for (const auto& [name, value] : rows) {
                const QByteArray v = value.toUtf8();
                sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
                rc = sqlite3_step(st);
                sqlite3_reset(st);
                if (rc != SQLITE_DONE) {
                    setSqliteError(db, rc);
                    ok = false;
                    break;
                }
            }
            sqlite3_finalize(st);
        }
    }
    if (ok) return execSql(db, "COMMIT");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Checks that an open database is a file of this layout. Leaves 47 for a
// foreign file, 90 for a failure to read it; sets *keysBuilt.
bool validateFile(sqlite3* db, const Layout& l, bool* keysBuilt) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &st,
                                nullptr);
    if (rc != SQLITE_OK) {
        if ((rc & 0xFF) == SQLITE_NOTADB)
            setError(BadRecErr);
        else
            setSqliteError(db, rc);
        return false;
    }
    std::map<QString, QString> indexes;  // name -> sql
    bool hasMeta = false, hasRecords = false, foreign = false;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString type =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString name =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        const QString sql =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        if (type == QLatin1String("table")) {
            if (name == QLatin1String("tv_meta"))
                hasMeta = true;
            else if (name == QLatin1String("records"))
                hasRecords = true;
        } else if (type == QLatin1String("index")) {
            if (!name.startsWith(QLatin1String("sqlite_autoindex_"))) indexes[name] = sql;
        } else {
            foreign = true;  // views and triggers are never part of our files
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        if ((rc & 0xFF) == SQLITE_NOTADB)
            setError(BadRecErr);
        else
            setSqliteError(db, rc);
        return false;
    }
    if (!hasMeta || !hasRecords || foreign) {
        setError(BadRecErr);
        return false;
    }
    rc = sqlite3_prepare_v2(db, "SELECT name, value FROM tv_meta", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        setError(BadRecErr);
        return false;
    }
    std::map<QString, QString> meta;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        meta[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))] =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        setSqliteError(db, rc);
        return false;
    }
    if (meta[QStringLiteral("format")] != QLatin1String(MetaFormat) ||
        meta[QStringLiteral("layout")] != l.name ||
        meta[QStringLiteral("version")] != QString::number(l.version) ||
        meta[QStringLiteral("signature")] != layoutSignature(l)) {
        setError(BadRecErr);
        return false;
    }
    bool built = meta[QStringLiteral("keysBuilt")] == QLatin1String("1");
    for (const KeyDecl& k : l.keys) {
        if (!keyIsIndexed(k)) continue;
        auto it = indexes.find(indexName(k));
        if (it == indexes.end() || it->second != indexSql(l, k)) built = false;
    }
    *keysBuilt = built;
    return true;
}

// An existing file is replaced only when it is writable and nobody, in
// this process or another, has it open: 32 or 90 otherwise.
bool mayReplace(const QString& path) {
    InodeKey key;
    int err = 0;
    if (!statPath(path, &key, &err)) {
        if (err == ENOENT) return true;
        setErrnoError(err);
        return false;
    }
    auto it = registry().find(key);
    if (it != registry().end() && !it->second.openers.empty()) {
        setError(IsLockedErr);
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), W_OK) != 0) {  // a read-only file stays as it is
        setErrnoError(errno);
        return false;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const bool held = heldByAnyone(fd);
        ::close(fd);
        if (held) {
            setError(IsLockedErr);
            return false;
        }
    }
    return true;
}

}  // namespace

KeyedFile::KeyedFile(const Layout& layout, const QString& declarationName)
    : layout_(layout), declarationName_(declarationName), d_(std::make_unique<Impl>()) {
    // What close() uses is constructed before any declaration finishes, so a
    // declaration that is itself a static outlives none of it at exit.
    registry();
    openFiles();
    (void)errorCode();
}

KeyedFile::~KeyedFile() {
    close();
}

bool KeyedFile::isOpen() const {
    return d_->db != nullptr;
}

bool KeyedFile::create() {
    clearError();
    if (isOpen()) {
        setError(IsOpenErr);
        return false;
    }
    const QByteArray target = QFile::encodeName(path_);
    if (path_.isEmpty()) {
        setErrnoError(ENOENT);
        return false;
    }
    if (!mayReplace(path_)) return false;

    // Build the new file beside the target, then move it into place.
    QByteArray temp = QFile::encodeName(folderOf(path_) + QStringLiteral("/.") +
                                        QFileInfo(path_).fileName() + QStringLiteral(".XXXXXX"));
    const int tfd = makeTempBeside(temp);
    if (tfd < 0) return false;
    ::close(tfd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (!ok) setSqliteError(db, rc);
    if (ok) {
        configureConnection(db);
        ok = writeSchema(db, layout_);
    }
    rc = sqlite3_close(db);
    if (ok && rc != SQLITE_OK) {
        setSqliteError(nullptr, rc);
        ok = false;
    }
    if (ok) {
        const QByteArray journal = target + "-journal";
        if (::unlink(journal.constData()) != 0 && errno != ENOENT) {
            setErrnoError(errno);
            ok = false;
        }
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        setErrnoError(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        ::unlink((temp + "-journal").constData());
        return false;
    }
    clearError();
    return true;
}

bool KeyedFile::open(int mode) {
    clearError();
    if (isOpen()) {
        setError(IsOpenErr);
        return true;
    }
    const int recoverTenths = d_->recoverTenths;
    d_->recoverTenths = 0;

    InodeKey key;
    int err = 0;
    if (path_.isEmpty() || !statPath(path_, &key, &err)) {
        if (path_.isEmpty() || err == ENOENT)
            setError(NoFileErr);
        else
            setErrnoError(err);
        return false;
    }
    const QByteArray native = QFile::encodeName(path_);
    if (writesAccess(mode)) {
        if (::access(native.constData(), W_OK) != 0 ||
            ::access(QFile::encodeName(folderOf(path_)).constData(), W_OK) != 0) {
            setErrnoError(errno);
            return false;
        }
    }
    // Another declaration of this process: refused before any descriptor opens.
    // Two writers in this one thread could only ever wait for each other, so
    // a second declaration with write access is refused whatever the modes say.
    auto it = registry().find(key);
    if (it != registry().end())
        for (const Opener& o : it->second.openers)
            if (!compatibleModes(o.mode, mode) || (writesAccess(o.mode) && writesAccess(mode))) {
                setError(IsLockedErr);
                return false;
            }

    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setErrnoError(errno);
        return false;
    }
    int lockResult = takeShareLock(fd, mode);
    for (int waited = 0; lockResult == IsLockedErr && waited < recoverTenths * 2; ++waited) {
        QThread::msleep(50);
        lockResult = takeShareLock(fd, mode);
    }
    if (lockResult != 0) {
        releaseLockFd(key, fd);
        if (lockResult == IsLockedErr)
            setError(IsLockedErr);
        else
            setErrnoError(lockResult);
        return false;
    }
    // Registered from here on, so that no failure path closes a descriptor
    // another connection of this process depends on.
    registry()[key].openers.push_back({this, mode});
    d_->inode = key;
    d_->lockFd = fd;
    d_->folder = folderOf(path_);

    auto fail = [&] {
        d_->finalizeAll();
        if (d_->db) sqlite3_close(d_->db);
        d_->db = nullptr;
        auto& openers = registry()[key].openers;
        openers.erase(std::remove_if(openers.begin(), openers.end(),
                                     [this](const Opener& o) { return o.file == this; }),
                      openers.end());
        releaseLockFd(key, d_->lockFd);
        d_->lockFd = -1;
        closeParkedIfUnused(key);
        return false;
    };

    // A declaration's connection is only ever used by the thread that opened
    // it, so SQLite's own locking of the connection is left out.
    const int flags =
        (writesAccess(mode) ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(native.constData(), &d_->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(d_->db, rc);
        return fail();
    }
    configureConnection(d_->db);
    if (writesAccess(mode) && sqlite3_db_readonly(d_->db, "main") == 1) {
        setErrnoError(EACCES);
        return fail();
    }
    bool built = false;
    if (!validateFile(d_->db, layout_, &built)) return fail();
    d_->keysBuilt = built;
    if (!built && !d_->allowUnbuiltKeys) {
        setError(BadKeyErr);
        return fail();
    }

    const QString cols = selectColumns(layout_);
    QStringList names, params, sets;
    for (int i = 0; i < layout_.fields.size(); ++i) {
        names << quoteId(layout_.fields[i].name);
        params << QStringLiteral("?%1").arg(i + 1);
        sets << quoteId(layout_.fields[i].name) + QStringLiteral(" = ?%1").arg(i + 1);
    }
    const int n = int(layout_.fields.size());
    const bool prepared =
        d_->prepare(QStringLiteral("INSERT INTO records(") + names.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES(") + params.join(QStringLiteral(", ")) +
                        QLatin1Char(')'),
                    &d_->insertStmt) &&
        d_->prepare(QStringLiteral("UPDATE records SET ") + sets.join(QStringLiteral(", ")) +
                        QStringLiteral(" WHERE tv_position = ?%1").arg(n + 1),
                    &d_->updateStmt) &&
        d_->prepare(QStringLiteral("DELETE FROM records WHERE tv_position = ?1"),
                    &d_->deleteStmt) &&
        d_->prepare(QStringLiteral("SELECT ") + cols +
                        QStringLiteral(" FROM records WHERE tv_position = ?1"),
                    &d_->fetchStmt) &&
        d_->prepare(
            QStringLiteral("SELECT ") + cols +
                QStringLiteral(" FROM records WHERE tv_position >= ?1 ORDER BY tv_position"),
            &d_->scanStmt) &&
        d_->prepare(QStringLiteral("SELECT count(*) FROM records"), &d_->countStmt) &&
        d_->prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'records'"),
                    &d_->seqStmt);
    if (!prepared) {
        // The tables do not have this layout's columns.
        setError(BadRecErr);
        return fail();
    }
    mode_ = mode;
    openFiles().push_back(this);
    ensureCloserRegistered();
    if (d_->quickScan && !d_->quickScanTx) {
        d_->quickScan = false;
        sendCommand(QStringLiteral("QUICKSCAN=on"));
        if (errorCode() != 0) {
            const int c = errorCode();
            close();
            if (c == FileSystemErr) return false;
            setError(c);
            return false;
        }
    }
    clearError();
    return true;
}

void KeyedFile::close() {
    if (!d_->db) return;
    Impl& d = *d_;
    // Our own transactions end with their work kept; a caller's open
    // transaction is rolled back.
    if (d.userSavepoint) {
        sqlite3_exec(d.db, "ROLLBACK TO tv_user; RELEASE tv_user", nullptr, nullptr, nullptr);
        d.userSavepoint = false;
    }
    d.finalizeAll();
    if (d.outer == Impl::Implicit) {
        // A failed commit is left as the pending error.
        if (!d.commitImplicit()) sqlite3_exec(d.db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else if (d.outer == Impl::User) {
        sqlite3_exec(d.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    d.outer = Impl::None;
    d.streaming = false;
    d.quickScanTx = false;
    d.quickScan = false;
    d.scanSet = d.scanRunning = false;
    if (sqlite3_close(d.db) != SQLITE_OK) sqlite3_close_v2(d.db);
    d.db = nullptr;
    auto& openers = registry()[d.inode].openers;
    openers.erase(std::remove_if(openers.begin(), openers.end(),
                                 [this](const Opener& o) { return o.file == this; }),
                  openers.end());
    releaseLockFd(d.inode, d.lockFd);
    d.lockFd = -1;
    closeParkedIfUnused(d.inode);
    auto& files = openFiles();
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
    mode_ = 0;
}

void KeyedFile::closeAll() {
    const std::vector<KeyedFile*> files = openFiles();
    for (KeyedFile* f : files) f->close();
}

namespace {
bool requireOpen(const KeyedFile& f) {
    if (!f.isOpen()) {
        setError(37);  // "File Not Open"
        return false;
    }
    return true;
}
bool requireWrite(const KeyedFile& f) {
    if (!requireOpen(f)) return false;
    if (!writesAccess(f.openMode())) {
        setError(5);  // "Access Denied"
        return false;
    }
    return true;
}
}  // namespace

bool KeyedFile::add(Record& record) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    bindRecord(d.insertStmt, record, 1, d.scratch);
    const int rc = sqlite3_step(d.insertStmt);
    sqlite3_reset(d.insertStmt);
    if (rc != SQLITE_DONE) {
        setSqliteError(d.db, rc);
        return false;
    }
    record.setPosition(sqlite3_last_insert_rowid(d.db));
    return true;
}

// Runs a statement that changes the record at one position: 35 ("Record
// Not Found") when there is none there.
static bool stepOnePosition(sqlite3* db, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        setSqliteError(db, rc);
        return false;
    }
    if (sqlite3_changes(db) == 0) {
        setError(35);
        return false;
    }
    return true;
}

bool KeyedFile::append(Record& record) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    if (d.keysBuilt) {
        // The first append drops the keys; buildKeys() makes them again.
        d.pauseScan();
        if (!execSql(d.db, "SAVEPOINT tv_append")) return false;
        bool ok = d.setMeta("keysBuilt", QStringLiteral("0"));
        for (const KeyDecl& k : layout_.keys)
            if (ok && keyIsIndexed(k))
                ok = execSql(d.db, QStringLiteral("DROP INDEX IF EXISTS ") + quoteId(indexName(k)));
        if (!ok) {
            sqlite3_exec(d.db, "ROLLBACK TO tv_append; RELEASE tv_append", nullptr, nullptr,
                         nullptr);
            return false;
        }
        if (!execSql(d.db, "RELEASE tv_append")) return false;
        d.keysBuilt = false;
    }
    return add(record);
}

bool KeyedFile::put(const Record& record) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    const int n = int(layout_.fields.size());
    bindRecord(d.updateStmt, record, 1, d.scratch);
    sqlite3_bind_int64(d.updateStmt, n + 1, record.position());
    return stepOnePosition(d.db, d.updateStmt);
}

bool KeyedFile::erase(qint64 position) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    sqlite3_bind_int64(d.deleteStmt, 1, position);
    return stepOnePosition(d.db, d.deleteStmt);
}

bool KeyedFile::fetch(qint64 position, Record& record) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    sqlite3_bind_int64(d.fetchStmt, 1, position);
    const int rc = sqlite3_step(d.fetchStmt);
    if (rc == SQLITE_ROW) {
        readRow(d.fetchStmt, record);
        sqlite3_reset(d.fetchStmt);
        return true;
    }
    sqlite3_reset(d.fetchStmt);
    if (rc == SQLITE_DONE)
        setError(35);
    else
        setSqliteError(d.db, rc);
    return false;
}

bool KeyedFile::set(qint64 fromPosition) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    d.scanSet = true;
    d.scanNext = std::max<qint64>(fromPosition, 1);
    return true;
}

bool KeyedFile::next(Record& record) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (!d.scanSet) set(0);
    sqlite3_stmt* const scan = d.activeScan();
    if (!d.scanRunning) {
        sqlite3_reset(scan);
        sqlite3_bind_int64(scan, 1, d.scanNext);
        d.scanRunning = true;
    }
    const int rc = sqlite3_step(scan);
    if (rc == SQLITE_ROW) {
        if (d.partialScanStmt)
            readRowFields(scan, record, d.scanFields);
        else
            readRow(scan, record);
        d.scanNext = record.position() + 1;
        return true;
    }
    sqlite3_reset(scan);
    d.scanRunning = false;
    if (rc == SQLITE_DONE)
        setError(NoRecErr);
    else
        setSqliteError(d.db, rc);
    return false;
}

bool KeyedFile::setScanFields(const QList<int>& fields) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    if (d.partialScanStmt) sqlite3_finalize(d.partialScanStmt);
    d.partialScanStmt = nullptr;
    d.scanFields.clear();
    if (fields.isEmpty()) return true;
    QString cols = QStringLiteral("tv_position");
    for (int f : fields) {
        if (f < 0 || f >= layout_.fields.size()) {
            setError(BadRecErr);
            return false;
        }
        cols += QStringLiteral(", ") + quoteId(layout_.fields[f].name);
    }
    if (!d.prepare(QStringLiteral("SELECT ") + cols +
                       QStringLiteral(" FROM records WHERE tv_position >= ?1 ORDER BY tv_position"),
                   &d.partialScanStmt))
        return false;
    d.scanFields = fields;
    return true;
}

// Runs a query of one number: 0 when it gives no row.
static qint64 queryNumber(sqlite3* db, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    qint64 n = 0;
    if (rc == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    else if (rc != SQLITE_DONE)
        setSqliteError(db, rc);
    sqlite3_reset(st);
    return n;
}

qint64 KeyedFile::records() {
    clearError();
    if (!requireOpen(*this)) return 0;
    return queryNumber(d_->db, d_->countStmt);
}

qint64 KeyedFile::lastPosition() {
    clearError();
    if (!requireOpen(*this)) return 0;
    return queryNumber(d_->db, d_->seqStmt);
}

bool KeyedFile::buildKeys() {
    clearError();
    if (!isOpen()) {
        // Opened for the rebuild alone, keys not built or not.
        d_->allowUnbuiltKeys = true;
        const bool opened = open(ReadWrite | DenyAll);
        d_->allowUnbuiltKeys = false;
        if (!opened) return false;
        const bool ok = buildKeys();
        const int code = errorCode();
        const QString lowerCode = fileErrorCode(), lowerText = fileErrorText();
        close();
        if (!ok) {
            if (code == FileSystemErr)
                setFileSystemError(lowerCode, lowerText);
            else
                setError(code);
        }
        return ok;
    }
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    for (ViewState* v : d.views)
        if (v->stmt) sqlite3_reset(v->stmt);
    sqlite3_exec(d.db, "PRAGMA cache_size=-131072", nullptr, nullptr, nullptr);
    if (!execSql(d.db, "SAVEPOINT tv_build")) return false;
    // Every index of ours goes, including ones of an older declaration.
    QStringList existing;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(d.db,
                           "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                           "tbl_name = 'records' AND name NOT LIKE 'sqlite_autoindex_%'",
                           -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            existing << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    bool ok = true;
    for (const QString& name : existing)
        if (ok) ok = execSql(d.db, QStringLiteral("DROP INDEX ") + quoteId(name));
    for (const KeyDecl& k : layout_.keys)
        if (ok && keyIsIndexed(k)) ok = execSql(d.db, indexSql(layout_, k));
    if (ok) ok = d.setMeta("keysBuilt", QStringLiteral("1"));
    if (ok) ok = execSql(d.db, "RELEASE tv_build");
    if (!ok) {
        const QString c = fileErrorCode(), t = fileErrorText();
        sqlite3_exec(d.db, "ROLLBACK TO tv_build; RELEASE tv_build", nullptr, nullptr, nullptr);
        setFileSystemError(c, t);
    }
    sqlite3_exec(d.db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    if (ok) d.keysBuilt = true;
    return ok;
}

namespace {
// Ends our own transaction when neither streaming nor quick scan needs it.
bool endImplicitIfIdle(KeyedFile::Impl& d) {
    if (d.outer != KeyedFile::Impl::Implicit || d.userSavepoint) return true;
    if (d.streaming || d.quickScanTx) return true;
    return d.commitImplicit();
}
}  // namespace

bool KeyedFile::begin() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (d.outer == Impl::User || d.userSavepoint) {
        setFileSystemError(QString::number(SQLITE_ERROR),
                           QStringLiteral("cannot start a transaction within a transaction"));
        return false;
    }
    if (d.outer == Impl::Implicit) {
        if (!execSql(d.db, "SAVEPOINT tv_user")) return false;
        d.userSavepoint = true;
        return true;
    }
    if (!execSql(d.db, writesAccess(mode_) ? "BEGIN IMMEDIATE" : "BEGIN")) return false;
    d.outer = Impl::User;
    return true;
}

bool KeyedFile::commit() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (d.userSavepoint) {
        if (!execSql(d.db, "RELEASE tv_user")) return false;
        d.userSavepoint = false;
        return endImplicitIfIdle(d);  // quick scan or stream ended meanwhile
    }
    if (d.outer != Impl::User) {
        setFileSystemError(QString::number(SQLITE_ERROR),
                           QStringLiteral("cannot commit - no transaction is active"));
        return false;
    }
    d.pauseScan();
    if (!execSql(d.db, "COMMIT")) return false;
    d.outer = Impl::None;
    // A quick scan or stream asked for inside the caller's transaction starts now.
    if (d.streaming || d.quickScanTx) {
        if (execSql(d.db, writesAccess(mode_) && d.streaming ? "BEGIN IMMEDIATE" : "BEGIN"))
            d.outer = Impl::Implicit;
    }
    return true;
}

bool KeyedFile::rollback() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    if (d.userSavepoint) {
        if (!execSql(d.db, "ROLLBACK TO tv_user")) return false;
        execSql(d.db, "RELEASE tv_user");
        d.userSavepoint = false;
        return endImplicitIfIdle(d);
    }
    if (d.outer != Impl::User) {
        setFileSystemError(QString::number(SQLITE_ERROR),
                           QStringLiteral("cannot rollback - no transaction is active"));
        return false;
    }
    for (ViewState* v : d.views)
        if (v->stmt) sqlite3_reset(v->stmt);
    if (!execSql(d.db, "ROLLBACK")) return false;
    d.outer = Impl::None;
    if (d.streaming || d.quickScanTx) {
        if (execSql(d.db, writesAccess(mode_) && d.streaming ? "BEGIN IMMEDIATE" : "BEGIN"))
            d.outer = Impl::Implicit;
    }
    return true;
}

bool KeyedFile::inTransaction() const {
    return d_->outer == Impl::User || d_->userSavepoint;
}

// Commands:
//   QUICKSCAN=on   hold one read transaction open until QUICKSCAN=off (or close),
//                  so that long runs of reads take the file's read lock once;
//                  sent to a closed declaration it takes effect at the next open.
//   QUICKSCAN=off  ends it; writes made meanwhile are committed.
//   Recover=N      lock recovery: the next open retries a refused share lock for
//                  up to N tenths of a second (Recover=10: one second) before it
//                  reports 32. Locks of processes that died vanish by themselves,
//                  so this covers an opener that is just closing.
bool KeyedFile::sendCommand(const QString& command) {
    clearError();
    const qsizetype eq = command.indexOf(QLatin1Char('='));
    const QString name = command.left(eq).trimmed();
    const QString value = eq < 0 ? QString() : command.mid(eq + 1).trimmed();
    Impl& d = *d_;
    if (name.compare(QLatin1String("Recover"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int tenths = value.toInt(&ok);
        if (!ok || tenths < 0) {
            setFileSystemError(QString::number(EINVAL), QStringLiteral("bad value: ") + command);
            return false;
        }
        d.recoverTenths = std::min(tenths, 600);
        return true;
    }
    if (name.compare(QLatin1String("QUICKSCAN"), Qt::CaseInsensitive) == 0) {
        const bool on = value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
        const bool off = value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0;
        if (!on && !off) {
            setFileSystemError(QString::number(EINVAL), QStringLiteral("bad value: ") + command);
            return false;
        }
        if (!isOpen()) {
            d.quickScan = on;
            return true;
        }
        if (on) {
            if (d.quickScanTx) return true;
            if (d.outer == Impl::None) {
                if (!execSql(d.db, "BEGIN")) return false;
                d.outer = Impl::Implicit;
            }
            d.quickScanTx = true;
            return true;
        }
        if (!d.quickScanTx) return true;
        d.quickScanTx = false;
        d.pauseScan();
        return endImplicitIfIdle(d);
    }
    setFileSystemError(QString::number(EINVAL), QStringLiteral("unknown command: ") + command);
    return false;
}

bool KeyedFile::stream() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (d.streaming) return true;
    if (writesAccess(mode_)) {
        if (d.outer == Impl::None) {
            // One write transaction without syncs; flush() or close() commits
            // it and syncs the file once.
            d.pauseScan();
            if (!execSql(d.db, "PRAGMA synchronous=OFF")) return false;
            d.syncOff = true;
            if (!execSql(d.db, "BEGIN IMMEDIATE")) {
                const QString c = fileErrorCode(), t = fileErrorText();
                sqlite3_exec(d.db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
                d.syncOff = false;
                setFileSystemError(c, t);
                return false;
            }
            d.outer = Impl::Implicit;
        }
    } else if (d.outer == Impl::None) {
        if (!execSql(d.db, "BEGIN")) return false;
        d.outer = Impl::Implicit;
    }
    d.streaming = true;
    return true;
}

bool KeyedFile::flush() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (!d.streaming) return true;
    d.streaming = false;
    d.pauseScan();
    return endImplicitIfIdle(d);
}

bool KeyedFile::copy(const QString& from, const QString& to) {
    clearError();
    InodeKey src, dst;
    int err = 0;
    if (!statPath(from, &src, &err)) {
        if (err == ENOENT)
            setError(NoFileErr);
        else
            setErrnoError(err);
        return false;
    }
    if (statPath(to, &dst, &err)) {
        if (dst == src) {
            setFileSystemError(QString::number(EINVAL),
                               QStringLiteral("source and target are the same file"));
            return false;
        }
    }
    if (!mayReplace(to)) return false;
    // Copied through SQLite: a consistent image taken under its read lock,
    // and no descriptor of ours on a file this process may have open.
    const QByteArray target = QFile::encodeName(to);
    QByteArray temp = QFile::encodeName(folderOf(to) + QStringLiteral("/.") +
                                        QFileInfo(to).fileName() + QStringLiteral(".XXXXXX"));
    const int tfd = makeTempBeside(temp);
    if (tfd < 0) return false;
    ::close(tfd);
    sqlite3* in = nullptr;
    sqlite3* out = nullptr;
    bool ok = true;
    int rc =
        sqlite3_open_v2(QFile::encodeName(from).constData(), &in, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(in, rc);
        ok = false;
    }
    if (ok) {
        sqlite3_busy_timeout(in, 5000);
        rc = sqlite3_open_v2(temp.constData(), &out, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            setSqliteError(out, rc);
            ok = false;
        }
    }
    if (ok) {
        sqlite3_backup* b = sqlite3_backup_init(out, "main", in, "main");
        if (!b) {
            setSqliteError(out, sqlite3_errcode(out));
            ok = false;
        } else {
            rc = sqlite3_backup_step(b, -1);
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE) {
                setSqliteError(nullptr, rc);
                ok = false;
            }
        }
    }
    if (out) sqlite3_close(out);
    if (in) sqlite3_close(in);
    if (ok) {
        ::unlink((target + "-journal").constData());
        if (::rename(temp.constData(), target.constData()) != 0) {
            setErrnoError(errno);
            ok = false;
        }
    }
    if (!ok) {
        ::unlink(temp.constData());
        ::unlink((temp + "-journal").constData());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// View

View::View(KeyedFile& file) : file_(file), d_(std::make_unique<Impl>()) {}

View::~View() {
    close();
}

bool View::setOrder(const QString& keyName) {
    clearError();
    if (keyName.isEmpty()) {
        d_->key = -1;
        return true;
    }
    const int k = file_.layout().keyIndex(keyName);
    if (k < 0 || !keyIsIndexed(file_.layout().keys[k])) {
        setError(30);  // "Entry Not Found"
        return false;
    }
    d_->key = k;
    return true;
}

bool View::setFilter(const Filter& filter) {
    clearError();
    const Layout& l = file_.layout();
    for (const Condition& c : filter.all)
        if (c.field < 0 || c.field >= l.fields.size() || c.op < Condition::Equal ||
            c.op > Condition::AtMost) {
            setError(30);
            return false;
        }
    d_->filter = filter;
    return true;
}

bool View::open() {
    clearError();
    close();
    if (!requireOpen(file_)) return false;
    KeyedFile::Impl& fd = *file_.d_;
    const Layout& l = file_.layout();
    QString sql = QStringLiteral("SELECT ") + selectColumns(l) + QStringLiteral(" FROM records");
    QStringList where;
    QString order = QStringLiteral(" ORDER BY tv_position");
    if (d_->key >= 0) {
        if (!fd.keysBuilt) {
            setError(BadKeyErr);
            return false;
        }
        const KeyDecl& k = l.keys[d_->key];
        // An index of live records only serves a filter that asks for live
        // records; the term is written out (it is a constant of ours, not a
        // value from outside) so that SQLite sees the index applies.
        bool viaIndex = true;
        if (indexHoldsLiveOnly(l, k)) {
            viaIndex = false;
            for (const Condition& c : d_->filter.all)
                if (c.field == l.liveField && c.op == Condition::Equal && !c.asText &&
                    c.value.toString().trimmed() == QLatin1String("0"))
                    viaIndex = true;
            if (viaIndex) where << liveTerm(l);
        }
        if (viaIndex) sql += QStringLiteral(" INDEXED BY ") + quoteId(indexName(k));
        const QString cond = keyCondition(l, k);
        if (!cond.isEmpty()) where << cond;
        QStringList terms;
        for (int c : k.components) terms << keyTerm(l, k, c);
        // Read through the index, ties come in position order from the index
        // itself (its entries end with the rowid); naming tv_position then
        // would make SQLite sort when a filter fixes a later component.
        // Without the index SQLite sorts anyway, and must be told the ties.
        order = QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
        if (!viaIndex) order += QStringLiteral(", tv_position");
    }
    struct Binding {
        bool isText;
        QByteArray text;
        qint64 number;
    };
    std::vector<Binding> bindings;
    for (const Condition& c : d_->filter.all) {
        const FieldDecl& f = l.fields[c.field];
        const bool number = f.type != FieldType::Text;
        QString lhs = quoteId(f.name);
        if (c.op == Condition::NotBlank) {
            where << lhs + (number ? QStringLiteral(" <> 0") : QStringLiteral(" <> ''"));
            continue;
        }
        const bool textCompare = !number || c.asText;
        if (number && c.asText)
            lhs = f.type == FieldType::Amount ? QStringLiteral("tv_amount_text(") + lhs + ')'
                                              : QStringLiteral("CAST(") + lhs + " AS TEXT)";
        if (textCompare && c.upperCase)
            lhs += QStringLiteral(" COLLATE tv_upper");
        else if (textCompare)
            lhs += QStringLiteral(" COLLATE BINARY");
        static const char* const ops[] = {" = ", " <> ", "", " >= ", " <= "};
        where << lhs + QLatin1String(ops[c.op]) + QStringLiteral("?%1").arg(bindings.size() + 1);
        Binding b{textCompare, {}, 0};
        if (textCompare) {
            b.text = rtrim(c.value.toString()).toUtf8();
        } else {
            bool ok = false;
            b.number = c.value.toLongLong(&ok);
            if (!ok) {
                // Not a number: compared as SQLite compares a text with a number.
                b.isText = true;
                b.text = c.value.toString().trimmed().toUtf8();
            }
        }
        bindings.push_back(std::move(b));
    }
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += order;
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(fd.db, u.constData(), int(u.size()), &d_->stmt, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(fd.db, rc);
        d_->stmt = nullptr;
        return false;
    }
    for (size_t i = 0; i < bindings.size(); ++i) {
        const Binding& b = bindings[i];
        if (b.isText)
            sqlite3_bind_text(d_->stmt, int(i + 1), b.text.constData(), int(b.text.size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(d_->stmt, int(i + 1), b.number);
    }
    d_->open = true;
    fd.views.push_back(d_.get());
    return true;
}

bool View::next(Record& record) {
    clearError();
    if (!d_->open || !d_->stmt) {
        setError(37);
        return false;
    }
    const int rc = sqlite3_step(d_->stmt);
    if (rc == SQLITE_ROW) {
        readRow(d_->stmt, record);
        return true;
    }
    sqlite3_reset(d_->stmt);
    if (rc == SQLITE_DONE)
        setError(NoRecErr);
    else
        setSqliteError(file_.d_->db, rc);
    return false;
}

QString View::queryPlan() const {
    if (!d_->stmt) return {};
    sqlite3_stmt* st = nullptr;
    const QString sql =
        QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromUtf8(sqlite3_sql(d_->stmt));
    const QByteArray u = sql.toUtf8();
    if (sqlite3_prepare_v2(file_.d_->db, u.constData(), int(u.size()), &st, nullptr) != SQLITE_OK)
        return {};
    for (int i = 1; i <= sqlite3_bind_parameter_count(d_->stmt); ++i) sqlite3_bind_null(st, i);
    QStringList lines;
    while (sqlite3_step(st) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return lines.join(QLatin1Char('\n'));
}

void View::close() {
    if (d_->stmt) {
        sqlite3_finalize(d_->stmt);
        d_->stmt = nullptr;
    }
    if (d_->open && file_.d_) {
        auto& v = file_.d_->views;
        v.erase(std::remove(v.begin(), v.end(), d_.get()), v.end());
    }
    d_->open = false;
}

}  // namespace tv::kf
