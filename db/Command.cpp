/*
 * Holds one command and renders it two ways: SqlText() with Params() keeps the values apart from
 * the statement, while Text() writes them into it for reading. Both walk args_ in the order given,
 * which is what pairs each placeholder with its value. A plain statement comes back unchanged from
 * either.
 */
#include "Command.h"

#include <algorithm>
#include <cctype>

namespace db {

Command Command::Procedure(std::string name, std::vector<Arg> args, std::string tail) {
    Command c;
    c.isProcedure_ = true;
    c.name_ = std::move(name);
    c.args_ = std::move(args);
    c.tail_ = std::move(tail);
    return c;
}

Command Command::Plain(std::string sql, std::vector<Param> params) {
    Command c;
    c.name_ = std::move(sql);
    c.plainParams_ = std::move(params);
    return c;
}

// Keeps what follows the last dot: "Lab.dbo.import_KV40" becomes "import_kv40", and a name without
// a dot is kept whole.
std::string BareProcedureName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    std::string bare = name.substr(dot == std::string::npos ? 0 : dot + 1);
    std::transform(bare.begin(), bare.end(), bare.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return bare;
}

std::string Command::BareName() const {
    return BareProcedureName(name_);
}

// Names must match exactly, case and "@" included. The result points into args_, so it must not
// outlive the command.
const Arg* Command::Find(const std::string& argName) const {
    for (const Arg& a : args_)
        if (a.name == argName) return &a;
    return nullptr;
}

// Leaves tail_ out; only Text() shows it.
std::string Command::SqlText() const {
    if (!isProcedure_) return name_;
    std::string sql = "exec " + name_;
    for (std::size_t i = 0; i < args_.size(); ++i)
        sql += (i ? ", " : " ") + args_[i].name + " = ?";
    return sql;
}

std::vector<Param> Command::Params() const {
    if (!isProcedure_) return plainParams_;
    std::vector<Param> params;
    for (const Arg& a : args_)
        params.push_back({a.kind, a.value});
    return params;
}

std::string Command::Text(bool revealSecrets) const {
    if (!isProcedure_) return name_;
    std::string text = "exec " + name_;
    for (std::size_t i = 0; i < args_.size(); ++i) {
        const Arg& a = args_[i];
        const std::string value = a.secret && !revealSecrets ? "****" : a.value;
        const bool quoted = a.kind == ArgKind::Text;
        text += (i ? ", " : " ") + a.name + " = " + (quoted ? "'" + value + "'" : value);
    }
    return text + tail_;
}

} // namespace db
