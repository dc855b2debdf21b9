/*
 * Implements the lab's procedures on one SQLite file: sign-in, recording a determination and the
 * automatic check of two determinations, besides the set-up and read-out calls. Each database
 * method takes the mutex and gets the connection from Db, which opens and upgrades the file at
 * first use. Import files a value under the sample's current run, and labtrack_AutoQC compares the
 * latest two values of that run and moves on to a new run when they differ too much. Both do their
 * work in one transaction and can store their answer under a line identity, so that a repeated
 * call gets the first answer back.
 */
#include "LabDb.h"

#include <QFileInfo>

#include "Libraries.h"
#include "Sqlite.h"

#include <cmath>
#include <cstdio>

namespace labdb {
namespace {

using sqlite::Database;
using sqlite::Statement;

// The current run of a test is sample_tests.run_no, while determinations.run_no is the run a value
// was recorded in. Earlier runs therefore stay in the table when the current one moves on. Values
// are kept as the text received and turned into numbers only when they are compared.
const char* const kSchema = R"sql(
CREATE TABLE operators (
    emp_num        INTEGER PRIMARY KEY,
    user_full_name TEXT NOT NULL,
    first_name     TEXT NOT NULL,
    last_name      TEXT NOT NULL,
    password_hash  TEXT NOT NULL
);
CREATE TABLE samples (
    lab_number TEXT PRIMARY KEY CHECK (length(lab_number) = 8),
    lab_id     INTEGER NOT NULL UNIQUE,
    -- A cancelled sample takes no results: its imports are answered with no rows.
    cancelled  INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sample_tests (
    lab_number TEXT NOT NULL REFERENCES samples (lab_number),
    test_group TEXT NOT NULL CHECK (test_group IN ('KV40', 'KV100')),
    run_no     INTEGER NOT NULL DEFAULT 1,
    status     TEXT NOT NULL DEFAULT 'PENDING',
    PRIMARY KEY (lab_number, test_group)
);
CREATE TABLE determinations (
    id          INTEGER PRIMARY KEY,
    lab_number  TEXT NOT NULL REFERENCES samples (lab_number),
    test_group  TEXT NOT NULL,
    run_no      INTEGER NOT NULL,
    value       TEXT NOT NULL,
    bath        INTEGER NOT NULL,
    tube        INTEGER NOT NULL,
    duration    TEXT NOT NULL,
    filename    TEXT NOT NULL,
    labcode     TEXT NOT NULL,
    emp_num     INTEGER NOT NULL,
    recorded_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX determinations_run ON determinations (lab_number, test_group, run_no);
CREATE TABLE qc_checks (
    id             INTEGER PRIMARY KEY,
    lab_number     TEXT NOT NULL,
    test_group     TEXT NOT NULL,
    run_no         INTEGER NOT NULL,
    difference_pct REAL NOT NULL,
    limit_pct      REAL NOT NULL,
    passed         INTEGER NOT NULL,
    checked_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// Lines imported with their identity, and what their import answered: a repeat gets the same
// answer and records nothing. Made when a database without it is first opened; a line's time
// was added later, and lines kept before it count from the first open that added it.
const char* const kLineSchema = R"sql(
CREATE TABLE IF NOT EXISTS imported_lines (
    line_id          TEXT PRIMARY KEY,
    determination_id INTEGER REFERENCES determinations (id),
    status           TEXT NOT NULL,
    run_no           INTEGER,
    lab_id           INTEGER,
    imported_at      TEXT
);
CREATE TABLE IF NOT EXISTS qc_lines (
    line_id   TEXT PRIMARY KEY,
    run_no    INTEGER NOT NULL,
    status    TEXT NOT NULL,
    asked_at  TEXT NOT NULL
);
)sql";

// An SQL expression to be pasted into a statement, not bound as a parameter. It yields UTC text of
// fixed width, so comparing two such texts compares their times.
constexpr const char* kNow = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

// Adds the time column to a table made before it existed, and forgets identities older than
// the given number of days: a line in doubt is resolved long before that.
void KeepLineIds(Database& db, int days) {
    bool hasTime = false;
    {
        // The inner block ends this query before the table it describes is altered.
        Statement cols(db, "SELECT 1 FROM pragma_table_info('imported_lines') "
                           "WHERE name = 'imported_at'");
        hasTime = cols.Step();
    }
    if (!hasTime) db.Exec("ALTER TABLE imported_lines ADD COLUMN imported_at TEXT");
    // Rows without a time would never be deleted below, since a comparison with NULL is not true;
    // they count as imported now.
    db.Exec(std::string("UPDATE imported_lines SET imported_at = ") + kNow +
            " WHERE imported_at IS NULL");
    // Zero or a negative number keeps the identities for good.
    if (days <= 0) return;
    // With days at 30 the bound text is "-30 days". Only the identity goes, not the determination,
    // so a line repeated after that is recorded as a new one.
    Statement(db, "DELETE FROM imported_lines WHERE imported_at < "
                  "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?)")
        .Bind(1, "-" + std::to_string(days) + " days")
        .Run();
    Statement(db, "DELETE FROM qc_lines WHERE asked_at < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?)")
        .Bind(1, "-" + std::to_string(days) + " days")
        .Run();
}

// Gives one settings key per test group, such as "qc_limit_pct.KV40".
std::string LimitKey(const std::string& testGroup) {
    return "qc_limit_pct." + testGroup;
}

void StoreLimit(Database& db, const std::string& testGroup, double percent) {
    // Replaces an earlier limit. The number is stored with six decimals, so 0.35 becomes
    // "0.350000".
    Statement(db, "INSERT OR REPLACE INTO settings VALUES (?, ?)")
        .Bind(1, LimitKey(testGroup))
        .Bind(2, std::to_string(percent))
        .Run();
}

// The determinability limit of a test group, in percent of the mean of two determinations.
double LimitOf(Database& db, const std::string& testGroup) {
    Statement st(db, "SELECT CAST(value AS REAL) FROM settings WHERE key = ?");
    st.Bind(1, LimitKey(testGroup));
    // A group with no stored limit uses the default.
    return st.Step() ? st.Real(0) : DefaultQcLimitPercent;
}

// The stored hash text carries its own salt and cost settings, so hashes made at either HashCost
// can be verified here. The library returns 0 for a match.
bool Verify(const std::string& hash, const std::string& password) {
    return Sodium().pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

} // namespace

// Does not touch the file. The mutex lives on the heap because a mutex cannot be moved and LabDb
// can.
LabDb::LabDb(const std::string& path, HashCost cost, int lineIdDays)
    : path_(path), cost_(cost), lineIdDays_(lineIdDays),
      m_(std::make_unique<std::recursive_mutex>()) {}

LabDb::~LabDb() = default;
// The source loses its mutex, so it must not be used after the move.
LabDb::LabDb(LabDb&&) noexcept = default;

// The caller must hold the mutex, as db_ is tested and set here without a lock of its own.
Database& LabDb::Db() {
    // One connection for the object's life, opened at the first call: a missing file or one
    // that is not a lab database fails there, and the next call tries again.
    if (!db_) {
        auto db = std::make_unique<Database>(path_, Database::Mode::OpenExisting);
        // No commit is acknowledged before it is on disk.
        db->Exec("PRAGMA synchronous = FULL");
        // Adds the identity tables to a database that was made without them, before KeepLineIds
        // reads them.
        db->Exec(kLineSchema);
        KeepLineIds(*db, lineIdDays_);
        // Assigned last, so a failure in any step above leaves db_ empty and no half-prepared
        // connection in use.
        db_ = std::move(db);
    }
    return *db_;
}

// Returns an empty text when the database can be used, otherwise the first reason found. The
// checks run from the plainest to the most costly, so the reason is as exact as possible.
std::string LabDb::Problem(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) return "the file does not exist";
    if (!info.isFile()) return "it is not a file";
    if (std::string missing = LibraryProblem(); !missing.empty()) return missing;
    try {
        Database db(path, Database::Mode::OpenExisting);
        // LIMIT 0 reads no rows, but preparing the statement fails if one of the tables is
        // missing. The two identity tables are left out, since Db creates them when needed.
        db.Exec("SELECT 1 FROM operators, samples, sample_tests, determinations, qc_checks, "
                "settings LIMIT 0");
    } catch (const std::exception&) {
        return "it is not a lab database";
    }
    return {};
}

void LabDb::Create(const std::string& path) {
    Database db(path, Database::Mode::Create);
    // SQLite cannot switch to WAL inside a transaction, so this comes before it. The mode is
    // stored in the file and holds for later connections.
    db.Exec("PRAGMA journal_mode = WAL");
    // The tables and default limits appear together or not at all.
    sqlite::Transaction tx(db);
    db.Exec(kSchema);
    db.Exec(kLineSchema);
    for (const char* group : {"KV40", "KV100"})
        StoreLimit(db, group, DefaultQcLimitPercent);
    tx.Commit();
}

// Stores only a salted hash of the password. An empty password, or one that already signs somebody
// in, is refused.
void LabDb::AddOperator(const Operator& op, const std::string& password) {
    if (password.empty()) throw platform::Error(platform::errnum::Database, "Empty password");
    // The password identifies the operator at sign-in, so no two operators may share one.
    if (lab_login(password))
        throw platform::Error(platform::errnum::Database,
                              "Another operator already has this password");
    char hash[crypto_pwhash_STRBYTES];
    const bool minimum = cost_ == HashCost::Minimum;
    // Hashing is slow by design and runs before the mutex is taken, so other calls can go on
    // meanwhile. Minimum trades strength for speed.
    if (Sodium().pwhash_str(
            hash, password.data(), password.size(),
            minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
            minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw platform::Error(platform::errnum::Database, "Out of memory while hashing");
    const std::lock_guard lock(*m_);
    Database& db = Db();
    Statement(db, "INSERT INTO operators VALUES (?, ?, ?, ?, ?)")
        .Bind(1, op.empNum)
        .Bind(2, op.fullName)
        .Bind(3, op.firstName)
        .Bind(4, op.lastName)
        .Bind(5, std::string(hash))
        .Run();
}

// The schema refuses a lab number that is not 8 characters long, and a lab number or lab id
// already in use.
void LabDb::AddSample(const std::string& labNumber, std::int64_t labId) {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    Statement(db, "INSERT INTO samples (lab_number, lab_id) VALUES (?, ?)")
        .Bind(1, labNumber)
        .Bind(2, labId)
        .Run();
}

void LabDb::SetCancelled(const std::string& labNumber, bool cancelled) {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    Statement(db, "UPDATE samples SET cancelled = ? WHERE lab_number = ?")
        .Bind(1, static_cast<std::int64_t>(cancelled))
        .Bind(2, labNumber)
        .Run();
    // SQLite counts the rows matched, even if the value stays the same. Zero therefore means an
    // unknown sample, and cancelling twice is no error.
    if (Sqlite().changes(db.Handle()) == 0)
        throw platform::Error(platform::errnum::Database, "no sample " + labNumber);
}

// Applies from the next check on, as the limit is read afresh for each one; checks already stored
// keep the limit they were judged by.
void LabDb::SetQcLimit(const std::string& testGroup, double percent) {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    StoreLimit(db, testGroup, percent);
}

double LabDb::QcLimit(const std::string& testGroup) {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    return LimitOf(db, testGroup);
}

void LabDb::SeedDemo(const std::string& password, int samples) {
    AddOperator({512, "Demo Operator", "Demo", "Operator"}, password);
    // The first sample is "00012345" with lab id 345, the second "00012346" with 346. With samples
    // at 0 only the operator is added.
    for (int i = 1; i <= samples; ++i) {
        char lab[16];
        std::snprintf(lab, sizeof lab, "%08d", 12344 + i);
        AddSample(lab, 344 + i);
    }
}

// Opens the connection ahead of a command, so that a failure shows before any work and Interrupt
// has a handle to act on.
void LabDb::Open() {
    const std::lock_guard lock(*m_);
    Db();
}

// Takes no lock, because the method running the statement holds the mutex until it ends and
// waiting for it would defeat the interrupt. SQLite allows this call from another thread.
void LabDb::Interrupt() {
    // The handle is set once, under the lock, before any statement can run on it.
    if (sqlite3* h = db_ ? db_->Handle() : nullptr) Sqlite().interrupt(h);
}

// Finds the operator by password alone. Each hash has its own salt, so SQL cannot look one up; the
// stored hashes are tried in order of employee number until one matches, and the time grows with
// the number of operators.
std::optional<Operator> LabDb::lab_login(const std::string& password) {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    Statement st(db, "SELECT emp_num, user_full_name, first_name, last_name, password_hash "
                     "FROM operators ORDER BY emp_num");
    while (st.Step()) {
        if (Verify(st.Text(4), password))
            return Operator{st.Int(0), st.Text(1), st.Text(2), st.Text(3)};
    }
    return std::nullopt;
}

// Records one determination and returns the test's status, run and lab id. The returns before
// Commit leave nothing recorded.
std::optional<ImportAnswer> LabDb::Import(const ImportArgs& a) {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    sqlite::Transaction tx(db);
    if (!a.lineId.empty()) {
        Statement seen(db, "SELECT status, run_no, lab_id FROM imported_lines WHERE line_id = ?");
        seen.Bind(1, a.lineId);
        // A known identity gets its stored answer, even if the sample has been cancelled or has
        // moved to another run since.
        if (seen.Step()) {
            ImportAnswer first{seen.Text(0), std::nullopt, std::nullopt};
            if (!seen.IsNull(1)) first.runNo = seen.Int(1);
            if (!seen.IsNull(2)) first.labId = seen.Int(2);
            return first;
        }
    }
    Statement sample(db, "SELECT lab_id, cancelled FROM samples WHERE lab_number = ?");
    sample.Bind(1, a.labNumber);
    // Not registered yet, or cancelled: no rows, so that the board stops at the line and records
    // it by itself once the sample is registered.
    if (!sample.Step() || sample.Int(1) != 0) return std::nullopt;
    const std::int64_t labId = sample.Int(0);

    // The first value for a test group creates its row with run 1. For later values the row exists
    // and OR IGNORE keeps its run number.
    Statement(db, "INSERT OR IGNORE INTO sample_tests (lab_number, test_group) VALUES (?, ?)")
        .Bind(1, a.labNumber)
        .Bind(2, a.testGroup)
        .Run();
    Statement run(db, "SELECT run_no FROM sample_tests WHERE lab_number = ? AND test_group = ?");
    // The row is certain to exist after the insert above, so the result of Step is not tested.
    run.Bind(1, a.labNumber).Bind(2, a.testGroup).Step();
    const std::int64_t runNo = run.Int(0);

    Statement(db, "INSERT INTO determinations (lab_number, test_group, run_no, value, bath, tube, "
                  "duration, filename, labcode, emp_num) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .Bind(1, a.labNumber)
        .Bind(2, a.testGroup)
        .Bind(3, runNo)
        .Bind(4, a.value)
        .Bind(5, a.bath)
        .Bind(6, a.tube)
        .Bind(7, a.duration)
        .Bind(8, a.fileName)
        .Bind(9, a.labCode)
        .Bind(10, a.empNum)
        .Run();
    // Must be read before the next insert: adding a row to imported_lines would change the last
    // row id.
    const std::int64_t determination = Sqlite().last_insert_rowid(db.Handle());

    Statement count(db, "SELECT count(*) FROM determinations "
                        "WHERE lab_number = ? AND test_group = ? AND run_no = ?");
    count.Bind(1, a.labNumber).Bind(2, a.testGroup).Bind(3, runNo).Step();
    // The count includes the value just added. The first in a run leaves the routine status, and
    // the second and later ones give "DONE".
    const std::string status = count.Int(0) >= 2 ? "DONE" : RoutineStatus;
    Statement(db, "UPDATE sample_tests SET status = ? WHERE lab_number = ? AND test_group = ?")
        .Bind(1, status)
        .Bind(2, a.labNumber)
        .Bind(3, a.testGroup)
        .Run();
    // Written in the same transaction as the determination. If the two could part, a repeat would
    // either record the value twice or be answered for a value never stored.
    if (!a.lineId.empty())
        Statement(db, std::string("INSERT INTO imported_lines (line_id, determination_id, status, "
                                  "run_no, lab_id, imported_at) VALUES (?, ?, ?, ?, ?, ") +
                          kNow + ")")
            .Bind(1, a.lineId)
            .Bind(2, determination)
            .Bind(3, status)
            .Bind(4, runNo)
            .Bind(5, labId)
            .Run();
    tx.Commit();
    return ImportAnswer{status, runNo, labId};
}

std::optional<QcAnswer> LabDb::labtrack_AutoQC(std::int64_t labId, const std::string& testGroup,
                                               const std::string& returnStatus,
                                               const std::string& lineId) {
    (void)returnStatus; // the answer always carries the status; the caller reads RUN_NO
    const std::lock_guard lock(*m_);
    Database& db = Db();
    sqlite::Transaction tx(db);
    if (!lineId.empty()) {
        Statement seen(db, "SELECT run_no, status FROM qc_lines WHERE line_id = ?");
        seen.Bind(1, lineId);
        // A repeated question adds no second check and does not move the run on again.
        if (seen.Step()) return QcAnswer{seen.Int(0), seen.Text(1)};
    }
    // Kept with the identity in the QC's own transaction: either both or neither.
    const auto keep = [&](const QcAnswer& answer) {
        if (lineId.empty()) return;
        Statement(db, std::string("INSERT INTO qc_lines (line_id, run_no, status, asked_at) "
                                  "VALUES (?, ?, ?, ") +
                          kNow + ")")
            .Bind(1, lineId)
            .Bind(2, answer.runNo)
            .Bind(3, answer.status)
            .Run();
    };
    Statement test(db, "SELECT t.lab_number, t.run_no FROM samples s JOIN sample_tests t "
                       "ON t.lab_number = s.lab_number WHERE s.lab_id = ? AND t.test_group = ?");
    test.Bind(1, labId).Bind(2, testGroup);
    // A lab id without this test group gives no answer, and nothing is kept under the identity, so
    // a later call looks again.
    if (!test.Step()) return std::nullopt;
    const std::string labNumber = test.Text(0);
    const std::int64_t runNo = test.Int(1);

    // The latest two determinations of the current run are compared.
    Statement dets(db, "SELECT CAST(value AS REAL) FROM determinations WHERE lab_number = ? "
                       "AND test_group = ? AND run_no = ? ORDER BY id DESC LIMIT 2");
    dets.Bind(1, labNumber).Bind(2, testGroup).Bind(3, runNo);
    std::vector<double> values;
    while (dets.Step())
        values.push_back(dets.Real(0));
    // With fewer than two values there is nothing to compare: no qc_checks row is written and the
    // run stays as it is.
    if (values.size() < 2) {
        const QcAnswer waiting{runNo, "WAITING"};
        keep(waiting);
        tx.Commit();
        return waiting;
    }

    const double limit = LimitOf(db, testGroup);
    const double mean = (values[0] + values[1]) / 2.0;
    const double diff = std::fabs(values[0] - values[1]);
    // Values 46.1 and 46.3 have a mean of 46.2 and differ by 0.2, which is about 0.43 percent. A
    // mean of zero cannot be divided by: two zeros count as 0 percent, and opposite values such as
    // 1 and -1 as 100.
    const double pct = mean == 0.0 ? (diff == 0.0 ? 0.0 : 100.0) : diff / std::fabs(mean) * 100.0;
    // A difference equal to the limit passes.
    const bool passed = pct <= limit;
    // Stores the run that was judged and the limit used, before a failure moves the test to the
    // next run.
    Statement(db, "INSERT INTO qc_checks (lab_number, test_group, run_no, difference_pct, "
                  "limit_pct, passed) VALUES (?, ?, ?, ?, ?, ?)")
        .Bind(1, labNumber)
        .Bind(2, testGroup)
        .Bind(3, runNo)
        .Bind(4, pct)
        .Bind(5, limit)
        .Bind(6, static_cast<std::int64_t>(passed))
        .Run();
    std::int64_t after = runNo;
    if (!passed) {
        // If run 1 fails, the test moves to run 2 and the answer is 2 with "RERUN". The two values
        // stay under run 1, so the next import counts as the first of its run and two new ones are
        // needed.
        after = runNo + 1;
        Statement(db, "UPDATE sample_tests SET run_no = ?, status = 'PENDING' "
                      "WHERE lab_number = ? AND test_group = ?")
            .Bind(1, after)
            .Bind(2, labNumber)
            .Bind(3, testGroup)
            .Run();
    }
    const QcAnswer answer{after, passed ? "PASS" : "RERUN"};
    keep(answer);
    tx.Commit();
    return answer;
}

std::vector<Determination> LabDb::Determinations() {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    // The left join keeps determinations without an identity, whether none was given or it has
    // been dropped by age; their line id is an empty text.
    Statement st(db, "SELECT d.id, lab_number, test_group, d.run_no, value, bath, tube, duration, "
                     "filename, labcode, emp_num, recorded_at, coalesce(l.line_id, '') "
                     "FROM determinations d LEFT JOIN imported_lines l "
                     "ON l.determination_id = d.id ORDER BY d.id");
    std::vector<Determination> out;
    while (st.Step())
        out.push_back({st.Int(0), st.Text(1), st.Text(2), st.Int(3), st.Text(4), st.Int(5),
                       st.Int(6), st.Text(7), st.Text(8), st.Text(9), st.Int(10), st.Text(11),
                       st.Text(12)});
    return out;
}

// Counts the comparisons made per sample, both test groups together. Answers of "WAITING" store no
// check, and a sample without checks is absent from the map.
std::map<std::string, int> LabDb::QcRuns() {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    Statement st(db, "SELECT lab_number, count(*) FROM qc_checks GROUP BY lab_number");
    std::map<std::string, int> out;
    while (st.Step())
        out[st.Text(0)] = static_cast<int>(st.Int(1));
    return out;
}

// Cancelled samples are listed too.
std::vector<std::pair<std::string, std::int64_t>> LabDb::Samples() {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    Statement st(db, "SELECT lab_number, lab_id FROM samples ORDER BY lab_number");
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (st.Step())
        out.emplace_back(st.Text(0), st.Int(1));
    return out;
}

// Gives nothing until the first import creates the test's row; afterwards the number rises by one
// with each failed check.
std::optional<std::int64_t> LabDb::RunNo(const std::string& labNumber,
                                         const std::string& testGroup) {
    const std::lock_guard lock(*m_);
    Database& db = Db();
    Statement st(db, "SELECT run_no FROM sample_tests WHERE lab_number = ? AND test_group = ?");
    st.Bind(1, labNumber).Bind(2, testGroup);
    if (!st.Step()) return std::nullopt;
    return st.Int(0);
}

} // namespace labdb
