/*
 * Gives the tests their database backends, whole-file reading and writing, and result lines built
 * with importing::FormatResultLine rather than by hand.
 */
#include "Fakes.h"

#include <EmbeddedBackend.h>
#include <OdbcBackend.h>
#include <ResultColumns.h>

#include <QFile>

namespace testing {

void RegisterBackends(db::Session& session) {
    // Clears first, so a second call on the same session does not register the backends twice.
    session.ClearBackends();
    session.Register(labdb::MakeEmbeddedBackend());
    session.Register(db::MakeOdbcBackend());
}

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
    // A file that cannot be opened reads as empty, so a caller cannot tell it from an empty one;
    // the two writers throw instead.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

std::string ResultText(const std::string& lab, int bath, int tube, const std::string& duration,
                       const std::string& value) {
    return importing::FormatResultLine(lab, std::to_string(bath), std::to_string(tube), duration,
                                       value);
}

} // namespace testing
