#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace board {

// The history's file, read and written on a thread of its own: a slow or stalled disk never
// holds the window that shows the results. Appends and whole rewrites are written in the order
// they were asked for, after a read asked before them; everything asked before the object goes
// is written before it goes, unless the file has not answered for five seconds by then (the
// board's closing is not held by it).
class HistoryFile {
  public:
    explicit HistoryFile(QString path);
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // The file's content, read before anything asked after it is written: taken with TakeRead
    // once read (empty for a file that is not there or cannot be read).
    void Read();
    std::optional<QByteArray> TakeRead();
    // Whether the read has been taken or is ready, waiting for it at most the given time.
    bool WaitRead(std::chrono::milliseconds atMost);

    void Append(QByteArray lines);
    // The whole file anew, in place of everything asked before (which it holds), replaced at
    // once: a crash leaves the old file or the new one.
    void Replace(QByteArray whole);
    // Returns once everything asked so far has been written, or has failed.
    void Flush();
    // Calls done, on the writer's thread, once everything asked so far is written and synced
    // (or has failed). Appends are synced only so: one sync for all before it.
    void WhenWritten(std::function<void()> done);
    // Why the file could not be written the last time; empty when it could.
    std::string Problem() const;

  private:
    struct State;
    // With the state's lock held.
    void Start();
    // Shared with the writer's thread, which may outlive this object on a file that does not
    // answer.
    std::shared_ptr<State> state_;
};

} // namespace board
