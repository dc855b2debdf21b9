// Usage: bench_import [N [quiet]]. A work file of N lines (default 400 per round) through the
// board's whole pass on the embedded lab database, beside the same procedure calls made directly on
// the kept database (the import with a line identity of the pass's shape, and the QC of every
// done result; the arguments made beforehand): rounds in turn, each on fresh databases, quiet and
// beside a competing load; wall and CPU per result.
#include "BenchBoard.h"

#include <EmbeddedBackend.h>
#include <LabDb.h>
#include <dbModule.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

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
    return path;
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
            labdb::LabDb lab(NewLab(dir, "direct" + tag + ".db"));
            lab.Open();
            // The arguments as the pass sends them, made beforehand: the line's identity has the
            // same shape (the work file's 128-bit token, the line's number, a 64-bit hash).
            std::vector<labdb::ImportArgs> calls;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const auto& r = lines[i];
                char id[80];
                std::snprintf(id, sizeof id, "%016llx%016llx:%zu:%016llx", 0x5eedULL,
                              static_cast<unsigned long long>(round), i + 1,
                              static_cast<unsigned long long>(
                                  std::hash<std::string>{}(r.labNumber + r.value) * (i + 7)));
                calls.push_back({r.bath == "2" ? "KV100" : "KV40", r.value, r.labNumber,
                                 "AUTO_IMPORT", "ORVIKA", std::stoll(r.bath), std::stoll(r.tube),
                                 r.duration, 512, id});
            }
            const bench::Sample s = bench::PerOperation(static_cast<int>(lines.size()), [&](int) {
                for (const auto& a : calls) {
                    const auto answer = lab.Import(a);
                    if (answer && answer->status == "DONE" && answer->labId)
                        lab.labtrack_AutoQC(*answer->labId, a.testGroup, "Y");
                }
            });
            bench::OverrideSample(s);
        },
        goal, cpuGoal);
    std::printf("  (%zu lines a round, %d sent by the pass)\n", lines.size(), sent);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(viscboard);
    const bench::BoardLog log;
    const int n = argc > 1 ? std::atoi(argv[1]) : 400;
    const auto lines = bench::Lines(n);
    Run("embedded lab database, quiet", lines, 11, 1.05, 1.1);
    if (argc > 2 && std::string(argv[2]) == "quiet") return 0; // for a profiler
    bench::CompetingLoad load;
    Run("embedded lab database, two busy threads beside it", lines, 11, 1.05, 1.1);
    return 0;
}
