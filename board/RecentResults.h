#pragma once

#include "HistoryFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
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
    // Who acknowledged it (the employee number signed in then) and when (UTC, ISO 8601).
    QString acknowledgedBy = {};
    QString acknowledgedAt = {};
    // Whether someone still has to look at it.
    bool Waiting() const { return (rerun || doubt || notRecorded) && !acknowledged; }
};

// What Recent results says of a doubtful result.
inline constexpr const char* DoubtText = "may be recorded twice: check the LIMS";

// The board's history of results, kept in a file of the state folder so that a rerun nobody
// saw is not lost when its light shows the next result or the board restarts. A result is
// appended as it comes; acknowledging rewrites the file whole. Only the newest are kept, and
// every one that still waits to be acknowledged. The file is written on a thread of its own
// (HistoryFile), and read at the first use, not when the board starts: most starts show no
// history before the first result.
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
    // who: the employee number signed in.
    void Acknowledge(std::int64_t id, const QString& who);
    void AcknowledgeAll(const QString& who);

    // Unacknowledged reruns and doubtful results first, then the rest; newest first in each.
    std::vector<RecentResult> ForDisplay();
    int Unacknowledged();
    const std::vector<RecentResult>& All() { return Results(); }
    // Returns once everything handed to the file's writer is written (or has failed).
    void Flush();
    // Why the file could not be written the last time; empty when it could.
    std::string Problem() const;

  private:
    std::vector<RecentResult>& Results();
    void Load();
    void Rewrite();
    void Trim();

    QString file_;
    std::size_t keep_;
    std::size_t trimAt_;
    bool loaded_ = false;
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
