#pragma once

#include <string>
#include <vector>

namespace db {

// How a value travels: text the readable command quotes, or a number written as plain decimal
// text that stands bare.
enum class ArgKind { Text, Number };

// One named argument of a procedure call. A secret argument is masked wherever the command is
// shown.
struct Arg {
    std::string name; // with its "@"
    std::string value;
    ArgKind kind = ArgKind::Text;
    bool secret = false;
};

// A parameter bound by position.
struct Param {
    ArgKind kind = ArgKind::Text;
    std::string value;
};

// A command for the lab database. Procedure calls run as
// "exec NAME @a = ?, @b = ?" with every value bound as a parameter, so that no character of a
// value can change what the command does; Text() gives the readable form for the log.
class Command {
  public:
    static Command Procedure(std::string name, std::vector<Arg> args, std::string tail = {});
    // A plain statement with positional parameters.
    static Command Plain(std::string sql, std::vector<Param> params = {});

    bool IsProcedure() const { return isProcedure_; }
    // The procedure's own name without its database and schema, lower case.
    std::string BareName() const;
    const std::string& Name() const { return name_; }
    const Arg* Find(const std::string& argName) const;

    std::string SqlText() const;
    std::vector<Param> Params() const;
    // The readable command text, secrets masked unless asked for.
    std::string Text(bool revealSecrets = false) const;

  private:
    bool isProcedure_ = false;
    std::string name_; // procedure name, or the plain statement
    std::vector<Arg> args_;
    std::vector<Param> plainParams_;
    std::string tail_;
};

// A procedure name without its database and schema, lower case: how names are compared.
std::string BareProcedureName(const std::string& name);

} // namespace db
