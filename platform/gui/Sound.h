#pragma once

#include <string>

namespace platform {

inline constexpr unsigned SND_ASYNC = 0x0001;

// Plays a named WAV file. With SND_ASYNC the call returns at once while the sound plays; a
// new sound cuts off one still playing. A sound that cannot play goes unreported.
class Sound {
  public:
    virtual ~Sound() = default;
    virtual bool sndPlaySoundA(const std::string& soundName, unsigned flags) = 0;
};

} // namespace platform
