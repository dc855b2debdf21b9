#pragma once

#include <QLoggingCategory>
#include <QString>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcImport)
Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcBoard)
Q_DECLARE_LOGGING_CATEGORY(lcLogin)

namespace platform {

// Sends every log line to standard error and appends it to the log file (none when empty).
void InstallLog(const QString& logFile);

// The default log file in the user's state folder.
QString DefaultLogFile();

// Replaces the value of every PWD= pair with asterisks, so that a connection string can be
// shown or logged.
std::string MaskConnectionString(const std::string& connect);

} // namespace platform
