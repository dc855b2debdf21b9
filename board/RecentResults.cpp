#include "RecentResults.h"

#include <Log.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <utility>

namespace board {
namespace {

// A field of the history's line: its tabs and line breaks would split the line.
void AppendField(QString& line, QStringView field) {
    line += u'\t';
    const qsizetype at = line.size();
    line += field;
    for (qsizetype i = at; i < line.size(); ++i)
        if (line[i] == u'\t' || line[i] == u'\n' || line[i] == u'\r') line[i] = u' ';
}

// One line per result, fields split by tabs; no field holds a tab or a line end.
QByteArray LineOf(const RecentResult& r) {
    QString line = QString::number(r.id);
    line.reserve(160 + r.note.size());
    AppendField(line, r.time);
    AppendField(line, r.position);
    AppendField(line, r.labNumber);
    AppendField(line, r.value);
    AppendField(line, r.rerun ? u"rerun" : u"ok");
    AppendField(line, r.operatorName);
    AppendField(line, r.acknowledged ? u"1" : u"0");
    AppendField(line, r.doubt         ? u"doubt"
                      : r.notRecorded ? u"not recorded"
                      : r.check       ? u"check"
                                      : u"");
    AppendField(line, r.note);
    AppendField(line, r.acknowledgedBy);
    AppendField(line, r.acknowledgedAt);
    line += u'\n';
    return line.toUtf8();
}

} // namespace

QString StateFolder() {
    return QFileInfo(platform::DefaultLogFile()).absolutePath();
}

QString DefaultHistoryFile() {
    return QDir(StateFolder()).filePath(QStringLiteral("recent-results.tsv"));
}

RecentResults::RecentResults(QString file, std::size_t keep)
    : file_(std::move(file)), keep_(keep), trimAt_(2 * keep), loaded_(file_.isEmpty()),
      disk_(file_.isEmpty() ? nullptr : std::make_unique<HistoryFile>(file_)) {}

RecentResults::~RecentResults() {
    // Read but not yet taken in: the results added meanwhile are written after the file's.
    if (readAsked_ && !loaded_ && disk_->WaitRead(std::chrono::seconds(5))) Settle();
    WriteHeld();
}

std::vector<RecentResult>& RecentResults::Results() {
    if (!loaded_ && !readAsked_) {
        readAsked_ = true;
        disk_->Read();
    }
    Settle();
    return results_;
}

bool RecentResults::Settle() {
    if (loaded_ || !readAsked_) return false;
    const std::optional<QByteArray> text = disk_->TakeRead();
    if (text) TakeIn(*text);
    return text.has_value();
}

void RecentResults::TakeIn(const QByteArray& text) {
    std::vector<RecentResult> early;
    early.swap(results_);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) end = text.size();
        QByteArrayView raw(text.constData() + at, end - at);
        at = end + 1;
        if (raw.endsWith('\r')) raw.chop(1);
        const QStringList x = QString::fromUtf8(raw).split(u'\t');
        // Eight or nine fields in files of earlier versions; fewer: a line cut short by a crash.
        if (x.size() != 8 && x.size() != 9 && x.size() != 12) continue;
        RecentResult r{
            x[0].toLongLong(),         x[1], x[2], x[3], x[4], x[5] == QLatin1String("rerun"), x[6],
            x[7] == QLatin1String("1")};
        r.doubt = x.size() >= 9 && x[8] == QLatin1String("doubt");
        r.notRecorded = x.size() >= 9 && x[8] == QLatin1String("not recorded");
        r.check = x.size() >= 9 && x[8] == QLatin1String("check");
        if (x.size() == 12) {
            r.note = x[9];
            r.acknowledgedBy = x[10];
            r.acknowledgedAt = x[11];
        }
        nextId_ = std::max(nextId_, r.id + 1);
        results_.push_back(std::move(r));
    }
    loaded_ = true;
    // The results added meanwhile come after the file's, under ids that go on from its.
    for (RecentResult& r : early) {
        earlyIds_[r.id] = nextId_;
        r.id = nextId_++;
        results_.push_back(std::move(r));
        held_ += LineOf(results_.back());
    }
    if (results_.size() > keep_) {
        Trim();
        Rewrite();
    } else if (std::exchange(writeAsked_, false)) {
        WriteHeld();
    }
}

void RecentResults::Trim() {
    // The oldest go first, but never one that still waits for someone to look at it: a rerun
    // nobody saw stays however many results came after it.
    std::size_t excess = results_.size() > keep_ ? results_.size() - keep_ : 0;
    std::vector<RecentResult> kept;
    kept.reserve(results_.size() + keep_ + 1); // room until the next trim (trimAt_ below)
    for (RecentResult& r : results_) {
        if (excess > 0 && !r.Waiting()) {
            --excess;
            continue;
        }
        kept.push_back(std::move(r));
    }
    results_.swap(kept);
    // The next trim once as many again have come: not at every result while many wait.
    trimAt_ = std::max(2 * keep_, results_.size() + keep_);
}

