#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>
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

} // namespace platform
