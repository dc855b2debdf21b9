/*
 * Runs SQL through ODBC and returns the answers as UTF-8 text, reporting failures as OdbcError
 * with the driver's diagnostic records. A Connection opens on one process-wide environment;
 * Execute takes a prepared statement from the cache, binds the parameters as UTF-16 text, runs it,
 * keeps the first result with columns and steps through the rest. Diagnostics must be collected
 * before the next call on the same handle, because that call replaces them. Cancel shares just two
 * atomics with a running Execute; the statement cache has no lock, so commands on one connection
 * must not overlap.
 */
#include "Odbc.h"

#ifdef _WIN32
#include <windows.h> // before the ODBC headers, which need its types
#endif

#include <QString>
#include <algorithm>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace platform::odbc {
namespace {

// Statements kept prepared per connection; past this many (plain statements of a tool, say)
// the cache starts again.
constexpr std::size_t kMaxPrepared = 32;

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16");

std::u16string Wide(const std::string& utf8) {
    // Most texts are ASCII: widened byte by byte, without a detour through QString.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::u16string(utf8.begin(), utf8.end());
    const QString s = QString::fromStdString(utf8);
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

// The length is counted in UTF-16 units, not bytes, and the text needs no terminator. Pure ASCII
// is copied unit by unit; anything else is converted through QString.
std::string Narrow(const char16_t* text, std::size_t length) {
    if (std::all_of(text, text + length, [](char16_t c) { return c < 0x80; })) {
        std::string out(length, '\0');
        std::transform(text, text + length, out.begin(),
                       [](char16_t c) { return static_cast<char>(c); });
        return out;
    }
    return QString::fromUtf16(text, static_cast<qsizetype>(length)).toStdString();
}

// ODBC takes non-const text pointers even for input, hence the non-const reference. The pointer
// holds only while the string is neither resized nor destroyed.
SQLWCHAR* W(std::u16string& s) {
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

// Records are numbered from 1 and read until the driver has no more. A null handle gives an empty
// list, so a failed allocation can be reported the same way.
std::vector<DiagRecord> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<DiagRecord> out;
    if (!handle) return out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::u16string msg(1024, u'\0');
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, W(msg),
                                      static_cast<SQLSMALLINT>(msg.size()), &len);
        // A message that does not fit returns with info and its full length. A text of 3000
        // characters is therefore read again into 3001 units, the extra one for the terminator.
        if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(msg.size())) {
            msg.assign(static_cast<std::size_t>(len) + 1, u'\0');
            rc = SQLGetDiagRecW(type, handle, i, state, &native, W(msg),
                                static_cast<SQLSMALLINT>(msg.size()), &len);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        // The reported length may be negative or exceed what the buffer holds, so it is kept
        // within the buffer before the text is read from it.
        const auto length =
            std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)), msg.size());
        out.push_back({Narrow(reinterpret_cast<const char16_t*>(state), 5), native,
                       Narrow(msg.data(), length)});
    }
    return out;
}

// The result points into the given vector and is valid only as long as that vector is unchanged.
// Null means that there are no records or only informational ones.
const DiagRecord* FirstError(const std::vector<DiagRecord>& records) {
    for (const auto& r : records)
        if (!r.Informational()) return &r;
    return nullptr;
}

// The first real error leads, so a warning that the driver listed earlier does not hide the cause.
// The other records follow in their own order; with no error among them, all are listed as they
// came.
std::string Summary(const std::string& what, const std::vector<DiagRecord>& records) {
    const DiagRecord* first = FirstError(records);
    std::string text = what;
    if (first) text += "\n[" + first->sqlstate + "] " + first->message;
    for (const auto& r : records)
        if (&r != first) text += "\n[" + r.sqlstate + "] " + r.message;
    return text;
}

// A native number of 0 says nothing about the cause, so it falls back to the general database
// number, as does a list without an error.
std::int32_t NumberOf(const std::vector<DiagRecord>& records) {
    const DiagRecord* first = FirstError(records);
    return first && first->native != 0 ? first->native : errnum::Database;
}

// An optional feature that a driver lacks is no failure of the call: the waiting side keeps
// its own deadline.
bool NotSupported(const std::vector<DiagRecord>& records) {
    // The states mean an optional feature not implemented, an unknown attribute and a function the
    // driver lacks. One such record among several is enough.
    for (const auto& r : records)
        if (r.sqlstate == "HYC00" || r.sqlstate == "HY092" || r.sqlstate == "IM001") return true;
    return false;
}

