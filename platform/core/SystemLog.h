#pragma once

#include <memory>
#include <string>

namespace platform {

// The system's log, where an IT person watches every desktop from one console: syslog on Linux
// (the journal takes it), the Application event log on Windows (source "viscboard", which the
// installers register). Never waits: an entry the system does not take at once is dropped.
class SystemLog {
  public:
    virtual ~SystemLog() = default;
    virtual void Write(bool warning, const std::string& text) = 0;
};

// Linux: datagrams to /dev/log as syslog(3) sends them (facility user), or to the socket that
// VISCBOARD_SYSLOG_SOCKET names; Windows: ReportEvent.
std::unique_ptr<SystemLog> MakeSystemLog();

} // namespace platform
