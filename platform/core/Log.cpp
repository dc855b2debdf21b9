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
#ifndef _WIN32
#include <sys/stat.h>
#endif

Q_LOGGING_CATEGORY(lcImport, "viscboard.import")
Q_LOGGING_CATEGORY(lcDb, "viscboard.db")
Q_LOGGING_CATEGORY(lcBoard, "viscboard.board")
Q_LOGGING_CATEGORY(lcLogin, "viscboard.login")

namespace platform {
namespace {

QFile* g_logFile = nullptr;
QMutex g_logMutex;
LogRotation g_rotation;
// Bytes in the log file, counted as they are written: the cap is checked at every line.
qint64 g_logBytes = 0;
// Standard error sent to a file (a service, a desktop launcher): capped like the log, after
// which it says where the log goes on and stops.
bool g_stderrIsFile = false;
qint64 g_stderrBytes = 0;
bool g_stderrStopped = false;
// The last line's text, and how many identical ones followed it unwritten.
QByteArray g_lastText;
bool g_installed = false;
qint64 g_repeats = 0;
// When the last line of the run, or its last count, was written.
qint64 g_runWrittenMs = 0;
// When the log was last written out: lines wait at most half a second in the buffer while more
// come, and the board's tick writes out the rest (FlushLog), so that a board killed loses at
// most its last second.
qint64 g_flushedMs = 0;
constexpr qint64 kFlushEveryMs = 500;

// Local time with its offset from UTC (the lab database keeps UTC). The offset is looked up
// once a minute, not for every line: the lookup reads the system's time zone. The text is
// made once a second; within the second only its milliseconds change.
QByteArray Timestamp() {
    static qint64 offsetUntilMs = 0;
    static int offsetSeconds = 0;
    static qint64 madeForSecond = -1;
    static qsizetype msAt = -1; // where the milliseconds' three digits are in the text
    static QByteArray made;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    if (ms >= offsetUntilMs) {
        const int offset = QDateTime::currentDateTime().offsetFromUtc();
        if (offset != offsetSeconds) madeForSecond = -1;
        offsetSeconds = offset;
        offsetUntilMs = ms + 60000;
    }
    if (second != madeForSecond) {
        made = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::OffsetFromUTC, offsetSeconds)
                   .toString(Qt::ISODateWithMs)
                   .toLatin1();
        const qsizetype dot = made.indexOf('.');
        msAt = dot >= 0 && dot + 3 < made.size() ? dot + 1 : -1;
        madeForSecond = second;
    }
    if (msAt >= 0) {
        const int within = static_cast<int>(ms - second * 1000);
        made[msAt] = static_cast<char>('0' + within / 100);
        made[msAt + 1] = static_cast<char>('0' + within / 10 % 10);
        made[msAt + 2] = static_cast<char>('0' + within % 10);
    }
    return made;
}

bool StandardErrorIsFile() {
#ifdef _WIN32
    return false; // the board has no standard error there
#else
    struct stat st {};
    return ::fstat(2, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// "9,981"
QString Grouped(qint64 n) {
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

// FILE.1 is the newest old log, FILE.N the oldest; what falls off the end is gone.
void RotateLocked() {
    if (!g_logFile || g_rotation.maxBytes <= 0 || g_logBytes < g_rotation.maxBytes) return;
    g_logFile->flush();
    g_logBytes = 0;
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
    if (!g_logFile->open(QIODevice::Append | QIODevice::Text))
        g_logFile = nullptr;
    else
        g_logBytes = g_logFile->size();
}

void WriteLocked(const QByteArray& bytes) {
    if (!g_stderrStopped) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
        g_stderrBytes += bytes.size();
        if (g_stderrIsFile && g_rotation.maxBytes > 0 && g_stderrBytes >= g_rotation.maxBytes) {
            const QByteArray last =
                "standard error has reached the log's size limit; the log goes on in " +
                (g_logFile ? g_logFile->fileName().toUtf8() : QByteArray("no file")) + "\n";
            std::fwrite(last.constData(), 1, static_cast<std::size_t>(last.size()), stderr);
            g_stderrStopped = true;
        }
    }
    if (g_logFile) {
        g_logFile->write(bytes);
        g_logBytes += bytes.size();
        RotateLocked();
    }
}

// Writes the count of identical lines held back, if any; while the run goes on, at most once a
// minute.
void SummariseLocked(bool runGoesOn = false) {
    if (g_repeats == 0) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (runGoesOn && now - g_runWrittenMs < 60000) return;
    g_runWrittenMs = now;
    const QByteArray note =
        Timestamp() + " ... and " + Grouped(g_repeats).toLatin1() + " more like it\n";
    g_repeats = 0;
    WriteLocked(note);
}

void FlushLocked() {
    g_flushedMs = QDateTime::currentMSecsSinceEpoch();
    SummariseLocked(true);
    std::fflush(stderr);
    if (g_logFile) {
        g_logFile->flush();
        RotateLocked();
    }
}

// Lines are buffered and written out once a second at the most (and by FlushLog); a warning or
// worse goes out at once. The message is UTF-8.
void LineLocked(QtMsgType type, const char* category, QByteArrayView message) {
    static const char* const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    QByteArray text;
    text.reserve(message.size() + 32);
    text.append(kinds[type]).append(' ').append(category ? category : "default").append(": ");
    text.append(message);
    // A flood of one line (a share that answers every tick with the same error) is written
    // once, and counted until another line comes or the pass ends.
    if (text == g_lastText) {
        ++g_repeats;
        return;
    }
    SummariseLocked();
    g_lastText = text;
    g_runWrittenMs = QDateTime::currentMSecsSinceEpoch();
    WriteLocked(Timestamp() + ' ' + text + '\n');
    if ((type != QtDebugMsg && type != QtInfoMsg) || g_runWrittenMs - g_flushedMs >= kFlushEveryMs)
        FlushLocked();
}

void Handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    QMutexLocker lock(&g_logMutex);
    LineLocked(type, ctx.category, msg.toUtf8());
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

void LogInfo(const QLoggingCategory& category, std::string_view text) {
    if (!category.isInfoEnabled()) return;
    {
        QMutexLocker lock(&g_logMutex);
        if (g_installed) {
            LineLocked(QtInfoMsg, category.categoryName(),
                       QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
            return;
        }
    }
    // No log of the board's own: as any other line.
    QMessageLogger(nullptr, 0, nullptr, category.categoryName())
        .info("%s", std::string(text).c_str());
}

void FlushLog() {
    QMutexLocker lock(&g_logMutex);
    FlushLocked();
}

std::string InstallLog(const QString& logFile, LogRotation rotation) {
    static char buffer[1 << 16];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    {
        QMutexLocker lock(&g_logMutex);
        g_stderrIsFile = StandardErrorIsFile();
        g_stderrBytes = 0;
        g_stderrStopped = false;
    }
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
            g_logBytes = file.size();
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
    {
        QMutexLocker lock(&g_logMutex);
        g_installed = true;
    }
    return problem;
}

} // namespace platform