// The static is initialised once even when several threads arrive together. If the initialiser
// throws, it stays unset and the next call tries again.
SQLHENV Env() {
    // One environment for the process, with ODBC 3 behaviour. It is never freed: connections
    // kept for reuse may outlive any owner that static destruction would run first.
    static const SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            throw OdbcError("Cannot allocate the ODBC environment", {});
        if (!SQL_SUCCEEDED(SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            // The handle is freed during unwinding, after the exception below has been built, so
            // its diagnostics can still be read.
            const Handle owned(SQL_HANDLE_ENV, h); // freed on the way out
            throw OdbcError("Cannot ask for ODBC 3 behaviour", Diagnostics(SQL_HANDLE_ENV, h));
        }
        return h;
    }();
    return env;
}

// Reads the current result's column names.
std::vector<std::string> Columns(SQLHSTMT stmt, SQLSMALLINT count) {
    std::vector<std::string> columns;
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLen = 0, type = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        const SQLRETURN rc = SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), name, 256,
                                             &nameLen, &type, &size, &decimals, &nullable);
        if (!SQL_SUCCEEDED(rc))
            throw OdbcError("Cannot read the answer's columns", Diagnostics(SQL_HANDLE_STMT, stmt));
        // The driver reports the full length even when it had to cut the name. The buffer holds
        // 255 characters and a terminator, so a longer name comes back shortened.
        columns.push_back(
            Narrow(reinterpret_cast<const char16_t*>(name),
                   static_cast<std::size_t>(std::clamp<SQLSMALLINT>(nameLen, 0, 255))));
    }
    return columns;
}

// Reads one column of the current row, in as many pieces as it takes.
std::optional<std::string> Column(SQLHSTMT stmt, std::size_t c, const std::string& name) {
    std::u16string value;
    SQLWCHAR chunk[512];
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc =
            SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, chunk, sizeof chunk, &ind);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc))
            throw OdbcError("Cannot read column " + name, Diagnostics(SQL_HANDLE_STMT, stmt));
        // A database null becomes an empty optional. An empty text has length 0 instead and comes
        // back as an empty string.
        if (ind == SQL_NULL_DATA) return std::nullopt;
        // One unit of the 512 is the terminator, leaving 511 per piece. The indicator gives the
        // bytes still to come, this piece included: for 1200 characters it is 2400, 1378 and 356,
        // so the pieces are 511, 511 and 178 characters. An unknown total is taken as a full
        // piece.
        const std::size_t cap = sizeof chunk / sizeof(SQLWCHAR) - 1;
        const std::size_t got = (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) / 2 > cap)
                                    ? cap
                                    : static_cast<std::size_t>(ind) / 2;
        value.append(reinterpret_cast<const char16_t*>(chunk), got);
        if (rc == SQL_SUCCESS) break; // with info (01004), more of the value follows
    }
    // Converted only once the pieces are joined, because a surrogate pair may be split between two
    // of them.
    return Narrow(value.data(), value.size());
}

} // namespace

// The first two characters of an SQLSTATE are its class: 00 is success and 01 a warning.
bool DiagRecord::Informational() const {
    return sqlstate.rfind("00", 0) == 0 || sqlstate.rfind("01", 0) == 0;
}

// The base class is initialised first, so number and summary are taken from the records before
// they are moved into the member.
OdbcError::OdbcError(const std::string& what, std::vector<DiagRecord> records)
    : Error(NumberOf(records), Summary(what, records)), records_(std::move(records)) {}

// Class 08 covers connection failures; the three others are states for a server that is shutting
// down, has crashed or does not accept connections yet. One matching record is enough.
bool OdbcError::ConnectionLost() const {
    for (const auto& r : records_) {
        if (r.sqlstate.rfind("08", 0) == 0 || r.sqlstate == "57P01" || r.sqlstate == "57P02" ||
            r.sqlstate == "57P03")
            return true;
    }
    return false;
}

// The source gives up its handle, so the same handle is not freed twice.
Handle::Handle(Handle&& other) noexcept : type_(other.type_), handle_(other.handle_) {
    other.handle_ = nullptr;
}

