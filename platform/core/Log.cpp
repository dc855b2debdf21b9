#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcImport, "viscboard.import")
Q_LOGGING_CATEGORY(lcDb, "viscboard.db")
Q_LOGGING_CATEGORY(lcBoard, "viscboard.board")
Q_LOGGING_CATEGORY(lcLogin, "viscboard.login")

namespace platform {
namespace {

QFile* g_logFile = nullptr;
QMutex g_logMutex;
LogRotation g_rotation;

// Local time with its offset from UTC (the lab database keeps UTC). The offset is looked up
// once a minute, not for every line: the lookup reads the system's time zone.
QString Timestamp() {
    static qint64 offsetUntilMs = 0;
    static int offsetSeconds = 0;
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const qint64 ms = utc.toMSecsSinceEpoch();
    if (ms >= offsetUntilMs) {
        offsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
        offsetUntilMs = ms + 60000;
    }
    return utc.toOffsetFromUtc(offsetSeconds).toString(Qt::ISODateWithMs);
}

// FILE.1 is the newest old log, FILE.N the oldest; what falls off the end is gone.
void RotateLocked() {
    if (!g_logFile || g_rotation.maxBytes <= 0 || g_logFile->size() < g_rotation.maxBytes) return;
    const QString name = g_logFile->fileName();
    g_logFile->close();
    const auto old = [&name](int i) { return name + u'.' + QString::number(i); };
    QFile::remove(old(std::max(1, g_rotation.keep)));
    for (int i = g_rotation.keep - 1; i >= 1; --i)
        QFile::rename(old(i), old(i + 1));
    if (g_rotation.keep >= 1)
        QFile::rename(name, old(1));
    else
        QFile::remove(name);
    if (!g_logFile->open(QIODevice::Append | QIODevice::Text)) g_logFile = nullptr;
}

void FlushLocked() {
    std::fflush(stderr);
    if (g_logFile) {
        g_logFile->flush();
        RotateLocked();
    }
}

// Lines are buffered and written out at the end of each pass (FlushLog); a warning or worse
// goes out at once.
void Handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    static const char* const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    QMutexLocker lock(&g_logMutex);
    const QString line =
        QStringLiteral("%1 %2 %3: %4\n")
            .arg(Timestamp(), QString::fromLatin1(kinds[type]),
                 QString::fromLatin1(ctx.category ? ctx.category : "default"), msg);
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    if (g_logFile) g_logFile->write(bytes);
    if (type != QtDebugMsg && type != QtInfoMsg) FlushLocked();
}

} // namespace

QString DefaultLogFile() {
#ifdef _WIN32
    // %LOCALAPPDATA%\viscboard: logs stay on this computer.
    const QString state = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
#else
    // Qt names no state folder: $XDG_STATE_HOME, else ~/.local/state.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
#endif
    return state + QStringLiteral("/viscboard/viscboard.log");
}

void FlushLog() {
    QMutexLocker lock(&g_logMutex);
    FlushLocked();
}

std::string InstallLog(const QString& logFile, LogRotation rotation) {
    static char buffer[1 << 16];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    std::string problem;
    if (!logFile.isEmpty()) {
        QDir().mkpath(QFileInfo(logFile).absolutePath());
        static QFile file;
        QMutexLocker lock(&g_logMutex);
        g_logFile = nullptr;
        file.close();
        file.setFileName(logFile);
        g_rotation = rotation;
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            g_logFile = &file;
            RotateLocked();
        } else {
            problem = file.errorString().toStdString();
        }
    }
    // Every command text is a debug line; those are for developers, who switch them on with
    // QT_LOGGING_RULES.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("viscboard.*.debug=false"));
    qInstallMessageHandler(Handler);
    return problem;
}

} // namespace platform
