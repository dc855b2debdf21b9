/*
 * Lets procedure calls written for the lab's database run on PostgreSQL, by wrapping the ODBC
 * backend. A connect string with the class's prefix is accepted, the prefix is cut off, the
 * command is rewritten as a select from a function, and the ODBC backend runs the result. The
 * functions and their tables come from the schema text, which nothing here executes: it has to be
 * run on the server first. Runs, determinations and recorded lines live in those tables, so the
 * class itself keeps no state between commands.
 */
#pragma once

#include <OdbcBackend.h>

#include <string>
#include <string_view>

// The lab's four procedures, those the board calls, as PostgreSQL functions, for what needs a
// networked server: the whole pass over PostgreSQL's ODBC driver, and faults only a server
// shows. 200 samples, lab numbers 00010000 to 00010199, ids 1000 to 1199.
namespace testing {

// Dropping the tables first makes each run of this text start with no results. An import for an
// unknown lab number returns no row; the first value of a run gives PENDING, the second DONE. The
// QC compares the run's last two values: 100.0 and 100.3 differ by about 0.30 percent and pass,
// while 100.0 and 100.4 differ by about 0.40, so the run number goes up and the next import is
// PENDING again. The "once" functions lock on the line, so a repeated line waits, then gets the
// stored answer and adds nothing. A line that returned no row is not stored and can be sent again.
inline constexpr const char* PgLabSchema = R"sql(
DROP TABLE IF EXISTS samples, runs, determinations, imported_lines, qc_lines CASCADE;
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
-- The imports that record a line once, as docs/import-once.sql makes them on SQL Server.
CREATE TABLE imported_lines (line_id text PRIMARY KEY, status text, run_no int, lab_id int);
CREATE OR REPLACE FUNCTION import_kv_once(grp text, v text, lab text, fn text, lc text,
    b numeric, t numeric, d numeric, e numeric, line text)
    RETURNS TABLE (status text, run_no int, lab_id int) AS $$
DECLARE s text; r int; id int;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext(line));
    SELECT x.status, x.run_no, x.lab_id INTO s, r, id FROM imported_lines x WHERE x.line_id = line;
    IF FOUND THEN RETURN QUERY SELECT s, r, id; RETURN; END IF;
    SELECT * INTO s, r, id FROM import_kv(grp, v, lab, fn, lc, b, t, d, e);
    IF NOT FOUND THEN RETURN; END IF;
    INSERT INTO imported_lines VALUES (line, s, r, id);
    RETURN QUERY SELECT s, r, id;
END $$ LANGUAGE plpgsql;
CREATE OR REPLACE FUNCTION import_kv40_once(v text, lab text, fn text, lc text, b numeric,
    t numeric, d numeric, e numeric, line text) RETURNS TABLE (status text, run_no int, lab_id int)
    AS $$ SELECT * FROM import_kv_once('KV40', v, lab, fn, lc, b, t, d, e, line) $$ LANGUAGE sql;
CREATE OR REPLACE FUNCTION import_kv100_once(v text, lab text, fn text, lc text, b numeric,
    t numeric, d numeric, e numeric, line text) RETURNS TABLE (status text, run_no int, lab_id int)
    AS $$ SELECT * FROM import_kv_once('KV100', v, lab, fn, lc, b, t, d, e, line) $$ LANGUAGE sql;
-- The auto-QC that runs once for the line whose import it follows.
CREATE TABLE qc_lines (line_id text PRIMARY KEY, run_no int, status text);
CREATE OR REPLACE FUNCTION labtrack_autoqc_once(id numeric, grp text, rs text, line text)
    RETURNS TABLE (run_no int, status text) AS $$
DECLARE r int; s text;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('qc' || line));
    SELECT x.run_no, x.status INTO r, s FROM qc_lines x WHERE x.line_id = line;
    IF FOUND THEN RETURN QUERY SELECT r, s; RETURN; END IF;
    SELECT * INTO r, s FROM labtrack_autoqc(id, grp, rs);
    IF NOT FOUND THEN RETURN; END IF;
    INSERT INTO qc_lines VALUES (line, r, s);
    RETURN QUERY SELECT r, s;
END $$ LANGUAGE plpgsql;
INSERT INTO samples SELECT lpad((10000 + i)::text, 8, '0'), 1000 + i FROM generate_series(0, 199) i;
)sql";

// The lab's procedures as PostgreSQL functions: "exec P @a = ?, ..." runs as
// "SELECT * FROM p(?, ...)" with the same parameters in the same order.
class PgLab final : public db::Backend {
  public:
    static constexpr const char* kPrefix = "pglab:";
    // The options go to the ODBC backend unchanged; this class has none of its own.
    explicit PgLab(db::OdbcOptions options = {}) : odbc_(db::MakeOdbcBackend(options)) {}
    // The prefix counts only at the very start: "pglab:DSN=x" is accepted, "DSN=pglab:" is not.
    bool Accepts(const std::string& c) const override { return c.rfind(kPrefix, 0) == 0; }
    // Expects a target that Accepts has agreed to, because the prefix length is cut off without
    // another look: "pglab:DSN=x" becomes "DSN=x". The interrupt is handed on by reference, so the
    // ODBC backend works with the caller's own object.
    db::Answer Run(const db::Target& t, const db::Command& c, db::Interrupt& i) override {
        // The caller's target is const and keeps its prefix; only this copy loses it.
        db::Target real = t;
        real.connect = t.connect.substr(std::string_view(kPrefix).size());
        return odbc_->Run(real, Translate(c), i);
    }
    // A command with the bare name import_kv40 and eight parameters becomes "SELECT * FROM
    // import_kv40(?, ?, ?, ?, ?, ?, ?, ?)". Parameter names are dropped and values are matched by
    // position alone, so a function in the schema must declare its arguments in the order the
    // command lists them. PostgreSQL folds unquoted names to lower case, so capitals in the bare
    // name do no harm.
    static db::Command Translate(const db::Command& c) {
        const auto params = c.Params();
        std::string sql = "SELECT * FROM " + c.BareName() + "(";
        // The first placeholder has no comma before it; with no parameters the loop adds nothing
        // and the call ends as "()".
        for (std::size_t i = 0; i < params.size(); ++i)
            sql += i ? ", ?" : "?";
        return db::Command::Plain(sql + ")", params);
    }

  private:
    std::shared_ptr<db::Backend> odbc_;
};

} // namespace testing
