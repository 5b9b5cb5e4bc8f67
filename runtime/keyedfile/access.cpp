// Reading and changing records: adding, replacing and erasing them by
// position, fetching one, scans in position order (whole records or some of
// their fields, and raw scans that read the fields in place) and the counts.
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <sqlite3.h>

#include <limits>

#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/internal.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv::kf {

bool KeyedFile::add(Record& record) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    if (!inTransaction()) d.tell(Event::BeforeChange);
    d.pauseScan();
    bindRecord(d.insertStmt, record, 1, d.scratch);
    const int rc = sqlite3_step(d.insertStmt);
    sqlite3_reset(d.insertStmt);
    if (rc != SQLITE_DONE) {
        setOperationError(d, rc);
        return false;
    }
    record.setPosition(sqlite3_last_insert_rowid(d.db));
    if (d.outer == Impl::None) d.tell(Event::Committed);
    return true;
}

// Runs a statement that changes the record at one position: 35 ("Record
// Not Found") when there is none there.
static bool stepOnePosition(KeyedFile::Impl& d, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        setOperationError(d, rc);
        return false;
    }
    if (sqlite3_changes(d.db) == 0) {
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
    if (!inTransaction()) d.tell(Event::BeforeChange);
    d.pauseScan();
    const int n = int(layout_.fields.size());
    bindRecord(d.updateStmt, record, 1, d.scratch);
    sqlite3_bind_int64(d.updateStmt, n + 1, record.position());
    const bool ok = stepOnePosition(d, d.updateStmt);
    if (ok && d.outer == Impl::None) d.tell(Event::Committed);
    return ok;
}

bool KeyedFile::putNumber(qint64 position, int field, qint64 value) {
    clearError();
    if (!requireWrite(*this)) return false;
    if (field < 0 || field >= layout_.fields.size() ||
        layout_.fields[field].type == FieldType::Text ||
        !numberFits(layout_.fields[field].type, value)) {
        setError(BadRecErr);
        return false;
    }
    Impl& d = *d_;
    if (d.numberStmts.size() < size_t(layout_.fields.size()))
        d.numberStmts.resize(size_t(layout_.fields.size()), nullptr);
    sqlite3_stmt*& st = d.numberStmts[size_t(field)];
    if (!st &&
        !d.prepare(QStringLiteral("UPDATE records SET ") + quoteId(layout_.fields[field].name) +
                       QStringLiteral(" = ?1 WHERE tv_position = ?2"),
                   &st))
        return false;
    if (!inTransaction()) d.tell(Event::BeforeChange);
    d.pauseScan();
    sqlite3_bind_int64(st, 1, value);
    sqlite3_bind_int64(st, 2, position);
    const bool ok = stepOnePosition(d, st);
    if (ok && d.outer == Impl::None) d.tell(Event::Committed);
    return ok;
}

bool KeyedFile::erase(qint64 position) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    if (!inTransaction()) d.tell(Event::BeforeChange);
    d.pauseScan();
    sqlite3_bind_int64(d.deleteStmt, 1, position);
    const bool ok = stepOnePosition(d, d.deleteStmt);
    if (ok && d.outer == Impl::None) d.tell(Event::Committed);
    return ok;
}

bool KeyedFile::fetch(qint64 position, Record& record) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    sqlite3_bind_int64(d.fetchStmt, 1, position);
    const int rc = sqlite3_step(d.fetchStmt);
    if (rc == SQLITE_ROW) {
        const bool sound = readRow(d.fetchStmt, record);
        sqlite3_reset(d.fetchStmt);
        if (!sound) setError(BadRecErr);
        return sound;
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
    // From the first record on: a damaged file may hold positions below 1,
    // which are then met (and refused) rather than silently passed over.
    d.scanNext = fromPosition < 1 ? std::numeric_limits<qint64>::min() : fromPosition;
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
        const bool sound =
            d.partialScanStmt ? readRowFields(scan, record, d.scanFields) : readRow(scan, record);
        if (sound) {
            d.scanNext = record.position() + 1;
            return true;
        }
        sqlite3_reset(scan);
        d.scanRunning = false;
        setError(BadRecErr);
        return false;
    }
    sqlite3_reset(scan);
    d.scanRunning = false;
    if (rc == SQLITE_DONE)
        setError(NoRecErr);
    else
        setSqliteError(d.db, rc);
    return false;
}

qint64 RawRow::position() const {
    return sqlite3_column_int64(static_cast<sqlite3_stmt*>(st_), 0);
}

qint64 RawRow::number(int column) const {
    return sqlite3_column_int64(static_cast<sqlite3_stmt*>(st_), column + 1);
}

std::string_view RawRow::stored(int column) const {
    auto* st = static_cast<sqlite3_stmt*>(st_);
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column + 1));
    const int bytes = sqlite3_column_bytes(st, column + 1);
    if (!p || bytes <= 0) return {};
    return {p, size_t(bytes)};
}

