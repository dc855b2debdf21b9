#pragma once

// What the whole-pass benchmarks share: the same lines, and a board on silent stand-ins that
// runs one pass over them as the product does, its log and history written: the tick asks the
// importer's thread for it (file, parser, runner and watchdog, progress), and every outcome comes
// back to the window's thread as a queued call (lights, history), measured until the window has
// heard the pass end.
#include "BenchCommon.h"

#include <FileService.h>
#include <ImportStep.h>
#include <Progress.h>
#include <QtPlatform.h>
#include <ResultColumns.h>
#include <frm_Visc.h>

#include <Log.h>

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Pairs of determinations over 200 samples (lab numbers 00010000 up), every position; one
// pair in five outside the QC limit.
inline std::vector<importing::ResultLine> Lines(int n) {
    std::vector<importing::ResultLine> lines;
    for (int i = 0; i < n; ++i) {
        const int pair = i / 2;
        char lab[16];
        std::snprintf(lab, sizeof lab, "%08d", 10000 + pair % 200);
        lines.push_back({lab, std::to_string(pair % 3 + 1), std::to_string(pair % 4 + 1), "300.5",
                         (pair % 5 == 0 && i % 2) ? "48.0" : "45.6"});
    }
    return lines;
}

// The board's log as the application keeps it: every line in a file (rotated as the default
// settings say), standard error in a file as a desktop session keeps it. The bench's figures go
// to standard output.
class BoardLog {
  public:
    BoardLog() {
        const QString err = QDir(dir_.path()).filePath(QStringLiteral("stderr.txt"));
        if (!std::freopen(err.toLocal8Bit().constData(), "w", stderr))
            std::printf("standard error stays where it was\n");
        const board::BoardSettings defaults;
        const std::string problem = platform::InstallLog(
            QDir(dir_.path()).filePath(QStringLiteral("viscboard.log")),
            {static_cast<qint64>(defaults.logMaxKB) * 1024, defaults.logFiles});
        if (!problem.empty()) std::printf("the log file cannot be written: %s\n", problem.c_str());
    }

  private:
    QTemporaryDir dir_;
};

// Waits until the board has painted itself once (at most two seconds): its start-up (the
// first paint, its fonts) has figures of its own.
inline void SettleAfterStart(QWidget& board) {
    struct FirstPaint final : QObject {
        QEventLoop loop;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) loop.quit();
            return QObject::eventFilter(watched, event);
        }
    } painted;
    board.installEventFilter(&painted);
    QTimer::singleShot(2000, &painted.loop, &QEventLoop::quit);
    painted.loop.exec();
    board.removeEventFilter(&painted);
}

struct PassFigure {
    Sample perResult;
    int resultsSent = 0;
};

// Writes the lines as the analyser does, as the board's work file.
inline void WriteWorkFile(const QString& path, const std::vector<importing::ResultLine>& lines) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    for (const auto& r : lines)
        out << importing::FormatResultLine(r.labNumber, r.bath, r.tube, r.duration, r.value)
            << "\r\n";
}

// Runs one pass of the board over its work file and returns when the window has heard it end
// and the importer's thread is free for the next (the bench's own waits; the product never
// waits: its next tick finds the importer free).
inline importing::PassReport RunOnePass(board::frm_Visc& board) {
    importing::PassReport report;
    QEventLoop loop;
    QObject::connect(&board.Controller(), &board::BoardController::passEnded, &loop,
                     [&](const importing::PassReport& r) {
                         report = r;
                         // Runs on the importer's thread after the pass's own job has ended.
                         board.Controller().Importer().Post([&loop] {
                             QMetaObject::invokeMethod(&loop, &QEventLoop::quit,
                                                       Qt::QueuedConnection);
                         });
                     });
    board.Controller().Timer1_Timer();
    loop.exec();
    return report;
}

// The pass before the measured one: a line that reaches the history (a result the database
// does not call done), and what is done to the lab database after it (made afresh where the
// line was recorded).
struct WarmUp {
    importing::ResultLine line;
    std::function<void()> after;
};

