#pragma once

#include "Fakes.h"

#include <Controls.h>
#include <FileService.h>
#include <QtPlatform.h>
#include <frm_Visc.h>

#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// Q_INIT_RESOURCE declares the resource's init function where it expands, so this helper has to
// stay outside the namespace or the link fails.
inline void InitBoardResources() {
    Q_INIT_RESOURCE(viscboard);
}

namespace testing {

// The board's controls, found by their object names.
template <class T = QLabel> T* Control(const board::frm_Visc& b, const QString& name) {
    // findChild gives null for an unknown name and also for an object that is not a T. Throwing
    // tells the test which control it was, instead of letting it crash on the null.
    T* w = b.findChild<T*>(name);
    if (!w) throw std::runtime_error("no control " + name.toStdString());
    return w;
}
inline QLabel* Control(const board::frm_Visc& b, const char* name) {
    return Control<QLabel>(b, QString::fromLatin1(name));
}
inline QLabel* Bath(const board::frm_Visc& b, int i) {
    return Control(b, QStringLiteral("lbl_Bath_%1").arg(i));
}
inline QLabel* Light(const board::frm_Visc& b, int i) {
    return Control(b, QStringLiteral("lbl_status_%1").arg(i));
}
inline QLabel* Legend(const board::frm_Visc& b, int i) {
    return Control(b, QStringLiteral("lbl_color_%1").arg(i));
}
inline QCheckBox* ImportBox(const board::frm_Visc& b) {
    return Control<QCheckBox>(b, QStringLiteral("chk_import"));
}
inline QTimer* TimerOf(const board::frm_Visc& b) {
    return Control<QTimer>(b, QStringLiteral("Timer1"));
}

inline constexpr int Green = platform::RGB(0, 255, 0);
inline constexpr int Red = platform::RGB(255, 0, 0);

// The passes a board hears end, in order.
struct PassWatch {
    explicit PassWatch(board::frm_Visc& b) {
        // The lambda holds this, which is why the watch cannot be copied and disconnects in its
        // destructor.
        c = QObject::connect(&b.Controller(), &board::BoardController::passEnded,
                             [this](const importing::PassReport& r) { reports.push_back(r); });
    }
    ~PassWatch() { QObject::disconnect(c); }
    PassWatch(const PassWatch&) = delete;
    PassWatch& operator=(const PassWatch&) = delete;
    // Handles events until n passes in all have ended; false at the timeout.
    [[nodiscard]] bool WaitFor(std::size_t n, int ms = 60000) {
        // Counts from the watch's construction, so passes that ended before this call are
        // included.
        return QTest::qWaitFor([&] { return reports.size() >= n; }, ms);
    }
    std::vector<importing::PassReport> reports;
    QMetaObject::Connection c;
};

// A board on recording stand-ins, with its share in a temporary folder.
struct BoardFixture {
    QTemporaryDir dir;
    RecordingSound sound;
    RecordingPlacement placement;
    RecordingMessages messages;
    std::unique_ptr<platform::FileService> files = platform::MakeStdFileService();
    FakeClock clock;
    db::Session session;
    board::BoardSettings settings;
    // Declared last, so it is destroyed first, while the services it was given still exist.
    std::unique_ptr<board::frm_Visc> board;

    explicit BoardFixture(board::BoardPictures pictures = board::BoardPictures::FromResources(),
                          importing::ImportStep* step = nullptr,
                          const QString& connect = QString()) {
        InitBoardResources();
        RegisterBackends(session);
        settings.shareFolder = dir.path();
        settings.logFile.clear();
        if (!connect.isEmpty()) settings.connectString = connect;
        board = std::make_unique<board::frm_Visc>(
            board::BoardServices{sound, placement, messages, *files, clock, session}, settings,
            std::move(pictures), step);
    }
    template <class T = QLabel> T* Find(const QString& name) const {
        return Control<T>(*board, name);
    }
    // Qualified because the member's own name hides the free function.
    QLabel* Bath(int i) const { return testing::Bath(*board, i); }
    QLabel* Light(int i) const { return testing::Light(*board, i); }
    QCheckBox* Import() const { return ImportBox(*board); }
    QTimer* Timer() const { return TimerOf(*board); }
    // One tick, and the pass it asked for, wherever it runs (the importer's thread once
    // started): waits until the board has heard it end.
    importing::PassReport Tick(int ms = 60000) {
        // Connected before the tick, since a pass may end inside that call.
        PassWatch watch(*board);
        board->Controller().Timer1_Timer();
        if (!watch.WaitFor(1, ms)) throw std::runtime_error("no pass ended");
        return watch.reports.front();
    }
    QString Results() const { return settings.ResultsFile(); }
    QString Work() const { return settings.WorkFile(); }
};

} // namespace testing
