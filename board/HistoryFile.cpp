#include "HistoryFile.h"

#include <Log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <chrono>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace board {
namespace {

// A file that cannot be synced (a pipe, a file system without it) keeps what it has as it does.
bool SyncData(int fd) {
#ifdef _WIN32
    return ::_commit(fd) == 0;
#else
    return ::fdatasync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
#endif
}

// The new file's entry (Windows keeps a folder's entries with the file's own metadata).
void SyncFolder(const QString& folder) {
#ifndef _WIN32
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)folder;
#endif
}

} // namespace

struct HistoryFile::State {
    explicit State(QString p) : path(std::move(p)) {}

    // On the writer's thread; an empty answer: written.
    std::string WriteWhole(const QByteArray& all) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(all) != all.size() || !f.commit())
            return f.errorString().toStdString();
        SyncFolder(QFileInfo(path).absolutePath()); // the rename, as the file's data is
        return {};
    }
    // Synced when someone waits for it (WhenWritten): one sync for all appended before.
    std::string WriteAppended(const QByteArray& lines) {
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        QFile f(path);
        created = created || !f.exists();
        if (!f.open(QIODevice::Append) || f.write(lines) != lines.size() || !f.flush())
            return f.errorString().toStdString();
        unsynced = true;
        return {};
    }
    std::string SyncAppended() {
        if (!std::exchange(unsynced, false)) return {};
        QFile f(path);
        // Opened for writing: Windows flushes only a handle that may write.
        if (!f.open(QIODevice::Append) || !SyncData(f.handle()))
            return "the history could not be synced: " + path.toStdString();
        if (std::exchange(created, false)) SyncFolder(QFileInfo(path).absolutePath());
        return {};
    }
    QByteArray ReadAll() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool Idle() const {
        return !busy && !readAsked && !whole && appended.isEmpty() && waiters.empty();
    }

    void Loop() {
        std::unique_lock lock(m);
        for (;;) {
            asked.wait(lock, [this] {
                return stop || readAsked || whole || !appended.isEmpty() || !waiters.empty();
            });
            if (Idle()) break; // asked to stop, and everything is written
            if (!readAsked && !whole && appended.isEmpty()) {
                // Everything asked is written: on the disk, then told.
                const auto done = std::exchange(waiters, {});
                busy = true;
                lock.unlock();
                const bool anything = unsynced; // else the last write's word stands
                std::string problem = SyncAppended();
                for (const auto& f : done)
                    f();
                lock.lock();
                busy = false;
                // Not synced is not written: said, and the board's health shows it.
                if (!problem.empty() && lastProblem.empty())
                    qCWarning(lcBoard).noquote() << QString::fromStdString(problem);
                if (anything) lastProblem = std::move(problem);
                written.notify_all();
                continue;
            }
            if (readAsked) {
                busy = true;
                lock.unlock();
                QByteArray text = ReadAll();
                lock.lock();
                busy = false;
                readAsked = false;
                read = std::move(text);
                written.notify_all();
                continue;
            }
            const std::optional<QByteArray> w = std::exchange(whole, std::nullopt);
            const QByteArray a = std::exchange(appended, QByteArray());
            busy = true;
            lock.unlock();
            std::string problem = w ? WriteWhole(*w) : std::string();
            if (problem.empty() && !a.isEmpty()) problem = WriteAppended(a);
            lock.lock();
            busy = false;
            // Said once when writing starts to fail, not at every batch after it.
            if (!problem.empty() && lastProblem.empty())
                qCWarning(lcBoard).noquote()
                    << "history not written:" << QString::fromStdString(problem);
            lastProblem = std::move(problem);
            written.notify_all();
        }
        ended = true;
        written.notify_all();
    }

    const QString path;
    mutable std::mutex m;
    std::condition_variable asked;
    std::condition_variable written;
    bool readAsked = false;
    std::optional<QByteArray> read; // read, not yet taken
    bool readTaken = false;
    std::optional<QByteArray> whole; // a rewrite not yet taken
    QByteArray appended;             // asked after it
    bool started = false; // the thread comes with the first write: most boards start idle
    bool busy = false;    // reading or writing, the lock let go
    bool stop = false;
    bool ended = false;
    std::string lastProblem;
    std::vector<std::function<void()>> waiters; // told once all before them is on the disk
    bool unsynced = false; // on the writer's thread: appended since the last sync
    bool created = false;  // made since then: its folder's entry too
};

HistoryFile::HistoryFile(QString path) : state_(std::make_shared<State>(std::move(path))) {}

HistoryFile::~HistoryFile() {
    std::unique_lock lock(state_->m);
    if (!state_->started) return;
    state_->stop = true;
    state_->asked.notify_one();
    // The wait lets the lock go, which the loop needs to finish its work and set ended.
    if (!state_->written.wait_for(lock, std::chrono::seconds(5), [this] { return state_->ended; }))
        qCWarning(lcBoard).noquote() << "the history file" << state_->path
                                     << "has not answered for 5 s: its last lines may be missing";
}

void HistoryFile::Read() {
    {
        std::lock_guard lock(state_->m);
        state_->readAsked = true;
        Start();
    }
    state_->asked.notify_one();
}

std::optional<QByteArray> HistoryFile::TakeRead() {
    std::lock_guard lock(state_->m);
    // readTaken stays set, so a later WaitRead returns at once although read is empty again.
    if (state_->read) state_->readTaken = true;
    return std::exchange(state_->read, std::nullopt);
}

bool HistoryFile::WaitRead(std::chrono::milliseconds atMost) {
    std::unique_lock lock(state_->m);
    return state_->written.wait_for(
        lock, atMost, [this] { return state_->readTaken || state_->read.has_value(); });
}

void HistoryFile::Append(QByteArray lines) {
    if (lines.isEmpty()) return;
    {
        std::lock_guard lock(state_->m);
        state_->appended += lines;
        Start();
    }
    state_->asked.notify_one();
}

void HistoryFile::Replace(QByteArray whole) {
    {
        std::lock_guard lock(state_->m);
        state_->whole = std::move(whole);
        // The new content already holds these lines; left here they would be written a second time
        // after it.
        state_->appended.clear();
        Start();
    }
    state_->asked.notify_one();
}

void HistoryFile::Start() {
    if (std::exchange(state_->started, true)) return;
    // The thread holds its own reference to the state and nothing of this object, so it can go on
    // after the destructor has given up waiting.
    std::thread([state = state_] { state->Loop(); }).detach();
}

void HistoryFile::WhenWritten(std::function<void()> done) {
    {
        std::lock_guard lock(state_->m);
        state_->waiters.push_back(std::move(done));
        Start();
    }
    state_->asked.notify_one();
}

void HistoryFile::Flush() {
    std::unique_lock lock(state_->m);
    // With no thread started nothing is pending, so this returns at once.
    state_->written.wait(lock, [this] { return state_->Idle(); });
}

std::string HistoryFile::Problem() const {
    std::lock_guard lock(state_->m);
    return state_->lastProblem;
}

} // namespace board
