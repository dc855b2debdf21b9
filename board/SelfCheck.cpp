/*
 * Runs the board's deployment checks in one pass and prints a line for each finding. The settings
 * are loaded once, and each check reads that same copy and writes to one shared report, which
 * remembers whether a line failed and gives the exit code. A failed check does not stop the ones
 * after it. The exception is a database that stays silent past its time limit: the process then
 * ends on the spot with code 1. The database is asked on a thread of its own, so that a driver
 * that hangs cannot hold the check.
 */
#include "SelfCheck.h"

#include "Settings.h"

#include <ConnectionString.h>
#include <ImportResultLine.h>
#include <LabProcedures.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace board {
namespace {

// Failure is sticky: one failed line makes the exit code 1, whatever succeeds after it. The stream
// is borrowed, not closed here, and must outlive the report.
class Report {
  public:
    explicit Report(std::FILE* out) : out_(out) {}
    // One line each, whatever the driver's message holds.
    void Line(bool ok, std::string what) {
        // A message such as "login failed\n" first becomes "login failed " and then loses its
        // trailing blank, so a script can read the output line by line.
        std::replace(what.begin(), what.end(), '\n', ' ');
        while (!what.empty() && what.back() == ' ')
            what.pop_back();
        std::fprintf(out_, "[%s] %s\n", ok ? "ok" : "failed", what.c_str());
        // Flushed at each line, so that what is already known shows while the database is still
        // being waited for.
        std::fflush(out_);
        failed_ = failed_ || !ok;
    }
    int ExitCode() const { return failed_ ? 1 : 0; }

