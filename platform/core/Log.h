#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcImport)
Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcBoard)
Q_DECLARE_LOGGING_CATEGORY(lcLogin)

namespace platform {

// Sends every log line to standard error and appends it to the log file (none when empty).
void InstallLog(const QString& logFile);

// The default log file in the user's state folder.
QString DefaultLogFile();

} // namespace platform
