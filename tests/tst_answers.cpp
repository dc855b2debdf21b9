// Whatever the lab database answers: a table of answers through the board's real pass and
// import step over PostgreSQL's ODBC driver, the lab's functions answering as each lab number is
// set up to, with the line's identity off and on. After ten ticks: the rows recorded for the line
// (never two), the auto-QC calls, what Recent results and the health say.
#include <BoardFixture.h>
#include <PgLab.h>
#include <RecentResults.h>

#include <QtTest>

using namespace testing;
using board::HealthState;

namespace {

// The lab's functions answer from a table: per lab number, whether the import answers a row and
// records a determination, the row's columns as text (any oddness a LIMS may answer), and what
// the auto-QC answers for the sample's id. QC calls are counted by a sequence, which a refused
// call does not roll back.
constexpr const char* kSchema = R"sql(
DROP TABLE IF EXISTS answers, determinations, imported_lines, qc_lines CASCADE;
DROP SEQUENCE IF EXISTS qc_calls;
CREATE SEQUENCE qc_calls;
CREATE TABLE answers (lab_number text PRIMARY KEY, lab_id int, answers_row bool, records bool,
    status text, run_no text, lab_id_said text, qc text, qc_run text);
CREATE TABLE determinations (id serial PRIMARY KEY, lab_number text, value text, emp_num int);
CREATE TABLE imported_lines (line_id text PRIMARY KEY, status text, run_no text, lab_id text);
CREATE OR REPLACE FUNCTION import_kv(v text, lab text, e numeric)
    RETURNS TABLE (status text, run_no text, lab_id text) AS $$
DECLARE a answers;
BEGIN
    SELECT * INTO a FROM answers x WHERE x.lab_number = lab;
    IF NOT FOUND OR NOT a.answers_row THEN RETURN; END IF;
    IF a.records THEN
        INSERT INTO determinations (lab_number, value, emp_num) VALUES (lab, v, e);
    END IF;
    RETURN QUERY SELECT a.status, a.run_no, a.lab_id_said;
END $$ LANGUAGE plpgsql;
CREATE OR REPLACE FUNCTION import_kv40(v text, lab text, fn text, lc text, b numeric, t numeric,
    d numeric, e numeric) RETURNS TABLE (status text, run_no text, lab_id text)
    AS $$ SELECT * FROM import_kv(v, lab, e) $$ LANGUAGE sql;
CREATE OR REPLACE FUNCTION import_kv100(v text, lab text, fn text, lc text, b numeric, t numeric,
    d numeric, e numeric) RETURNS TABLE (status text, run_no text, lab_id text)
    AS $$ SELECT * FROM import_kv(v, lab, e) $$ LANGUAGE sql;
CREATE OR REPLACE FUNCTION import_kv_once(v text, lab text, e numeric, line text)
    RETURNS TABLE (status text, run_no text, lab_id text) AS $$
DECLARE s text; r text; i text;
BEGIN
    SELECT x.status, x.run_no, x.lab_id INTO s, r, i FROM imported_lines x WHERE x.line_id = line;
    IF FOUND THEN RETURN QUERY SELECT s, r, i; RETURN; END IF;
    SELECT * INTO s, r, i FROM import_kv(v, lab, e);
    IF NOT FOUND THEN RETURN; END IF;
    INSERT INTO imported_lines VALUES (line, s, r, i);
    RETURN QUERY SELECT s, r, i;
END $$ LANGUAGE plpgsql;
CREATE OR REPLACE FUNCTION import_kv40_once(v text, lab text, fn text, lc text, b numeric, t numeric,
    d numeric, e numeric, line text) RETURNS TABLE (status text, run_no text, lab_id text)
    AS $$ SELECT * FROM import_kv_once(v, lab, e, line) $$ LANGUAGE sql;
CREATE OR REPLACE FUNCTION import_kv100_once(v text, lab text, fn text, lc text, b numeric, t numeric,
    d numeric, e numeric, line text) RETURNS TABLE (status text, run_no text, lab_id text)
    AS $$ SELECT * FROM import_kv_once(v, lab, e, line) $$ LANGUAGE sql;
CREATE OR REPLACE FUNCTION labtrack_autoqc(id numeric, grp text, rs text)
    RETURNS TABLE (run_no text, status text) AS $$
DECLARE a answers;
BEGIN
    PERFORM nextval('qc_calls');
    SELECT * INTO a FROM answers x WHERE x.lab_id = id;
    IF a.qc = 'refused' THEN RAISE EXCEPTION 'the auto-QC refuses sample %', id; END IF;
    IF a.qc = 'no rows' THEN RETURN; END IF;
    RETURN QUERY SELECT a.qc_run, 'PASS'::text;
END $$ LANGUAGE plpgsql;
CREATE TABLE qc_lines (line_id text PRIMARY KEY, run_no text, status text);
CREATE OR REPLACE FUNCTION labtrack_autoqc_once(id numeric, grp text, rs text, line text)
    RETURNS TABLE (run_no text, status text) AS $$
DECLARE r text; s text;
BEGIN
    SELECT x.run_no, x.status INTO r, s FROM qc_lines x WHERE x.line_id = line;
    IF FOUND THEN RETURN QUERY SELECT r, s; RETURN; END IF;
    SELECT * INTO r, s FROM labtrack_autoqc(id, grp, rs);
    IF NOT FOUND THEN RETURN; END IF;
    INSERT INTO qc_lines VALUES (line, r, s);
    RETURN QUERY SELECT r, s;
END $$ LANGUAGE plpgsql;
)sql";

