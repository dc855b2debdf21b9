#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {

// The rows a command produced: an end-of-rows flag, the current row's columns by name (case
// does not matter), and a close. A command without a row set gives a closed one, which reads
// as having no rows.
class RowSet {
  public:
    class Source {
      public:
        virtual ~Source() = default;
        virtual const std::vector<std::string>& Columns() const = 0;
        // Moves to the next row; false past the last one.
        virtual bool Next(std::vector<std::optional<std::string>>& row) = 0;
    };

    RowSet() = default; // closed
    explicit RowSet(std::unique_ptr<Source> source);

    bool IsOpen() const { return source_ != nullptr; }
    bool AtEnd() const { return !source_ || atEnd_; }
    // The current row's value of the named column; nullopt for NULL. A missing column, or a
    // read with no current row, raises platform::Error.
    std::optional<std::string> Field(const std::string& column) const;
    void MoveNext();
    void Close() { source_.reset(); }

  private:
    std::unique_ptr<Source> source_;
    std::vector<std::optional<std::string>> row_;
    bool atEnd_ = true;
};

// Rows held in memory.
class MemoryRows final : public RowSet::Source {
  public:
    MemoryRows(std::vector<std::string> columns,
               std::vector<std::vector<std::optional<std::string>>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    const std::vector<std::string>& Columns() const override { return columns_; }
    bool Next(std::vector<std::optional<std::string>>& row) override {
        if (next_ >= rows_.size()) return false;
        row = rows_[next_++];
        return true;
    }

  private:
    std::vector<std::string> columns_;
    std::vector<std::vector<std::optional<std::string>>> rows_;
    std::size_t next_ = 0;
};

} // namespace db
