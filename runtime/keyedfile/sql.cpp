#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <QStringConverter>
#include <algorithm>
#include <cerrno>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/internal.h"

// File format
// -----------
// table tv_meta(name, value): format, layout, version, signature, keysBuilt
// table records(tv_position INTEGER PRIMARY KEY AUTOINCREMENT, one column per
//               field: TEXT NOT NULL DEFAULT '' or INTEGER NOT NULL DEFAULT 0)
// index key_<KeyName> per key with components; case-insensitive keys use
//               the collation tv_upper on their text components; keys that leave
//               out blank entries are partial indexes.

namespace tv::kf {

namespace {
const char* const MetaFormat = "Trovella keyed file";
}  // namespace

const char* const MetaTableSql = "CREATE TABLE tv_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)";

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
    setSystemError(err);
}

// A stored text is every character it holds: a leading U+FEFF is part of
// the text, not a byte-order mark (QString::fromUtf8 would drop it).
QString decodeText(const char* p, int bytes) {
    QString s(bytes, Qt::Uninitialized);
    s.resize(decodeTextInto(p, bytes, s.data()));
    return s;
}

int decodeTextInto(const char* p, int bytes, QChar* out) {
    static thread_local QStringDecoder utf8(
        QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return int(utf8.appendToBuffer(out, QByteArrayView(p, bytes)) - out);
}

namespace {

// The collation of case-insensitive keys: upper-case forms compared by
// character code, trailing blanks ignored (tv::compareText of the upper-cased
// texts). ASCII runs are compared in place; anything else through QString.
int compareUpperSlow(const unsigned char* a, int na, const unsigned char* b, int nb) {
    const QString ua = decodeText(reinterpret_cast<const char*>(a), na).toUpper();
    const QString ub = decodeText(reinterpret_cast<const char*>(b), nb).toUpper();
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

}  // namespace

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

namespace {
void amountTextFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray s = amountText(sqlite3_value_int64(argv[0]));
    sqlite3_result_text(ctx, s.constData(), int(s.size()), SQLITE_TRANSIENT);
}
}  // namespace

bool execSql(sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(db, rc);
        return false;
    }
    return true;
}

bool vacuumInto(sqlite3* db, const QByteArray& temp) {
    if (!execWithText(db, "VACUUM INTO ?1", temp)) return false;
    // VACUUM INTO does not sync what it wrote.
    const int fd = ::open(temp.constData(), O_RDWR | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (!synced) setErrnoError(errno);
    if (fd >= 0) ::close(fd);
    return synced;
}

bool execWithText(sqlite3* db, const char* sql, const QByteArray& text) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_STATIC);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) setSqliteError(db, rc);
    sqlite3_finalize(st);
    return rc == SQLITE_OK;
}

bool execSql(sqlite3* db, const QString& sql) {
    return execSql(db, sql.toUtf8().constData());
}

