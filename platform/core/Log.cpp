#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>
#include <cctype>
#include <cstdio>

Q_LOGGING_CATEGORY(lcImport, "viscboard.import")
Q_LOGGING_CATEGORY(lcDb, "viscboard.db")
Q_LOGGING_CATEGORY(lcBoard, "viscboard.board")
Q_LOGGING_CATEGORY(lcLogin, "viscboard.login")

namespace platform {
namespace {

QFile* g_logFile = nullptr;
QMutex g_logMutex;

void Handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    static const char* const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    const QString line =
        QStringLiteral("%1 %2 %3: %4\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                 QString::fromLatin1(kinds[type]),
                 QString::fromLatin1(ctx.category ? ctx.category : "default"), msg);
    const QByteArray bytes = line.toUtf8();
    QMutexLocker lock(&g_logMutex);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    if (g_logFile) {
        g_logFile->write(bytes);
        g_logFile->flush();
    }
}

} // namespace

QString DefaultLogFile() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/viscboard/viscboard.log");
}

void InstallLog(const QString& logFile) {
    if (!logFile.isEmpty()) {
        QDir().mkpath(QFileInfo(logFile).absolutePath());
        static QFile file;
        file.setFileName(logFile);
        if (file.open(QIODevice::Append | QIODevice::Text)) g_logFile = &file;
    }
    // Every command text is a debug line; those are for developers, who switch them on with
    // QT_LOGGING_RULES.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("viscboard.*.debug=false"));
    qInstallMessageHandler(Handler);
}

std::string MaskConnectionString(const std::string& connect) {
    std::string out;
    std::size_t pos = 0;
    while (pos <= connect.size()) {
        std::size_t end = connect.find(';', pos);
        if (end == std::string::npos) end = connect.size();
        std::string pair = connect.substr(pos, end - pos);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            std::string key = pair.substr(0, eq);
            std::string k;
            for (char c : key)
                if (c != ' ') k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (k == "PWD" || k == "PASSWORD") pair = key + "=****";
        }
        out += pair;
        if (end < connect.size()) out += ';';
        pos = end + 1;
    }
    return out;
}

} // namespace platform
