#include "Rejects.h"
#include "Progress.h"

#include <chrono>
#include <ctime>

namespace importing {

Rejects::Rejects(platform::FileService& files, std::string path)
    : files_(files), path_(std::move(path)) {}

void Rejects::Keep(const std::string& line, const std::string& why) {
    if (path_.empty()) return;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string text = line;
    for (char& c : text)
        if (c == '\t') c = ' ';
    const bool created = !files_.FileExists(path_);
    auto out = files_.OpenAppend(path_);
    out->Append(std::string(time) + "\t" + why + "\t" + text + "\n");
    out->Sync();
    // The file's entry too: the pass marks the line as kept next, and a power cut must not
    // take the only copy with the file.
    if (created) files_.SyncFolder(FolderOf(path_));
}

} // namespace importing
