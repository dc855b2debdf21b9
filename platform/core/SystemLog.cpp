/*
 * Sends one entry at a time to the platform's own log and keeps nothing for a second try. The
 * build picks one of two writers, which MakeSystemLog returns behind the SystemLog interface. Each
 * writer obtains its handle once, in its constructor, uses it in Write and releases it in its
 * destructor. Without a handle, Write returns silently; a refused entry is noted only under
 * lcBoard.
 */
#include "SystemLog.h"

#include <Log.h>

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

#ifdef _WIN32

class EventLog final : public SystemLog {
  public:
    EventLog() : source_(RegisterEventSourceW(nullptr, L"viscboard")) {}
    ~EventLog() override {
        if (source_) DeregisterEventSource(source_);
    }
    void Write(bool warning, const std::string& text) override {
        if (!source_) return;
        const std::wstring wide = QString::fromStdString(text).toStdWString();
        // Points into wide, which must therefore live until ReportEventW returns.
        const wchar_t* strings[] = {wide.c_str()};
        if (!ReportEventW(
                source_,
                static_cast<WORD>(warning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE), 0,
                warning ? 2 : 1, nullptr, 1, 0, strings, nullptr))
            qCWarning(lcBoard) << "the event log refused an entry: error" << GetLastError();
    }

  private:
    HANDLE source_;
};

#else

class Syslog final : public SystemLog {
  public:
    Syslog() {
        const QByteArray path = qgetenv("VISCBOARD_SYSLOG_SOCKET");
        path_ = path.isEmpty() ? std::string("/dev/log") : path.toStdString();
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~Syslog() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void Write(bool warning, const std::string& text) override {
        // A path that fills sun_path is refused too, because the copy below writes no terminating
        // zero and relies on the zeroed structure for it.
        if (fd_ < 0 || path_.size() >= sizeof(sockaddr_un::sun_path)) return;
        // RFC 3164, as syslog(3) writes it: facility user (1), severity warning (4) or
        // informational (6); "Jan  4 05:40:12", the day padded to two.
        const QDateTime now = QDateTime::currentDateTime();
        const std::string stamp = QLocale::c().toString(now, QStringLiteral("MMM")).toStdString() +
                                  QStringLiteral(" %1 ").arg(now.date().day(), 2).toStdString() +
                                  now.toString(QStringLiteral("HH:mm:ss")).toStdString();
        // The priority is facility times 8 plus severity: 8 + 4 gives <12> for a warning, 8 + 6
        // gives <14> otherwise.
        const std::string line = "<" + std::to_string(8 + (warning ? 4 : 6)) + ">" + stamp +
                                 " viscboard[" + std::to_string(::getpid()) + "]: " + text;
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        path_.copy(to.sun_path, path_.size());
        // The socket is never connected: naming the address on each send reaches a log daemon that
        // has restarted since.
        if (::sendto(fd_, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            qCDebug(lcBoard) << "the system log took no entry:" << errno;
    }

  private:
    std::string path_;
    int fd_ = -1;
};

#endif

} // namespace

std::unique_ptr<SystemLog> MakeSystemLog() {
#ifdef _WIN32
    return std::make_unique<EventLog>();
#else
    return std::make_unique<Syslog>();
#endif
}

} // namespace platform
