#pragma once

#include "HistoryFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace board {

// One result that reached a light.
struct RecentResult {
    std::int64_t id = 0;
    QString time;     // UTC, ISO 8601
    QString position; // "2 - 3"
    QString labNumber;
    QString value;
    bool rerun = false;
    QString operatorName;
    bool acknowledged = false; // only reruns and doubtful results wait for it
    // Sent again after a send that got no answer, to a database that cannot tell a repeat:
    // the lab should check that it was not recorded twice.
    bool doubt = false;
    // A line the board could not record (kept in the rejects file), or the database did not
    // take: what the Outcome column says instead of OK or RERUN.
    QString note = {};
    bool notRecorded = false;
    // A result the lab should look at: the database answered it not done with a status that is
    // not routine, or recorded it with an answer the board cannot judge. The note says which.
    bool check = false;
    // Who acknowledged it (the employee number signed in then) and when (UTC, ISO 8601).
    QString acknowledgedBy = {};
    QString acknowledgedAt = {};
    // Whether someone still has to look at it.
    bool Waiting() const { return (rerun || doubt || notRecorded || check) && !acknowledged; }
};

// What Recent results says of a doubtful result.
inline constexpr const char* DoubtText = "may be recorded twice: check the LIMS";

// The board's history of results, kept in a file of the state folder so that a rerun nobody
// saw is not lost when its light shows the next result or the board restarts. A result is
// appended as it comes; acknowledging rewrites the file whole. Only the newest are kept, and
// every one that still waits to be acknowledged. The file is read and written on a thread of its
// own (HistoryFile). It is read at the first use, not when the board starts (most starts show no
// history before the first result), and taken in once read (Settle): the results added
// meanwhile come after the file's, and are written once it is in.
class RecentResults {
  public:
    // An empty file name keeps the history in memory alone.
    explicit RecentResults(QString file, std::size_t keep = 1000);
    // Whatever is held is written before it goes.
    ~RecentResults();
    RecentResults(const RecentResults&) = delete;
    RecentResults& operator=(const RecentResults&) = delete;

    // Now: handed to the file's writer at once. Held: kept until WriteHeld() (a batch of
    // results shown together is appended with one write).
    enum class Write { Now, Held };
    const RecentResult& Add(RecentResult result, Write write = Write::Now);
    void WriteHeld();
    // Calls done once every result added so far is on the disk (or its writing failed): at once
    // where there is no file or nothing is pending.
    void WhenDurable(std::function<void()> done);
    // who: the employee number signed in.
    void Acknowledge(std::int64_t id, const QString& who);
    void AcknowledgeAll(const QString& who);

    // Unacknowledged reruns and doubtful results first, then the rest; newest first in each.
    std::vector<RecentResult> ForDisplay();
    int Unacknowledged();
    // Whether the result shown under this id still waits to be acknowledged.
    bool StillWaiting(std::int64_t id);
    const std::vector<RecentResult>& All() { return Results(); }
    // Takes in the file's results once its writer has read them (true when it did now); until
    // then the history holds the results added since the board started, under ids of their own
    // (below zero, still answered by Acknowledge after).
    bool Settle();
    // Returns once the file has been read and taken in, and everything handed to its writer is
    // written (or has failed).
    void Flush();
    // Why the file could not be written the last time; empty when it could.
    std::string Problem() const;

  private:
    std::vector<RecentResult>& Results();
    void TakeIn(const QByteArray& text);
    void Rewrite();
    void Trim();

    QString file_;
    std::size_t keep_;
    std::size_t trimAt_;
    bool readAsked_ = false;
    bool loaded_ = false;
    // Until the file is in: a write was asked for the results added meanwhile.
    bool writeAsked_ = false;
    std::int64_t nextEarlyId_ = -1;
    std::map<std::int64_t, std::int64_t> earlyIds_; // their ids since the file came in
    std::vector<RecentResult> results_;
    QByteArray held_; // lines added, not yet handed to the writer
    std::int64_t nextId_ = 1;
    std::unique_ptr<HistoryFile> disk_; // none without a file name
};

// The default history file in the user's state folder, beside the log.
QString DefaultHistoryFile();
// The board's own folder on this computer (its log, history and, when the share refuses it,
// the import's progress).
QString StateFolder();

} // namespace board
