// The board's whole pass over PostgreSQL (through its ODBC driver, the shape of a networked
// lab server), per result, beside a bare loop that makes the same procedure calls on one kept
// connection with prepared statements. The lab's procedures are PL/pgSQL functions here, and
// the bench's backend calls them as functions. Run through bench/pg_pass.sh, which starts a
// private server.
#include <FileService.h>
#include <ImportResultLine.h>
#include <OdbcBackend.h>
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

const char* const kSchema = R"sql(
DROP TABLE IF EXISTS samples, runs, determinations CASCADE;
CREATE TABLE samples (lab_number text PRIMARY KEY, lab_id int NOT NULL);
CREATE TABLE runs (lab_number text, test_group text, run_no int NOT NULL DEFAULT 1,
                   PRIMARY KEY (lab_number, test_group));
CREATE TABLE determinations (id serial PRIMARY KEY, lab_number text, test_group text,
    run_no int, value numeric, bath int, tube int, duration numeric, filename text,
    labcode text, emp_num int);
CREATE OR REPLACE FUNCTION import_kv(grp text, v text, lab text, fn text, lc text, b numeric,
    t numeric, d numeric, e numeric) RETURNS TABLE (status text, run_no int, lab_id int) AS $$
DECLARE r int; id int; n int;
BEGIN
    SELECT s.lab_id INTO id FROM samples s WHERE s.lab_number = lab;
    IF NOT FOUND THEN RETURN; END IF;
    INSERT INTO runs VALUES (lab, grp, 1) ON CONFLICT DO NOTHING;
    SELECT x.run_no INTO r FROM runs x WHERE x.lab_number = lab AND x.test_group = grp;
    INSERT INTO determinations (lab_number, test_group, run_no, value, bath, tube, duration,
        filename, labcode, emp_num) VALUES (lab, grp, r, v::numeric, b, t, d, fn, lc, e);
    SELECT count(*) INTO n FROM determinations x
        WHERE x.lab_number = lab AND x.test_group = grp AND x.run_no = r;
    RETURN QUERY SELECT CASE WHEN n >= 2 THEN 'DONE' ELSE 'PENDING' END, r, id;
END $$ LANGUAGE plpgsql;
CREATE OR REPLACE FUNCTION import_kv40(v text, lab text, fn text, lc text, b numeric,
    t numeric, d numeric, e numeric) RETURNS TABLE (status text, run_no int, lab_id int)
    AS $$ SELECT * FROM import_kv('KV40', v, lab, fn, lc, b, t, d, e) $$ LANGUAGE sql;
CREATE OR REPLACE FUNCTION import_kv100(v text, lab text, fn text, lc text, b numeric,
    t numeric, d numeric, e numeric) RETURNS TABLE (status text, run_no int, lab_id int)
    AS $$ SELECT * FROM import_kv('KV100', v, lab, fn, lc, b, t, d, e) $$ LANGUAGE sql;
CREATE OR REPLACE FUNCTION labtrack_autoqc(id numeric, grp text, rs text)
    RETURNS TABLE (run_no int, status text) AS $$
DECLARE lab text; r int; a numeric; b numeric;
BEGIN
    SELECT s.lab_number INTO lab FROM samples s WHERE s.lab_id = id;
    SELECT x.run_no INTO r FROM runs x WHERE x.lab_number = lab AND x.test_group = grp;
    IF NOT FOUND THEN RETURN; END IF;
    SELECT max(q.value), min(q.value) INTO a, b FROM (SELECT value FROM determinations x
        WHERE x.lab_number = lab AND x.test_group = grp AND x.run_no = r
        ORDER BY x.id DESC LIMIT 2) q;
    IF abs(a - b) / ((a + b) / 2) * 100 > 0.35 THEN
        UPDATE runs x SET run_no = r + 1 WHERE x.lab_number = lab AND x.test_group = grp;
        RETURN QUERY SELECT r + 1, 'RERUN'::text;
    ELSE
        RETURN QUERY SELECT r, 'PASS'::text;
    END IF;