void RecentResults::Rewrite() {
    if (!loaded_) return; // the results added meanwhile are written once the file is in
    held_.clear();        // written with the rest
    if (!disk_) return;
    QByteArray all;
    for (const RecentResult& r : results_)
        all += LineOf(r);
    disk_->Replace(std::move(all));
}

const RecentResult& RecentResults::Add(RecentResult result, Write write) {
    Results();
    if (!result.rerun && !result.doubt && !result.notRecorded && !result.check)
        result.acknowledged = true; // nothing to acknowledge
    if (!loaded_) {
        // The file is not in yet: kept, and written once it is.
        result.id = nextEarlyId_--;
        results_.push_back(std::move(result));
        writeAsked_ = writeAsked_ || write == Write::Now;
        return results_.back();
    }
    result.id = nextId_++;
    // Room for all until the next trim: a backlog adds thousands, and each growth would move
    // every result kept.
    if (results_.capacity() <= trimAt_) results_.reserve(trimAt_ + 1);
    results_.push_back(std::move(result));
    if (results_.size() > trimAt_) {
        Trim();
        Rewrite();
    } else if (disk_) {
        held_ += LineOf(results_.back());
        if (write == Write::Now) WriteHeld();
    }
    return results_.back();
}

void RecentResults::WriteHeld() {
    Settle();
    if (!loaded_) writeAsked_ = true;
    if (held_.isEmpty() || !disk_) return;
    disk_->Append(std::exchange(held_, QByteArray()));
}

void RecentResults::WhenDurable(std::function<void()> done) {
    if (!disk_) {
        done();
        return;
    }
    // The results added before the file came in are handed to its writer once it is in: read
    // first (a local file: at once), so that they are among what is waited for.
    Results();
    if (!loaded_ && disk_->WaitRead(std::chrono::seconds(5))) Settle();
    WriteHeld();
    disk_->WhenWritten(std::move(done));
}

void RecentResults::Flush() {
    if (!disk_) return;
    Results();
    disk_->Flush();
    Settle();
    disk_->Flush();
}

std::string RecentResults::Problem() const {
    return disk_ ? disk_->Problem() : std::string();
}

namespace {

void Mark(RecentResult& r, const QString& who) {
    if (r.acknowledged) return;
    r.acknowledged = true;
    r.acknowledgedBy = who;
    r.acknowledgedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const char* what = r.doubt         ? "doubtful result acknowledged:"
                       : r.notRecorded ? "line not recorded acknowledged:"
                       : r.check       ? "result to check acknowledged:"
                                       : "rerun acknowledged:";
    qCInfo(lcBoard).noquote() << what
                              << (r.notRecorded ? r.note
                                  : r.check     ? r.labNumber + QStringLiteral(": ") + r.note
                                                : r.labNumber)
                              << "at" << r.position << "of" << r.time << "by employee" << who;
}

} // namespace

void RecentResults::Acknowledge(std::int64_t id, const QString& who) {
    std::vector<RecentResult>& results = Results();
    // Shown before the file was in: under the id it has had since.
    if (const auto it = earlyIds_.find(id); it != earlyIds_.end()) id = it->second;
    for (RecentResult& r : results)
        if (r.id == id) Mark(r, who);
    Rewrite();
}

void RecentResults::AcknowledgeAll(const QString& who) {
    for (RecentResult& r : Results())
        Mark(r, who);
    Rewrite();
}

std::vector<RecentResult> RecentResults::ForDisplay() {
    const std::vector<RecentResult>& results = Results();
    std::vector<RecentResult> out(results.rbegin(), results.rend());
    std::stable_partition(out.begin(), out.end(),
                          [](const RecentResult& r) { return r.Waiting(); });
    return out;
}

bool RecentResults::StillWaiting(std::int64_t id) {
    const std::vector<RecentResult>& results = Results();
    if (const auto it = earlyIds_.find(id); it != earlyIds_.end()) id = it->second;
    return std::any_of(results.begin(), results.end(),
                       [id](const RecentResult& r) { return r.id == id && r.Waiting(); });
}

int RecentResults::Unacknowledged() {
    const std::vector<RecentResult>& results = Results();
    return static_cast<int>(std::count_if(results.begin(), results.end(),
                                          [](const RecentResult& r) { return r.Waiting(); }));
}

} // namespace board
