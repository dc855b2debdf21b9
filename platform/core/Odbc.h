#pragma once

#include "Error.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A thin RAII client over the ODBC driver manager (unixODBC, or Windows' own). Every handle is
// freed by its owner on every path, a failed open included; every return code is checked; every
// failure is an OdbcError that carries all diagnostic records.
namespace platform::odbc {

struct DiagRecord {
    std::string sqlstate;
    std::int32_t native = 0;
    std::string message;
    // Class 00 (success) or 01 (warning): told, but not a failure.
    bool Informational() const;
};

class OdbcError : public Error {
  public:
    // Number and text come from the first record that is an error; every record travels along.
    OdbcError(const std::string& what, std::vector<DiagRecord> records);
    const std::vector<DiagRecord>& Records() const { return records_; }
    // True when the connection behind the call is gone (class 08, or the server ended it).
    bool ConnectionLost() const;
    // Whether the statement had gone to the server when it failed: then it may have run.
    bool Sent() const { return sent_; }
    void MarkSent() { sent_ = true; }

  private:
    std::vector<DiagRecord> records_;
    bool sent_ = false;
};

// A parameter bound by position: a text, or a number given as plain decimal text.
struct Param {
    enum class Kind { Text, Number };
    Kind kind = Kind::Text;
    std::string value;
};

using Row = std::vector<std::optional<std::string>>;

// What one execution gave: the first result that has columns, read whole, and the records of
// every result.
struct Result {
    bool hasColumns = false;
    std::vector<std::string> columns;
    std::vector<Row> rows;
    std::vector<DiagRecord> records;
};

// An owned ODBC handle: freed when its owner goes, whatever happened before.
class Handle {
  public:
    Handle() = default;
    Handle(short type, void* handle) : type_(type), handle_(handle) {}
    ~Handle() { Reset(); }
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void* Get() const { return handle_; }
    void Reset();

  private:
    short type_ = 0;
    void* handle_ = nullptr;
};

class Connection {
  public:
    // Opens the connection; the login timeout goes to the driver (0: the driver's own).
    Connection(const std::string& connectString, int loginTimeoutSeconds);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Records that the open left behind (informational ones included).
    const std::vector<DiagRecord>& ConnectRecords() const { return connectRecords_; }
    // Whether the driver knows the connection to be gone (false where it cannot tell).
    bool Dead() const;
    // Asks the server a question without consequences ("SELECT 1") within the given seconds (0:
    // no limit of ours): false when it cannot.
    bool Alive(int timeoutSeconds);
    // From another thread: stops the statement now running (SQLCancel), and any that would
    // start after this call. The connection is not to be used again afterwards.
    void Cancel();
    // Runs the text with its parameters on a statement of its own. The query timeout goes to
    // the driver (0: none). Reads the first result that has columns, then every further result,
    // so that an error raised after the answer is raised here.
    Result Execute(const std::string& sql, const std::vector<Param>& params,
                   int queryTimeoutSeconds);

    // The names of the procedures the connection's database lists to this user (SQLProcedures:
    // the ones it may see), as written there.
    std::vector<std::string> ProcedureNames(int timeoutSeconds);

  private:
    // A statement prepared once per text for the connection's life.
    struct Prepared {
        Handle stmt;
        int queryTimeoutSeconds = 0;
    };
    Prepared& Prepare(const std::string& sql);

    Handle dbc_;
    bool connected_ = false;
    // The statement under way, for Cancel() from another thread.
    std::atomic<void*> running_{nullptr};
    std::atomic<bool> cancelled_{false};
    std::vector<DiagRecord> connectRecords_;
    std::unordered_map<std::string, Prepared> prepared_;
};

// What the driver manager knows: its data source names and its driver names.
std::vector<std::string> KnownDataSources();
std::vector<std::string> KnownDrivers();

} // namespace platform::odbc
