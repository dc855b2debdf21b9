#include "dbModule.h"

#include "Worker.h"

#include <Log.h>

#include <algorithm>

namespace dbModule {

std::string strConnect;

std::string FallbackConnect() {
    return "DRIVER={Microsoft Access Driver (*.mdb)}; DBQ=dilG215.mdb; DefaultDIR=C:\\LabData; ";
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

std::int16_t ReportErrors(const std::vector<ErrorEntry>& errors, bool bShowErrors,
                          platform::Messages* reporter) {
    std::int16_t count = 0;
    for (const ErrorEntry& e : errors)
        if (e.Number != 0) ++count;
    const std::string message = ErrorReportText(errors);
    if (!message.empty()) {
        qCWarning(lcDb).noquote() << "database reported:"
                                  << QString::fromStdString(message).simplified();
        if (bShowErrors && reporter) reporter->Show(message);
    }
    return count;
}

db::RowSet ExecuteSQL(db::Session& session, const db::Command& sSQL, bool bShowErrors) {
    if (strConnect.empty()) strConnect = FallbackConnect();
    qCDebug(lcDb).noquote() << QString::fromStdString(sSQL.Text());
    const db::SessionOptions& o = session.Options();
    // Both timeouts at 0 leave the drivers' own and no deadline of ours.
    const int seconds = std::max(0, o.loginTimeoutSeconds) + std::max(0, o.commandTimeoutSeconds);
    const db::Deadline deadline =
        seconds > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(seconds)
                    : db::Deadline::max();
    db::Answer answer = db::RunOnWorker(
        session.GetWaiter(), session.BackendFor(strConnect),
        {strConnect, o.loginTimeoutSeconds, o.commandTimeoutSeconds, deadline}, sSQL, seconds);
    ReportErrors(answer.errors, bShowErrors, session.Reporter());
    return std::move(answer.rows);
}

} // namespace dbModule
