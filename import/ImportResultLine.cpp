#include "ImportResultLine.h"

#include <Log.h>
#include <dbModule.h>

#include <charconv>
#include <cmath>

namespace importing {

using Kind = platform::odbc::Param::Kind;

std::string TestGroup(std::string_view bath) {
    return bath == "2" ? "KV100" : "KV40";
}

db::Command ImportCommand(const ResultLine& r, const std::string& strEmpNum) {
    const bool kv100 = TestGroup(r.bath) == "KV100";
    return db::Command::Procedure(
        kv100 ? "Lab.dbo.import_KV100" : "Lab.dbo.import_KV40",
        {
            {kv100 ? "@kv100c" : "@kv40c", r.value, Kind::Text},
            {"@labnumber", std::string(TrimSpaces(r.labNumber)), Kind::Text},
            {"@filename", "AUTO_IMPORT", Kind::Text},
            {"@labcode", "ORVIKA", Kind::Text},
            {"@bath", std::string(TrimSpaces(r.bath)), Kind::Number},
            {"@tube", std::string(TrimSpaces(r.tube)), Kind::Number},
            {"@duration", r.duration, Kind::Number},
            {"@empnum", strEmpNum, Kind::Number},
        });
}

db::Command AutoQcCommand(const std::string& labId, const std::string& testGroup) {
    return db::Command::Procedure(
        "lab.dbo.labtrack_AutoQC",
        {
            {"@lab_id", std::string(TrimSpaces(labId)), Kind::Number},
            {"@test_group", std::string(TrimSpaces(testGroup)), Kind::Text},
            {"@returnStatus", "Y", Kind::Text},
        },
        " ");
}

std::optional<std::int16_t> ToInt16(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string t(TrimSpaces(*text));
    if (t.empty()) return std::nullopt;
    // from_chars ignores the process locale, which may use a decimal comma.
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    const double r = std::nearbyint(v); // the default rounding mode takes a half to even
    if (r < -32768.0 || r > 32767.0) return std::nullopt;
    return static_cast<std::int16_t>(r);
}

ImportOutcome DbImportStep::ImportResultLine(const ResultLine& r) {
    const std::string group = TestGroup(r.bath);
    db::RowSet rs = dbModule::ExecuteSQL(ImportCommand(r, empNum_.EmpNum()), true);
    if (rs.AtEnd()) return ImportOutcome::ImportFailed;
    if (std::string(TrimSpaces(rs.Field("STATUS").value_or(""))) != "DONE")
        return ImportOutcome::NotDone;
    // An answer without a usable run number or sample id fails this line; the work file
    // stays and the line is tried again.
    const auto before = ToInt16(rs.Field("RUN_NO"));
    const std::string labId(TrimSpaces(rs.Field("LAB_ID").value_or("")));
    if (!before || labId.empty() || !IsNumericText(labId)) {
        qCWarning(lcImport).noquote() << "import answer for" << QString::fromStdString(r.labNumber)
                                      << "has no usable RUN_NO or LAB_ID";
        return ImportOutcome::ImportFailed;
    }
    rs.Close();

    db::RowSet qc = dbModule::ExecuteSQL(AutoQcCommand(labId, group), true);
    if (qc.AtEnd()) return ImportOutcome::QcFailed;
    const auto after = ToInt16(qc.Field("RUN_NO"));
    if (!after) {
        qCWarning(lcImport).noquote() << "auto-QC answer for" << QString::fromStdString(r.labNumber)
                                      << "has no usable RUN_NO";
        return ImportOutcome::QcFailed;
    }
    positions_.SetPositionStatus(r.labNumber, static_cast<std::int16_t>(r.bath[0] - '0'),
                                 static_cast<std::int16_t>(r.tube[0] - '0'), *before != *after);
    qc.Close();
    return ImportOutcome::Shown;
}

} // namespace importing
