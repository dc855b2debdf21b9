#pragma once

#include <string>
#include <string_view>

// ODBC connection strings: KEY=VALUE pairs split by ';', where a value in braces ({...}, with
// "}}" for a brace inside) may hold ';' and '='.
namespace platform {

// The string with the value of every PWD and PASSWORD pair replaced by asterisks, so that it
// can be shown or logged; everything else as written. An unbraced password with a ';' in it
// ("PWD=ab;cd") is masked whole.
std::string MaskConnectionString(std::string_view connect);

// Whether a password holds a ';' but is not braced: the driver would take only its start.
bool PasswordNeedsBraces(std::string_view connect);

// The value of a key (any case), without its braces; empty when the key is not there. The
// last one counts where a key is written twice.
std::string ConnectionValue(std::string_view connect, std::string_view key);

// What names the database to a person: the DSN or the server; otherwise the masked string.
std::string DataSourceName(std::string_view connect);

} // namespace platform
