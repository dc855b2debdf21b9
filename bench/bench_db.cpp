// One import and one auto-QC command on the embedded lab database; one plain command over
// ODBC (SQLite's driver) through the runner, beside the bare driver loop that does the same.
// Run once more with the driver manager's pool on (it re-runs itself with a private
// odbcinst.ini that has Pooling=Yes).
#include <EmbeddedBackend.h>
#include <ImportResultLine.h>
#include <LabDb.h>
#include <OdbcBackend.h>
#include <dbModule.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sql.h>
#include <sqlext.h>

namespace {

using Clock = std::chrono::steady_clock;

template <class F> double MicrosPerCall(int n, F&& f) {
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        f(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

// Connect, one parameterised SELECT, fetch, disconnect: the driver's own cost.
double BareOdbc(const std::string& connect, int n) {
    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    const double us = MicrosPerCall(n, [&](int) {
        SQLHDBC dbc;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                         SQL_DRIVER_NOPROMPT);
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        char p[] = "it's";
        SQLLEN len = SQL_NTS;
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, p, 0, &len);
        SQLExecDirect(st, (SQLCHAR*)"SELECT ? AS a", SQL_NTS);
        char out[32];
        SQLLEN ind;
        if (SQL_SUCCEEDED(SQLFetch(st))) SQLGetData(st, 1, SQL_C_CHAR, out, sizeof out, &ind);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    });
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return us;
}

double RunnerOdbc(const std::string& connect, int n) {
    dbModule::strConnect = connect;
    return MicrosPerCall(n, [](int) {
        auto rs = dbModule::ExecuteSQL(
            db::Command::Plain("SELECT ? AS a", {{db::ArgKind::Text, "it's"}}), false);
        (void)rs.Field("a");
    });
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "viscboard.*=false");
    QCoreApplication app(argc, argv);
    db::RegisterBackend(labdb::MakeEmbeddedBackend());
    db::RegisterBackend(db::MakeOdbcBackend());
    QTemporaryDir dir;
    const std::string odbcDb =
        "DRIVER=SQLite3;Database=" + dir.filePath(QStringLiteral("o.db")).toStdString();
    const bool pooled = argc > 1 && std::string(argv[1]) == "--pooled";
    const int n = 2000;
    const char* label = pooled ? "pooled" : "unpooled";
    std::printf("ODBC, SQLite driver, %s: runner %.1f us/call, bare driver loop %.1f us/call\n",
                label, RunnerOdbc(odbcDb, n), BareOdbc(odbcDb, n));
    if (pooled) return 0;

    const std::string lab = dir.filePath(QStringLiteral("lab.db")).toStdString();
    labdb::LabDb::Create(lab);
    labdb::LabDb(lab).AddSample("00012345", 345);
    dbModule::strConnect = labdb::EmbeddedPrefix + lab;
    const importing::ResultLine r{"00012345", "1", "3", "312.45", "45.6"};
    const int m = 500;
    std::printf("embedded lab database: import %.0f us/call", MicrosPerCall(m, [&](int) {
                    dbModule::ExecuteSQL(importing::ImportCommand(r, "512"), false);
                }));
    std::printf(", auto-QC %.0f us/call\n", MicrosPerCall(m, [&](int) {
                    dbModule::ExecuteSQL(importing::AutoQcCommand("345", "KV40"), false);
                }));

    // Once more with the driver manager's pool on.
    const QString ini = dir.path() + QStringLiteral("/odbcinst.ini");
    std::ofstream(ini.toStdString())
        << "[ODBC]\nPooling=Yes\n\n[SQLite3]\nDriver=libsqlite3odbc.so\n"
           "CPTimeout=120\n";
    setenv("ODBCSYSINI", dir.path().toLocal8Bit().constData(), 1);
    std::fflush(stdout);
    return std::system((std::string(argv[0]) + " --pooled").c_str());
}
