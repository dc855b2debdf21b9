// The board's whole pass over PostgreSQL (through its ODBC driver, the shape of a networked
// lab server), per result, beside a bare loop that makes the same procedure calls on one kept
// connection with prepared statements. The lab's procedures are PL/pgSQL functions here, and
// the bench's backend calls them as functions. Run through bench/pg_pass.sh, which starts a
// private server.
#include "BenchBoard.h"

#include <FileService.h>
#include <ImportResultLine.h>
#include <OdbcBackend.h>
#include <PgLab.h>
#include <QtPlatform.h>
#include <ResultColumns.h>
#include <dbModule.h>
#include <frm_Visc.h>

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "viscboard.*=false");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(viscboard);
    const std::string pg = qEnvironmentVariable("PG_CONNECT").toStdString();
    if (pg.empty()) {
        std::fprintf(stderr, "bench_pg: run it through bench/pg_pass.sh\n");
        return 2;
    }
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const auto lines = bench::Lines(n);
    const auto reset = [&] {
        platform::odbc::Connection c(pg, 5);
        c.Execute(testing::PgLabSchema, {}, 0);
    };

    // Bare: the same calls on one kept connection, prepared once, on this thread.
    reset();
    double bare = 0;
    {
        platform::odbc::Connection c(pg, 5);
        const auto call = [&](const db::Command& cmd) {
            const db::Command plain = testing::PgLab::Translate(cmd);
            std::vector<platform::odbc::Param> params;
            for (const auto& p : plain.Params())
                params.push_back({p.kind == db::ArgKind::Number
                                      ? platform::odbc::Param::Kind::Number
                                      : platform::odbc::Param::Kind::Text,
                                  p.value});
            return c.Execute(plain.SqlText(), params, 0);
        };
        const auto t0 = Clock::now();
        for (const auto& r : lines) {
            const auto answer = call(importing::ImportCommand(r, "512"));
            if (answer.rows.empty() || answer.rows[0][0] != "DONE") continue;
            call(importing::AutoQcCommand(*answer.rows[0][2], importing::TestGroup(r.bath)));
        }
        bare = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    }

    // The board's pass: file, parser, events, worker, runner, lights.
    reset();
    db::RegisterBackend(std::make_shared<testing::PgLab>());
    QTemporaryDir dir;
    const bench::PassFigure figure =
        bench::RunBoardPass(testing::PgLab::kPrefix + pg, dir.path(), lines);
    const double pass = figure.microsPerResult;
    std::printf("PostgreSQL over ODBC, %d lines (%d sent by the pass)\n", n, figure.resultsSent);
    std::printf("bare calls, one kept connection, prepared: %.0f us per result\n", bare);
    std::printf("board's whole pass:                        %.0f us per result (%.2f x; goal: at "
                "most 1.25)\n",
                pass, pass / bare);
    return 0;
}
