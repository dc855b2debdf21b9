#pragma once

#include <sodium.h>
#include <sqlite3.h>
#include <string>

// SQLite and libsodium are loaded when the embedded lab database is first used, not when the
// program starts: a board that works on the lab's own database never loads them. These are the
// calls the embedded lab database makes.
namespace labdb {

struct SqliteCalls {
    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_close) close;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_errstr) errstr;
    decltype(&sqlite3_extended_result_codes) extended_result_codes;
    decltype(&sqlite3_busy_timeout) busy_timeout;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_free) free;
    decltype(&sqlite3_prepare_v3) prepare_v3;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_clear_bindings) clear_bindings;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_bind_text) bind_text;
    decltype(&sqlite3_bind_int64) bind_int64;
    decltype(&sqlite3_bind_double) bind_double;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_column_text) column_text;
    decltype(&sqlite3_column_bytes) column_bytes;
    decltype(&sqlite3_column_int64) column_int64;
    decltype(&sqlite3_column_double) column_double;
    decltype(&sqlite3_column_type) column_type;
    decltype(&sqlite3_changes) changes;
    decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&sqlite3_interrupt) interrupt;
};

struct SodiumCalls {
    decltype(&sodium_init) init;
    decltype(&crypto_pwhash_str) pwhash_str;
    decltype(&crypto_pwhash_str_verify) pwhash_str_verify;
};

// Each loads its library at the first call and keeps it for the life of the process; a library
// that cannot be loaded throws platform::Error naming its file, at every call.
const SqliteCalls& Sqlite();
const SodiumCalls& Sodium();

// Why the embedded lab database cannot work on this computer; empty when both load.
std::string LibraryProblem();

} // namespace labdb
