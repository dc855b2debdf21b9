/*
 * Serves the board's procedure calls from a lab database file on this machine. Run takes the path
 * from the connection string, finds or makes the kept LabDb for it, waits for its turn, opens it
 * and registers an interrupt before Answer picks a handler by procedure name. The handlers turn
 * named text arguments into LabDb calls and the answers into in-memory rows. Errors while opening
 * are reported as NotSent and errors after that as Failed, so the caller can tell whether the
 * command may have begun.
 */
#include "EmbeddedBackend.h"

#include "LabDb.h"

#include <Error.h>
#include <LabProcedures.h>

#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace labdb {
namespace {

namespace lab = db::lab;
using Row = std::vector<std::optional<std::string>>;

// An absent number becomes a null cell, not an empty text or 0.
std::optional<std::string> Str(const std::optional<std::int64_t>& v) {
    return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
}

// Raises MissingParameter when the argument is absent, so a handler never goes on with a made-up
// default.
std::string Value(const db::Command& c, const std::string& name) {
    const db::Arg* a = c.Find(name);
    if (!a)
        throw platform::Error(platform::errnum::MissingParameter,
                              "Procedure '" + c.BareName() + "' expects parameter '" + name +
                                  "', which was not supplied.");
    return a->value;
}

// The whole text must be a number that fits 64 bits: "12" and "-3" pass, while "", " 12", "+12"
// and "12a" raise ConversionFailed.
std::int64_t Int(const db::Command& c, const std::string& name) {
    const std::string text = Value(c, name);
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size())
        throw platform::Error(platform::errnum::ConversionFailed,
                              "Error converting data type varchar to int: " + name);
    return v;
}

// The column count comes from the array itself. Cells are matched to columns by position, so each
// handler must push them in the order of its column list.
template <std::size_t N> db::RowSet Rows(const char* const (&columns)[N], std::vector<Row> rows) {
    return db::RowSet(std::make_unique<db::MemoryRows>(
        std::vector<std::string>(std::begin(columns), std::end(columns)), std::move(rows)));
}

db::RowSet Login(LabDb& db, const db::Command& c) {
    const auto op = db.lab_login(Value(c, lab::arg::Password));
    std::vector<Row> rows;
    // A password that matches no operator gives an empty row set, not an error.
    if (op) rows.push_back({std::to_string(op->empNum), op->fullName, op->firstName, op->lastName});
    return Rows(lab::LoginColumns, std::move(rows));
}

// One handler serves both test groups: proc supplies the group and the name of the argument that
// carries the value.
db::RowSet Import(LabDb& db, const db::Command& c, const lab::ImportProcedure& proc, bool once) {
    ImportArgs a;
    a.testGroup = proc.testGroup;
    a.value = Value(c, proc.valueArg);
    a.labNumber = Value(c, lab::arg::LabNumber);
    a.fileName = Value(c, lab::arg::FileName);
    a.labCode = Value(c, lab::arg::LabCode);
    a.bath = Int(c, lab::arg::Bath);
    a.tube = Int(c, lab::arg::Tube);
    a.duration = Value(c, lab::arg::Duration);
    a.empNum = Int(c, lab::arg::EmpNum);
    // Only the once form requires a line identity. Otherwise lineId stays empty, which LabDb takes
    // as no check for repeats.
    if (once) a.lineId = Value(c, lab::arg::LineId);
    const auto ans = db.Import(a);
    std::vector<Row> rows;
    // No row means that the sample is unknown or cancelled; the column names are still returned.
    if (ans) rows.push_back({ans->status, Str(ans->runNo), Str(ans->labId)});
    return Rows(lab::ImportColumns, std::move(rows));
}

db::RowSet AutoQc(LabDb& db, const db::Command& c, bool once) {
    // An empty identity, as the plain form passes, makes LabDb run the check afresh on each call.
    const auto ans = db.labtrack_AutoQC(Int(c, lab::arg::LabId), Value(c, lab::arg::TestGroup),
                                        Value(c, lab::arg::ReturnStatus),
                                        once ? Value(c, lab::arg::LineId) : std::string());
    std::vector<Row> rows;
    if (ans) rows.push_back({std::to_string(ans->runNo), ans->status});
    return Rows(lab::AutoQcColumns, std::move(rows));
}

class EmbeddedBackend final : public db::Backend {
  public:
    explicit EmbeddedBackend(int lineIdDays) : lineIdDays_(lineIdDays) {}

    // Compares only the start of the text: "sqlite:/data/lab.db" is accepted, and "/data/sqlite:x"
    // is not.
    bool Accepts(const std::string& connect) const override {
        return connect.rfind(EmbeddedPrefix, 0) == 0;
    }

