#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The embedded lab database: a small LIMS on SQLite that answers the laboratory's four
// procedures (lab_login, import_KV40, import_KV100, labtrack_AutoQC) as the lab's server does.
namespace labdb {

namespace sqlite {
class Database;
}

struct Operator {
    std::int64_t empNum = 0;
    std::string fullName, firstName, lastName;
};

struct ImportAnswer {
    std::string status; // "DONE" once the current run has two determinations
    std::optional<std::int64_t> runNo;
    std::optional<std::int64_t> labId;
};

struct QcAnswer {
    std::int64_t runNo = 0;
    std::string status; // "PASS", "RERUN" or "WAITING"
};

struct ImportArgs {
    std::string testGroup; // "KV40" or "KV100"
    std::string value;
    std::string labNumber;
    std::string fileName;
    std::string labCode;
    std::int64_t bath = 0;
    std::int64_t tube = 0;
    std::string duration;
    std::int64_t empNum = 0;
    // The line's identity: a repeat of an identity answered before is answered the same and
    // records nothing. Empty: none.
    std::string lineId;
};

struct Determination {
    std::int64_t id = 0;
    std::string labNumber, testGroup;
    std::int64_t runNo = 0;
    std::string value;
    std::int64_t bath = 0, tube = 0;
    std::string duration, fileName, labCode;
    std::int64_t empNum = 0;
    std::string recordedAt;
    std::string lineId; // empty when it came without one
};

// What the import answers for the first determination of a run: recorded, the run waits for
// its second. Routine: the board does not call the lab's attention to it.
inline constexpr const char* RoutineStatus = "PENDING";

// Determinability: the two determinations of a run may differ by this share of their mean,
// in percent, unless the lab sets another limit.
inline constexpr double DefaultQcLimitPercent = 0.35;

// The cost of hashing a new password: the interactive cost for real operators; the minimum
// for throw-away databases (tests), where nothing needs protecting.
enum class HashCost { Interactive, Minimum };

// How long a line's identity is kept: long enough to resolve any line in doubt (a work file
// and its progress live for minutes, at most days), short enough that the table stays small.
inline constexpr int DefaultLineIdDays = 90;

class LabDb {
  public:
    // An existing database, opened at the first call and kept, with its statements prepared
    // once; calls from several threads take turns. Create() makes a new one. Identities of
    // lines older than lineIdDays are dropped when it opens (0: never).
    explicit LabDb(const std::string& path, HashCost cost = HashCost::Interactive,
                   int lineIdDays = DefaultLineIdDays);
    ~LabDb();
    LabDb(LabDb&&) noexcept;
    static void Create(const std::string& path);
    // Why the file cannot serve as a lab database (missing, unreadable, another kind of
    // file); empty when it can. Opens it read-only and changes nothing.
    static std::string Problem(const std::string& path);

    void AddOperator(const Operator& op, const std::string& password);
    void AddSample(const std::string& labNumber, std::int64_t labId);
    void SetCancelled(const std::string& labNumber, bool cancelled);
    void SetQcLimit(const std::string& testGroup, double percent);
    double QcLimit(const std::string& testGroup);
    // Operators and samples for a demo; returns nothing.
    void SeedDemo(const std::string& password, int samples);

    // Opens the database now (it is opened at the first call otherwise); raises when it cannot.
    void Open();
    // From any thread: stops the statement now running, which then fails (its transaction is
    // rolled back).
    void Interrupt();

    std::optional<Operator> lab_login(const std::string& password);
    // Nothing for a sample it does not know, or one that was cancelled.
    std::optional<ImportAnswer> Import(const ImportArgs& args);
    // lineId: the identity of the line whose import the QC follows; a QC asked again with it is
    // answered as the first time, and runs nothing.
    std::optional<QcAnswer> labtrack_AutoQC(std::int64_t labId, const std::string& testGroup,
                                            const std::string& returnStatus,
                                            const std::string& lineId = {});

    std::vector<Determination> Determinations();
    // How many times the auto-QC compared a pair, by lab number: the QCs that really ran.
    std::map<std::string, int> QcRuns();
    std::vector<std::pair<std::string, std::int64_t>> Samples();
    std::optional<std::int64_t> RunNo(const std::string& labNumber, const std::string& testGroup);

  private:
    sqlite::Database& Db();

    std::string path_;
    HashCost cost_;
    int lineIdDays_;
    std::unique_ptr<std::recursive_mutex> m_;
    std::unique_ptr<sqlite::Database> db_;
};

} // namespace labdb
