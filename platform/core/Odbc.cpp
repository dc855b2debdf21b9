#include "Odbc.h"

#include <QString>
#include <algorithm>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace platform::odbc {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16");
static_assert(sizeof(SQLLEN) == sizeof(std::int64_t), "lengths are bound as 64-bit values");

std::u16string Wide(const std::string& utf8) {
    const QString s = QString::fromStdString(utf8);
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<std::size_t>(s.size()));
}

std::string Narrow(const SQLWCHAR* text, std::size_t length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text),
                              static_cast<qsizetype>(length))
        .toStdString();
}

SQLWCHAR* W(std::u16string& s) {
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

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
        if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(msg.size())) {
            msg.assign(static_cast<std::size_t>(len) + 1, u'\0');
            rc = SQLGetDiagRecW(type, handle, i, state, &native, W(msg),
                                static_cast<SQLSMALLINT>(msg.size()), &len);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        out.push_back({Narrow(state, 5), native,
                       Narrow(reinterpret_cast<SQLWCHAR*>(msg.data()),
                              std::min<std::size_t>(static_cast<std::size_t>(len), msg.size()))});
    }
    return out;
}

std::string Summary(const std::string& what, const std::vector<DiagRecord>& records) {
    std::string text = what;
    for (const auto& r : records)
        text += "\n[" + r.sqlstate + "] " + r.message;
    return text;
}

SQLHENV Env() {
    // One environment for the process: ODBC 3 behaviour, and the driver manager's pool when
    // odbcinst.ini switches it on.
    static SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            throw OdbcError("Cannot allocate the ODBC environment", {});
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    return env;
}

} // namespace

OdbcError::OdbcError(const std::string& what, std::vector<DiagRecord> records)
    : Error(records.empty() || records.front().native == 0 ? errnum::Database
                                                           : records.front().native,
            Summary(what, records)),
      records_(std::move(records)) {}

bool OdbcError::ConnectionLost() const {
    for (const auto& r : records_) {
        if (r.sqlstate.rfind("08", 0) == 0 || r.sqlstate == "57P01" || r.sqlstate == "57P02" ||
            r.sqlstate == "57P03")
            return true;
    }
    return false;
}

Connection::Connection(const std::string& connectString, int loginTimeoutSeconds) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Env(), &dbc)))
        throw OdbcError("Cannot allocate an ODBC connection", Diagnostics(SQL_HANDLE_ENV, Env()));
    dbc_ = dbc;
    if (loginTimeoutSeconds > 0)
        SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)),
                           0);
    std::u16string cs = Wide(connectString);
    SQLWCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, W(cs), static_cast<SQLSMALLINT>(cs.size()),
                                           out, 1024, &outLen, SQL_DRIVER_NOPROMPT);
    connectRecords_ = Diagnostics(SQL_HANDLE_DBC, dbc);
    if (!SQL_SUCCEEDED(rc)) throw OdbcError("Cannot connect to the database", connectRecords_);
    connected_ = true;
}

Connection::~Connection() {
    if (connected_) SQLDisconnect(static_cast<SQLHDBC>(dbc_));
    if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
}

Statement::Statement(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_->Handle(), &stmt)))
        throw OdbcError("Cannot allocate a statement",
                        Diagnostics(SQL_HANDLE_DBC, connection_->Handle()));
    stmt_ = stmt;
}

Statement::~Statement() {
    Close();
}

void Statement::Close() {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt_));
    stmt_ = nullptr;
}

void Statement::Execute(const std::string& sql, const std::vector<Param>& params) {
    auto* stmt = static_cast<SQLHSTMT>(stmt_);
    paramBuffers_.clear();
    paramLengths_.assign(params.size(), 0);
    paramBuffers_.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        paramBuffers_.push_back(Wide(p.value));
        std::u16string& buf = paramBuffers_.back();
        paramLengths_[i] = static_cast<std::int64_t>(buf.size() * sizeof(char16_t));
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN size = std::max<SQLULEN>(buf.size(), 1);
        SQLSMALLINT digits = 0;
        if (p.kind == Param::Kind::Number) {
            sqlType = SQL_DECIMAL;
            const auto point = p.value.find('.');
            size = 0;
            for (char c : p.value)
                size += (c >= '0' && c <= '9');
            size = std::max<SQLULEN>(size, 1);
            digits = point == std::string::npos
                         ? 0
                         : static_cast<SQLSMALLINT>(p.value.size() - point - 1);
        }
        const SQLRETURN rc = SQLBindParameter(
            stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, size,
            digits, W(buf), static_cast<SQLLEN>(buf.size() * sizeof(char16_t)),
            reinterpret_cast<SQLLEN*>(&paramLengths_[i]));
        if (!SQL_SUCCEEDED(rc))
            throw OdbcError("Cannot bind parameter " + std::to_string(i + 1),
                            Diagnostics(SQL_HANDLE_STMT, stmt));
    }
    std::u16string text = Wide(sql);
    SQLRETURN rc = SQLExecDirectW(stmt, W(text), static_cast<SQLINTEGER>(text.size()));
    records_ = Diagnostics(SQL_HANDLE_STMT, stmt);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw OdbcError("The command failed", records_);
    // Row counts of statements inside a procedure come as results without columns; the row
    // set that the caller wants is the first result with columns.
    for (;;) {
        ReadColumns();
        if (!columns_.empty()) break;
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA) break;
        auto more = Diagnostics(SQL_HANDLE_STMT, stmt);
        records_.insert(records_.end(), more.begin(), more.end());
        if (!SQL_SUCCEEDED(rc)) throw OdbcError("The command failed", records_);
    }
}

void Statement::ReadColumns() {
    auto* stmt = static_cast<SQLHSTMT>(stmt_);
    columns_.clear();
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count))) return;
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLen = 0, type = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), name, 256, &nameLen, &type, &size,
                        &decimals, &nullable);
        columns_.push_back(
            Narrow(name, static_cast<std::size_t>(std::clamp<SQLSMALLINT>(nameLen, 0, 255))));
    }
}

bool Statement::Fetch() {
    auto* stmt = static_cast<SQLHSTMT>(stmt_);
    row_.clear();
    if (!stmt || columns_.empty()) return false;
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc))
        throw OdbcError("Cannot read the answer", Diagnostics(SQL_HANDLE_STMT, stmt));
    for (std::size_t c = 1; c <= columns_.size(); ++c) {
        std::u16string value;
        bool isNull = false;
        SQLWCHAR chunk[512];
        for (;;) {
            SQLLEN ind = 0;
            rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, chunk, sizeof chunk,
                            &ind);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc))
                throw OdbcError("Cannot read column " + columns_[c - 1],
                                Diagnostics(SQL_HANDLE_STMT, stmt));
            if (ind == SQL_NULL_DATA) {
                isNull = true;
                break;
            }
            const std::size_t cap = sizeof chunk / sizeof(SQLWCHAR) - 1;
            const std::size_t got = (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) / 2 > cap)
                                        ? cap
                                        : static_cast<std::size_t>(ind) / 2;
            value.append(reinterpret_cast<const char16_t*>(chunk), got);
            if (rc == SQL_SUCCESS) break; // with info (01004), more of the value follows
        }
        if (isNull)
            row_.emplace_back(std::nullopt);
        else
            row_.emplace_back(QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()))
                                  .toStdString());
    }
    return true;
}

} // namespace platform::odbc
