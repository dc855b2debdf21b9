// Usage: bench_import [N [quiet|floor]] | bench_import direct RESULTS_FILE LAB_DB. A work file of N lines (default 400 per round) through
// the board's whole pass on the embedded lab database, beside the same procedure calls made
// directly on the kept database (the import with a line identity of the pass's shape, and the QC
// of every done result; the arguments made beforehand): rounds in turn, each on fresh databases,
// quiet and beside a competing load; wall and CPU per result. "floor": the direct calls with the
// pass's records beside the direct calls alone, instead. "direct": the direct calls alone on the
// result lines of a file and a lab database given, once, printed as CPU and wall microseconds
// per result (the reference of bench/board_backlog.sh, which measures the real board).
#include "BenchBoard.h"

#include <ResultLine.h>

#include <EmbeddedBackend.h>
#include <LabDb.h>
#include <dbModule.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

std::string NewLab(const QTemporaryDir& dir, const std::string& name) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    labdb::LabDb::Create(path);
    labdb::LabDb lab(path);
    for (int i = 0; i < 200; ++i) {
        char num[16];
        std::snprintf(num, sizeof num, "%08d", 10000 + i);
        lab.AddSample(num, 1000 + i);
    }
    lab.AddSample("99999999", 9999); // the warm-up's, apart from the measured lines'
    return path;
}

// The same calls made directly on the kept database, on this thread; with the records, also what
// the pass keeps for each result beside them (see PassRecords).
bench::Sample Direct(const std::string& lab, const std::vector<importing::ResultLine>& lines,
                     int round, bool withRecords) {
    labdb::LabDb db(lab);
    db.Open();
    // The arguments as the pass sends them, made beforehand: the line's identity has the same
    // shape (the work file's 128-bit token, the line's number, a 64-bit hash).
    std::vector<labdb::ImportArgs> calls;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& r = lines[i];
        char id[80];
        std::snprintf(id, sizeof id, "%016llx%016llx:%zu:%016llx", 0x5eedULL,
                      static_cast<unsigned long long>(round), i + 1,
                      static_cast<unsigned long long>(
                          std::hash<std::string>{}(r.labNumber + r.value) * (i + 7)));
        calls.push_back({r.bath == "2" ? "KV100" : "KV40", r.value, r.labNumber, "AUTO_IMPORT",
                         "ORVIKA", std::stoll(r.bath), std::stoll(r.tube), r.duration, 512, id});
    }
    std::optional<bench::PassRecords> records;
    if (withRecords) records.emplace(labdb::EmbeddedPrefix + lab);
    return bench::PerOperation(static_cast<int>(lines.size()), [&](int) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto& a = calls[i];
            const int lineNo = static_cast<int>(i) + 1;
            if (records) records->Sending(lineNo);
            const auto answer = db.Import(a);
            if (answer && answer->status == "DONE" && answer->labId) {
                if (records) records->BeforeQc(lineNo, lines[i], std::to_string(*answer->labId));
                db.labtrack_AutoQC(*answer->labId, a.testGroup, "Y", a.lineId); // the _once QC
            }
            if (records) records->Answered(lineNo, lines[i]);
        }
        records.reset(); // synced, as at a pass's end
    });
}

void Run(const char* title, const std::vector<importing::ResultLine>& lines, int rounds,
         double goal, double cpuGoal) {
    db::Session session;
    session.Register(labdb::MakeEmbeddedBackend());
    QTemporaryDir dir;
    int round = 0;
    int sent = 0;
    bench::Compare(
        title, "board's whole pass", "the same calls made directly", rounds, 1,
        [&](int) {
            const std::string tag = std::to_string(round++);
            QDir(dir.path()).mkdir(QString::fromStdString("share" + tag));
            const std::string lab = NewLab(dir, "pass" + tag + ".db");
            const bench::PassFigure f =
                bench::RunBoardPass(session, labdb::EmbeddedPrefix + lab,
                                    dir.filePath(QString::fromStdString("share" + tag)), lines,
                                    {{"99999999", "1", "1", "300.5", "45.6"}, {}});
            sent = f.resultsSent;
            // Compare() divides by its count (1): the figure per result is set here.
            bench::OverrideSample(f.perResult);
        },
        [&](int) {
            const std::string tag = std::to_string(round++);
            bench::OverrideSample(Direct(NewLab(dir, "direct" + tag + ".db"), lines, round, false));
        },
        goal, cpuGoal);
    std::printf("  (%zu lines a round, %d sent by the pass)\n", lines.size(), sent);
}

// The least any pass can cost: the direct calls with the records that the pass keeps.
void Floor(const char* title, const std::vector<importing::ResultLine>& lines) {
    QTemporaryDir dir;
    int round = 0;
    const auto direct = [&](bool withRecords) {
        const std::string tag = std::to_string(round++);
        bench::OverrideSample(
            Direct(NewLab(dir, "direct" + tag + ".db"), lines, round, withRecords));
    };
    bench::Compare(
        title, "direct calls + the pass's records", "the same calls made directly", 11, 1,
        [&](int) { direct(true); }, [&](int) { direct(false); }, 0);
}

} // namespace

// The direct calls on a results file's lines, on the lab database as it is.
int DirectOnFile(const char* results, const char* lab) {
    std::vector<importing::ResultLine> lines;
    std::ifstream in(results, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const auto parsed = importing::ParseLine(line); parsed.result)
            lines.push_back(*parsed.result);
    }
    if (lines.empty()) {
        std::fprintf(stderr, "bench_import: no result lines in %s\n", results);
        return 2;
    }
    const bench::Sample s = Direct(lab, lines, 0, false);
    std::printf("%.2f %.2f %zu\n", s.cpu, s.wall, lines.size());
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "direct") return DirectOnFile(argv[2], argv[3]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(viscboard);
    const bench::BoardLog log;
    const int n = argc > 1 ? std::atoi(argv[1]) : 400;
    const auto lines = bench::Lines(n);
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "floor") {
        Floor("embedded lab database, quiet: the pass's records alone", lines);
        bench::CompetingLoad load;
        Floor("embedded lab database, two busy threads beside it: the records alone", lines);
        return 0;
    }
    Run("embedded lab database, quiet", lines, 11, 1.05, 1.1);
    if (mode == "quiet") return 0; // for a profiler
    bench::CompetingLoad load;
    Run("embedded lab database, two busy threads beside it", lines, 11, 1.05, 1.1);
    return 0;
}
