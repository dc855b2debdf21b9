#pragma once

#include <FileService.h>
#include <ImportPass.h>
#include <Messages.h>
#include <Session.h>
#include <Sound.h>
#include <WindowPlacement.h>

#include <QTemporaryDir>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing {

// Holds a thread where it arrives until the test lets it go; the test can ask whether it has
// arrived.
class Gate {
  public:
    void Arrive() {
        std::unique_lock lock(m_);
        arrived_ = true;
        cv_.wait(lock, [this] { return open_; });
    }
    bool Arrived() {
        std::lock_guard lock(m_);
        return arrived_;
    }
    void Open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool open_ = false;
};

struct RecordingSound final : platform::Sound {
    std::vector<std::pair<std::string, unsigned>> calls;
    bool sndPlaySoundA(const std::string& name, unsigned flags) override {
        calls.emplace_back(name, flags);
        return true;
    }
};

struct PlacementCall {
    platform::WindowHandle hwnd;
    std::intptr_t insertAfter;
    int x, y, cx, cy;
    unsigned flags;
};

struct RecordingPlacement final : platform::WindowPlacement {
    std::vector<PlacementCall> calls;
    int result = 1;
    int SetWindowPos(platform::WindowHandle h, std::intptr_t after, int x, int y, int cx, int cy,
                     unsigned flags) override {
        calls.push_back({h, after, x, y, cx, cy, flags});
        return result;
    }
};

struct RecordingMessages final : platform::Messages {
    std::vector<std::string> shown;
    std::vector<std::string> told; // the ones shown without waiting
    std::function<void()> onShow;  // runs while the "box" is open
    void Show(const std::string& text) override {
        shown.push_back(text);
        if (onShow) onShow();
    }
    void Tell(const std::string& text) override {
        told.push_back(text);
        shown.push_back(text);
    }
    // The questions asked, and what a yes would do.
    std::vector<std::pair<std::string, std::function<void()>>> asked;
    void Ask(const std::string& text, std::function<void()> onYes) override {
        asked.emplace_back(text, std::move(onYes));
    }
};

// The stop point of a pass without a board: runs a hook before each line; loaded = 0 asks the
// pass to stop there.
struct ScriptedEvents final : importing::StopPoint {
    int loaded = 1;
    int calls = 0;
    std::function<void(int)> hook;
    bool StopRequested() override {
        ++calls;
        if (hook) hook(calls);
        return loaded == 0;
    }
};

struct FakeClock final : platform::Clock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::chrono::steady_clock::time_point Now() override { return now; }
};

struct FakeTimer final : importing::PassTimer {
    std::vector<bool> calls;
    int soon = 0;
    void SetEnabled(bool enabled) override { calls.push_back(enabled); }
    void EnableSoon() override {
        ++soon;
        calls.push_back(true);
    }
};

struct FakeGate final : importing::ImportGate {
    bool ticked = true;
    std::string empNum = "512";
    bool ImportTicked() override { return ticked; }
    bool SignedIn() override { return !empNum.empty(); }
};

// Import step with scripted outcomes: by lab number, else the default.
// A QcFailed answer leaves the lab number as the imported sample id; a QC alone is asked of
// the same script, and recorded in qcOnly.
struct ScriptedStep final : importing::ImportStep {
    std::vector<importing::ResultLine> sent;
    std::vector<importing::ResultLine> qcOnly;
    std::function<importing::ImportOutcome(const importing::ResultLine&, int)> script;
    std::optional<importing::Imported> last;
    // Whether the step sends each line's identity to a database that honours it; the
    // identities it was given.
    bool withIdentity = false;
    std::vector<std::string> lineIds;
    bool SendsLineIdentity() const override { return withIdentity; }
    importing::ImportOutcome ImportResultLine(const importing::ResultLine& r,
                                              const std::string& lineId) override {
        lineIds.push_back(lineId);
        return ImportResultLine(r);
    }
    importing::ImportOutcome ImportResultLine(const importing::ResultLine& r) override {
        sent.push_back(r);
        last.reset(); // a script that throws failed the import itself
        const auto outcome =
            script ? script(r, static_cast<int>(sent.size())) : importing::ImportOutcome::Shown;
        last = importing::Imported{r.labNumber, "KV40", 1};
        return outcome;
    }
    std::optional<importing::Imported> LastImported() const override { return last; }
    importing::ImportOutcome CompleteQc(const importing::ResultLine& r,
                                        const importing::Imported&,
                                        const std::string&) override {
        qcOnly.push_back(r);
        return script ? script(r, static_cast<int>(sent.size() + qcOnly.size()))
                      : importing::ImportOutcome::Shown;
    }
};

// Forwards every call to a real file service; a test overrides the calls it watches.
struct ForwardingFiles : platform::FileService {
    platform::FileService& real;
    explicit ForwardingFiles(platform::FileService& r) : real(r) {}
    bool FileExists(const std::string& p) override { return real.FileExists(p); }
    std::uint64_t Size(const std::string& p) override { return real.Size(p); }
    platform::FileStamp Stamp(const std::string& p) override { return real.Stamp(p); }
    void DeleteFile(const std::string& p) override { real.DeleteFile(p); }
    platform::RenameResult Rename(const std::string& a, const std::string& b) override {
        return real.Rename(a, b);
    }
    std::unique_ptr<platform::TextStream> OpenTextFileFrom(const std::string& p, std::uint64_t at,
                                                           bool wholeLinesOnly) override {
        return real.OpenTextFileFrom(p, at, wholeLinesOnly);
    }
    std::optional<bool> HeldOpen(const std::string& p) override { return real.HeldOpen(p); }
    std::unique_ptr<platform::AppendStream> OpenAppend(const std::string& p) override {
        return real.OpenAppend(p);
    }
    platform::ClaimResult TryClaim(const std::string& p, const std::string& w) override {
        return real.TryClaim(p, w);
    }
    void SyncFolder(const std::string& f) override { real.SyncFolder(f); }
};

// Registers the embedded lab database and ODBC as the runner's backends, as the board does.
// The backends the board registers: the embedded lab database, then ODBC.
void RegisterBackends(db::Session& session);

// Writes and reads whole files.
void WriteFile(const QString& path, const std::string& bytes);
void AppendFile(const QString& path, const std::string& bytes);
std::string ReadFile(const QString& path);

// A result line in the analyser's fixed columns (numbers as the tests write them).
std::string ResultText(const std::string& lab, int bath, int tube, const std::string& duration,
                       const std::string& value);

} // namespace testing