  private:
    std::FILE* out_;
    bool failed_ = false;
};

std::string Native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

void ReportSettings(const SettingsSource& source, const BoardSettings& settings, Report& report) {
    std::vector<StartupFinding> findings = CheckSettingsFile(source);
    // The values are checked only when the file itself gave no finding, so a broken file is not
    // reported a second time through the values read from it.
    if (findings.empty()) findings = CheckSettings(source, settings);
    for (const StartupFinding& f : findings)
        report.Line(false, "settings: " + f.message);
    if (!findings.empty()) return;
    const QString machine = MachineSettingsFile();
    // A missing user's file is no failure by itself: the line stays ok and names the path where
    // the file would be.
    std::string read =
        QFileInfo::exists(source.file) ? Native(source.file) : "no file at " + Native(source.file);
    if (QFileInfo::exists(machine)) read += " and the computer's " + Native(machine);
    // Where each value that is set comes from: the user's file, the computer's, the registry.
    std::string from;
    // Builds for instance "Log/File from the settings file /etc/xdg/viscboard/viscboard.ini", with
    // a comma before each further key.
    for (const auto& [key, where] : settings.sources)
        from += (from.empty() ? "" : ", ") + key + " from the " + where;
    read += from.empty() ? "; every value its default" : "; " + from + "; the rest their defaults";
    report.Line(true, "settings: " + read);
}

void ReportShare(const BoardSettings& settings, Report& report) {
    const QString folder = settings.ShareFolder();
    if (const auto problem = ShareFolderProblem(folder)) {
        report.Line(false, "share: the folder " + Native(folder) + " " + *problem);
        return;
    }
    // The process number in the name keeps two checks running on one computer from writing and
    // removing each other's test file.
    const QString probe = QDir(folder).filePath(
        QStringLiteral("viscboard-check-%1.tmp").arg(QCoreApplication::applicationPid()));
    QFile f(probe);
    // The flush belongs to the test: write may only fill Qt's buffer, and a full disk or a refused
    // write would then show no earlier than here.
    if (!f.open(QIODevice::WriteOnly) || f.write("viscboard --check\n") <= 0 || !f.flush()) {
        report.Line(false, "share: a test file cannot be written in " + Native(folder) + " (" +
                               f.errorString().toStdString() + ")");
        // Removed only after the line is reported, since removing replaces the error that
        // errorString gives.
        f.remove();
        return;
    }
    f.close();
    if (!f.remove()) {
        report.Line(false, "share: the test file " + Native(probe) + " cannot be removed (" +
                               f.errorString().toStdString() + ")");
        return;
    }
    report.Line(true, "share: " + Native(folder) + " (a test file written and removed)");
}

// The procedures the board calls with these settings, by the names it calls them: the sign-in's
// and the pass's.
std::vector<std::string> BoardProcedures(const BoardSettings& settings) {
    std::vector<std::string> names{db::lab::Login};
    for (const std::string& name : importing::PassProcedures(settings.ImportsWithLineIdentity()))
        names.push_back(name);
    return names;
}

void ReportDatabase(const BoardSettings& settings, Report& report) {
    const std::string connect = settings.connectString.toStdString();
    const std::string name = platform::DataSourceName(connect);
    db::Session session({settings.loginTimeoutSeconds, settings.commandTimeoutSeconds});
    RegisterLabBackends(session, settings);
    std::shared_ptr<db::Backend> backend;
    // Choosing the backend and checking its setup come before any connection, so a setup problem
    // is told at once instead of after a timeout.
    try {
        backend = session.BackendFor(connect);
        if (const auto problem = backend->SetupProblem(connect)) {
            report.Line(false, "database: " + *problem);
            return;
        }
    } catch (const std::exception& e) {
        report.Line(false, "database: " + std::string(e.what()));
        return;
    }
    db::Target target{connect, settings.loginTimeoutSeconds, settings.commandTimeoutSeconds};
    // A driver that ignores its login timeout does not hold the check: it is given up a little
    // after it, and the process ends without waiting for the driver.
    const int limit = (settings.loginTimeoutSeconds > 0 ? settings.loginTimeoutSeconds : 30) +
                      (settings.commandTimeoutSeconds > 0 ? settings.commandTimeoutSeconds : 30);
    const auto started = std::chrono::steady_clock::now();
    // The task holds its own copies of the backend pointer and the target, because the detached
    // thread may still use them after this function has gone. An exception thrown by the driver is
    // kept in the future and comes out at get() below.
    std::packaged_task<std::optional<std::vector<std::string>>()> ask(
        [backend, target] { return backend->Procedures(target); });
    auto answer = ask.get_future();
    std::thread(std::move(ask)).detach();
    if (answer.wait_for(std::chrono::seconds(limit + 2)) != std::future_status::ready) {
        report.Line(false,
                    "database: " + name + " did not answer within " + std::to_string(limit) + " s");
        // _Exit flushes no streams and runs no destructors, which could wait for the stuck driver;
        // hence the flush first. The checks that follow this one are not run.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    std::optional<std::vector<std::string>> procedures;
    try {
        procedures = answer.get();
    } catch (const db::CommandError& e) {
        report.Line(false, "database: " + name + " cannot be reached: " + e.Description());
        return;
    } catch (const std::exception& e) {
        report.Line(false, "database: " + name + " cannot be reached: " + e.what());
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    report.Line(true, "database: " + name + " answered in " + std::to_string(ms) + " ms");
    for (const std::string& procedure : BoardProcedures(settings)) {
        // No list is different from an empty one: without a list nothing can be said of the
        // procedure, so the line stays ok, while an empty list fails each name.
        if (!procedures) {
            report.Line(true, "procedure " + procedure +
                                  ": not checked (the database cannot "
                                  "list its procedures)");
            continue;
        }
        const bool found = std::find(procedures->begin(), procedures->end(),
                                     db::BareProcedureName(procedure)) != procedures->end();
        report.Line(found, "procedure " + procedure +
                               (found ? std::string(": there")
                                      : ": not found, or this user may not run it (GRANT "
                                        "EXECUTE; docs/import-once.sql for the _once ones)"));
    }
    // With line identity on, the loop above has already looked for these procedures.
    if (!procedures || settings.ImportsWithLineIdentity()) return;
    // The setting is off: what the server could give with it on.
    const auto has = [&](const std::string& procedure) {
        return std::find(procedures->begin(), procedures->end(),
                         db::BareProcedureName(procedure)) != procedures->end();
    };
    bool all = true;
    for (const std::string& procedure : importing::PassProcedures(true))
        all = all && has(procedure);
    // Information only: the line is ok either way, so lacking procedures the board does not call
    // with these settings leaves the exit code alone.
    report.Line(true, all ? std::string("Database/LineIdentity: off, and the server has the _once "
                                        "procedures: with it on, no line or auto-QC is ever run "
                                        "twice, and the board syncs its records lazily")
                          : std::string("Database/LineIdentity: off (the server lacks the _once "
                                        "procedures of docs/import-once.sql)"));
}

// The key opens the line in both cases; the description in what appears only when the file cannot
// be written.
void ReportFile(const char* key, const char* what, const QString& file, Report& report) {
    if (const auto problem = AppendProblem(file))
        report.Line(false, std::string(key) + ": the " + what + " " + Native(file) +
                               " cannot be written (" + *problem + ")");
    else
        report.Line(true, std::string(key) + ": " + Native(file));
}

// Which answers other than DONE the board lists quietly: the lab's DBA names them.
void ReportStatuses(const BoardSettings& settings, Report& report) {
    const std::string quiet = settings.quietStatuses.isEmpty()
                                  ? std::string("none")
                                  : settings.quietStatuses.join(QStringLiteral(", ")).toStdString();
    report.Line(true, "Import/QuietStatuses: " + quiet +
                          " (an import answered with any other status than DONE is shown red "
                          "until acknowledged)");
}

} // namespace

// The log and history files come last, so their lines are missing when the database check ends the
// process.
int RunSelfCheck(const SettingsSource& source, std::FILE* out) {
    Report report(out);
    const BoardSettings settings = LoadSettings(source.file);
    ReportSettings(source, settings, report);
    ReportShare(settings, report);
    ReportDatabase(settings, report);
    ReportStatuses(settings, report);
    ReportFile("log", "log file", settings.logFile, report);
    ReportFile("history", "history file", settings.historyFile, report);
    return report.ExitCode();
}

} // namespace board
