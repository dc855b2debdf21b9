#pragma once

#include "Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A thin RAII client over the ODBC driver manager (unixODBC, or Windows' own). Every handle
// is freed by its owner; every failure is an OdbcError that carries all diagnostic records.
namespace platform::odbc {

struct DiagRecord {
    std::string sqlstate;
    std::int32_t native = 0;
    std::string message;
};

class OdbcError : public Error {
  public:
    OdbcError(const std::string& what, std::vector<DiagRecord> records);
    const std::vector<DiagRecord>& Records() const { return records_; }
    // True when the connection behind the call is gone (class 08, or the server ended it),
    // so that the same call may be tried once more on a new connection.
    bool ConnectionLost() const;

  private:
    std::vector<DiagRecord> records_;
};

// A parameter bound by position: a text, or a number given as plain decimal text.
struct Param {
    enum class Kind { Text, Number };
    Kind kind = Kind::Text;
    std::string value;
};

class Connection {
  public:
    Connection(const std::string& connectString, int loginTimeoutSeconds);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Records that the open left behind (informational ones included).
    const std::vector<DiagRecord>& ConnectRecords() const { return connectRecords_; }
    void* Handle() const { return dbc_; }

  private:
    void* dbc_ = nullptr;
    bool connected_ = false;
    std::vector<DiagRecord> connectRecords_;
};

class Statement {
  public:
    explicit Statement(std::shared_ptr<Connection> connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Runs the text with its parameters, then moves to the first result that has columns.
    void Execute(const std::string& sql, const std::vector<Param>& params);
    const std::vector<DiagRecord>& Records() const { return records_; }
    bool HasColumns() const { return !columns_.empty(); }
    const std::vector<std::string>& Columns() const { return columns_; }
    // Moves to the next row and reads all its columns; false past the last row.
    bool Fetch();
    const std::vector<std::optional<std::string>>& Row() const { return row_; }
    void Close();

  private:
    void ReadColumns();
    std::shared_ptr<Connection> connection_;
    void* stmt_ = nullptr;
    std::vector<DiagRecord> records_;
    std::vector<std::string> columns_;
    std::vector<std::optional<std::string>> row_;
    std::vector<std::u16string> paramBuffers_;
    std::vector<std::int64_t> paramLengths_; // SQLLEN, 64 bits wide on 64-bit systems
};

} // namespace platform::odbc
