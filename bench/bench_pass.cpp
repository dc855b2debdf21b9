// The import pass's own cost per line over a 10,000-line work file with an import step that
// does nothing (file, parser, progress, the stop point, the log), and the parser's lines per
// second. The pass with the board's log on (a line per result to the log file) against
// the same pass with it off, in rounds taken in turn, quiet and beside a competing load.
#include "BenchCommon.h"

#include <FileService.h>
#include <ImportPass.h>
#include <Log.h>
#include <ResultColumns.h>
#include <ResultLine.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

struct NoStep final : importing::ImportStep {
    long n = 0;
    importing::ImportOutcome ImportResultLine(const importing::ResultLine&) override {
        ++n;
        return importing::ImportOutcome::Shown;
    }
};
struct NeverStop final : importing::StopPoint {
    bool StopRequested() override { return false; }
};
struct Gate final : importing::ImportGate {
    bool ImportTicked() override { return true; }
    bool SignedIn() override { return true; }
};
struct Timer final : importing::PassTimer {
    void SetEnabled(bool) override {}
};

std::string Line(int i) {
    char duration[16], value[16];
    std::snprintf(duration, sizeof duration, "%.2f", 300.0 + i % 50);
    std::snprintf(value, sizeof value, "%.3f", 40.0 + (i % 1000) / 17.0);
    return importing::FormatResultLine(std::to_string(10000 + i), std::to_string(i % 3 + 1),
                                       std::to_string(i % 4 + 1), duration, value) +
           "\r\n";
}

// One pass over a fresh work file of the given lines.
void Pass(int lines) {
    QTemporaryDir dir;
    const std::string work = dir.filePath(QStringLiteral("viscosities.tmp")).toStdString();
    const std::string results = dir.filePath(QStringLiteral("viscosities.txt")).toStdString();
    {
        std::ofstream out(work, std::ios::binary);
        for (int i = 0; i < lines; ++i)
            out << Line(i);
    }
    auto files = platform::MakeStdFileService();
    NoStep step;
    Gate gate;
    Timer timer;
    platform::SteadyClock clock;
    NeverStop stop;
    importing::ImportPass pass({*files, stop, gate, timer, step, clock, nullptr}, {results, work});
    bench::OverrideSample(bench::PerOperation(lines, [&](int) { pass.ImportResults(); }));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The rules are set below, in code: the environment's would override them.
    qunsetenv("QT_LOGGING_RULES");
    QApplication app(argc, argv);
    const int lines = 10000;

    std::vector<std::string> text;
    for (int i = 0; i < lines; ++i)
        text.push_back(Line(i).substr(0, 31));
    long valid = 0;
    const auto t0 = bench::Clock::now();
    const int reps = 50;
    for (int r = 0; r < reps; ++r)
        for (const auto& l : text)
            valid += importing::ParseResultLine(l).has_value();
    const double secs = std::chrono::duration<double>(bench::Clock::now() - t0).count();
    std::printf("parser: %.2f million lines/s (%ld valid)\n", reps * lines / secs / 1e6, valid);

    // As shipped: the board's log on, a line per result to the log file (and standard error,
    // sent to /dev/null here so that the terminal's speed is not measured).
    QTemporaryDir logDir;
    std::fflush(stdout);
    platform::InstallLog(logDir.filePath(QStringLiteral("board.log")));
    std::freopen("/dev/null", "w", stderr);
    const auto logOn = [&](int) {
        QLoggingCategory::setFilterRules(QStringLiteral("viscboard.*.info=true"));
        Pass(lines);
    };
    const auto logOff = [&](int) {
        QLoggingCategory::setFilterRules(QStringLiteral("viscboard.*.info=false"));
        Pass(lines);
    };
    bench::Compare("pass, no-op step, quiet: the log on", "log on", "log off", 5, 1, logOn, logOff,
                   0);
    {
        bench::CompetingLoad load;
        bench::Compare("pass, no-op step, two busy threads beside it: the log on", "log on",
                       "log off", 5, 1, logOn, logOff, 0);
    }
    return 0;
}
