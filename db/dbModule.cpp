#include "dbModule.h"

#include "Embedded.h"

#include <Log.h>
#include <Odbc.h>
#include <QtPlatform.h>

#include <QApplication>

namespace dbModule {

std::string strConnect;
int LoginTimeoutSeconds = 5;

namespace {

platform::Messages* g_messages = nullptr;

// Keeps the statement, and through it the connection, alive while the caller reads.
class OdbcRows final : public db::RowSet::Source {
  public:
    explicit OdbcRows(std::shared_ptr<platform::odbc::Statement> st) : st_(std::move(st)) {}
    const std::vector<std::string>& Columns() const override { return st_->Columns(); }
    bool Next(std::vector<std::optional<std::string>>& row) override {
        if (!st_->Fetch()) return false;
        row = st_->Row();
        return true;
    }

  private:
    std::shared_ptr<platform::odbc::Statement> st_;
};

struct Answer {
    db::RowSet rows;
    std::vector<ErrorEntry> errors;
};

Answer RunOdbc(const db::Command& command) {
    using namespace platform::odbc;
    for (int attempt = 1;; ++attempt) {
        auto connection = std::make_shared<Connection>(strConnect, LoginTimeoutSeconds);
        auto statement = std::make_shared<Statement>(connection);
        try {
            statement->Execute(command.SqlText(), command.Params());
        } catch (const OdbcError& e) {
            // A pooled connection that the server has dropped fails on its first use: the
            // call is tried once more on a new connection.
            if (attempt == 1 && e.ConnectionLost()) {
                qCWarning(lcDb) << "connection lost; trying once more";
                continue;
            }
            throw;
        }
        std::vector<DiagRecord> records = connection->ConnectRecords();
        records.insert(records.end(), statement->Records().begin(), statement->Records().end());
        Answer a;
        a.errors = ErrorEntries(records);
        if (statement->HasColumns()) a.rows = db::RowSet(std::make_unique<OdbcRows>(statement));
        return a;
    }
}

} // namespace

std::string FallbackConnect() {
    return "DRIVER={Microsoft Access Driver (*.mdb)}; DBQ=dilG215.mdb; DefaultDIR=C:\\LabData; ";
}

void SetMessages(platform::Messages* messages) {
    g_messages = messages;
}

std::vector<ErrorEntry> ErrorEntries(const std::vector<platform::odbc::DiagRecord>& records) {
    std::vector<ErrorEntry> out;
    for (const auto& r : records) {
        const bool info = r.sqlstate.rfind("00", 0) == 0 || r.sqlstate.rfind("01", 0) == 0;
        out.push_back({info ? 0 : (r.native != 0 ? r.native : -1), r.message});
    }
    return out;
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
        if (bShowErrors) {
            if (g_messages) {
                g_messages->Show(message);
            } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
                platform::QtMessages().Show(message);
            }
        }
    }
    return count;
}

db::RowSet ExecuteSQL(const db::Command& sSQL, bool bShowErrors) {
    if (strConnect.empty()) strConnect = FallbackConnect();
    qCDebug(lcDb).noquote() << QString::fromStdString(sSQL.Text());
    Answer answer;
    if (db::IsEmbedded(strConnect))
        answer.rows = db::RunEmbedded(strConnect, sSQL);
    else
        answer = RunOdbc(sSQL);
    ReportErrors(answer.errors, bShowErrors);
    return std::move(answer.rows);
}

} // namespace dbModule
