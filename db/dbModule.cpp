#include "dbModule.h"

#include "Worker.h"

#include <Log.h>

#include <algorithm>

namespace dbModule {

std::string strConnect;
int LoginTimeoutSeconds = DefaultLoginTimeoutSeconds;
int CommandTimeoutSeconds = DefaultCommandTimeoutSeconds;

namespace {
platform::Messages* g_reporter = nullptr;
} // namespace

std::string FallbackConnect() {
    return "DRIVER={Microsoft Access Driver (*.mdb)}; DBQ=dilG215.mdb; DefaultDIR=C:\\LabData; ";
}

void SetReporter(platform::Messages* reporter) {
    g_reporter = reporter;
}

std::string ErrorReportText(const std::vector<ErrorEntry>& errors) {
    std::string message;
    for (const ErrorEntry& e : errors) {
        if (e.Number == 0) continue;
        message +=
            "Error[" + std::to_string(e.Number) + "]\r\n\r\n" + e.Description + "\r\n\r\n\r\n";
    }
    return message;
}

std::int16_t ReportErrors(const std::vector<ErrorEntry>& errors, bool bShowErrors) {
    std::int16_t count = 0;
    for (const ErrorEntry& e : errors)
        if (e.Number != 0) ++count;
    const std::string message = ErrorReportText(errors);
    if (!message.empty()) {
        qCWarning(lcDb).noquote() << "database reported:"
                                  << QString::fromStdString(message).simplified();
        if (bShowErrors && g_reporter) g_reporter->Show(message);
    }
    return count;
}

db::RowSet ExecuteSQL(const db::Command& sSQL, bool bShowErrors) {
    if (strConnect.empty()) strConnect = FallbackConnect();
    qCDebug(lcDb).noquote() << QString::fromStdString(sSQL.Text());
    // Both timeouts at 0 leave the drivers' own and no deadline of ours.
    const int seconds = std::max(0, LoginTimeoutSeconds) + std::max(0, CommandTimeoutSeconds);
    const db::Deadline deadline =
        seconds > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(seconds)
                    : db::Deadline::max();
    db::Answer answer = db::RunOnWorker(
        db::BackendFor(strConnect),
        {strConnect, LoginTimeoutSeconds, CommandTimeoutSeconds, deadline}, sSQL, seconds);
    ReportErrors(answer.errors, bShowErrors);
    return std::move(answer.rows);
}

} // namespace dbModule