Handle& Handle::operator=(Handle&& other) noexcept {
    // Without this test, moving a handle onto itself would free it and then lose it.
    if (this != &other) {
        Reset();
        type_ = other.type_;
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void Handle::Reset() {
    if (handle_) SQLFreeHandle(type_, handle_);
    handle_ = nullptr;
}

Connection::Connection(const std::string& connectString, int loginTimeoutSeconds) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Env(), &dbc)))
        throw OdbcError("Cannot allocate an ODBC connection", Diagnostics(SQL_HANDLE_ENV, Env()));
    dbc_ = Handle(SQL_HANDLE_DBC, dbc); // freed by the member if anything below throws
    // The timeout governs the login, so it must be set before connecting. Zero or less leaves the
    // driver's own default in place.
    if (loginTimeoutSeconds > 0) {
        const SQLRETURN rc = SQLSetConnectAttrW(
            dbc, SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
        if (!SQL_SUCCEEDED(rc)) {
            auto records = Diagnostics(SQL_HANDLE_DBC, dbc);
            if (!NotSupported(records)) throw OdbcError("Cannot set the login timeout", records);
        }
    }
    std::u16string cs = Wide(connectString);
    SQLWCHAR out[1024];
    SQLSMALLINT outLen = 0;
    // With no window and no prompting, an incomplete connection string fails instead of opening a
    // dialog. The completed string the driver returns is not used.
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, W(cs), static_cast<SQLSMALLINT>(cs.size()),
                                           out, 1024, &outLen, SQL_DRIVER_NOPROMPT);
    // Read after a success too, so that warnings given at login are kept.
    connectRecords_ = Diagnostics(SQL_HANDLE_DBC, dbc);
    if (!SQL_SUCCEEDED(rc)) throw OdbcError("Cannot connect to the database", connectRecords_);
    connected_ = true;
}

Connection::~Connection() {
    // Statements go before the connection: a disconnect frees them in the driver manager.
    prepared_.clear();
    // Disconnecting comes before the connection handle is freed, which happens when the members
    // are destroyed after this body.
    if (connected_) SQLDisconnect(static_cast<SQLHDBC>(dbc_.Get()));
}

// Asks the driver for the state it knows, without sending a command. If the driver cannot answer,
// the connection counts as not dead, which is why Alive goes on to run a query.
bool Connection::Dead() const {
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttrW(static_cast<SQLHDBC>(dbc_.Get()),
                                            SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

// The cheap check comes first, then a real round trip. The probe goes through Execute, so it uses
// the statement cache, and while the cancel flag is set it throws and the answer is false.
bool Connection::Alive(int timeoutSeconds) {
    if (Dead()) return false;
    try {
        Execute("SELECT 1", {}, timeoutSeconds);
        return true;
    } catch (const OdbcError&) {
        return false;
    }
}

void Connection::Cancel() {
    // The flag is raised before running_ is read, while Execute publishes running_ before it reads
    // the flag. In whatever way the two threads interleave, at least one of them sees the other.
    cancelled_.store(true);
    if (void* stmt = running_.load()) SQLCancel(static_cast<SQLHSTMT>(stmt));
}

// Statements are cached by their exact SQL text, so values belong in parameters: text with values
// written into it would make a new entry each time. The reference returned is good only until the
// cache is cleared.
Connection::Prepared& Connection::Prepare(const std::string& sql) {
    if (auto it = prepared_.find(sql); it != prepared_.end()) return it->second;
    if (prepared_.size() >= kMaxPrepared) prepared_.clear();
    auto* dbc = static_cast<SQLHDBC>(dbc_.Get());
    SQLHSTMT raw = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &raw)))
        throw OdbcError("Cannot allocate a statement", Diagnostics(SQL_HANDLE_DBC, dbc));
    // The handle is owned from here on, so a failed prepare frees it and leaves nothing in the
    // cache.
    Prepared p{Handle(SQL_HANDLE_STMT, raw), 0};
    std::u16string text = Wide(sql);
    if (!SQL_SUCCEEDED(SQLPrepareW(raw, W(text), static_cast<SQLINTEGER>(text.size())))) {
        // A driver that finds its connection gone may leave the records on the connection.
        auto records = Diagnostics(SQL_HANDLE_STMT, raw);
        if (records.empty()) records = Diagnostics(SQL_HANDLE_DBC, dbc);
        throw OdbcError("The command failed", records);
    }
    return prepared_.emplace(sql, std::move(p)).first->second;
}

