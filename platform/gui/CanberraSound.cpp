#include "QtPlatform.h"

#include <Log.h>

#include <canberra.h>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>

namespace platform {
namespace {

// Without a sound device, alsa-lib (under libcanberra) writes a dozen lines to standard error
// for every chime. Its errors go to the log at debug level instead: alsa-lib's own handler is
// replaced, through the library canberra's backend loads, where it is installed at all.
extern "C" void QuietAlsaError(const char* file, int line, const char* function, int err,
                               const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    qCDebug(lcBoard) << "sound:" << file << line << function << err << text;
}

void SilenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return; // no ALSA, no noise
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&QuietAlsaError);
    // Kept loaded: the handler must outlive every later use by canberra.
}

// libcanberra and what it brings (vorbis, ogg, tdb, ltdl, alsa), loaded at the first chime
// rather than at start: many days have none. Kept loaded once it is.
struct Canberra {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_cancel) cancel = nullptr;
    decltype(&ca_context_play) play = nullptr;

    static const Canberra* Load() {
        static const Canberra loaded = [] {
            Canberra c;
            void* lib = dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_LOCAL);
            if (!lib) return c;
            c.create = reinterpret_cast<decltype(c.create)>(dlsym(lib, "ca_context_create"));
            c.destroy = reinterpret_cast<decltype(c.destroy)>(dlsym(lib, "ca_context_destroy"));
            c.cancel = reinterpret_cast<decltype(c.cancel)>(dlsym(lib, "ca_context_cancel"));
            c.play = reinterpret_cast<decltype(c.play)>(dlsym(lib, "ca_context_play"));
            return c;
        }();
        return loaded.create && loaded.destroy && loaded.cancel && loaded.play ? &loaded : nullptr;
    }
};

// libcanberra plays a file asynchronously on its own thread. Every chime uses the same id, so
// cancelling that id first cuts off a chime that is still playing.
class CanberraSound final : public Sound {
  public:
    CanberraSound() = default;
    ~CanberraSound() override {
        if (ctx_) ca_->destroy(ctx_);
    }
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;

    bool sndPlaySoundA(const std::string& soundName, unsigned flags) override {
        // The sound system is set up at the first chime, not at start.
        if (!tried_) {
            tried_ = true;
            ca_ = Canberra::Load();
            if (ca_) {
                SilenceAlsa();
                if (ca_->create(&ctx_) != CA_SUCCESS) ctx_ = nullptr;
            }
        }
        if (!ctx_) return false;
        const QString file = FindSoundFile(QString::fromStdString(soundName));
        if (file.isEmpty()) return false;
        ca_->cancel(ctx_, kChimeId);
        const QByteArray path = file.toLocal8Bit();
        const int rc = ca_->play(ctx_, kChimeId, CA_PROP_MEDIA_FILENAME, path.constData(),
                                 CA_PROP_EVENT_DESCRIPTION, "viscboard chime", nullptr);
        (void)flags; // canberra never blocks; a synchronous chime is not used by the board
        return rc == CA_SUCCESS;
    }

  private:
    static constexpr std::uint32_t kChimeId = 1;
    const Canberra* ca_ = nullptr;
    ca_context* ctx_ = nullptr;
    bool tried_ = false;
};

} // namespace

std::unique_ptr<Sound> MakeSystemSound() {
    return std::make_unique<CanberraSound>();
}

} // namespace platform
