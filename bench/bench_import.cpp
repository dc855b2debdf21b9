// A work file of N lines (default 10,000) through the board's whole pass on the embedded lab
// database, beside the same procedure calls made directly in a loop.
#include "BenchBoard.h"
#include <EmbeddedBackend.h>

#include <FileService.h>
#include <ImportResultLine.h>
#include <LabDb.h>
#include <QtPlatform.h>
#include <ResultColumns.h>
#include <dbModule.h>
#include <frm_Visc.h>

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

// Pairs of determinations per sample, over 200 samples, all positions.

std::string NewLab(QTemporaryDir& dir, const char* name) {
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    labdb::LabDb::Create(path);
    labdb::LabDb lab(path);
    for (int i = 0; i < 200; ++i) {
        char num[16];
        std::snprintf(num, sizeof num, "%08d", 10000 + i);
        lab.AddSample(num, 1000 + i);
    }
    return labdb::EmbeddedPrefix + path;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "viscboard.*=false");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(viscboard);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const auto lines = bench::Lines(n);
    db::RegisterBackend(labdb::MakeEmbeddedBackend());

    // Bare: the same procedure calls, directly.
    dbModule::strConnect = NewLab(dir, "bare.db");
    auto t0 = Clock::now();
    int calls = 0;
    for (const auto& r : lines) {
        auto rs = dbModule::ExecuteSQL(importing::ImportCommand(r, "512"), true);
        ++calls;
        if (*rs.Field("STATUS") != "DONE") continue;
        const std::string id = *rs.Field("LAB_ID");
        rs.Close();
        dbModule::ExecuteSQL(importing::AutoQcCommand(id, importing::TestGroup(r.bath)), true);
        ++calls;
    }
    const double bare = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;

    // The board's pass: file, parser, events, import step, lights.
    const std::string connect = NewLab(dir, "board.db");
    const bench::PassFigure figure = bench::RunBoardPass(connect, dir.path(), lines);
    const double pass = figure.microsPerResult;
    std::printf("%d lines, %d procedure calls, %d sent by the pass\n", n, calls,
                figure.resultsSent);
    std::printf("bare procedure calls: %.0f us per result\n", bare);
    std::printf("board's pass:         %.0f us per result (%.3f x bare; goal: at most 1.25)\n",
                pass, pass / bare);
    return 0;
}
