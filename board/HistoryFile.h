#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace board {

// The history's file, written on a thread of its own: a slow or full disk never holds the
// window that shows the results. Appends and whole rewrites are written in the order they were
// asked for; everything asked before the object goes is written before it goes.
class HistoryFile {
  public:
    explicit HistoryFile(QString path);
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    void Append(QByteArray lines);
    // The whole file anew, in place of everything asked before (which it holds), replaced at
    // once: a crash leaves the old file or the new one.
    void Replace(QByteArray whole);
    // Returns once everything asked so far has been written, or has failed.
    void Flush();
    // Why the file could not be written the last time; empty when it could.
    std::string Problem() const;

  private:
    void Loop();
    // Both on the writer's thread; an empty answer: written.
    std::string WriteWhole(const QByteArray& whole) const;
    std::string WriteAppended(const QByteArray& lines) const;

    const QString path_;
    mutable std::mutex m_;
    std::condition_variable asked_;
    std::condition_variable written_;
    std::optional<QByteArray> whole_; // a rewrite not yet taken
    QByteArray appended_;             // asked after it
    bool writing_ = false;
    bool stop_ = false;
    std::string problem_;
    std::thread thread_; // last: started once everything above is there
};

} // namespace board