void configureConnection(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    // Another connection's lock is waited for at most a second.
    sqlite3_busy_timeout(db, 1000);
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

namespace {
// SQL built from the layout.
QString columnType(const FieldDecl& f) {
    return f.type == FieldType::Text ? QStringLiteral("TEXT NOT NULL DEFAULT ''")
                                     : QStringLiteral("INTEGER NOT NULL DEFAULT 0");
}
}  // namespace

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

bool scanColumns(const Layout& l, const QList<int>& fields, QString* columns) {
    *columns = QStringLiteral("tv_position");
    for (int f : fields) {
        if (f < 0 || f >= l.fields.size()) {
            setError(BadRecErr);
            return false;
        }
        *columns += QStringLiteral(", ") + quoteId(l.fields[f].name);
    }
    return true;
}

QString selectColumns(const Layout& l) {
    QString s = QStringLiteral("tv_position");
    for (const FieldDecl& f : l.fields) s += QStringLiteral(", ") + quoteId(f.name);
    return s;
}

namespace {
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

// Decodes a text field's stored bytes into `s`, as a record holds it. Into
// the text's own buffer: no allocation once it has room and is not shared
// (UTF-16 never needs more units than bytes).
void decodeField(const FieldDecl& f, const char* p, int bytes, QString& s) {
    if (!p || bytes <= 0) {
        if (!s.isEmpty()) s.resize(0);
        return;
    }
    s.resize(bytes);
    QChar* const begin = s.data();
    if (!widenAscii(p, bytes, reinterpret_cast<char16_t*>(begin)))
        s.resize(decodeTextInto(p, bytes, begin));
    // A foreign or damaged file may hold more than the field allows.
    if (s.size() > f.width || (s.size() && s.at(s.size() - 1) == QLatin1Char(' ')))
        s = fitText(s, f.width);
}

bool readField(sqlite3_stmt* st, int column, Record& r, int i) {
    const FieldDecl& f = r.layout().fields[i];
    if (f.type != FieldType::Text) {
        // A number out of its field's range (or no number at all) is never
        // used: the record is damaged.
        if (sqlite3_column_type(st, column) != SQLITE_INTEGER) return false;
        const qint64 v = sqlite3_column_int64(st, column);
        if (!numberFits(f.type, v)) return false;
        RecordAccess::number(r, i) = v;
        return true;
    }
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    decodeField(f, p, sqlite3_column_bytes(st, column), RecordAccess::text(r, i));
    return true;
}

// Positions are rowids from 1 on; the largest rowid is left out so that the
// position after any record is still a number.
bool readPosition(sqlite3_stmt* st, Record& r) {
    if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return false;
    const qint64 p = sqlite3_column_int64(st, 0);
    if (p < 1 || p == std::numeric_limits<qint64>::max()) return false;
    r.setPosition(p);
    return true;
}
}  // namespace

QString fieldText(const Layout& layout, int field, std::string_view stored) {
    QString s;
    decodeField(layout.fields[field], stored.data(), int(stored.size()), s);
    return s;
}

bool readRow(sqlite3_stmt* st, Record& r) {
    const Layout& l = r.layout();
    if (!readPosition(st, r)) return false;
    const int n = int(l.fields.size());
    for (int i = 0; i < n; ++i)
        if (!readField(st, i + 1, r, i)) return false;
    return true;
}

bool readRowFields(sqlite3_stmt* st, Record& r, const QList<int>& fields) {
    if (!readPosition(st, r)) return false;
    for (int c = 0; c < fields.size(); ++c)
        if (!readField(st, c + 1, r, fields[c])) return false;
    return true;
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

// Creates the schema of a layout in an empty database.
bool writeSchema(sqlite3* db, const Layout& l) {
    if (!execSql(db, "BEGIN IMMEDIATE")) return false;
    bool ok = execSql(db, MetaTableSql) && execSql(db, tableSql(l));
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
bool validateFile(sqlite3* db, const Layout& l, bool* keysBuilt, bool* olderVersion) {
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
            // Our two tables exactly as we make them, SQLite's own, nothing else.
            if (name == QLatin1String("tv_meta"))
                hasMeta = sql == QLatin1String(MetaTableSql);
            else if (name == QLatin1String("records"))
                hasRecords = sql == tableSql(l);
            else if (!name.startsWith(QLatin1String("sqlite_")))
                foreign = true;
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
    // A file of an earlier version of the layout differs in the order of
    // its keys only (the versions list what changed): its keys are built
    // again.
    bool versionOk = false;
    const int version = meta[QStringLiteral("version")].toInt(&versionOk);
    if (meta[QStringLiteral("format")] != QLatin1String(MetaFormat) ||
        meta[QStringLiteral("layout")] != l.name || !versionOk || version < l.oldestVersion ||
        version > l.version || meta[QStringLiteral("signature")] != layoutSignature(l)) {
        setError(BadRecErr);
        return false;
    }
    if (olderVersion) *olderVersion = version < l.version;
    bool built = meta[QStringLiteral("keysBuilt")] == QLatin1String("1");
    for (const KeyDecl& k : l.keys) {
        if (!keyIsIndexed(k)) continue;
        auto it = indexes.find(indexName(k));
        if (it == indexes.end() || it->second != indexSql(l, k)) built = false;
    }
    *keysBuilt = built;
    return true;
}

}  // namespace tv::kf
