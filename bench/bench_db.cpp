// The command runner against its references, side by side in one run:
// - one plain command over ODBC (SQLite's driver) through the runner, with connection reuse on
//   and off, beside a bare driver loop on one kept connection and a bare connect-per-command
//   loop;
// - one import through the runner on the embedded lab database beside the same durable
//   transaction made directly on the kept database;
// - the process's memory over 100,000 commands through the runner.
#include <EmbeddedBackend.h>
#include <ImportResultLine.h>
#include <LabDb.h>
#include <OdbcBackend.h>
#include <Worker.h>
#include <dbModule.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sql.h>
#include <sqlext.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <class F> double MicrosPerCall(int n, F&& f) {
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        f(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

long RssKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    if (f) std::fclose(f);
    return kb;
}

// One parameterised SELECT with its fetch, on a statement of its own, through the same wide
// (UTF-16) entry points as the runner: the driver's own cost for the same work.
void BareCommand(SQLHDBC dbc) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLWCHAR p[] = {'i', 't', '\'', 's', 0};
    SQLLEN len = 4 * sizeof(SQLWCHAR);
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 4, 0, p, len, &len);
    SQLWCHAR sql[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '?', ' ', 'A', 'S', ' ', 'a', 0};
    SQLExecDirectW(st, sql, SQL_NTS);
    SQLWCHAR out[32];
    SQLLEN ind;
    if (SQL_SUCCEEDED(SQLFetch(st))) SQLGetData(st, 1, SQL_C_WCHAR, out, sizeof out, &ind);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// The driver's own cost: on one kept connection, or connecting for every command.
double BareOdbc(const std::string& connect, int n, bool kept) {
    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    const auto open = [&] {
        SQLHDBC dbc;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                         SQL_DRIVER_NOPROMPT);
        return dbc;
    };
    const auto close = [](SQLHDBC dbc) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    };
    double us = 0;
    if (kept) {
        SQLHDBC dbc = open();
        us = MicrosPerCall(n, [&](int) { BareCommand(dbc); });
        close(dbc);
    } else {
        us = MicrosPerCall(n, [&](int) {
            SQLHDBC dbc = open();
            BareCommand(dbc);
            close(dbc);
        });
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return us;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Runner() {
    auto rs = dbModule::ExecuteSQL(
        db::Command::Plain("SELECT ? AS a", {{db::ArgKind::Text, "it's"}}), false);
    (void)rs.Field("a");
}

void UseOdbc(bool reuse) {
    db::ClearBackends();
    db::RegisterBackend(labdb::MakeEmbeddedBackend());
    db::RegisterBackend(db::MakeOdbcBackend({.reuseConnections = reuse}));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "viscboard.*=false");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string odbc =
        "DRIVER=SQLite3;Database=" + dir.filePath(QStringLiteral("o.db")).toStdString();
    dbModule::strConnect = odbc;

    UseOdbc(true);
    for (int i = 0; i < 1000; ++i) // warm: workers started, a connection kept
        Runner();
    // Rounds taken in turn, medians compared: the machine's drift falls on both alike.
    std::vector<double> bareRounds, runnerRounds, directRounds;
    const auto backend = db::BackendFor(odbc);
    const db::Target target{odbc, 0, 0};
    for (int round = 0; round < 15; ++round) {
        bareRounds.push_back(BareOdbc(odbc, 2000, true));
        runnerRounds.push_back(MicrosPerCall(2000, [](int) { Runner(); }));
        directRounds.push_back(MicrosPerCall(2000, [&](int) {
            db::Interrupt interrupt;
            auto a = backend->Run(
                target, db::Command::Plain("SELECT ? AS a", {{db::ArgKind::Text, "it's"}}),
                interrupt);
            (void)a.rows.Field("a");
        }));
    }

    {
        struct Noop final : db::Backend {
            bool Accepts(const std::string&) const override { return true; }
            db::Answer Run(const db::Target&, const db::Command&, db::Interrupt&) override {
                return {};
            }
        };
        auto noop = std::make_shared<Noop>();
        std::vector<double> v;
        for (int round = 0; round < 15; ++round)
            v.push_back(MicrosPerCall(2000, [&](int) {
                db::RunOnWorker(noop, target, db::Command::Plain("SELECT 1", {}), 0);
            }));
        std::printf("worker hand-over alone (a backend that answers at once): %.2f us/command\n",
                    Median(v));
    }
    const double kept = Median(bareRounds);
    const double runner = Median(runnerRounds);
    std::printf("ODBC, SQLite driver: runner %.2f us/command, bare loop on one kept connection "
                "%.2f us (%.2f x; goal: at most 1.1)\n",
                runner, kept, runner / kept);
    std::printf("  the same command through the backend on the calling thread: %.2f us\n",
                Median(directRounds));
    UseOdbc(false);
    const int m = 2000;
    const double fresh = MicrosPerCall(m, [](int) { Runner(); });
    std::printf("ODBC, SQLite driver, reuse off: runner %.1f us/command, bare connect per "
                "command %.1f us\n",
                fresh, BareOdbc(odbc, m, false));

    const std::string labPath = dir.filePath(QStringLiteral("lab.db")).toStdString();
    labdb::LabDb::Create(labPath);
    labdb::LabDb(labPath).AddSample("00012345", 345);
    labdb::LabDb bare(labPath);
    const importing::ResultLine r{"00012345", "1", "3", "312.45", "45.6"};
    labdb::ImportArgs args{"KV40", "45.6",   "00012345", "AUTO_IMPORT", "ORVIKA", 1,
                           3,      "312.45", 512,      {}};
    dbModule::strConnect = labdb::EmbeddedPrefix + labPath;
    // Every commit waits for the disk, whose time varies far more than the runner's share:
    // short rounds taken in turn, medians compared.
    std::vector<double> embeddedRounds, directRounds2;
    for (int round = 0; round < 11; ++round) {
        embeddedRounds.push_back(MicrosPerCall(
            100, [&](int) { dbModule::ExecuteSQL(importing::ImportCommand(r, "512"), false); }));
        directRounds2.push_back(MicrosPerCall(100, [&](int) { bare.Import(args); }));
    }
    const double embedded = Median(embeddedRounds);
    const double direct = Median(directRounds2);
    std::printf("embedded lab database: import through the runner %.0f us, the same durable "
                "transaction directly %.0f us (%.2f x; goal: at most 1.25)\n",
                embedded, direct, embedded / direct);

    dbModule::strConnect = odbc;
    UseOdbc(true);
    for (int i = 0; i < 1000; ++i)
        Runner();
    const long before = RssKb();
    for (int i = 0; i < 100000; ++i)
        Runner();
    const long after = RssKb();
    std::printf("memory over 100,000 commands (ODBC, reuse on): %ld kB -> %ld kB (%+ld kB; goal: "
                "under 1024)\n",
                before, after, after - before);
    return 0;
}
