#include "QtPlatform.h"

#include <windows.h> // before mmsystem.h, which needs its types
#include <mmsystem.h>

namespace platform {
namespace {

// PlaySound with SND_ASYNC returns at once and cuts off a sound that is still playing.
class WinSound final : public Sound {
  public:
    bool sndPlaySoundA(const std::string& soundName, unsigned flags) override {
        const QString file = FindSoundFile(QString::fromStdString(soundName));
        if (file.isEmpty()) return false;
        const std::wstring path = file.toStdWString();
        return ::PlaySoundW(path.c_str(), nullptr,
                            SND_FILENAME | SND_NODEFAULT | (flags & SND_ASYNC ? SND_ASYNC : 0));
    }
};

} // namespace

std::unique_ptr<Sound> MakeSystemSound() {
    return std::make_unique<WinSound>();
}

} // namespace platform
