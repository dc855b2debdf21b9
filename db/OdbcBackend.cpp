#include "OdbcBackend.h"

#include <Log.h>
#include <Odbc.h>

namespace db {
namespace {

using platform::odbc::Connection;
using platform::odbc::DiagRecord;
using platform::odbc::OdbcError;
using platform::odbc::Statement;

// Keeps the statement, and through it the connection, alive while the caller reads.
class OdbcRows final : public RowSet::Source {
  public:
    explicit OdbcRows(std::shared_ptr<Statement> st) : st_(std::move(st)) {}
    const std::vector<std::string>& Columns() const override { return st_->Columns(); }
    bool Next(std::vector<std::optional<std::string>>& row) override {
        if (!st_->Fetch()) return false;
        row = st_->Row();
        return true;
    }

  private:
    std::shared_ptr<Statement> st_;
};

std::vector<platform::odbc::Param> OdbcParams(const Command& command) {
    std::vector<platform::odbc::Param> out;
    for (const Param& p : command.Params())
        out.push_back({p.kind == ArgKind::Number ? platform::odbc::Param::Kind::Number
                                                 : platform::odbc::Param::Kind::Text,
                       p.value});
    return out;
}

class OdbcBackend final : public Backend {
  public:
    bool Accepts(const std::string&) const override { return true; }

    Answer Run(const Target& target, const Command& command) override {
        for (int attempt = 1;; ++attempt) {
            auto connection =
                std::make_shared<Connection>(target.connect, target.loginTimeoutSeconds);
            auto statement = std::make_shared<Statement>(connection);
            try {
                statement->Execute(command.SqlText(), OdbcParams(command));
            } catch (const OdbcError& e) {
                // A pooled connection that the server has dropped fails on its first use: the
                // call is tried once more on a new connection.
                if (attempt == 1 && e.ConnectionLost()) {
                    qCWarning(lcDb) << "connection lost; trying once more";
                    continue;
                }
                throw;
            }
            std::vector<DiagRecord> records = connection->ConnectRecords();
            records.insert(records.end(), statement->Records().begin(), statement->Records().end());
            Answer a;
            a.errors = ErrorEntries(records);
            if (statement->HasColumns()) a.rows = RowSet(std::make_unique<OdbcRows>(statement));
            return a;
        }
    }
};

} // namespace

std::vector<ErrorEntry> ErrorEntries(const std::vector<DiagRecord>& records) {
    std::vector<ErrorEntry> out;
    for (const auto& r : records) {
        const bool info = r.sqlstate.rfind("00", 0) == 0 || r.sqlstate.rfind("01", 0) == 0;
        out.push_back({info ? 0 : (r.native != 0 ? r.native : -1), r.message});
    }
    return out;
}

std::shared_ptr<Backend> MakeOdbcBackend() {
    return std::make_shared<OdbcBackend>();
}

} // namespace db