// ResultText is given 12345 further down, while the answers row is keyed by this padded form.
// import_kv compares lab numbers as text, so asking for '12345' would find no row and the case
// would look like "no rows".
constexpr const char* kLab = "00012345";

// One answer of the table, and what the board must make of it.
struct Answer {
    // The import: whether it answers a row and records, and the row.
    bool answersRow = true;
    // Takes effect just when answersRow is true: import_kv returns before its INSERT when no row
    // is to be answered, so true here with answersRow false would still record nothing.
    bool records = true;
    // Text, because a case may answer something that is no number; nullopt stands for SQL NULL.
    // labId is what the import says, kept apart from the number 1001 in answers.lab_id by which
    // labtrack_autoqc finds its row: "A-1001" here changes the answer and not that key.
    std::optional<std::string> status = "DONE", runNo = "1", labId = "1001";
    // The auto-QC: "rows", "no rows" or "refused"; its RUN_NO.
    std::string qc = "rows";
    // Used when qc is "rows". The status beside it is PASS whatever the case, so this number is
    // the part of a QC answer that a case can vary.
    std::optional<std::string> qcRun = "1";
};
// The defaults describe a plain DONE followed by a QC with RUN_NO 1, so a case names just what
// differs from that.
struct Want {
    int rows = 1;    // determinations recorded for the line
    // How often a QC is asked again within ten ticks depends on the board's waits between tries,
    // so for those cases the exact number is left open.
    int qcCalls = 1; // exactly; -1: asked again, at least twice
    // False where the line is still held after ten ticks: the import gave no row, or the QC was
    // refused. A QC that gave no rows is asked again as well, but with the work file gone.
    bool workFileGone = true;
    bool listedRed = false; // the newest result in Recent results waits for someone
    std::string note = {};  // what Recent results says of it (its start)
    HealthState health = HealthState::Ok;
    // Whether a sound was asked for at least once, not how often. Red does not imply it: DONE with
    // a null RUN_NO is red and silent, DONE with a QC RUN_NO of 2 is red and chimes.
    bool chime = false;
};

// Gives an SQL literal: 40000 becomes '40000', and nullopt the bare word NULL, not a text. The
// text goes in as it stands, so a case's values must hold no single quote.
std::string Sql(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : std::string("NULL");
}

} // namespace

// QTest keeps column values in QVariant, which has to know these types. The macro specialises a Qt
// template, so it stands at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Want)

class TestAnswers : public QObject {
    Q_OBJECT
    std::string pg = qEnvironmentVariable("PG_CONNECT").toStdString();