Result Connection::Execute(const std::string& sql, const std::vector<Param>& params,
                           int queryTimeoutSeconds) {
    Prepared& prepared = Prepare(sql);
    auto* stmt = static_cast<SQLHSTMT>(prepared.stmt.Get());
    // The timeout is remembered with the statement, so the driver is asked only when it changes.
    // It is recorded even where the driver lacks the feature, which avoids asking again on every
    // run. A negative value is sent as 0, which means no limit.
    if (queryTimeoutSeconds != prepared.queryTimeoutSeconds) {
        const SQLRETURN rc = SQLSetStmtAttrW(
            stmt, SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(queryTimeoutSeconds, 0))),
            0);
        if (!SQL_SUCCEEDED(rc)) {
            auto records = Diagnostics(SQL_HANDLE_STMT, stmt);
            if (!NotSupported(records)) throw OdbcError("Cannot set the query timeout", records);
        }
        prepared.queryTimeoutSeconds = queryTimeoutSeconds;
    }
    // Whatever happens below, the statement is left closed and unbound for its next use
    // before its parameter buffers go.
    struct Reset {
        SQLHSTMT stmt;
        ~Reset() {
            // Closing drops any unread rows and the second call drops the bindings; neither
            // discards the prepared command.
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        }
    };

    // Every buffer stays in place until the statement has run.
    std::vector<std::u16string> buffers;
    std::vector<SQLLEN> lengths(params.size(), 0);
    // The driver keeps the addresses given at binding and reads them at execution. Growing the
    // vector would move its strings, and short ones store their text inside the object, so their
    // addresses would change. The lengths are sized in advance for the same reason.
    buffers.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        buffers.push_back(Wide(p.value));
        std::u16string& buf = buffers.back();
        lengths[i] = static_cast<SQLLEN>(buf.size() * sizeof(char16_t));
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        // An empty text would give a column size of 0, which a driver may refuse.
        SQLULEN size = std::max<SQLULEN>(buf.size(), 1);
        SQLSMALLINT digits = 0;
        // Numbers travel as text but are declared decimal, with precision and scale taken from the
        // digits written: "-12.50" has four digits, two of them after the point. The server thus
        // gets the exact decimal value.
        if (p.kind == Param::Kind::Number) {
            sqlType = SQL_DECIMAL;
            const auto point = p.value.find('.');
            size = static_cast<SQLULEN>(std::count_if(p.value.begin(), p.value.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; }));
            size = std::max<SQLULEN>(size, 1);
            digits = point == std::string::npos
                         ? 0
                         : static_cast<SQLSMALLINT>(p.value.size() - point - 1);
        }
        const SQLRETURN rc =
            SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                             sqlType, size, digits, W(buf), lengths[i], &lengths[i]);
        if (!SQL_SUCCEEDED(rc))
            throw OdbcError("Cannot bind parameter " + std::to_string(i + 1),
                            Diagnostics(SQL_HANDLE_STMT, stmt));
    }

    // Declared after the buffers and lengths, so it is destroyed before them and unbinds while
    // their memory still exists.
    const Reset reset{stmt};
    // Published before the flag is read: a Cancel() after this point reaches the statement,
    // one before it is seen here.
    running_.store(stmt);
    // Locals are destroyed in reverse order, so running_ is null again before the statement is
    // closed.
    struct NotRunning {
        std::atomic<void*>& running;
        ~NotRunning() { running.store(nullptr); }
    } notRunning{running_};
    // Thrown outside the try block below, so this error does not get the mark for a command that
    // may have run.
    if (cancelled_.load())
        throw OdbcError("The command was cancelled before it was sent",
                        {{"HY008", 0, "cancelled"}});
    SQLRETURN rc = SQLExecute(stmt);
    Result result;
    try {
        // Warnings are collected on success as well. SQL_NO_DATA is no failure here: an update or
        // delete that touched no row returns it.
        if (rc != SQL_SUCCESS) result.records = Diagnostics(SQL_HANDLE_STMT, stmt);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA && result.records.empty())
            result.records = Diagnostics(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_.Get()));
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            throw OdbcError("The command failed", result.records);
        // Row counts of statements inside a procedure come as results without columns: the answer
        // is the first result with columns. Every later result is read too, so that an error raised
        // after the answer is not lost.
        for (;;) {
            SQLSMALLINT count = 0;
            // Once an answer has been read, count stays 0 and later results are only stepped over.
            // With a row count, a query of two rows and a second query, the caller gets the two
            // rows.
            if (rc != SQL_NO_DATA && !result.hasColumns) {
                if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count)))
                    throw OdbcError("Cannot read the answer", Diagnostics(SQL_HANDLE_STMT, stmt));
            }
            if (count > 0) {
                // Set even if no row follows, so an empty answer can be told from a command that
                // gave none.
                result.hasColumns = true;
                result.columns = Columns(stmt, count);
                for (;;) {
                    rc = SQLFetch(stmt);
                    if (rc == SQL_NO_DATA) break;
                    if (rc != SQL_SUCCESS) {
                        auto records = Diagnostics(SQL_HANDLE_STMT, stmt);
                        result.records.insert(result.records.end(), records.begin(), records.end());
                        if (!SQL_SUCCEEDED(rc))
                            throw OdbcError("Cannot read the answer", result.records);
                    }
                    Row row;
                    // Columns are read from left to right, since a driver need not support
                    // SQLGetData in another order.
                    for (std::size_t c = 1; c <= result.columns.size(); ++c)
                        row.push_back(Column(stmt, c, result.columns[c - 1]));
                    result.rows.push_back(std::move(row));
                }
            }
            rc = SQLMoreResults(stmt);
            if (rc == SQL_NO_DATA) break;
            if (rc != SQL_SUCCESS) {
                auto records = Diagnostics(SQL_HANDLE_STMT, stmt);
                result.records.insert(result.records.end(), records.begin(), records.end());
                // An error after the rows were read discards them: the caller gets the exception
                // and no partial answer.
                if (!SQL_SUCCEEDED(rc)) throw OdbcError("The command failed", result.records);
            }
        }
    } catch (OdbcError& e) {
        // Caught by reference and rethrown as the same object, so the mark reaches the caller.
        // Errors from preparing or binding happen before the try block and do not get it.
        e.MarkSent(); // from here on the server may have run it
        throw;
    }
    return result;
}

