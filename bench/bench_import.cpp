// A work file of N lines (default 10,000) through the board's whole pass on the embedded lab
// database, beside the same procedure calls made directly in a loop.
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

struct Silent final : platform::Sound {
    bool sndPlaySoundA(const std::string&, unsigned) override { return true; }
};
struct NoPlacement final : platform::WindowPlacement {
    int SetWindowPos(platform::WindowHandle, std::intptr_t, int, int, int, int, unsigned) override {
        return 1;
    }
};
struct NoMessages final : platform::Messages {
    void Show(const std::string&) override {}
};

// Pairs of determinations per sample, over 200 samples, all positions.
std::vector<importing::ResultLine> Lines(int n) {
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
    const auto lines = Lines(n);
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
    Silent sound;
    NoPlacement placement;
    NoMessages messages;
    auto files = platform::MakeStdFileService();
    platform::QtEventPump events;
    platform::SteadyClock clock;
    board::BoardSettings settings;
    settings.connectString = QString::fromStdString(connect);
    settings.shareFolder = dir.path();
    board::frm_Visc board({sound, placement, messages, *files, events, clock}, settings,
                          board::BoardPictures::FromResources());
    board.show();
    board.findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    board.findChild<QCheckBox*>(QStringLiteral("chk_import"))->setCheckState(Qt::Checked);
    board.SetEmpNum("512");
    {
        std::ofstream out(settings.WorkFile().toStdString(), std::ios::binary);
        for (const auto& r : lines)
            out << importing::FormatResultLine(r.labNumber, r.bath, r.tube, r.duration, r.value)
                << "\r\n";
    }
    t0 = Clock::now();
    const auto report = board.Pass().ImportResults();
    const double pass = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    std::printf("%d lines, %d procedure calls, %d sent by the pass\n", n, calls,
                report.resultsSent);
    std::printf("bare procedure calls: %.0f us per result\n", bare);
    std::printf("board's pass:         %.0f us per result (%.3f x bare; goal: at most 1.25)\n",
                pass, pass / bare);
    return 0;
}