// What a pass keeps for each result beside its two calls, made as the pass makes it: the progress
// records (the "sent" one only where the database takes no line identity: the board's own rule)
// and the log line. Added to the bare calls, it gives the least any pass can cost: the records
// are what keeps a result from being lost or recorded twice.
class PassRecords {
  public:
    explicit PassRecords(const std::string& connect, bool lineIdentity = false)
        : files_(platform::MakeStdFileService()), sentRecords_(!WithIdentity(connect, lineIdentity)),
          progress_(*files_, dir_.filePath(QStringLiteral("viscosities.tmp")).toStdString(), {},
                    importing::DurabilityFor(!sentRecords_)) {
        static std::uint64_t round = 0;
        progress_.Load({1, ++round}, "first line");
    }
    ~PassRecords() {
        progress_.Sync();
        platform::FlushLog();
    }
    PassRecords(const PassRecords&) = delete;
    PassRecords& operator=(const PassRecords&) = delete;

    void Sending(int lineNo) {
        if (sentRecords_) progress_.MarkSent(lineNo); // synced, as the pass's is
    }
    // A done import's answer, written before its auto-QC goes (as the pass writes it: not
    // synced).
    void BeforeQc(int lineNo, const importing::ResultLine& r, const std::string& labId) {
        progress_.MarkImported(lineNo, {labId, importing::TestGroup(r.bath), 1});
    }
    // The line's identity, as the pass makes it.
    std::string LineId(int lineNo, const std::string& line) const {
        return progress_.LineId(lineNo, line);
    }
    void Answered(int lineNo, const importing::ResultLine& r) {
        platform::LogInfo(lcImport(),
                          importing::OutcomeLogText(lineNo, r, importing::ImportOutcome::Shown));
        progress_.MarkDone(lineNo);
        progress_.MaybeSync(std::chrono::steady_clock::now()); // the lazy syncs, as the pass's
    }

  private:
    static bool WithIdentity(const std::string& connect, bool lineIdentity) {
        board::BoardSettings settings;
        settings.connectString = QString::fromStdString(connect);
        settings.lineIdentity = lineIdentity;
        return settings.ImportsWithLineIdentity();
    }
    QTemporaryDir dir_;
    std::unique_ptr<platform::FileService> files_;
    bool sentRecords_ = false;
    importing::Progress progress_;
};

// One pass of the board over the lines as its work file, on the given database, through the
// session (its backends); the session waits as the application's does. The board is measured
// as it is between passes in the lab: up and painted, its history read and its connection kept
// from an earlier pass, as the reference's connection is kept. The history is one file for all
// rounds, beside the share's folder, so that it is as full as a board's that has run all day
// (and trimmed as that one's is).
inline PassFigure RunBoardPass(db::Session& session, const std::string& connect,
                               const QString& shareFolder,
                               const std::vector<importing::ResultLine>& lines,
                               const WarmUp& warmUp, bool lineIdentity = false) {
    struct Silent final : platform::Sound {
        bool sndPlaySoundA(const std::string&, unsigned) override { return true; }
    } sound;
    struct NoPlacement final : platform::WindowPlacement {
        int SetWindowPos(platform::WindowHandle, std::intptr_t, int, int, int, int,
                         unsigned) override {
            return 1;
        }
    } placement;
    struct NoMessages final : platform::Messages {
        void Show(const std::string&) override {}
    } messages;
    auto files = platform::MakeStdFileService();
    platform::SteadyClock clock;
    board::BoardSettings settings;
    settings.connectString = QString::fromStdString(connect);
    settings.lineIdentity = lineIdentity;
    settings.shareFolder = shareFolder;
    settings.historyFile =
        QFileInfo(shareFolder).dir().filePath(QStringLiteral("bench-recent-results.tsv"));
    board::frm_Visc board({sound, placement, messages, *files, clock, session}, settings,
                          board::BoardPictures::FromResources());
    board.Controller().StartImporter();
    board.show();
    board.findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    board.findChild<QCheckBox*>(QStringLiteral("chk_import"))->setCheckState(Qt::Checked);
    board.Controller().SetEmpNum("512");
    SettleAfterStart(board);
    WriteWorkFile(settings.WorkFile(), {warmUp.line});
    if (const importing::PassReport r = RunOnePass(board);
        r.end != importing::PassEnd::Complete || r.resultsSent != 1)
        std::printf("the warm-up pass did not record its line (it ended as %d)\n",
                    static_cast<int>(r.end));
    // Read on its writer's thread at the warm-up's result, and taken in by the next tick in
    // the lab (the bench stops the tick): in, before the measured pass.
    board.Controller().History().Flush();
    if (warmUp.after) warmUp.after();

    WriteWorkFile(settings.WorkFile(), lines);
    importing::PassReport report;
    const Sample s =
        PerOperation(static_cast<int>(lines.size()), [&](int) { report = RunOnePass(board); });
    return {s, report.resultsSent};
}

} // namespace bench