// Uses a statement of its own, outside the cache and not published in running_, so Cancel does not
// interrupt it. A refused timeout is ignored and the listing runs without it.
std::vector<std::string> Connection::ProcedureNames(int timeoutSeconds) {
    auto* dbc = static_cast<SQLHDBC>(dbc_.Get());
    SQLHSTMT raw = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &raw)))
        throw OdbcError("Cannot allocate a statement", Diagnostics(SQL_HANDLE_DBC, dbc));
    const Handle stmt(SQL_HANDLE_STMT, raw);
    SQLSetStmtAttrW(raw, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(timeoutSeconds, 0))),
                    0);
    if (!SQL_SUCCEEDED(SQLProceduresW(raw, nullptr, 0, nullptr, 0, nullptr, 0)))
        throw OdbcError("Cannot list the procedures", Diagnostics(SQL_HANDLE_STMT, raw));
    std::vector<std::string> names;
    for (;;) {
        const SQLRETURN rc = SQLFetch(raw);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc))
            throw OdbcError("Cannot list the procedures", Diagnostics(SQL_HANDLE_STMT, raw));
        // Column 3, PROCEDURE_NAME; SQL Server adds the procedure's number (";1").
        if (auto name = Column(raw, 3, "PROCEDURE_NAME")) {
            // "GetOrder;1" becomes "GetOrder". Rows without a name are skipped, and equal names
            // from different schemas stay in the list more than once.
            if (const auto semicolon = name->find(';'); semicolon != std::string::npos)
                name->resize(semicolon);
            names.push_back(std::move(*name));
        }
    }
    return names;
}

namespace {

// Through the wide entry points, as everywhere else: wine's driver manager has no ANSI ones.
template <class Next> std::vector<std::string> Names(Next next) {
    // Both listings share this loop because their ODBC calls take the same arguments. A failure
    // ends it just as the end of the list does, so the caller gets the names read so far, perhaps
    // none.
    std::vector<std::string> out;
    SQLWCHAR name[512];
    SQLWCHAR detail[1024];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT detailLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN rc =
            next(direction, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, detail,
                 static_cast<SQLSMALLINT>(std::size(detail)), &detailLength);
        if (!SQL_SUCCEEDED(rc)) break;
        // The reported length can exceed the buffer, so a longer name is cut to 511 characters.
        const auto length = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), std::size(name) - 1);
        out.push_back(Narrow(reinterpret_cast<const char16_t*>(name), length));
    }
    return out;
}

} // namespace

// Starting with SQL_FETCH_FIRST lists user and system data sources together. Failing to create the
// environment still throws.
std::vector<std::string> KnownDataSources() {
    return Names([](SQLUSMALLINT d, SQLWCHAR* n, SQLSMALLINT nl, SQLSMALLINT* nlo, SQLWCHAR* x,
                    SQLSMALLINT xl, SQLSMALLINT* xlo) {
        return SQLDataSourcesW(Env(), d, n, nl, nlo, x, xl, xlo);
    });
}

std::vector<std::string> KnownDrivers() {
    return Names([](SQLUSMALLINT d, SQLWCHAR* n, SQLSMALLINT nl, SQLSMALLINT* nlo, SQLWCHAR* x,
                    SQLSMALLINT xl,
                    SQLSMALLINT* xlo) { return SQLDriversW(Env(), d, n, nl, nlo, x, xl, xlo); });
}

} // namespace platform::odbc
