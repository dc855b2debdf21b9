#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcImport)
Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcBoard)
Q_DECLARE_LOGGING_CATEGORY(lcLogin)

namespace platform {

// Sends every log line to standard error and appends it to the log file (none when empty),
// with local time and its offset from UTC. Lines are buffered until FlushLog, warnings and
// worse written at once.
void InstallLog(const QString& logFile);
// Writes out what the log holds: at the end of every pass, and before the process ends.
void FlushLog();

// The default log file in the user's state folder.
QString DefaultLogFile();

} // namespace platform
