/*
 * Answers the lab's procedure calls within the process: the bare procedure name picks a branch,
 * which reads its arguments by name, calls the matching LabDb method and packs the answer into a
 * RowSet. A missing argument or a malformed number throws before that method is called, numbered
 * and worded like SQL Server's own errors. When LabDb returns nothing, the row set still has its
 * columns but no rows.
 */
#include "Embedded.h"

#include <Error.h>
#include <LabDb.h>

#include <charconv>
#include <optional>

namespace db {
namespace {

using Row = std::vector<std::optional<std::string>>;

// An absent number stays absent, so it can't be mistaken for a real 0.
std::optional<std::string> Str(const std::optional<std::int64_t>& v) {
    return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
}

std::string Value(const Command& c, const std::string& name) {
    const Arg* a = c.Find(name);
    if (!a)
        throw platform::Error(201, "Procedure '" + c.BareName() + "' expects parameter '" + name +
                                       "', which was not supplied.");
    return a->value;
}

std::int64_t Int(const Command& c, const std::string& name) {
    const std::string text = Value(c, name);
    std::int64_t v = 0;
    // from_chars stops at the first character that doesn't fit, so the end is checked too: "12"
    // passes, while "12a", " 12", "+12" and empty text are rejected.
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size())
        throw platform::Error(8114, "Error converting data type varchar to int: " + name);
    return v;
}

RowSet Rows(std::vector<std::string> columns, std::vector<Row> rows) {
    return RowSet(std::make_unique<MemoryRows>(std::move(columns), std::move(rows)));
}

} // namespace

bool IsEmbedded(const std::string& connect) {
    // Searching backwards from position 0 can match only at the very start; case counts.
    return connect.rfind(EmbeddedPrefix, 0) == 0;
}

RowSet RunEmbedded(const std::string& connect, const Command& c) {
    // Expects a string that IsEmbedded() accepts, because the prefix's length is cut off
    // unchecked: "sqlite:lab.db" passes on "lab.db".
    labdb::LabDb lab(connect.substr(std::char_traits<char>::length(EmbeddedPrefix)));
    // A plain statement gets an empty name here, matches no branch and ends in the error at the
    // bottom.
    const std::string proc = c.IsProcedure() ? c.BareName() : std::string();
    if (proc == "lab_login") {
        const auto op = lab.lab_login(Value(c, "@password"));
        std::vector<Row> rows;
        if (op)
            rows.push_back({std::to_string(op->empNum), op->fullName, op->firstName, op->lastName});
        return Rows({"EMP_NUM", "USER_FULL_NAME", "FIRST_NAME", "LAST_NAME"}, std::move(rows));
    }
    if (proc == "import_kv40" || proc == "import_kv100") {
        // The two imports differ only in their test group and in the argument that carries the
        // value.
        const bool kv100 = proc == "import_kv100";
        labdb::ImportArgs a;
        a.testGroup = kv100 ? "KV100" : "KV40";
        a.value = Value(c, kv100 ? "@kv100c" : "@kv40c");
        a.labNumber = Value(c, "@labnumber");
        a.fileName = Value(c, "@filename");
        a.labCode = Value(c, "@labcode");
        a.bath = Int(c, "@bath");
        a.tube = Int(c, "@tube");
        a.duration = Value(c, "@duration");
        a.empNum = Int(c, "@empnum");
        const auto ans = lab.Import(a);
        std::vector<Row> rows;
        if (ans) rows.push_back({ans->status, Str(ans->runNo), Str(ans->labId)});
        return Rows({"STATUS", "RUN_NO", "LAB_ID"}, std::move(rows));
    }
    if (proc == "labtrack_autoqc") {
        const auto ans = lab.labtrack_AutoQC(Int(c, "@lab_id"), Value(c, "@test_group"),
                                             Value(c, "@returnStatus"));
        std::vector<Row> rows;
        if (ans) rows.push_back({std::to_string(ans->runNo), ans->status});
        return Rows({"RUN_NO", "STATUS"}, std::move(rows));
    }
    throw platform::Error(2812, "Could not find stored procedure '" +
                                    (c.IsProcedure() ? c.Name() : c.Text()) + "'.");
}

} // namespace db
