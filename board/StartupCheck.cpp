/*
 * Turns a settings source, and the settings loaded from it, into findings: each a kind and a full
 * sentence the operator can read. CheckSettingsFile judges the file as such, CheckSettings its
 * keys and values, and CheckTargets what the settings point to, the share folder and the database.
 * An empty list or an empty optional means that a check found nothing. CheckTargets asks the
 * session for the backend that serves the connection string, so the session needs its backends
 * registered first. ExitCodeFor and JoinedMessages then reduce a list to an exit code and one
 * text.
 */
#include "StartupCheck.h"

#include <ConnectionString.h>
#include <EmbeddedBackend.h>
#include <OdbcBackend.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace board {
namespace {

using Kind = StartupFinding::Kind;

// Gives the end of a message: it starts with a space and has no full stop, so callers append the
// ".".
std::string Where(const SettingsSource& source) {
    const std::string file = QDir::toNativeSeparators(source.file).toStdString();
    if (!QFileInfo::exists(source.file))
        return " (no settings file at " + file + ": every setting is at its default)";
    return " (settings file " + file + ")";
}

} // namespace

// A missing file is a finding only when it was named with --config; the default file may be
// absent. The tests run from existence to content, so the message gives the first cause that
// applies.
std::vector<StartupFinding> CheckSettingsFile(const SettingsSource& source) {
    const QFileInfo info(source.file);
    const std::string file = QDir::toNativeSeparators(source.file).toStdString();
    if (!info.exists())
        return source.given
                   ? std::vector<StartupFinding>{{Kind::SettingsFile,
                                                  "The settings file " + file + " does not exist."}}
                   : std::vector<StartupFinding>{};
    if (info.isDir()) return {{Kind::SettingsFile, "The settings file " + file + " is a folder."}};
    QFile f(source.file);
    if (!f.open(QIODevice::ReadOnly))
        return {{Kind::SettingsFile, "The settings file " + file + " cannot be read (" +
                                         f.errorString().toStdString() + ")."}};
    // Only the first 64 KiB are looked at, and one zero byte there refuses the file. Plain Latin
    // text saved as UTF-16 is refused too, since every second byte of it is zero. An empty file
    // passes.
    const QByteArray head = f.read(64 * 1024);
    if (head.contains('\0'))
        return {{Kind::SettingsFile, "The settings file " + file + " is not a text file."}};
    return {};
}

// A missing file or a folder gives no findings here; CheckSettingsFile is the one that reports
// those.
std::vector<StartupFinding> CheckKeys(const SettingsSource& source) {
    std::vector<StartupFinding> out;
    if (!QFileInfo(source.file).isFile()) return out;
    const QSettings ini(source.file, QSettings::IniFormat);
    for (const QString& key : ini.allKeys())
        if (!SettingKeys().contains(key, Qt::CaseSensitive))
            out.push_back({Kind::UnknownKey, "The setting " + key.toStdString() +
                                                 " is not one the board knows; it is ignored" +
                                                 Where(source) + "."});
    return out;
}

// Problems met while loading arrive ready-made in valueProblems and only get their full stop here;
// the other two tests look at the values now in use. With PWD=ab;cd, for example, the driver would
// take "ab" as the password, whereas PWD={ab;cd} keeps it whole.
std::vector<StartupFinding> CheckValues(const SettingsSource& source,
                                        const BoardSettings& settings) {
    std::vector<StartupFinding> out;
    // Each names the file (or the registry) its value came from.
    for (const std::string& problem : settings.valueProblems)
        out.push_back({Kind::Value, problem + "."});
    // The driver would read such a password only up to its ';': the sign-in to the database
    // fails with a puzzling error. The log never shows any of it.
    if (platform::PasswordNeedsBraces(settings.connectString.toStdString()))
        out.push_back({Kind::Value, "Database/ConnectString: the password after PWD= holds a ';' "
                                    "and is not braced, so the driver reads only its start: "
                                    "brace it: PWD={...}" +
                                        Where(source) + "."});
    // A value the board takes as it is, whose meaning the operator should know.
    if (settings.commandTimeoutSeconds == 0)
        out.push_back({Kind::Value, "Database/CommandTimeoutSeconds: 0 means no time limit: a "
                                    "database that stops answering holds imports until it "
                                    "answers or the board is closed" +
                                        Where(source) + "."});
    return out;
}

