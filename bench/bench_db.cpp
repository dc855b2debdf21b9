// The command runner against the real floor, side by side in one run:
// - one parameterised SELECT over ODBC (SQLite's driver) through the runner as the board runs it
//   (on the calling thread under the watchdog's deadline, connection reuse on), beside the same
//   wide calls on one kept connection with the statement prepared once; quiet, and beside a
//   competing load;
// - the watchdog alone (a backend that answers at once, with and without a deadline);
// - reuse off beside a bare connect per command;
// - one import through the runner on the embedded lab database beside the same durable
//   transaction made directly on the kept database;
// - the process's memory over 100,000 commands through the runner.
#include "BenchCommon.h"

#include <EmbeddedBackend.h>
#include <ImportResultLine.h>
#include <LabDb.h>
#include <OdbcBackend.h>
#include <Watchdog.h>
#include <dbModule.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <sql.h>
#include <sqlext.h>
#include <vector>

namespace {

using bench::Compare;

// The floor: one kept connection, the statement prepared and its parameter bound once, and per
// command the same wide (UTF-16) calls the runner makes: execute, fetch, read, close.
class PreparedOdbc {
  public:
    explicit PreparedOdbc(const std::string& connect) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        std::u16string cs(connect.begin(), connect.end());
        SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()),
                          static_cast<SQLSMALLINT>(cs.size()), nullptr, 0, nullptr,
                          SQL_DRIVER_NOPROMPT);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_);
        std::u16string sql = u"SELECT ? AS a";
        SQLPrepareW(st_, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS);
        SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 4, 0, param_, len_,
                         &len_);
    }
    ~PreparedOdbc() {
        SQLFreeHandle(SQL_HANDLE_STMT, st_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    void Command() {
        SQLExecute(st_);
        SQLWCHAR out[32];
        SQLLEN ind = 0;
        if (SQL_SUCCEEDED(SQLFetch(st_))) SQLGetData(st_, 1, SQL_C_WCHAR, out, sizeof out, &ind);
        SQLFreeStmt(st_, SQL_CLOSE);
    }

  private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT st_ = SQL_NULL_HSTMT;
    SQLWCHAR param_[5] = {'i', 't', '\'', 's', 0};
    SQLLEN len_ = 4 * sizeof(SQLWCHAR);
};

// A bare connect, command and disconnect: the floor with reuse off.
void ConnectPerCommand(const std::string& connect) {
    PreparedOdbc once(connect);
    once.Command();
}

const db::Command& Select() {
    static const db::Command c = db::Command::Plain("SELECT ? AS a", {{db::ArgKind::Text, "it's"}});
    return c;
}

void Runner(db::Session& session) {
    auto rs = dbModule::ExecuteSQL(session, Select(), false);
    (void)rs.Field("a");
}

void UseOdbc(db::Session& session, bool reuse) {
    session.ClearBackends();
    session.Register(labdb::MakeEmbeddedBackend());
    session.Register(db::MakeOdbcBackend({.reuseConnections = reuse}));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "viscboard.*=false");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string odbc =
        "DRIVER=SQLite3;Database=" + dir.filePath(QStringLiteral("o.db")).toStdString();
    db::Session session;
    session.strConnect = odbc;
    UseOdbc(session, true);
    for (int i = 0; i < 1000; ++i) // warm: the watchdog started, a connection kept
        Runner(session);
    PreparedOdbc floor(odbc);
    const auto runner = [&](int n) {
        for (int i = 0; i < n; ++i)
            Runner(session);
    };
    const auto prepared = [&](int n) {
        for (int i = 0; i < n; ++i)
            floor.Command();
    };
    Compare("one command, ODBC (SQLite's driver), quiet", "runner (as the importer runs it)",
            "kept connection, prepared once", 15, 2000, runner, prepared, 2.0);
    {
        // The runner's own share: the same command through its backend on the calling thread.
        const auto backend = session.BackendFor(odbc);
        const db::Target target{odbc, 0, 0};
        std::vector<double> v;
        for (int round = 0; round < 15; ++round)
            v.push_back(bench::PerOperation(2000, [&](int n) {
                            for (int i = 0; i < n; ++i) {
                                db::Interrupt interrupt;
                                auto a = backend->Run(target, Select(), interrupt);
                                (void)a.rows.Field("a");
                            }
                        }).wall);
        std::printf("  the same command through the backend on the calling thread: %.2f us\n",
                    bench::Median(v));
    }
    {
        bench::CompetingLoad load;
        Compare("one command, ODBC (SQLite's driver), two busy threads beside it",
                "runner (as the importer runs it)", "kept connection, prepared once", 15, 2000,
                runner, prepared, 2.0);
    }

    {
        struct Noop final : db::Backend {
            bool Accepts(const std::string&) const override { return true; }
            db::Answer Run(const db::Target&, const db::Command&, db::Interrupt&) override {
                return {};
            }
        };
        Noop noop;
        db::Target watched{odbc, 0, 0};
        std::atomic<int> overdue{0};
        std::vector<double> v, c;
        for (int round = 0; round < 15; ++round) {
            const bench::Sample s = bench::PerOperation(2000, [&](int n) {
                for (int i = 0; i < n; ++i) {
                    watched.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(35);
                    db::RunWithDeadline(noop, watched, Select(), 35, overdue);
                }
            });
            v.push_back(s.wall);
            c.push_back(s.cpu);
        }
        std::printf("the watchdog alone (a backend that answers at once, a deadline each): wall "
                    "%.2f us, cpu %.2f us per command\n",
                    bench::Median(v), bench::Median(c));
    }

    UseOdbc(session, false);
    Compare(
        "reuse off: a connection per command, ODBC (SQLite's driver)", "runner",
        "bare connect, command, disconnect", 5, 300, runner,
        [&](int n) {
            for (int i = 0; i < n; ++i)
                ConnectPerCommand(odbc);
        },
        1.25);

    const std::string labPath = dir.filePath(QStringLiteral("lab.db")).toStdString();
    labdb::LabDb::Create(labPath);
    labdb::LabDb(labPath).AddSample("00012345", 345);
    labdb::LabDb bare(labPath);
    const importing::ResultLine r{"00012345", "1", "3", "312.45", "45.6"};
    const labdb::ImportArgs args{"KV40", "45.6", "00012345", "AUTO_IMPORT", "ORVIKA",
                                 1,      3,      "312.45",   512,           {}};
    session.strConnect = labdb::EmbeddedPrefix + labPath;
    // Every commit waits for the disk, whose time varies far more than the runner's share:
    // short rounds taken in turn, medians compared.
    Compare(
        "one import, embedded lab database (a durable transaction each)", "runner",
        "the same transaction made directly", 11, 100,
        [&](int n) {
            for (int i = 0; i < n; ++i)
                dbModule::ExecuteSQL(session, importing::ImportCommand(r, "512"), false);
        },
        [&](int n) {
            for (int i = 0; i < n; ++i)
                bare.Import(args);
        },
        1.1);

    session.strConnect = odbc;
    UseOdbc(session, true);
    for (int i = 0; i < 1000; ++i)
        Runner(session);
    const long before = bench::RssKb();
    for (int i = 0; i < 100000; ++i)
        Runner(session);
    const long after = bench::RssKb();
    std::printf("memory over 100,000 commands (ODBC, reuse on): %ld kB -> %ld kB (%+ld kB; goal: "
                "under 1024)\n",
                before, after, after - before);
    return 0;
}
