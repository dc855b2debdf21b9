#include "OdbcBackend.h"

#include <Log.h>

#include <map>
#include <mutex>

namespace db {
namespace {

using platform::odbc::Connection;
using platform::odbc::DiagRecord;
using platform::odbc::OdbcError;

std::vector<platform::odbc::Param> OdbcParams(const Command& command) {
    std::vector<platform::odbc::Param> out;
    for (const Param& p : command.Params())
        out.push_back({p.kind == ArgKind::Number ? platform::odbc::Param::Kind::Number
                                                 : platform::odbc::Param::Kind::Text,
                       p.value});
    return out;
}

// Idle connections per connection string, newest last.
class Pool {
  public:
    explicit Pool(const OdbcOptions& options)
        : idleLimit_(options.idleLimit), checkAfter_(options.checkAfter) {}

    // A live connection idle for less than the limit, or nothing. One that has been idle for a
    // moment (a server may have restarted since) answers a harmless question first, so that
    // a command is never sent on a connection that is gone; one just used within a pass is
    // taken as it is.
    std::unique_ptr<Connection> Take(const std::string& connect) {
        std::vector<std::unique_ptr<Connection>> stale; // closed outside the lock
        std::unique_ptr<Connection> found;
        bool check = false;
        {
            std::lock_guard lock(m_);
            auto& idle = idle_[connect];
            const auto now = std::chrono::steady_clock::now();
            while (!idle.empty() && !found) {
                Idle last = std::move(idle.back());
                idle.pop_back();
                if (now - last.since <= idleLimit_) {
                    found = std::move(last.connection);
                    check = now - last.since >= checkAfter_;
                } else
                    stale.push_back(std::move(last.connection));
            }
        }
        if (found && check && !found->Alive()) {
            qCInfo(lcDb) << "an idle connection is gone; a new one is opened";
            stale.push_back(std::move(found));
            return nullptr;
        }
        return found;
    }

    // After a connection-class error the others of the same string are suspect too.
    void Drop(const std::string& connect) {
        std::vector<Idle> gone;
        {
            std::lock_guard lock(m_);
            gone.swap(idle_[connect]);
        }
    }

    void Give(const std::string& connect, std::unique_ptr<Connection> connection) {
        std::lock_guard lock(m_);
        idle_[connect].push_back({std::move(connection), std::chrono::steady_clock::now()});
    }

  private:
    struct Idle {
        std::unique_ptr<Connection> connection;
        std::chrono::steady_clock::time_point since;
    };
    std::chrono::seconds idleLimit_;
    std::chrono::milliseconds checkAfter_;
    std::mutex m_;
    std::map<std::string, std::vector<Idle>> idle_;
};

class OdbcBackend final : public Backend {
  public:
    explicit OdbcBackend(OdbcOptions options) : options_(options), pool_(options) {}

    bool Accepts(const std::string&) const override { return true; }

    Answer Run(const Target& target, const Command& command) override {
        const std::vector<platform::odbc::Param> params = OdbcParams(command);
        const std::string sql = command.SqlText();
        for (int attempt = 1;; ++attempt) {
            std::unique_ptr<Connection> connection;
            if (options_.reuseConnections && attempt == 1) connection = pool_.Take(target.connect);
            std::vector<DiagRecord> records;
            if (!connection) {
                connection =
                    std::make_unique<Connection>(target.connect, target.loginTimeoutSeconds);
                records = connection->ConnectRecords();
            }
            platform::odbc::Result result;
            try {
                result = connection->Execute(sql, params, target.commandTimeoutSeconds);
            } catch (const OdbcError& e) {
                // The records say so, or the driver knows its connection gone since.
                const bool lost = e.ConnectionLost() || connection->Dead();
                // A connection that the server has dropped (a restart) fails on its first use:
                // it is closed, and the call may be tried once more on a new connection.
                if (lost) {
                    pool_.Drop(target.connect);
                    // Tried again only when it cannot have run: a command that reached the
                    // server may have been committed there, and is not sent twice.
                    if (attempt == 1 && !e.Sent()) {
                        qCWarning(lcDb) << "connection lost; trying once more";
                        continue;
                    }
                } else if (options_.reuseConnections) {
                    pool_.Give(target.connect, std::move(connection));
                }
                throw;
            }
            if (options_.reuseConnections) pool_.Give(target.connect, std::move(connection));
            records.insert(records.end(), result.records.begin(), result.records.end());
            Answer a;
            a.errors = ErrorEntries(records);
            if (result.hasColumns)
                a.rows = RowSet(std::make_unique<MemoryRows>(std::move(result.columns),
                                                             std::move(result.rows)));
            return a;
        }
    }

  private:
    OdbcOptions options_;
    Pool pool_;
};

} // namespace

std::vector<ErrorEntry> ErrorEntries(const std::vector<DiagRecord>& records) {
    std::vector<ErrorEntry> out;
    for (const auto& r : records)
        out.push_back({r.Informational() ? 0 : (r.native != 0 ? r.native : -1), r.message});
    return out;
}

std::shared_ptr<Backend> MakeOdbcBackend(OdbcOptions options) {
    return std::make_shared<OdbcBackend>(options);
}

} // namespace db
