#include "OdbcBackend.h"

#include <ConnectionString.h>
#include <Log.h>

#include <algorithm>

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

// Thrown where a command given up by its caller stops before it was sent.
struct Dropped {};

// Idle connections per connection string, newest last.
class Pool {
  public:
    explicit Pool(const OdbcOptions& options)
        : idleLimit_(options.idleLimit), checkAfter_(options.checkAfter) {}

    // A live connection idle for less than the limit, or nothing. One that has been idle for a
    // moment (a server may have restarted since) answers a harmless question first, so that
    // a command is never sent on a connection that is gone; one just used within a pass is
    // taken as it is. The question counts against the command's deadline and is stopped when
    // the command is given up.
    std::unique_ptr<Connection> Take(const std::string& connect, const Target& target,
                                     Interrupt& interrupt) {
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
        if (!found || !check) return found;
        bool alive = false;
        {
            Connection* c = found.get();
            const Step step(
                interrupt, [c] { c->Cancel(); }, false);
            if (!step) throw Dropped();
            alive = c->Alive(target.QueryTimeoutSeconds());
        }
        if (interrupt.GivenUp()) throw Dropped();
        if (!alive) {
            qCInfo(lcDb) << "an idle connection is gone; a new one is opened";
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

    Answer Run(const Target& target, const Command& command, Interrupt& interrupt) override {
        try {
            return RunOnce(target, command, interrupt);
        } catch (const Dropped&) {
            throw DroppedError();
        }
    }

    std::optional<std::string> SetupProblem(const std::string& connect) const override {
        const auto contains = [](const std::vector<std::string>& names, const std::string& name) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                return QString::fromStdString(n).compare(QString::fromStdString(name),
                                                         Qt::CaseInsensitive) == 0;
            });
        };
        try {
            if (const std::string dsn = platform::ConnectionValue(connect, "DSN"); !dsn.empty()) {
                if (!contains(platform::odbc::KnownDataSources(), dsn))
                    return "the ODBC data source " + dsn + " is not set up on this computer " +
#ifdef _WIN32
                           "(add it with \"ODBC Data Sources (64-bit)\" as a System DSN)";
#else
                           "(odbc.ini)";
#endif
            } else if (const std::string driver = platform::ConnectionValue(connect, "DRIVER");
                       !driver.empty()) {
                if (!contains(platform::odbc::KnownDrivers(), driver))
                    return "the ODBC driver " + driver + " is not installed on this computer " +
#ifdef _WIN32
                           "(\"ODBC Data Sources (64-bit)\" lists the drivers installed)";
#else
                           "(odbcinst.ini)";
#endif
            }
        } catch (const std::exception& e) {
            return std::string("ODBC cannot be used: ") + e.what();
        }
        return std::nullopt;
    }

    std::optional<std::vector<std::string>> Procedures(const Target& target) override {
        try {
            platform::odbc::Connection c(target.connect, target.loginTimeoutSeconds);
            std::vector<std::string> names;
            for (const std::string& name : c.ProcedureNames(target.QueryTimeoutSeconds()))
                names.push_back(BareProcedureName(name));
            return names;
        } catch (const platform::odbc::OdbcError& e) {
            throw CommandError(Failure::NotSent, e.Number(), e.Description(),
                               ErrorEntries(e.Records()));
        }
    }

  private:
    Answer RunOnce(const Target& target, const Command& command, Interrupt& interrupt) {
        const std::vector<platform::odbc::Param> params = OdbcParams(command);
        const std::string sql = command.SqlText();
        const int queryTimeout = target.QueryTimeoutSeconds();
        for (int attempt = 1;; ++attempt) {
            std::unique_ptr<Connection> connection;
            if (options_.reuseConnections && attempt == 1)
                connection = pool_.Take(target.connect, target, interrupt);
            std::vector<DiagRecord> records;
            if (!connection) {
                try {
                    connection =
                        std::make_unique<Connection>(target.connect, target.loginTimeoutSeconds);
                } catch (const OdbcError& e) {
                    throw CommandError(Failure::NotSent, e.Number(), e.Description(),
                                       ErrorEntries(e.Records()));
                }
                records = connection->ConnectRecords();
            }
            platform::odbc::Result result;
            try {
                Connection* c = connection.get();
                const Step step(
                    interrupt, [c] { c->Cancel(); }, true);
                // Given up while the connection opened: nothing is sent, and the connection,
                // which may be on a silent server, is not kept.
                if (!step) throw Dropped();
                result = c->Execute(sql, params, queryTimeout);
            } catch (const OdbcError& e) {
                // The records say so, or the driver knows its connection gone since.
                const bool lost = e.ConnectionLost() || connection->Dead();
                const bool givenUp = interrupt.GivenUp();
                if (lost || givenUp) {
                    // A connection that the server has dropped (a restart) fails on its first
                    // use: it is closed, and the call may be tried once more on a new
                    // connection, but only when it cannot have run and its caller still waits.
                    if (lost) pool_.Drop(target.connect);
                    if (!e.Sent() && !givenUp && attempt == 1) {
                        qCWarning(lcDb) << "connection lost; trying once more";
                        continue;
                    }
                    throw CommandError(e.Sent() ? Failure::InDoubt : Failure::NotSent, e.Number(),
                                       e.Description(), ErrorEntries(e.Records()));
                }
                // Refused by the database before it ran (a prepare it rejected): an error of
                // its own, not a failure to reach it.
                if (!e.Sent())
                    throw CommandError(Failure::Failed, e.Number(), e.Description(),
                                       ErrorEntries(e.Records()));
                // The server answered with an error: the connection is still good.
                if (options_.reuseConnections) pool_.Give(target.connect, std::move(connection));
                throw CommandError(Failure::Failed, e.Number(), e.Description(),
                                   ErrorEntries(e.Records()));
            }
            // A connection whose command was given up is closed, never kept: it may still carry
            // the stopped statement, or sit on a server that stopped answering.
            if (options_.reuseConnections && !interrupt.GivenUp())
                pool_.Give(target.connect, std::move(connection));
            records.insert(records.end(), result.records.begin(), result.records.end());
            Answer a;
            a.errors = ErrorEntries(records);
            if (result.hasColumns)
                a.rows = RowSet(std::make_unique<MemoryRows>(std::move(result.columns),
                                                             std::move(result.rows)));
            return a;
        }
    }

    OdbcOptions options_;
    Pool pool_;
};

} // namespace

std::vector<ErrorEntry> ErrorEntries(const std::vector<DiagRecord>& records) {
    std::vector<ErrorEntry> out;
    for (const auto& r : records)
        out.push_back(
            {r.Informational() ? 0 : (r.native != 0 ? r.native : -1), r.message, r.sqlstate});
    return out;
}

std::shared_ptr<Backend> MakeOdbcBackend(OdbcOptions options) {
    return std::make_shared<OdbcBackend>(options);
}

} // namespace db
