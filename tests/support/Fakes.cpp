#include "Fakes.h"

#include <QFile>
#include <cstdio>

namespace testing {

void WriteFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("write");
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void AppendFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) throw std::runtime_error("append");
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

std::string ResultText(const std::string& lab, int bath, int tube, const std::string& duration,
                       const std::string& value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%8s   %1d %1d %7s%9s", lab.c_str(), bath, tube,
                  duration.c_str(), value.c_str());
    return buf;
}

} // namespace testing
