// The import pass's own cost per line over a 10,000-line work file with an import step that
// does nothing, and the parser's lines per second.
#include <FileService.h>
#include <Forms.h>
#include <ImportPass.h>
#include <Log.h>
#include <QtPlatform.h>
#include <ResultColumns.h>
#include <ResultLine.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

struct NoStep final : importing::ImportStep {
    long n = 0;
    importing::ImportOutcome ImportResultLine(const importing::ResultLine&) override {
        ++n;
        return importing::ImportOutcome::Shown;
    }
};
struct NoEvents final : platform::EventPump {
    int DoEvents() override { return 1; }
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

double PassMicrosPerLine(platform::EventPump& events, int lines, int rounds) {
    QTemporaryDir dir;
    const std::string work = dir.filePath(QStringLiteral("viscosities.tmp")).toStdString();
    const std::string results = dir.filePath(QStringLiteral("viscosities.txt")).toStdString();
    auto files = platform::MakeStdFileService();
    NoStep step;
    Gate gate;
    Timer timer;
    platform::SteadyClock clock;
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        {
            std::ofstream out(work, std::ios::binary);
            for (int i = 0; i < lines; ++i)
                out << Line(i);
        }
        importing::ImportPass pass({*files, events, gate, timer, step, clock, nullptr},
                                   {results, work});
        const auto t0 = Clock::now();
        pass.ImportResults();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        best = std::min(best, us / lines);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "viscboard.*.info=false");
    QApplication app(argc, argv);
    const int lines = 10000;

    std::vector<std::string> text;
    for (int i = 0; i < lines; ++i)
        text.push_back(Line(i).substr(0, 31));
    long valid = 0;
    const auto t0 = Clock::now();
    const int reps = 50;
    for (int r = 0; r < reps; ++r)
        for (const auto& l : text)
            valid += importing::ParseResultLine(l).has_value();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("parser: %.2f million lines/s (%ld valid)\n", reps * lines / secs / 1e6, valid);

    NoEvents none;
    platform::QtEventPump qt;
    QWidget board; // a loaded window, as the board is
    board.show();
    platform::Forms::Load(&board);
    std::printf("pass, no-op step, no event pump: %.3f us/line \n",
                PassMicrosPerLine(none, lines, 5));
    std::printf("pass, no-op step, Qt event pump, log off: %.3f us/line\n",
                PassMicrosPerLine(qt, lines, 5));
    // As shipped: the board's log on, a line per result to standard error and the log file.
    QTemporaryDir logDir;
    std::fflush(stdout);
    platform::InstallLog(logDir.filePath(QStringLiteral("board.log")));
    QLoggingCategory::setFilterRules(QStringLiteral("viscboard.*.info=true"));
    const double withLog = PassMicrosPerLine(qt, lines, 5);
    std::fprintf(stdout, "pass, no-op step, Qt event pump, log on: %.3f us/line (goal: under 5)\n",
                 withLog);
    return 0;
}