    db::Answer Run(const db::Target& target, const db::Command& c,
                   db::Interrupt& interrupt) override {
        // The connection string must have passed Accepts, as the prefix is cut off by length:
        // "sqlite:/data/lab.db" leaves "/data/lab.db".
        Kept& kept =
            Open(std::string_view(target.connect).substr(std::string_view(EmbeddedPrefix).size()));
        // One command at a time per database: a command waiting for its turn has not begun,
        // and one given up meanwhile never does.
        const std::lock_guard turn(kept.turn);
        LabDb& db = *kept.db;
        try {
            db.Open();
        } catch (const platform::Error& e) {
            // The command has not touched the database yet, so NotSent is true and the caller may
            // send it again.
            throw db::CommandError(db::Failure::NotSent, e.Number(), e.Description());
        }
        // Registered only after Open, because LabDb::Interrupt does nothing while there is no
        // connection.
        const db::Step step(
            interrupt, [&db] { db.Interrupt(); }, true);
        // The command was given up before it started, so nothing has been run.
        if (!step) throw db::DroppedError();
        try {
            // The rows are complete in memory when this returns, so they can be read after the
            // turn has passed to another command.
            return Answer(db, c);
        } catch (const platform::Error& e) {
            throw db::CommandError(db::Failure::Failed, e.Number(), e.Description(),
                                   {{e.Number(), e.Description()}});
        }
    }

    // Needs a connection string with the prefix, like Run. It does not add the database to the
    // kept ones.
    std::optional<std::string> SetupProblem(const std::string& connect) const override {
        const std::string path = connect.substr(std::string_view(EmbeddedPrefix).size());
        if (const std::string problem = LabDb::Problem(path); !problem.empty())
            return "the embedded lab database " + path + " cannot be used: " + problem;
        return std::nullopt;
    }

    std::optional<std::vector<std::string>> Procedures(const db::Target& target) override {
        // Checked before the database is kept; the 0 stands where no database error number exists.
        if (const auto problem = SetupProblem(target.connect))
            throw db::CommandError(db::Failure::NotSent, 0, *problem);
        Kept& kept =
            Open(std::string_view(target.connect).substr(std::string_view(EmbeddedPrefix).size()));
        const std::lock_guard turn(kept.turn);
        try {
            kept.db->Open();
        } catch (const platform::Error& e) {
            throw db::CommandError(db::Failure::NotSent, e.Number(), e.Description());
        }
        // Every procedure the board calls is answered here (see Answer).
        const Names& n = AnsweredNames();
        // A procedure added to Answer has to be added to this list as well, or the caller will not
        // learn of it.
        return std::vector<std::string>{n.login, n.autoQc, n.autoQcOnce, n.kv40,
                                        n.kv40Once, n.kv100, n.kv100Once};
    }

  private:
    // The procedures answered here, by the names the board compares (BareProcedureName); made
    // once, as every command is matched against them.
    struct Names {
        std::string login, kv40, kv40Once, kv100, kv100Once, autoQc, autoQcOnce;
    };
    static const Names& AnsweredNames() {
        // The values are assigned by position, so their order must follow the members of Names. A
        // swap would still compile and send commands to the wrong handler.
        static const Names names{db::BareProcedureName(lab::Login),
                                 db::BareProcedureName(lab::ImportKV40.name),
                                 db::BareProcedureName(lab::ImportKV40.onceName),
                                 db::BareProcedureName(lab::ImportKV100.name),
                                 db::BareProcedureName(lab::ImportKV100.onceName),
                                 db::BareProcedureName(lab::AutoQc),
                                 db::BareProcedureName(lab::AutoQcOnce)};
        return names;
    }

    // Held through a pointer in the map, as a mutex cannot be moved.
    struct Kept {
        std::mutex turn;
        std::unique_ptr<LabDb> db;
    };

    static db::Answer Answer(LabDb& db, const db::Command& c) {
        const Names& n = AnsweredNames();
        // Plain SQL text gets an empty name, matches no procedure and ends in the NoSuchProcedure
        // error below.
        const std::string name = c.IsProcedure() ? c.BareName() : std::string();
        db::Answer answer;
        if (name == n.login)
            answer.rows = Login(db, c);
        else if (name == n.kv40 || name == n.kv40Once)
            answer.rows = Import(db, c, lab::ImportKV40, name == n.kv40Once);
        else if (name == n.kv100 || name == n.kv100Once)
            answer.rows = Import(db, c, lab::ImportKV100, name == n.kv100Once);
        else if (name == n.autoQc || name == n.autoQcOnce)
            answer.rows = AutoQc(db, c, name == n.autoQcOnce);
        else
            throw platform::Error(platform::errnum::NoSuchProcedure,
                                  "Could not find stored procedure '" +
                                      (c.IsProcedure() ? c.Name() : c.Text()) + "'.");
        return answer;
    }

    // One kept lab database per file, for the life of the process.
    Kept& Open(std::string_view path) {
        // m_ guards the map alone. Making a LabDb does not open its file, so a slow database does
        // not hold up commands for the others.
        std::lock_guard lock(m_);
        // Paths are compared as text, so two spellings of one file get two connections and two
        // turns.
        auto at = open_.find(path);
        if (at == open_.end()) {
            auto kept = std::make_unique<Kept>();
            kept->db =
                std::make_unique<LabDb>(std::string(path), HashCost::Interactive, lineIdDays_);
            at = open_.emplace(std::string(path), std::move(kept)).first;
        }
        // The reference stays valid after the lock is released: entries are never removed, and
        // each Kept has its own allocation.
        return *at->second;
    }

    const int lineIdDays_;
    std::mutex m_;
    std::map<std::string, std::unique_ptr<Kept>, std::less<>> open_;
};

} // namespace

std::shared_ptr<db::Backend> MakeEmbeddedBackend(int lineIdDays) {
    return std::make_shared<EmbeddedBackend>(lineIdDays);
}

} // namespace labdb
