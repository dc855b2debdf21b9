#pragma once

#include <string>
#include <string_view>

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcImport)
Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcBoard)
Q_DECLARE_LOGGING_CATEGORY(lcLogin)

namespace platform {

// Sends every log line to standard error and appends it to the log file (none when empty),
// with local time and its offset from UTC. Lines are buffered for a second at the most (the
// board's tick calls FlushLog), warnings and worse written at once.
// A log that reaches the size limit is renamed FILE.1 (FILE.1 to FILE.2, and so on; the
// oldest beyond keep is removed) and started afresh. A limit of 0 never rotates.
struct LogRotation {
    qint64 maxBytes = 0;
    int keep = 0;
};
// Returns why the log file cannot be written; empty when it can. The log then goes to standard
// error alone.
std::string InstallLog(const QString& logFile, LogRotation rotation = {});
// An info line as qCInfo writes it, for lines written by the thousand (one per result): made
// by the caller, UTF-8, without Qt's formatting.
void LogInfo(const QLoggingCategory& category, std::string_view text);
// Writes out what the log holds: at every tick, at the end of every pass, at a change of the
// board's health, and before the process ends.
void FlushLog();

// The default log file in the user's state folder.
QString DefaultLogFile();

} // namespace platform