  private Q_SLOTS:
    void answers_data() {
        // The << chain at the end fills the columns by position, so it must give identity, answer
        // and want in this order and with exactly these types.
        QTest::addColumn<bool>("identity");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Want>("want");
        // Ends inside the bracket so that a case can add the values it expects. Notes are compared
        // by their start, which lets a case stop after the RUN_NO, as the one with "40000" does.
        const std::string unusable = "recorded (the database answered DONE), but its answer has "
                                     "no usable RUN_NO or LAB_ID (RUN_NO ";
        struct Row {
            const char* name;
            Answer answer;
            Want want;
        };
        // Each case changes one part of the chain and follows it to the end. REJECTED with records
        // false, for example, makes import_kv skip its INSERT yet answer a row: no determination,
        // no QC call, and a red result with the status in its note.
        const Row rows[] = {
            {"done", {}, {}},
            {"done, a rerun", {.qcRun = "2"}, {.listedRed = true, .chime = true}},
            {"done, RUN_NO null",
             {.runNo = std::nullopt},
             {.qcCalls = 0, .listedRed = true, .note = unusable + "null, LAB_ID \"1001\")"}},
            {"done, RUN_NO out of range",
             {.runNo = "40000"},
             {.qcCalls = 0, .listedRed = true, .note = unusable + "\"40000\""}},
            {"done, RUN_NO not a number",
             {.runNo = "one"},
             {.qcCalls = 0, .listedRed = true, .note = unusable + "\"one\""}},
            {"done, LAB_ID null",
             {.labId = std::nullopt},
             {.qcCalls = 0, .listedRed = true, .note = unusable + "\"1\", LAB_ID null)"}},
            {"done, LAB_ID not a number",
             {.labId = "A-1001"},
             {.qcCalls = 0, .listedRed = true, .note = unusable + "\"1\", LAB_ID \"A-1001\")"}},
            {"done in lower case",
             {.status = "done"},
             {.qcCalls = 0,
              .listedRed = true,
              .note = "Not done: the database answered \"done\"",
              .health = HealthState::Waiting,
              .chime = true}},
            {"the routine status",
             {.status = "PENDING"},
             {.qcCalls = 0, .note = "Not done: the database answered \"PENDING\""}},
            {"another status, recorded",
             {.status = "HELD FOR REVIEW"},
             {.qcCalls = 0,
              .listedRed = true,
              .note = "Not done: the database answered \"HELD FOR REVIEW\"",
              .health = HealthState::Waiting,
              .chime = true}},
            {"another status, not recorded",
             {.records = false, .status = "REJECTED"},
             {.rows = 0,
              .qcCalls = 0,
              .listedRed = true,
              .note = "Not done: the database answered \"REJECTED\"",
              .health = HealthState::Waiting,
              .chime = true}},
            {"a null status",
             {.status = std::nullopt},
             {.qcCalls = 0,
              .listedRed = true,
              .note = "Not done: the database answered \"\"",
              .health = HealthState::Waiting,
              .chime = true}},
            {"no rows",
             {.answersRow = false, .records = false},
             {.rows = 0, .qcCalls = 0, .workFileGone = false, .health = HealthState::Stopped}},
            {"QC, no rows", {.qc = "no rows"}, {.qcCalls = -1, .health = HealthState::Waiting}},
            {"QC, RUN_NO null",
             {.qcRun = std::nullopt},
             {.listedRed = true,
              .note = "recorded and its auto-QC ran, but the QC's answer has no usable RUN_NO "
                      "(null): whether it needs a rerun is not known"}},
            {"QC, RUN_NO out of range",
             {.qcRun = "-40000"},
             {.listedRed = true,
              .note = "recorded and its auto-QC ran, but the QC's answer has "
                      "no usable RUN_NO (\"-40000\")"}},
            {"QC refused",
             {.qc = "refused"},
             {.qcCalls = -1, .workFileGone = false, .health = HealthState::Held}},
        };
        // Both rounds share one Want: the line's identity must not change what the operator sees.
        // The suffix keeps the row names of the two rounds apart.
        for (bool identity : {false, true})
            for (const Row& r : rows)
                QTest::addRow("%s%s", r.name, identity ? ", with the line's identity" : "")
                    << identity << r.answer << r.want;
    }
    void answers() {
        // Comes before the first connection, so a machine without the server reports the cases as
        // skipped, not failed.
        if (pg.empty()) QSKIP("needs PG_CONNECT (run through tests/pg/with_server.sh)");
        QFETCH(bool, identity);
        QFETCH(Answer, answer);
        QFETCH(Want, want);
        // The test's own connection, apart from the board's. It prepares the answer first and
        // reads the counts at the end, so what it finds is what the board's session has committed.
        platform::odbc::Connection lab(pg, 5);
        // Runs for each case: the DROPs empty the recorded rows, the remembered lines and the call
        // counter, so nothing from the case before can answer or be counted here.
        lab.Execute(kSchema, {}, 0);
        // Values go in by position and must follow the column order of CREATE TABLE answers. The
        // fixed 1001 is the key for the QC; the lab_id that the import says comes later in the
        // row.
        lab.Execute("INSERT INTO answers VALUES ('" + std::string(kLab) + "', 1001, " +
                        (answer.answersRow ? "true" : "false") + ", " +
                        (answer.records ? "true" : "false") + ", " + Sql(answer.status) + ", " +
                        Sql(answer.runNo) + ", " + Sql(answer.labId) + ", '" + answer.qc + "', " +
                        Sql(answer.qcRun) + ")",
                    {}, 0);

        BoardFixture f;
        // The fixture comes with a board already built. It is dropped before the backends and
        // settings change, and a new one is built below, since settings changed here are handed
        // over at construction.
        f.board.reset();
        f.session.ClearBackends();
        f.session.Register(std::make_shared<PgLab>());
        f.settings.connectString = QString::fromStdString(PgLab::kPrefix + pg);
        f.settings.lineIdentity = identity;
        f.settings.historyFile = f.dir.filePath(QStringLiteral("recent.tsv"));
        f.board = std::make_unique<board::frm_Visc>(
            board::BoardServices{f.sound, f.placement, f.messages, *f.files, f.clock, f.session},
            f.settings, board::BoardPictures::FromResources());
        auto& c = f.board->Controller();
        // From here on just the ticks called by hand count; a tick of the real timer would upset
        // the count of ten.
        f.Timer()->stop();
        // A new board starts with the box unchecked and no employee number, so both are set before
        // the first tick.
        f.Import()->setCheckState(Qt::Checked);
        c.SetEmpNum("512");
        WriteFile(f.Work(), ResultText("12345", 1, 2, "300.5", "45.6") + "\r\n");
        // The fixture's clock jumps 61 seconds a tick, about ten minutes in all, without real
        // waiting. That gives a failed step time to be tried again, and a finished line nine
        // chances to be wrongly imported twice.
        for (int tick = 0; tick < 10; ++tick) {
            c.Timer1_Timer();
            f.clock.now += std::chrono::seconds(61); // past any retry's wait
        }

        // at() and value() throw on a missing row or a NULL, so a query that goes wrong ends the
        // test and is not taken for a count of 0.
        const auto count = [&](const std::string& sql) {
            return std::stoi(lab.Execute(sql, {}, 0).rows.at(0).at(0).value());
        };
        QCOMPARE(count("SELECT count(*) FROM determinations"), want.rows);
        // A fresh sequence already shows last_value 1 before its first use, and still 1 after it;
        // is_called tells the two apart, giving 0 and 1.
        const int qcCalls = count("SELECT CASE WHEN is_called THEN last_value ELSE 0 END "
                                  "FROM qc_calls");
        if (want.qcCalls < 0)
            QVERIFY2(qcCalls >= 2, std::to_string(qcCalls).c_str());
        else
            QCOMPARE(qcCalls, want.qcCalls);
        QCOMPARE(!QFile::exists(f.Work()), want.workFileGone);
        const auto shown = c.History().ForDisplay();
        // Cases that expect neither red nor a note say nothing about the list here, but the count
        // of unacknowledged results below still holds them to zero.
        if (want.listedRed || !want.note.empty()) {
            QVERIFY(!shown.empty());
            QCOMPARE(shown.front().Waiting(), want.listedRed);
            if (!want.note.empty())
                QVERIFY2(shown.front().note.startsWith(QString::fromStdString(want.note)),
                         qPrintable(shown.front().note));
        }
        // One and not more: ten ticks over the same line must not pile up red results.
        QCOMPARE(c.History().Unacknowledged(), want.listedRed ? 1 : 0);
        QCOMPARE(int(c.CurrentHealth().state), int(want.health));
        QCOMPARE(!f.sound.calls.empty(), want.chime);
        // Acknowledged, a result the database did not take as done no longer holds the health.
        if (want.health == HealthState::Waiting && want.listedRed) {
            // "QC, no rows" is Waiting too, but has no red result to acknowledge, so the condition
            // leaves it out. The health is read after one more tick.
            c.History().AcknowledgeAll(QStringLiteral("512"));
            c.Timer1_Timer();
            QCOMPARE(int(c.CurrentHealth().state), int(HealthState::Ok));
        }
    }
};

QTEST_MAIN(TestAnswers)
#include "tst_answers.moc"
