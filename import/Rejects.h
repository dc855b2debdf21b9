#pragma once

#include <FileService.h>

#include <memory>
#include <string>

namespace importing {

// Lines the board did not record, kept with their text and why, in a file of the board's own
// folder, so that the lab can enter them by hand: one line each, "TIME<tab>WHY<tab>LINE".
class Rejects {
  public:
    // path: the file; empty keeps nothing (the log and the listener still tell).
    Rejects(platform::FileService& files, std::string path);
    void Keep(const std::string& line, const std::string& why);
    const std::string& Path() const { return path_; }

  private:
    platform::FileService& files_;
    std::string path_;
};

} // namespace importing
