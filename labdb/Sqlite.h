#pragma once

#include <Error.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over SQLite for the embedded lab database.
namespace labdb::sqlite {

class SqliteError : public platform::Error {
  public:
    SqliteError(int code, const std::string& message)
        : platform::Error(code, "SQLite error " + std::to_string(code) + ": " + message) {}
};

class Database {
  public:
    enum class Mode { OpenExisting, Create };
    Database(const std::string& path, Mode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    void Exec(const std::string& sql);
    sqlite3* Handle() const { return db_; }
    [[noreturn]] void Raise(int code) const;

    // Prepared statements are kept for the connection's life: a statement's text is compiled
    // once, and given back reset after each use.
    sqlite3_stmt* Acquire(const std::string& sql);
    void Release(const std::string& sql, sqlite3_stmt* stmt);

  private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> kept_;
};

// One use of a prepared statement of the connection.
class Statement {
  public:
    Statement(Database& db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const std::string& text);
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, double value);
    // Moves to the next row; false when there is none.
    bool Step();
    void Run() {
        while (Step()) {
        }
    }
    std::string Text(int column) const;
    std::int64_t Int(int column) const;
    double Real(int column) const;
    bool IsNull(int column) const;

  private:
    Database& db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Commits at Commit(); rolls back if left without it.
class Transaction {
  public:
    explicit Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) {
            try {
                db_.Exec("ROLLBACK");
            } catch (...) {
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        db_.Exec("COMMIT");
        done_ = true;
    }

  private:
    Database& db_;
    bool done_ = false;
};

} // namespace labdb::sqlite