END $$ LANGUAGE plpgsql;
INSERT INTO samples SELECT lpad((10000 + i)::text, 8, '0'), 1000 + i FROM generate_series(0, 199) i;
)sql";

// The lab's procedures as PostgreSQL functions: "exec P @a = ?, ..." runs as
// "SELECT * FROM p(?, ...)" with the same parameters in the same order.
class PgLab final : public db::Backend {
  public:
    static constexpr const char* kPrefix = "pglab:";
    bool Accepts(const std::string& c) const override { return c.rfind(kPrefix, 0) == 0; }
    db::Answer Run(const db::Target& t, const db::Command& c) override {
        db::Target real = t;
        real.connect = t.connect.substr(std::string_view(kPrefix).size());
        return odbc_->Run(real, Translate(c));
    }
    static db::Command Translate(const db::Command& c) {
        const auto params = c.Params();
        std::string sql = "SELECT * FROM " + c.BareName() + "(";
        for (std::size_t i = 0; i < params.size(); ++i)
            sql += i ? ", ?" : "?";
        return db::Command::Plain(sql + ")", params);
    }

  private:
    std::shared_ptr<db::Backend> odbc_ = db::MakeOdbcBackend();
};

std::vector<importing::ResultLine> Lines(int n) {
    std::vector<importing::ResultLine> lines;
    for (int i = 0; i < n; ++i) {
        const int pair = i / 2;
        char lab[16];
        std::snprintf(lab, sizeof lab, "%08d", 10000 + pair % 200);
        lines.push_back({lab, std::to_string(pair % 3 + 1), std::to_string(pair % 4 + 1), "300.5",
                         (pair % 5 == 0 && i % 2) ? "48.0" : "45.6"});
    }
    return lines;
}

struct Silent final : platform::Sound {
    bool sndPlaySoundA(const std::string&, unsigned) override { return true; }
};
struct NoPlacement final : platform::WindowPlacement {
    int SetWindowPos(platform::WindowHandle, std::intptr_t, int, int, int, int, unsigned) override {
        return 1;
    }
};
struct NoMessages final : platform::Messages {
    void Show(const std::string&) override {}
};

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
    const auto lines = Lines(n);
    const auto reset = [&] {
        platform::odbc::Connection c(pg, 5);
        c.Execute(kSchema, {}, 0);
    };

    // Bare: the same calls on one kept connection, prepared once, on this thread.
    reset();
    double bare = 0;
    {
        platform::odbc::Connection c(pg, 5);
        const auto call = [&](const db::Command& cmd) {
            const db::Command plain = PgLab::Translate(cmd);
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
    db::RegisterBackend(std::make_shared<PgLab>());
    QTemporaryDir dir;
    Silent sound;
    NoPlacement placement;
    NoMessages messages;
    auto files = platform::MakeStdFileService();
    platform::QtEventPump events;
    platform::SteadyClock clock;
    board::BoardSettings settings;
    settings.connectString = QString::fromStdString(PgLab::kPrefix + pg);
    settings.shareFolder = dir.path();
    board::frm_Visc board({sound, placement, messages, *files, events, clock}, settings,
                          board::BoardPictures::FromResources());
    board.show();
    board.findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    board.findChild<QCheckBox*>(QStringLiteral("chk_import"))->setCheckState(Qt::Checked);
    board.SetEmpNum("512");
    {
        std::ofstream out(settings.WorkFile().toStdString(), std::ios::binary);
        for (const auto& r : lines)
            out << importing::FormatResultLine(r.labNumber, r.bath, r.tube, r.duration, r.value)
                << "\r\n";
    }
    const auto t0 = Clock::now();
    const auto report = board.Pass().ImportResults();
    const double pass = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    std::printf("PostgreSQL over ODBC, %d lines (%d sent by the pass)\n", n, report.resultsSent);
    std::printf("bare calls, one kept connection, prepared: %.0f us per result\n", bare);
    std::printf("board's whole pass:                        %.0f us per result (%.2f x; goal: at "
                "most 1.25)\n",
                pass, pass / bare);
    return 0;
}
