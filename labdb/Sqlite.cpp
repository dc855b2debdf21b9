/*
 * Wraps an SQLite connection and its prepared statements, turning failed calls into SqliteError. A
 * Statement borrows a compiled statement from its Database by SQL text, binds, steps and reads
 * columns, and its destructor gives it back for the next use. The Database must therefore outlive
 * its Statements.
 */
#include "Sqlite.h"

#include "Libraries.h"

namespace labdb::sqlite {

Database::Database(const std::string& path, Mode mode) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX |
                      (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0);
    const int rc = Sqlite().open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close.
        const std::string msg = db_ ? Sqlite().errmsg(db_) : "out of memory";
        Sqlite().close(db_);
        db_ = nullptr;
        throw SqliteError(rc, msg + ": " + path);
    }
    Sqlite().extended_result_codes(db_, 1);
    // Waits up to 5000 ms for another connection's lock before a call fails as busy.
    Sqlite().busy_timeout(db_, 5000);
    // SQLite holds this setting per connection, not in the file, so it is set at each open.
    Exec("PRAGMA foreign_keys = ON");
}

Database::~Database() {
    // Statements are finalized first, since sqlite3_close refuses a connection that still has
    // some.
    for (auto& [sql, stmts] : kept_)
        for (sqlite3_stmt* st : stmts)
            Sqlite().finalize(st);
    Sqlite().close(db_);
}

// A statement in use is out of the list, so two live uses of the same text get two separate
// statements, and both are kept afterwards.
sqlite3_stmt* Database::Acquire(const std::string& sql) {
    auto it = kept_.find(sql);
    if (it != kept_.end() && !it->second.empty()) {
        sqlite3_stmt* st = it->second.back();
        it->second.pop_back();
        return st;
    }
    sqlite3_stmt* st = nullptr;
    const int rc =
        Sqlite().prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) Raise(rc);
    return st;
}

void Database::Release(const std::string& sql, sqlite3_stmt* stmt) {
    // The result is ignored: reset only repeats the error of the last step, which Step() has
    // already raised.
    Sqlite().reset(stmt);
    // Reset leaves bound values in place; clearing them makes an unbound parameter NULL in the
    // next use.
    Sqlite().clear_bindings(stmt);
    kept_[sql].push_back(stmt);
}

// Call straight after the failure: errmsg describes the connection's latest call.
void Database::Raise(int code) const {
    throw SqliteError(code, Sqlite().errmsg(db_));
}

void Database::Exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = Sqlite().exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const std::string msg = err ? err : Sqlite().errstr(rc);
        Sqlite().free(err);
        throw SqliteError(rc, msg);
    }
}

Statement::Statement(Database& db, const std::string& sql)
    : db_(db), sql_(sql), stmt_(db.Acquire(sql)) {}

Statement::~Statement() {
    db_.Release(sql_, stmt_);
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may
// go away before Step().
Statement& Statement::Bind(int index, const std::string& text) {
    const int rc = Sqlite().bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                      SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) db_.Raise(rc);
    return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
    const int rc = Sqlite().bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) db_.Raise(rc);
    return *this;
}

Statement& Statement::Bind(int index, double value) {
    const int rc = Sqlite().bind_double(stmt_, index, value);
    if (rc != SQLITE_OK) db_.Raise(rc);
    return *this;
}

bool Statement::Step() {
    const int rc = Sqlite().step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.Raise(rc);
}

// Columns count from 0. NULL gives an empty string, so only IsNull tells the two apart. The text
// is fetched before its length, so that the bytes counted are those of the converted text.
std::string Statement::Text(int column) const {
    const auto* p = Sqlite().column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(Sqlite().column_bytes(stmt_, column)))
             : std::string();
}

std::int64_t Statement::Int(int column) const {
    return Sqlite().column_int64(stmt_, column);
}

// Ask before reading the value, as a type conversion leaves the reported type undefined.
bool Statement::IsNull(int column) const {
    return Sqlite().column_type(stmt_, column) == SQLITE_NULL;
}

double Statement::Real(int column) const {
    return Sqlite().column_double(stmt_, column);
}

} // namespace labdb::sqlite
