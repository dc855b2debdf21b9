#pragma once

#include "Fakes.h"

#include <Controls.h>
#include <FileService.h>
#include <QtPlatform.h>
#include <frm_Visc.h>

#include <QTemporaryDir>
#include <memory>

inline void InitBoardResources() {
    Q_INIT_RESOURCE(viscboard);
}

namespace testing {

inline constexpr int Green = platform::RGB(0, 255, 0);
inline constexpr int Red = platform::RGB(255, 0, 0);

// A board on recording stand-ins, with its share in a temporary folder.
struct BoardFixture {
    QTemporaryDir dir;
    RecordingSound sound;
    RecordingPlacement placement;
    RecordingMessages messages;
    std::unique_ptr<platform::FileService> files = platform::MakeStdFileService();
    platform::QtEventPump events;
    FakeClock clock;
    board::BoardSettings settings;
    std::unique_ptr<board::frm_Visc> board;

    explicit BoardFixture(board::BoardPictures pictures = board::BoardPictures::FromResources(),
                          importing::ImportStep* step = nullptr,
                          const QString& connect = QString()) {
        InitBoardResources();
        settings.shareFolder = dir.path();
        settings.logFile.clear();
        if (!connect.isEmpty()) settings.connectString = connect;
        board = std::make_unique<board::frm_Visc>(
            board::BoardServices{sound, placement, messages, *files, events, clock}, settings,
            std::move(pictures), step);
    }
    QString Results() const { return settings.ResultsFile(); }
    QString Work() const { return settings.WorkFile(); }
};

} // namespace testing
