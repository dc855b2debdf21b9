/*
 * Records one result line in the lab database and then has its auto-QC run, turning the two
 * answers into an ImportOutcome. The bath picks the import procedure, whose test group is later
 * handed to the QC. A DONE import yields a sample id and a run number, and the QC's run number is
 * compared with that one to tell whether a rerun is needed. The import must be answered before the
 * QC is asked, since the QC's arguments come from that answer. With line identity on, both calls
 * carry the line's id and use the procedures that accept it.
 */
#include "ImportResultLine.h"

#include <LabProcedures.h>
#include <Log.h>
#include <Numbers.h>
#include <dbModule.h>

namespace importing {
namespace {

namespace lab = db::lab;
using db::ArgKind;
using platform::TrimSpaces;

// What every import says about where it came from.
constexpr const char* kFileName = "AUTO_IMPORT";
constexpr const char* kLabCode = "ORVIKA";

// Empty both for a null column and for text that ToInt16 cannot turn into a number, so callers
// handle the two alike.
std::optional<std::int16_t> RunNumber(const std::optional<std::string>& text) {
    return text ? platform::ToInt16(*text) : std::nullopt;
}

// A column's value as the lab is told it: quoted, or null.
std::string Said(const std::optional<std::string>& text) {
    // The quotes keep an empty text, shown as "", apart from a null.
    return text ? "\"" + *text + "\"" : std::string("null");
}

// Bath 2 measures at 100 °C; every other bath at 40 °C.
const lab::ImportProcedure& ImportProcedureFor(std::string_view bath) {
    return bath == "2" ? lab::ImportKV100 : lab::ImportKV40;
}

} // namespace

// Uses the same choice as ImportCommand, so the QC is asked for the group the result was imported
// under.
std::string TestGroup(std::string_view bath) {
    return ImportProcedureFor(bath).testGroup;
}

// Has to name the same procedures that ImportCommand and AutoQcCommand pick: the once names when a
// line id is sent, the plain ones otherwise.
std::vector<std::string> PassProcedures(bool withLineIdentity) {
    std::vector<std::string> names;
    for (const lab::ImportProcedure* proc : {&lab::ImportKV40, &lab::ImportKV100})
        names.push_back(withLineIdentity ? proc->onceName : proc->name);
    names.push_back(withLineIdentity ? lab::AutoQcOnce : lab::AutoQc);
    return names;
}

db::Command ImportCommand(const ResultLine& r, const std::string& strEmpNum,
                          const std::string& lineId) {
    const lab::ImportProcedure& proc = ImportProcedureFor(r.bath);
    std::vector<db::Arg> args{
        {proc.valueArg, r.value, ArgKind::Text},
        {lab::arg::LabNumber, std::string(TrimSpaces(r.labNumber)), ArgKind::Text},
        {lab::arg::FileName, kFileName, ArgKind::Text},
        {lab::arg::LabCode, kLabCode, ArgKind::Text},
        {lab::arg::Bath, std::string(TrimSpaces(r.bath)), ArgKind::Number},
        {lab::arg::Tube, std::string(TrimSpaces(r.tube)), ArgKind::Number},
        {lab::arg::Duration, r.duration, ArgKind::Number},
        {lab::arg::EmpNum, strEmpNum, ArgKind::Number},
    };
    // An empty id means the plain procedure, which gets no LineId argument; otherwise the id is
    // added and the once procedure is called.
    if (lineId.empty()) return db::Command::Procedure(proc.name, std::move(args));
    args.push_back({lab::arg::LineId, lineId, ArgKind::Text});
    return db::Command::Procedure(proc.onceName, std::move(args));
}

db::Command AutoQcCommand(const std::string& labId, const std::string& testGroup,
                          const std::string& lineId) {
    std::vector<db::Arg> args{
        {lab::arg::LabId, std::string(TrimSpaces(labId)), ArgKind::Number},
        {lab::arg::TestGroup, std::string(TrimSpaces(testGroup)), ArgKind::Text},
        {lab::arg::ReturnStatus, "Y", ArgKind::Text},
    };
    if (lineId.empty()) return db::Command::Procedure(lab::AutoQc, std::move(args), " ");
    args.push_back({lab::arg::LineId, lineId, ArgKind::Text});
    return db::Command::Procedure(lab::AutoQcOnce, std::move(args));
}

ImportOutcome DbImportStep::ImportResultLine(const ResultLine& r, const std::string& lineId) {
    // Cleared first, so that a line that fails early does not leave the previous line's import or
    // status behind.
    lastImported_.reset();
    lastStatus_.clear();
    const std::string group = TestGroup(r.bath);
    db::RowSet rs = dbModule::ExecuteSQL(
        session_, ImportCommand(r, empNum_.EmpNum(), withLineIdentity_ ? lineId : std::string()),
        true);
    if (rs.AtEnd()) return ImportOutcome::ImportFailed;
    // A null status becomes empty text and is handled like any other status that is not DONE.
    const std::string status(TrimSpaces(rs.Field(lab::col::Status).value_or("")));
    if (status != lab::DoneStatus) {
        lastStatus_ = status;
        positions_.ResultNotDone(r, status);
        return ImportOutcome::NotDone;
    }
    // DONE: the database has recorded it, whatever else the answer lacks. Without a usable run
    // number or sample id its QC cannot be asked or judged; it is never sent again (it would be
    // recorded again) and the lab is told.
    const auto runNo = rs.Field(lab::col::RunNo);
    const auto labIdField = rs.Field(lab::col::LabId);
    const auto before = RunNumber(runNo);
    const std::string labId(TrimSpaces(labIdField.value_or("")));
    // The sample id is sent to the QC as a number, hence the numeric check. A run number of 0
    // passes, as only its absence counts.
    if (!before || labId.empty() || !platform::IsNumericText(labId)) {
        Unchecked(r, "recorded (the database answered DONE), but its answer has no usable "
                     "RUN_NO or LAB_ID (RUN_NO " +
                         Said(runNo) + ", LAB_ID " + Said(labIdField) +
                         "): its auto-QC was not run");
        return ImportOutcome::Unchecked;
    }
    // The values needed have been copied out by now, so the answer can be closed before the QC
    // runs on the same session.
    rs.Close();
    // Set before the QC is asked, so it still holds the sample, group and earlier run number when
    // the QC answers nothing.
    lastImported_ = Imported{labId, group, *before};
    BeforeQc(*lastImported_);
    return CompleteQc(r, *lastImported_, lineId);
}

void DbImportStep::Unchecked(const ResultLine& r, const std::string& what) {
    qCWarning(lcImport).noquote() << "lab" << QString::fromStdString(r.labNumber)
                                  << QString::fromStdString(what);
    positions_.ResultUnchecked(r, what);
}

ImportOutcome DbImportStep::CompleteQc(const ResultLine& r, const Imported& imported,
                                       const std::string& lineId) {
    db::RowSet qc = dbModule::ExecuteSQL(
        session_,
        AutoQcCommand(imported.labId, imported.testGroup,
                      withLineIdentity_ ? lineId : std::string()),
        true);
    // No rows: no position is updated, and the import itself stays recorded.
    if (qc.AtEnd()) return ImportOutcome::QcFailed;
    const auto runNo = qc.Field(lab::col::RunNo);
    const auto after = RunNumber(runNo);
    if (!after) {
        // The QC ran: asking it again would run it again.
        Unchecked(r, "recorded and its auto-QC ran, but the QC's answer has no usable RUN_NO (" +
                         Said(runNo) + "): whether it needs a rerun is not known");
        return ImportOutcome::Unchecked;
    }
    // A changed run number means a rerun: 1 before and 2 after gives true, 1 and 1 gives false.
    const bool rerun = imported.runBefore != *after;
    // Only the first character counts, so bath and tube must be non-empty and start with their
    // digit: '2' - '0' is 2.
    positions_.SetPositionStatus(r.labNumber, static_cast<std::int16_t>(r.bath[0] - '0'),
                                 static_cast<std::int16_t>(r.tube[0] - '0'), rerun);
    positions_.ResultShown(r, rerun);
    qc.Close();
    return ImportOutcome::Shown;
}

} // namespace importing
