#include "dbModule.h"

#include "Watchdog.h"

#include <Log.h>

#include <algorithm>

namespace dbModule {

std::string FallbackConnect() {
    return "DRIVER={Microsoft Access Driver (*.mdb)}; DBQ=dilG215.mdb; DefaultDIR=C:\\LabData; ";
}

std::string ErrorReportText(const std::vector<ErrorEntry>& errors) {
    std::string message;
    for (const ErrorEntry& e : errors) {
        if (e.Number == 0) continue;
        // Entries numbered 0 and 5, the latter described as "x", give just "Error[5]", a blank
        // line, "x" and trailing breaks.
        message +=
            "Error[" + std::to_string(e.Number) + "]\r\n\r\n" + e.Description + "\r\n\r\n\r\n";
    }
    return message;
}

std::int16_t ReportErrors(const std::vector<ErrorEntry>& errors, bool bShowErrors,
                          platform::Messages* reporter) {
    std::int16_t count = 0;
    for (const ErrorEntry& e : errors)
        if (e.Number != 0) ++count;
    const std::string message = ErrorReportText(errors);
    // Empty exactly when count is 0, since a counted entry adds at least its header.
    if (!message.empty()) {
        // simplified() folds the line breaks, keeping the log entry on one line.
        qCWarning(lcDb).noquote() << "database reported:"
                                  << QString::fromStdString(message).simplified();
        if (bShowErrors && reporter) reporter->Tell(message);
    }
    return count;
}

db::RowSet ExecuteSQL(db::Session& session, const db::Command& sSQL, bool bShowErrors) {
    // Settled before any thread runs a command, and only read here: a session without one (a
    // tool that sets none) gets the fallback at every call.
    const std::string connect = session.strConnect.empty() ? FallbackConnect() : session.strConnect;
    qCDebug(lcDb).noquote() << QString::fromStdString(sSQL.Text());
    const db::SessionOptions& o = session.Options();
    // A command timeout of 0 is no limit: no deadline of ours either.
    const int seconds = o.DeadlineSeconds();
    const db::Deadline deadline =
        seconds > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(seconds)
                    : db::Deadline::max();
    const auto backend = session.BackendFor(connect);
    db::Answer answer = db::RunWithDeadline(
        *backend, {connect, o.loginTimeoutSeconds, o.commandTimeoutSeconds, deadline}, sSQL,
        seconds, session.OverdueCount());
    ReportErrors(answer.errors, bShowErrors, session.Reporter());
    return std::move(answer.rows);
}

} // namespace dbModule
