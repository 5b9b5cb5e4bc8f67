/*
 * Turns a chosen key and a filter into one SELECT over the records table and hands out its rows
 * one by one. setOrder() and setFilter() only note the choice; open() builds, prepares and binds
 * the statement, so a change shows at the next open(). next() steps that statement and close()
 * finalizes it. While open, the view is listed by pointer in its file's views, which rollback
 * walks to reset running statements, so it has to leave that list before it is destroyed.
 */
#include <algorithm>

#include "runtime/base/fixedtext.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/internal.h"

namespace tv::kf {

// The file sees only the ViewState part. A key of -1 means position order, without an index.
struct View::Impl : ViewState {
    int key = -1;
    Filter filter;
};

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

// Every condition is checked before the filter is stored, so a refused filter leaves the previous
// one in place. open() relies on this when it uses c.field and c.op as array indexes without
// checking them again.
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
    // Closing first makes a repeated open() start afresh, and a failed one leaves the view closed
    // rather than on its old rows.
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
        // Only an equality on the live field, compared as a number, with a value that trims to "0"
        // lets the index serve: " 0 " does, "00" does not. Otherwise the records are sorted
        // without it, which gives the same order at a higher cost.
        if (indexHoldsLiveOnly(l, k)) {
            viaIndex = false;
            for (const Condition& c : d_->filter.all)
                if (c.field == l.liveField && c.op == Condition::Equal && !c.asText &&
                    c.value.toString().trimmed() == QLatin1String("0"))
                    viaIndex = true;
            if (viaIndex) where << liveTerm(l);
        }
        // INDEXED BY makes the prepare fail if the index cannot be used, instead of quietly
        // falling back to a slow scan.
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
            // This test has no value, so it adds no binding. Parameter numbers come from the
            // bindings, not the conditions: for Equal, NotBlank, AtLeast the numbers are ?1 and
            // ?2.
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
        // Indexed by the value of c.op, so the order has to match the Condition operators.
        static const char* const ops[] = {" = ", " <> ", "", " >= ", " <= "};
        where << lhs + QLatin1String(ops[c.op]) + QStringLiteral("?%1").arg(bindings.size() + 1);
        Binding b{textCompare, {}, 0};
        if (textCompare) {
            // Trailing blanks do not count in the value: "abc  " is bound as "abc".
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
        // Position i in this list belongs to parameter i + 1, as SQLite counts parameters from 1.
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
    // Texts are bound as copies (SQLITE_TRANSIENT), since the bindings end with this function
    // while the statement lives on.
    for (size_t i = 0; i < bindings.size(); ++i) {
        const Binding& b = bindings[i];
        if (b.isText)
            sqlite3_bind_text(d_->stmt, int(i + 1), b.text.constData(), int(b.text.size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(d_->stmt, int(i + 1), b.number);
    }
    // Reached only when the statement is ready, so the flag also tells close() that the view is in
    // the file's list.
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
        // An unreadable row does not reset the statement, so the caller can go on with the
        // following row.
        if (readRow(d_->stmt, record)) return true;
        setError(BadRecErr);
        return false;
    }
    // The reset ends the statement's read, so a finished scan does not hold a read lock by itself.
    // Bindings survive it, so another call would begin again at the first row.
    sqlite3_reset(d_->stmt);
    if (rc == SQLITE_DONE)
        setError(NoRecErr);
    else
        setOperationError(*file_.d_, rc);
    return false;
}

// Prepares the same SQL text again behind EXPLAIN QUERY PLAN, so the open scan keeps its place.
// The result is empty when the view has no statement.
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
    // Column 3 of the plan's rows holds the readable description.
    while (sqlite3_step(st) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    return lines.join(QLatin1Char('\n'));
}

// Statement and list entry are undone separately, and a second call finds nothing to do, so both
// open() and the destructor can call this freely.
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