bool RawRow::numberIsSound(int column) const {
    auto* st = static_cast<sqlite3_stmt*>(st_);
    return sqlite3_column_type(st, column + 1) == SQLITE_INTEGER &&
           numberFits(layout_.fields[fields_[column]].type, sqlite3_column_int64(st, column + 1));
}

std::string_view RawRow::text(int column) const {
    auto* st = static_cast<sqlite3_stmt*>(st_);
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column + 1));
    const int bytes = sqlite3_column_bytes(st, column + 1);
    if (!p || bytes <= 0) return {};
    const int width = layout_.fields[fields_[column]].width;
    if (bytes <= width) return {p, size_t(bytes)};  // never more characters than bytes
    // A character starts at every byte that is not a continuation byte
    // (10xxxxxx): counted sixteen bytes at a time, the text is whole when
    // it holds no more than `width` characters.
    int starts = 0, i0 = 0;
#ifdef __SSE2__
    // The continuation bytes of each block summed as bytes of 0 or 1 (no
    // population count instruction is assumed).
    for (; i0 + 16 <= bytes; i0 += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i0));
        const __m128i top = _mm_and_si128(v, _mm_set1_epi8(char(0xC0)));
        const __m128i cont = _mm_and_si128(_mm_cmpeq_epi8(top, _mm_set1_epi8(char(0x80))),
                                           _mm_set1_epi8(1));
        const __m128i sums = _mm_sad_epu8(cont, _mm_setzero_si128());
        starts += 16 - (_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
#endif
    for (int i = i0; i < bytes; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) ++starts;
    if (starts <= width) return {p, size_t(bytes)};
    // Cut after `width` characters.
    int chars = 0;
    for (int i = 0; i < bytes; ++i) {
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80 && ++chars > width)
            return {p, size_t(i)};
    }
    return {p, size_t(bytes)};
}

// Every row of the records table of `db` in position order with the fields
// listed, each handed to `visit` until it returns false.
struct RawScan {
    static bool run(sqlite3* db, const Layout& layout, const QList<int>& fields,
                    const std::function<bool(const RawRow&)>& visit);
};

bool RawScan::run(sqlite3* db, const Layout& layout, const QList<int>& fields,
                  const std::function<bool(const RawRow&)>& visit) {
    QString cols;
    if (!scanColumns(layout, fields, &cols)) return false;
    sqlite3_stmt* st = nullptr;
    const QByteArray sql =
        (QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM records ORDER BY tv_position"))
            .toUtf8();
    int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
    if (rc == SQLITE_OK) {
        const RawRow row(st, layout, fields);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!visit(row)) {
                rc = SQLITE_DONE;
                break;
            }
        }
    }
    if (rc != SQLITE_DONE) setSqliteError(db, rc);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return false;
    setError(NoRecErr);
    return true;
}

bool KeyedFile::scanRaw(const QList<int>& fields, const std::function<bool(const RawRow&)>& visit) {
    clearError();
    if (!requireOpen(*this)) return false;
    return RawScan::run(d_->db, layout_, fields, visit);
}

bool KeyedFile::scanClosed(const QString& path, const Layout& layout, const QList<int>& fields,
                           const std::function<bool(const RawRow&)>& visit) {
    clearError();
    for (int f : fields) {
        if (f < 0 || f >= layout.fields.size()) {
            setError(BadRecErr);
            return false;
        }
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(db, rc);
        if (db) sqlite3_close(db);
        return false;
    }
    configureConnection(db);
    bool built = false, older = false;
    if (!validateFile(db, layout, &built, &older)) {
        sqlite3_close(db);
        return false;
    }
    if (!built && !older) {
        sqlite3_close(db);
        setError(BadKeyErr);
        return false;
    }
    const bool ok = RawScan::run(db, layout, fields, visit);
    sqlite3_close(db);
    return ok;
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
    QString cols;
    if (!scanColumns(layout_, fields, &cols)) return false;
    if (!d.prepare(QStringLiteral("SELECT ") + cols +
                       QStringLiteral(" FROM records WHERE tv_position >= ?1 ORDER BY tv_position"),
                   &d.partialScanStmt))
        return false;
    d.scanFields = fields;
    return true;
}

// Runs a query of one number: 0 when it gives no row.
static qint64 queryNumber(KeyedFile::Impl& d, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    qint64 n = 0;
    if (rc == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    else if (rc != SQLITE_DONE)
        setOperationError(d, rc);
    sqlite3_reset(st);
    return n;
}

qint64 KeyedFile::records() {
    clearError();
    if (!requireOpen(*this)) return 0;
    return queryNumber(*d_, d_->countStmt);
}

qint64 KeyedFile::lastPosition() {
    clearError();
    if (!requireOpen(*this)) return 0;
    return queryNumber(*d_, d_->seqStmt);
}

}  // namespace tv::kf
