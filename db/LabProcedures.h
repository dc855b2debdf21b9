#pragma once

// The lab database's four procedures: their names as the board calls them, their arguments
// and the columns of their answers. The command builders and the embedded lab database both
// take them from here.
namespace db::lab {

struct ImportProcedure {
    const char* name;
    const char* valueArg; // the viscosity argument, named after the test group
    const char* testGroup;
    // The same import with the line's identity (@line_id): a database that has it answers a
    // repeat of a line with its first answer and records nothing new (docs/import-once.sql).
    const char* onceName;
};

inline constexpr ImportProcedure ImportKV40{"Lab.dbo.import_KV40", "@kv40c", "KV40",
                                            "Lab.dbo.import_KV40_once"};
inline constexpr ImportProcedure ImportKV100{"Lab.dbo.import_KV100", "@kv100c", "KV100",
                                             "Lab.dbo.import_KV100_once"};
inline constexpr const char* AutoQc = "lab.dbo.labtrack_AutoQC";
// The auto-QC with the identity of the line whose import it follows (@line_id): a repeat is
// answered with the first answer and runs nothing (docs/import-once.sql).
inline constexpr const char* AutoQcOnce = "lab.dbo.labtrack_AutoQC_once";
inline constexpr const char* Login = "lab.dbo.lab_login";

namespace arg {
inline constexpr const char* LabNumber = "@labnumber";
inline constexpr const char* FileName = "@filename";
inline constexpr const char* LabCode = "@labcode";
inline constexpr const char* Bath = "@bath";
inline constexpr const char* Tube = "@tube";
inline constexpr const char* Duration = "@duration";
inline constexpr const char* EmpNum = "@empnum";
inline constexpr const char* LabId = "@lab_id";
inline constexpr const char* TestGroup = "@test_group";
inline constexpr const char* ReturnStatus = "@returnStatus";
inline constexpr const char* Password = "@password";
inline constexpr const char* LineId = "@line_id";
} // namespace arg

namespace col {
inline constexpr const char* Status = "STATUS";
inline constexpr const char* RunNo = "RUN_NO";
inline constexpr const char* LabId = "LAB_ID";
inline constexpr const char* EmpNum = "EMP_NUM";
inline constexpr const char* UserFullName = "USER_FULL_NAME";
inline constexpr const char* FirstName = "FIRST_NAME";
inline constexpr const char* LastName = "LAST_NAME";
} // namespace col

// The answer of each procedure, column by column.
inline constexpr const char* ImportColumns[] = {col::Status, col::RunNo, col::LabId};
inline constexpr const char* AutoQcColumns[] = {col::RunNo, col::Status};
inline constexpr const char* LoginColumns[] = {col::EmpNum, col::UserFullName, col::FirstName,
                                               col::LastName};

// What an import answer's status says once the result is complete.
inline constexpr const char* DoneStatus = "DONE";

} // namespace db::lab
