#include "QtPlatform.h"

#include <canberra.h>

namespace platform {
namespace {

// libcanberra plays a file asynchronously on its own thread. Every chime uses the same id, so
// cancelling that id first cuts off a chime that is still playing.
class CanberraSound final : public Sound {
  public:
    CanberraSound() {
        if (ca_context_create(&ctx_) != CA_SUCCESS) ctx_ = nullptr;
    }
    ~CanberraSound() override {
        if (ctx_) ca_context_destroy(ctx_);
    }
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    bool sndPlaySoundA(const std::string& soundName, unsigned flags) override {
        if (!ctx_) return false;
        const QString file = FindSoundFile(QString::fromStdString(soundName));
        if (file.isEmpty()) return false;
        ca_context_cancel(ctx_, kChimeId);
        const QByteArray path = file.toLocal8Bit();
        const int rc = ca_context_play(ctx_, kChimeId, CA_PROP_MEDIA_FILENAME, path.constData(),
                                       CA_PROP_EVENT_DESCRIPTION, "viscboard chime", nullptr);
        (void)flags; // canberra never blocks; a synchronous chime is not used by the board
        return rc == CA_SUCCESS;
    }

  private:
    static constexpr std::uint32_t kChimeId = 1;
    ca_context* ctx_ = nullptr;
};

} // namespace

std::unique_ptr<Sound> MakeSystemSound() {
    return std::make_unique<CanberraSound>();
}

} // namespace platform
