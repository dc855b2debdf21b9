#include "HistoryFile.h"

#include <Log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace board {

HistoryFile::HistoryFile(QString path) : path_(std::move(path)), thread_([this] { Loop(); }) {}

HistoryFile::~HistoryFile() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    asked_.notify_one();
    thread_.join();
}

void HistoryFile::Append(QByteArray lines) {
    if (lines.isEmpty()) return;
    {
        std::lock_guard lock(m_);
        appended_ += lines;
    }
    asked_.notify_one();
}

void HistoryFile::Replace(QByteArray whole) {
    {
        std::lock_guard lock(m_);
        whole_ = std::move(whole);
        appended_.clear();
    }
    asked_.notify_one();
}

void HistoryFile::Flush() {
    std::unique_lock lock(m_);
    written_.wait(lock, [this] { return !writing_ && !whole_ && appended_.isEmpty(); });
}

std::string HistoryFile::Problem() const {
    std::lock_guard lock(m_);
    return problem_;
}

void HistoryFile::Loop() {
    std::unique_lock lock(m_);
    for (;;) {
        asked_.wait(lock, [this] { return stop_ || whole_ || !appended_.isEmpty(); });
        if (!whole_ && appended_.isEmpty()) return; // stopped, and everything is written
        std::optional<QByteArray> whole = std::exchange(whole_, std::nullopt);
        const QByteArray appended = std::exchange(appended_, QByteArray());
        writing_ = true;
        lock.unlock();
        std::string problem = whole ? WriteWhole(*whole) : std::string();
        if (problem.empty() && !appended.isEmpty()) problem = WriteAppended(appended);
        lock.lock();
        writing_ = false;
        // Said once when writing starts to fail, not at every batch after it.
        if (!problem.empty() && problem_.empty())
            qCWarning(lcBoard).noquote()
                << "history not written:" << QString::fromStdString(problem);
        problem_ = std::move(problem);
        written_.notify_all();
    }
}

std::string HistoryFile::WriteWhole(const QByteArray& whole) const {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (f.open(QIODevice::WriteOnly) && f.write(whole) == whole.size() && f.commit()) return {};
    return f.errorString().toStdString();
}

std::string HistoryFile::WriteAppended(const QByteArray& lines) const {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile f(path_);
    if (f.open(QIODevice::Append) && f.write(lines) == lines.size()) return {};
    return f.errorString().toStdString();
}

} // namespace board
