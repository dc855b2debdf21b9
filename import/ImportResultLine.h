#pragma once

#include "ImportStep.h"

#include <Command.h>
#include <Session.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace importing {

// Where an outcome is shown: the board's position lights.
class PositionStatus {
  public:
    virtual ~PositionStatus() = default;
    virtual void SetPositionStatus(const std::string& labNumber, std::int16_t bath,
                                   std::int16_t tube, bool rerun) = 0;
    // After the light: the whole result, for the board's history.
    virtual void ResultShown(const ResultLine& line, bool rerun) {
        (void)line;
        (void)rerun;
    }
    // An import answered with a status that is not done: the status, as the database said it.
    virtual void ResultNotDone(const ResultLine& line, const std::string& status) {
        (void)line;
        (void)status;
    }
    // A result the database recorded whose answer cannot be judged (no usable run number or
    // sample id): what it held, for the lab to look at.
    virtual void ResultUnchecked(const ResultLine& line, const std::string& what) {
        (void)line;
        (void)what;
    }
};

// The signed-in operator's employee number text, read when each command is built.
class EmpNumSource {
  public:
    virtual ~EmpNumSource() = default;
    virtual std::string EmpNum() = 0;
};

// Bath 2 measures at 100 °C; every other bath at 40 °C.
std::string TestGroup(std::string_view bath);
// The procedures a pass calls, by the names it calls them: the imports (those that take the
// line's identity, with it) and the auto-QC.
std::vector<std::string> PassProcedures(bool withLineIdentity);

// The import of the line's test group; with a line identity, the form that records a line once.
db::Command ImportCommand(const ResultLine& line, const std::string& strEmpNum,
                          const std::string& lineId = {});
// With the identity of the line whose import it follows, the form that runs a QC once.
db::Command AutoQcCommand(const std::string& labId, const std::string& testGroup,
                          const std::string& lineId = {});

// Records each result under its test group, runs the auto-QC for a done result and shows
// whether the sample needs a rerun.
class DbImportStep final : public ImportStep {
  public:
    // withLineIdentity: the database has the imports that take a line's identity.
    DbImportStep(db::Session& session, PositionStatus& positions, EmpNumSource& empNum,
                 bool withLineIdentity = false)
        : session_(session), positions_(positions), empNum_(empNum),
          withLineIdentity_(withLineIdentity) {}
    ImportOutcome ImportResultLine(const ResultLine& line) override {
        return ImportResultLine(line, {});
    }
    ImportOutcome ImportResultLine(const ResultLine& line, const std::string& lineId) override;
    bool SendsLineIdentity() const override { return withLineIdentity_; }
    std::optional<Imported> LastImported() const override { return lastImported_; }
    std::string LastStatus() const override { return lastStatus_; }
    ImportOutcome CompleteQc(const ResultLine& line, const Imported& imported,
                             const std::string& lineId) override;

  private:
    // An answer that cannot be judged: said in the log and to the board.
    void Unchecked(const ResultLine& line, const std::string& what);

    std::optional<Imported> lastImported_;
    std::string lastStatus_;
    db::Session& session_;
    PositionStatus& positions_;
    EmpNumSource& empNum_;
    bool withLineIdentity_;
};

} // namespace importing