// Existence is asked first because a path that is not there is neither a folder nor writable, and
// the later answers would hide the real cause.
std::optional<std::string> ShareFolderProblem(const QString& folder) {
    const QFileInfo share(folder);
#ifdef _WIN32
    if (!share.exists()) return "cannot be reached";
#else
    if (!share.exists()) return "does not exist or is not mounted";
#endif
    if (!share.isDir()) return "is not a folder";
    if (!share.isWritable()) return "cannot be written by this board's user";
    return std::nullopt;
}

std::vector<StartupFinding> CheckTargets(const SettingsSource& source,
                                         const BoardSettings& settings,
                                         const db::Session& database) {
    std::vector<StartupFinding> out;
    const std::string where = Where(source);
    // Names the key the operator has to change: with no Share/Folder set, the folder comes from
    // the host.
    const std::string shareKey = settings.shareFolder.isEmpty() ? "Share/Host" : "Share/Folder";
    if (const auto problem = ShareFolderProblem(settings.ShareFolder()))
        out.push_back({Kind::Share, shareKey + ": the share folder " +
                                        settings.ShareFolder().toStdString() + " " + *problem +
                                        where + "."});

    const std::string connect = settings.connectString.toStdString();
    // Choosing the backend or asking it may throw; the exception's text becomes a finding, so
    // start-up goes on and the share's finding is kept.
    try {
        if (const auto problem = database.BackendFor(connect)->SetupProblem(connect))
            out.push_back({Kind::Database, "Database/ConnectString: " + *problem + where + "."});
    } catch (const std::exception& e) {
        out.push_back(
            {Kind::Database, "Database/ConnectString: " + std::string(e.what()) + where + "."});
    }
    return out;
}

// The problem goes inside the parentheses, so it should be a bare reason without a full stop, such
// as the text AppendProblem returns.
StartupFinding LogFinding(const SettingsSource& source, const QString& logFile,
                          const std::string& problem) {
    return {Kind::Log, "Log/File: the log file " + QDir::toNativeSeparators(logFile).toStdString() +
                           " cannot be written (" + problem +
                           "); the log goes to standard error only" + Where(source) + "."};
}

std::vector<StartupFinding> CheckSettings(const SettingsSource& source,
                                          const BoardSettings& settings) {
    std::vector<StartupFinding> out = CheckKeys(source);
    const SettingsSource machine{MachineSettingsFile(), false};
    // The computer's file is checked under its own source, so its messages name that file; when it
    // is also the user's file it is skipped, or each unknown key would be told twice.
    if (machine.file != source.file)
        for (StartupFinding& f : CheckKeys(machine))
            out.push_back(std::move(f));
    for (StartupFinding& f : CheckValues(source, settings))
        out.push_back(std::move(f));
    return out;
}

void RegisterLabBackends(db::Session& session, const BoardSettings& settings) {
    session.Register(labdb::MakeEmbeddedBackend(settings.lineIdentityDays));
    session.Register(db::MakeOdbcBackend({.reuseConnections = settings.reuseConnections}));
}

// Opening for append is the whole test; nothing is written.
std::optional<std::string> AppendProblem(const QString& file) {
    const bool existed = QFileInfo::exists(file);
    // The result is not looked at: if the folder cannot be made, the open below fails and gives
    // the reason. A folder made here stays.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::Append)) return f.errorString().toStdString();
    f.close();
    // Opening for append creates a missing file, so one that was not there before is removed
    // again. It is closed first because Windows does not delete a file that is still open.
    if (!existed) QFile::remove(file);
    return std::nullopt;
}

// An empty name is the choice to keep results in memory, not a problem. The finding shares the
// kind Log, which does not stop the board.
std::optional<StartupFinding> HistoryFinding(const SettingsSource& source,
                                             const QString& historyFile) {
    if (historyFile.isEmpty()) return std::nullopt;
    const auto problem = AppendProblem(historyFile);
    if (!problem) return std::nullopt;
    return StartupFinding{Kind::Log, "History/File: the history file " +
                                         QDir::toNativeSeparators(historyFile).toStdString() +
                                         " cannot be written (" + *problem +
                                         "); recent results are kept only while the board runs" +
                                         Where(source) + "."};
}

std::string JoinedMessages(const std::vector<StartupFinding>& findings) {
    std::string text;
    for (const StartupFinding& f : findings)
        text += (text.empty() ? "" : "\n\n") + f.message;
    return text;
}

// Only a SettingsFile finding stops the board, with code 2, wherever it stands in the list;
// findings of the other kinds leave the code at 0.
int ExitCodeFor(const std::vector<StartupFinding>& findings) {
    for (const StartupFinding& f : findings)
        if (f.kind == Kind::SettingsFile) return 2;
    return 0;
}

} // namespace board
