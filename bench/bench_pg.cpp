// The board's whole pass over PostgreSQL (through its ODBC driver, the shape of a networked
// lab server), per result, beside a bare loop that makes the same procedure calls on one kept
// connection with prepared statements. The lab's procedures are PL/pgSQL functions here, and
// the bench's backend calls them as functions. Run through bench/pg_pass.sh, which starts a
// private server; "floor" among its arguments measures the bare loop with the pass's records
// beside the bare loop alone, instead; "identity": the lab's imports that take the line's
// identity (Database/LineIdentity=true), for the pass and the bare loop alike.
#include "BenchBoard.h"
#include "BenchCommon.h"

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
#include <optional>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(viscboard);
    const bench::BoardLog log;
    const std::string pg = qEnvironmentVariable("PG_CONNECT").toStdString();
    if (pg.empty()) {
        std::fprintf(stderr, "bench_pg: run it through bench/pg_pass.sh\n");
        return 2;
    }
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const auto lines = bench::Lines(n);
    const auto said = [&](const char* word) {
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == word) return true;
        return false;
    };
    const bool identity = said("identity");
    const std::string cell = identity ? " (with the line's identity)" : "";
    const auto reset = [&] {
        platform::odbc::Connection c(pg, 5);
        c.Execute(testing::PgLabSchema, {}, 0);
    };

    // Bare: the same calls on one kept connection, prepared once, on this thread; with the
    // records, also what the pass keeps for each result beside them (see PassRecords).
    const auto bareCalls = [&](bool withRecords) {
        reset();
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
        // The imports as the pass sends them, made beforehand: the pass's own work is not the
        // reference's. (Each call is still put into the server's dialect, as the pass's are.)
        std::optional<bench::PassRecords> records;
        if (withRecords) records.emplace(testing::PgLab::kPrefix + pg, identity);
        bench::PassRecords ids(testing::PgLab::kPrefix + pg, identity); // identities' shape only
        std::vector<db::Command> imports;
        std::vector<std::string> lineIds;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            lineIds.push_back(identity ? ids.LineId(static_cast<int>(i) + 1, lines[i].value)
                                       : std::string());
            imports.push_back(importing::ImportCommand(lines[i], "512", lineIds.back()));
        }
        bench::OverrideSample(bench::PerOperation(n, [&](int) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const int lineNo = static_cast<int>(i) + 1;
                if (records) records->Sending(lineNo);
                const auto answer = call(imports[i]);
                if (!answer.rows.empty() && answer.rows[0][0] == "DONE") {
                    if (records) records->BeforeQc(lineNo, lines[i], *answer.rows[0][2]);
                    call(importing::AutoQcCommand(*answer.rows[0][2],
                                                  importing::TestGroup(lines[i].bath),
                                                  lineIds[i]));
                }
                if (records) records->Answered(lineNo, lines[i]);
            }
            records.reset(); // synced, as at a pass's end
        }));
    };
    const auto bare = [&](int) { bareCalls(false); };

    // The least any pass can cost: the bare calls with the records that the pass keeps.
    if (said("floor")) {
        bench::Compare(
            ("PostgreSQL over ODBC" + cell + ", quiet: the pass's records alone").c_str(),
            "bare calls + the pass's records", "bare calls, kept connection, prepared", 7, 1,
            [&](int) { bareCalls(true); }, bare, 0);
        bench::CompetingLoad load;
        bench::Compare(
            ("PostgreSQL over ODBC" + cell + ", two busy threads beside it: the records alone")
                .c_str(),
            "bare calls + the pass's records", "bare calls, kept connection, prepared", 7, 1,
            [&](int) { bareCalls(true); }, bare, 0);
        return 0;
    }

    // The board's pass: the tick, the importer's thread (file, parser, runner), the lights.
    db::Session session;
    session.Register(std::make_shared<testing::PgLab>());
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("share"));
    int sent = 0;
    const auto pass = [&](int) {
        reset();
        // This lab answers a sample it does not know with nothing, which stops a pass: the
        // warm-up records one of its own, and the lab is made afresh after it.
        const bench::PassFigure figure = bench::RunBoardPass(
            session, testing::PgLab::kPrefix + pg, dir.filePath(QStringLiteral("share")), lines,
            {{"00010000", "1", "1", "300.5", "45.6"}, reset}, identity);
        sent = figure.resultsSent;
        bench::OverrideSample(figure.perResult);
    };
    bench::Compare(("PostgreSQL over ODBC" + cell + ", quiet").c_str(), "board's whole pass",
                   "bare calls, kept connection, prepared", 5, 1, pass, bare, 1.05, 1.1);
    if (said("quiet")) return 0; // for a profiler
    {
        bench::CompetingLoad load;
        bench::Compare(("PostgreSQL over ODBC" + cell + ", two busy threads beside it").c_str(),
                       "board's whole pass", "bare calls, kept connection, prepared", 5, 1, pass,
                       bare, 1.05, 1.1);
    }
    std::printf("  (%d lines a round, %d sent by the pass)\n", n, sent);
    return 0;
}
