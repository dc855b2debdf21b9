/*
 * Loads SQLite and libsodium at run time and hands out tables of their functions. The first call
 * of Sqlite() or Sodium() runs a static initialiser that fills the table through a Resolver and
 * notes the first problem; later calls reuse that result. A failure is kept as well, so a library
 * that did not load is not tried again in this process. OrThrow turns the noted problem into an
 * exception, while LibraryProblem returns it as text.
 */
#include "Libraries.h"

#include <Error.h>

#include <QLibrary>

namespace labdb {

namespace {

// The files the build linked against, as the loader names them (see CMakeLists.txt).
constexpr const char* SqliteFile = VISC_SQLITE_LIBRARY;
constexpr const char* SodiumFile = VISC_SODIUM_LIBRARY;

template <typename Calls> struct Loaded {
    // Value-initialised, so an entry that was not resolved is null: the table may be used only
    // while problem is empty.
    Calls calls{};
    std::string problem;
};

// Loads a library and resolves each call; the first missing one is the problem. The library
// stays loaded when the resolver is gone (QLibrary unloads only when asked).
class Resolver {
  public:
    explicit Resolver(const char* file) : file_(file), library_(QString::fromUtf8(file)) {
        if (!library_.load())
            problem_ = std::string(file_) + " cannot be loaded (" +
                       library_.errorString().toStdString() + ")";
    }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // F is deduced from the table's entry, so the address is cast to the signature in the
    // library's own header. After a first problem the remaining names are skipped, which keeps the
    // first message.
    template <typename F> void operator()(F& call, const char* name) {
        if (!problem_.empty()) return;
        call = reinterpret_cast<F>(library_.resolve(name));
        if (!call) problem_ = std::string(file_) + " has no " + name;
    }
    const std::string& Problem() const { return problem_; }

  private:
    const char* file_;
    QLibrary library_;
    std::string problem_;
};

const Loaded<SqliteCalls>& LoadSqlite() {
    // A local static is initialised once even when several threads arrive together; the others
    // wait for it.
    static const Loaded<SqliteCalls> loaded = [] {
        Loaded<SqliteCalls> l;
        Resolver r(SqliteFile);
        SqliteCalls& c = l.calls;
        r(c.open_v2, "sqlite3_open_v2");
        r(c.close, "sqlite3_close");
        r(c.errmsg, "sqlite3_errmsg");
        r(c.errstr, "sqlite3_errstr");
        r(c.extended_result_codes, "sqlite3_extended_result_codes");
        r(c.busy_timeout, "sqlite3_busy_timeout");
        r(c.exec, "sqlite3_exec");
        r(c.free, "sqlite3_free");
        r(c.prepare_v3, "sqlite3_prepare_v3");
        r(c.reset, "sqlite3_reset");
        r(c.clear_bindings, "sqlite3_clear_bindings");
        r(c.finalize, "sqlite3_finalize");
        r(c.bind_text, "sqlite3_bind_text");
        r(c.bind_int64, "sqlite3_bind_int64");
        r(c.bind_double, "sqlite3_bind_double");
        r(c.step, "sqlite3_step");
        r(c.column_text, "sqlite3_column_text");
        r(c.column_bytes, "sqlite3_column_bytes");
        r(c.column_int64, "sqlite3_column_int64");
        r(c.column_double, "sqlite3_column_double");
        r(c.column_type, "sqlite3_column_type");
        r(c.changes, "sqlite3_changes");
        r(c.last_insert_rowid, "sqlite3_last_insert_rowid");
        r(c.interrupt, "sqlite3_interrupt");
        l.problem = r.Problem();
        return l;
    }();
    return loaded;
}

const Loaded<SodiumCalls>& LoadSodium() {
    static const Loaded<SodiumCalls> loaded = [] {
        Loaded<SodiumCalls> l;
        Resolver r(SodiumFile);
        r(l.calls.init, "sodium_init");
        r(l.calls.pwhash_str, "crypto_pwhash_str");
        r(l.calls.pwhash_str_verify, "crypto_pwhash_str_verify");
        // Must come before the init check, because init is null if resolving failed. sodium_init
        // returns 0, or 1 when already initialised; only a negative result is a failure.
        l.problem = r.Problem();
        // libsodium is made ready once, before any of its calls.
        if (l.problem.empty() && l.calls.init() < 0) l.problem = "libsodium cannot start";
        return l;
    }();
    return loaded;
}

template <typename Calls> const Calls& OrThrow(const Loaded<Calls>& l) {
    if (!l.problem.empty())
        throw platform::Error(platform::errnum::Database,
                              "the embedded lab database cannot work: " + l.problem);
    return l.calls;
}

} // namespace

const SqliteCalls& Sqlite() {
    return OrThrow(LoadSqlite());
}

const SodiumCalls& Sodium() {
    return OrThrow(LoadSodium());
}

// A problem with SQLite is reported first, and libsodium is then not loaded at all.
std::string LibraryProblem() {
    if (!LoadSqlite().problem.empty()) return LoadSqlite().problem;
    return LoadSodium().problem;
}

} // namespace labdb
