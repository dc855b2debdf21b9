// The board window's own behaviour: dragging, the close box, the pointer read-out and the
// chime on a light.
#include <BoardFixture.h>
#include <Controls.h>
#include <FirstPaint.h>
#include <Forms.h>

#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace testing;
using board::HealthState;

namespace {

// Sends a mouse event straight to the widget, with the buttons held at that moment.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonPress, p, b, b);
}
void Move(QWidget* w, QPoint p, Qt::MouseButtons held) {
    Mouse(w, QEvent::MouseMove, p, Qt::NoButton, held);
}
void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

struct Shown : BoardFixture {
    board::frm_Visc& b = *board;
    QSignalSpy unloaded{board.get(), &board::frm_Visc::unloaded};
    Shown() {
        b.move(300, 30);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
    }
    bool Closed() const { return !unloaded.isEmpty(); }
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void closeBoxBounds_data() {
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<bool>("closes");
        QTest::newRow("inside") << QPoint(8, 7) << true;
        QTest::newRow("X = 0") << QPoint(0, 7) << false;
        QTest::newRow("Y = 0") << QPoint(8, 0) << false;
        QTest::newRow("X = W, Y = H") << QPoint(16, 14) << true; // 240 and 210 twips
        QTest::newRow("past W") << QPoint(17, 7) << false;
        QTest::newRow("past H") << QPoint(8, 15) << false;
        QTest::newRow("negative") << QPoint(-5, 7) << false;
    }
    void closeBoxBounds() {
        QFETCH(QPoint, release);
        QFETCH(bool, closes);
        Shown s;
        Press(Control(s.b, "img_Close"), QPoint(8, 7));
        Move(Control(s.b, "img_Close"), release, Qt::LeftButton);
        Release(Control(s.b, "img_Close"), release);
        QCOMPARE(s.Closed(), closes);
        QCOMPARE(s.b.isVisible(), !closes);
        QCOMPARE(platform::Forms::IsLoaded(&s.b), !closes);
        if (closes) QVERIFY(!TimerOf(s.b)->isActive());
    }

    void everyButtonClosesAndDrags_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void everyButtonClosesAndDrags() {
        QFETCH(int, button);
        const auto b = Qt::MouseButton(button);
        Shown s;
        const QPoint start = s.b.pos();
        Press(&s.b, QPoint(100, 300), b);
        QCOMPARE(s.b.cursor().shape(), Qt::SizeAllCursor);
        QCOMPARE(s.b.DragStart().first, std::int16_t((100 - 3) * 15));
        QCOMPARE(s.b.DragStart().second, std::int16_t((300 - 3) * 15));
        Move(&s.b, QPoint(130, 280), b);
        QCOMPARE(s.b.pos(), start + QPoint(30, -20));
        // The pointer keeps its place on the board: the same screen point is now (100, 300).
        Move(&s.b, QPoint(100, 300), b);
        QCOMPARE(s.b.pos(), start + QPoint(30, -20));
        Release(&s.b, QPoint(100, 300), b);
        QCOMPARE(s.b.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(s.b.DragStart().first, std::int16_t(-1));
        QCOMPARE(s.b.DragStart().second, std::int16_t(-1));
        // The read-out after the drag: the board's final edges plus the pointer.
        const QPoint p = s.b.pos();
        QCOMPARE(Control(s.b, "lbl_Screen")->text(),
                 QStringLiteral("%1, %2").arg(p.x() * 15 + 97 * 15).arg(p.y() * 15 + 297 * 15));
        QCOMPARE(Control(s.b, "lbl_coords")->text(), QStringLiteral("1455, 4455"));
        Press(Control(s.b, "img_Close"), QPoint(5, 5), b);
        Release(Control(s.b, "img_Close"), QPoint(5, 5), b);
        QVERIFY(s.Closed());
    }

    void pressOnCloseBoxThenReleaseOutsideKeepsTheBoard() {
        Shown s;
        Press(Control(s.b, "img_Close"), QPoint(5, 5));
        Move(Control(s.b, "img_Close"), QPoint(60, 200), Qt::LeftButton);
        Release(Control(s.b, "img_Close"), QPoint(60, 200));
        QVERIFY(!s.Closed());
        // A press on the background released over the close box ends a drag, nothing else.
        Press(&s.b, QPoint(150, 300));
        Release(&s.b, Control(s.b, "img_Close")->geometry().center());
        QVERIFY(!s.Closed());
        QCOMPARE(s.b.DragStart().first, std::int16_t(-1));
    }

    void movesWithoutAButtonOnlyWriteTheReadOut() {
        Shown s;
        const QPoint start = s.b.pos();
        Move(&s.b, QPoint(23, 33), Qt::NoButton);
        QCOMPARE(s.b.pos(), start);
        QCOMPARE(Control(s.b, "lbl_coords")->text(), QStringLiteral("300, 450"));
        QCOMPARE(Control(s.b, "lbl_Screen")->text(),
                 QStringLiteral("%1, %2").arg(start.x() * 15 + 300).arg(start.y() * 15 + 450));
        s.b.SetShowCoords(false);
        Move(&s.b, QPoint(50, 50), Qt::NoButton);
        QCOMPARE(Control(s.b, "lbl_coords")->text(), QStringLiteral("300, 450"));
    }

    void pressesOnControlsNeverDrag() {
        Shown s;
        const QPoint start = s.b.pos();
        QList<QWidget*> controls{Light(s.b, 0), Bath(s.b, 3), Control(s.b, "lbl_user"),
                                 ImportBox(s.b)};
        for (QWidget* w : controls) {
            Press(w, QPoint(3, 3));
            QCOMPARE(s.b.DragStart().first, std::int16_t(-1));
            QCOMPARE(s.b.cursor().shape(), Qt::ArrowCursor);
            Move(w, QPoint(40, 40), Qt::LeftButton);
            if (w != Control(s.b, "lbl_user"))
                Release(w, QPoint(40, 40)); // no click on the user label
            QCOMPARE(s.b.pos(), start);
        }
        QVERIFY(!s.Closed());
    }

    void clickingALightChimesAndChangesNothing() {
        Shown s;
        s.b.SetPositionStatus("00012345", 1, 1, true);
        s.sound.calls.clear();
        QTest::mouseClick(Light(s.b, 0), Qt::LeftButton);
        QTest::mouseClick(Light(s.b, 7), Qt::LeftButton);
        QCOMPARE(s.sound.calls.size(), std::size_t(2));
        QCOMPARE(s.sound.calls[0], (std::pair<std::string, unsigned>("chimes.wav", 1)));
        QCOMPARE(platform::BackColor(Light(s.b, 0)), platform::RGB(255, 0, 0));
        QCOMPARE(Bath(s.b, 0)->text(), QStringLiteral("00012345"));
        QCOMPARE(platform::BackColor(Light(s.b, 7)), platform::RGB(0, 255, 0));
    }

    // A share that stops answering in the middle of a pass: the window goes on, the health says
    // so once the pass has said nothing for 30 s, and it is back once the share answers.
    void stalledShareIsShown() {
        struct Stalling final : ForwardingFiles {
            using ForwardingFiles::ForwardingFiles;
            std::mutex m;
            std::condition_variable cv;
            bool stalled = false;
            bool release = false;
            std::atomic<bool> inside{false};
            bool FileExists(const std::string& p) override {
                {
                    std::unique_lock lock(m);
                    if (stalled) {
                        inside = true;
                        cv.wait(lock, [this] { return release; });
                    }
                }
                return real.FileExists(p);
            }
            void Stall() {
                std::lock_guard lock(m);
                stalled = true;
            }
            void Release() {
                std::lock_guard lock(m);
                release = true;
                cv.notify_all();
            }
        };
        BoardFixture f;
        Stalling files(*f.files);
        f.board.reset();
        f.board = std::make_unique<board::frm_Visc>(
            board::BoardServices{f.sound, f.placement, f.messages, files, f.clock, f.session},
            f.settings, board::BoardPictures::FromResources());
        auto& c = f.board->Controller();
        f.Timer()->stop();
        c.StartImporter();
        f.Import()->setCheckState(Qt::Checked);
        c.SetEmpNum("512");
        f.Tick(); // a pass that finds nothing to read
        files.Stall();
        PassWatch watch(*f.board);
        c.Timer1_Timer();
        QTRY_VERIFY(files.inside.load());
        f.clock.now += std::chrono::seconds(29);
        c.Timer1_Timer();
        QVERIFY(
            !QString::fromStdString(c.CurrentHealth().reason).contains(QStringLiteral("waited")));
        f.clock.now += std::chrono::seconds(2);
        c.Timer1_Timer();
        QCOMPARE(c.CurrentHealth().state, board::HealthState::Held);
        QVERIFY2(QString::fromStdString(c.CurrentHealth().reason)
                     .startsWith(QStringLiteral("The import has waited 31 s for the share")),
                 c.CurrentHealth().reason.c_str());
        files.Release();
        QVERIFY(watch.WaitFor(1));
        QVERIFY(
            !QString::fromStdString(c.CurrentHealth().reason).contains(QStringLiteral("waited")));
        f.board.reset(); // before the files it reads
    }

    // Closed while a pass is reading on the importer's thread: the window goes at once, the pass
    // stops after the line in hand, the work file stays, and no tick comes after.
    void closeDuringAPassKeepsTheWorkFile() {
        struct HoldFirst final : importing::ImportStep {
            Gate gate;
            std::atomic<int> n{0};
            importing::ImportOutcome ImportResultLine(const importing::ResultLine&) override {
                if (++n == 1) gate.Arrive();
                return importing::ImportOutcome::Shown;
            }
        } step;
        BoardFixture f(board::BoardPictures::FromResources(), &step);
        QSignalSpy unloaded(f.board.get(), &board::frm_Visc::unloaded);
        f.board->show();
        f.board->Controller().StartImporter();
        ImportBox(*f.board)->setCheckState(Qt::Checked);
        f.board->Controller().SetEmpNum("512");
        std::string text;
        for (int i = 0; i < 5; ++i)
            text += ResultText("1", 1, 1, "1", "1.0") + "\n";
        WriteFile(f.Results(), text);
        QTRY_VERIFY_WITH_TIMEOUT(step.gate.Arrived(), 30000); // the board's own ticks take it over
        Press(Control(*f.board, "img_Close"), QPoint(5, 5));
        Release(Control(*f.board, "img_Close"), QPoint(5, 5));
        QCOMPARE(unloaded.size(), 1);
        QVERIFY(!f.board->isVisible());
        QVERIFY(!TimerOf(*f.board)->isActive());
        step.gate.Open();
        QVERIFY(f.board->Controller().Importer().WaitStopped(std::chrono::steady_clock::now() +
                                                             std::chrono::seconds(30)));
        QCOMPARE(step.n.load(), 1);
        QVERIFY(QFile::exists(f.Work()));
        QCOMPARE(ReadFile(f.Work()), text);
        f.board->Controller().Timer1_Timer(); // a stray tick after the close does nothing
        QCOMPARE(step.n.load(), 1);
    }

    // A right click that does not move the board opens its menu; a right drag only drags.
    void rightClickOpensTheMenuRightDragDoesNot() {
        Shown s;
        const auto menu = [&s] { return s.b.findChild<QMenu*>(QStringLiteral("mnu_Board")); };
        const QPoint start = s.b.pos();
        Press(&s.b, QPoint(100, 300), Qt::RightButton);
        Move(&s.b, QPoint(130, 330), Qt::RightButton);
        Release(&s.b, QPoint(130, 330), Qt::RightButton);
        QCOMPARE(s.b.pos(), start + QPoint(30, 30));
        QVERIFY(!menu());
        Press(&s.b, QPoint(100, 300), Qt::RightButton);
        Release(&s.b, QPoint(100, 300), Qt::RightButton);
        QTRY_VERIFY(menu() && menu()->isVisible());
        QStringList items;
        for (QAction* a : menu()->actions())
            items << a->text();
        QCOMPARE(items, (QStringList{QStringLiteral("Recent results..."),
                                     QStringLiteral("Open log folder"), QStringLiteral("About")}));
        menu()->close();
        // A left click keeps its old meaning: nothing opens.
        Press(&s.b, QPoint(100, 300));
        Release(&s.b, QPoint(100, 300));
        QVERIFY(!menu() || !menu()->isVisible());
    }

    // Every result that reaches a light goes into the history: the light's tooltip shows it,
    // and the recent-results window lists unacknowledged reruns first, marked, until
    // acknowledged.
    void historyKeepsEveryRerun() {
        Shown s;
        s.b.Controller().SetEmpNum("512");
        const auto show = [&s](const char* lab, const char* bath, const char* tube, bool rerun) {
            const importing::ResultLine r{lab, bath, tube, "300.00", "45.6"};
            s.b.SetPositionStatus(r.labNumber, std::int16_t(r.bath[0] - '0'),
                                  std::int16_t(r.tube[0] - '0'), rerun);
            s.b.Controller().ResultShown(r, rerun);
            s.b.Controller().OutcomesDelivered();
        };
        show("00000001", "1", "1", true);  // a rerun nobody saw ...
        show("00000002", "1", "1", false); // ... its light is green again
        show("00000003", "2", "3", true);
        QCOMPARE(platform::BackColor(Light(s.b, 0)), platform::RGB(0, 255, 0));
        QVERIFY(Light(s.b, 0)->toolTip().startsWith(QStringLiteral("Last result: 00000002, 45.6")));
        QVERIFY(Light(s.b, 6)->toolTip().contains(QStringLiteral("Rerun")));
        QVERIFY(Light(s.b, 6)->toolTip().contains(QStringLiteral("employee 512")));
        QCOMPARE(s.b.Controller().History().Unacknowledged(), 2);

        s.b.Controller().ShowRecentResults();
        auto* window = s.b.findChild<QDialog*>(QStringLiteral("frm_Recent"));
        QVERIFY(window && window->isVisible());
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("tbl_Recent"));
        const auto lab = [table](int row) { return table->item(row, 2)->text(); };
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(lab(0), QStringLiteral("00000003")); // unacknowledged reruns first, newest first
        QCOMPARE(lab(1), QStringLiteral("00000001"));
        QCOMPARE(lab(2), QStringLiteral("00000002"));
        QCOMPARE(table->item(1, 4)->text(), QStringLiteral("RERUN - not acknowledged"));
        QCOMPARE(table->item(1, 0)->background().color(), QColor(255, 0, 0));
        table->selectRow(1);
        window->findChild<QPushButton*>(QStringLiteral("cmd_Acknowledge"))->click();
        QCOMPARE(s.b.Controller().History().Unacknowledged(), 1);
        QCOMPARE(lab(0), QStringLiteral("00000003"));
        QCOMPARE(lab(1), QStringLiteral("00000002")); // acknowledged: back in time order
        QCOMPARE(table->item(2, 4)->text(), QStringLiteral("Rerun (acknowledged)"));
        // A result that arrives while the window is open is counted in its bar, not shown: the
        // rows stay where they were, and the row aimed at is the row acknowledged, with who.
        show("00000004", "3", "4", true);
        QCOMPARE(table->rowCount(), 3);
        auto* bar = window->findChild<QLabel*>(QStringLiteral("lbl_NewResults"));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("1 new result since this list was shown."));
        table->selectRow(0);
        window->findChild<QPushButton*>(QStringLiteral("cmd_Acknowledge"))->click();
        for (const auto& r : s.b.Controller().History().All()) {
            QCOMPARE(r.acknowledged, r.labNumber != QStringLiteral("00000004"));
            if (r.labNumber == QStringLiteral("00000003"))
                QCOMPARE(r.acknowledgedBy, QStringLiteral("512"));
        }
        QCOMPARE(table->rowCount(), 4); // the user's own act shows the list anew
        QCOMPARE(lab(0), QStringLiteral("00000004"));
        QVERIFY(!bar->isVisible());
        QVERIFY(table->item(1, 6)->text().endsWith(QStringLiteral(" by employee 512")));
    }

    // The board's start-up work that its first look does not need (checks, icon, tray) runs
    // once, after the first paint; on a window never painted, after the time given; never for
    // a window already gone.
    void workAfterTheFirstPaint() {
        using std::chrono::milliseconds;
        int runs = 0;
        QWidget shown;
        platform::AfterFirstPaint(&shown, std::chrono::hours(1), [&] { ++runs; });
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
        shown.show();
        QTRY_COMPARE(runs, 1);
        shown.repaint();
        int later = 0;
        QWidget hidden;
        platform::AfterFirstPaint(&hidden, milliseconds(0), [&] { ++later; });
        auto* gone = new QWidget;
        platform::AfterFirstPaint(gone, milliseconds(0), [&] { later += 10; });
        delete gone;
        bool idle = false;
        QTimer::singleShot(milliseconds(1), [&] { idle = true; });
        QTRY_VERIFY(idle);
        QCOMPARE(later, 1);
        QCOMPARE(runs, 1);
    }

    // While the health is not all well its colour runs round the whole board, 8 pixels wide on
    // every side; all well, the board's own frame is back. The controls stay where they are.
    void healthFrameRunsRoundTheBoard() {
        BoardFixture f;
        board::frm_Visc& b = *f.board;
        const QRect userLabel = Control(b, "lbl_user")->geometry();
        for (HealthState state :
             {HealthState::Waiting, HealthState::Stopped, HealthState::Held,
              HealthState::OtherBoard, HealthState::Unreachable, HealthState::Ok}) {
            b.ShowHealth(board::HealthStatus{state, "why", "", {}}, QStringLiteral("why"));
            const QImage shot = b.grab().toImage();
            const QColor want = state == HealthState::Ok
                                    ? QColor(212, 208, 200) // the dialog-style frame's inner grey
                                    : platform::ToQColor(board::HealthColour(state));
            const int w = shot.width(), h = shot.height(), edge = board::HealthFramePixels - 1;
            const QPoint sides[] = {{w / 2, state == HealthState::Ok ? 1 : edge},
                                    {w / 2, h - 1 - (state == HealthState::Ok ? 2 : edge)},
                                    {state == HealthState::Ok ? 1 : edge, h / 2},
                                    {w - 1 - (state == HealthState::Ok ? 2 : edge), h / 2}};
            for (const QPoint& p : sides)
                QVERIFY2(shot.pixelColor(p) == want,
                         qPrintable(QStringLiteral("%1 at %2,%3: %4")
                                        .arg(QLatin1String(board::HealthName(state)))
                                        .arg(p.x())
                                        .arg(p.y())
                                        .arg(shot.pixelColor(p).name())));
            QCOMPARE(Control(b, "lbl_user")->geometry(), userLabel);
        }
    }

    void numberText() {
        QCOMPARE(board::NumberText(300.0f), QStringLiteral("300"));
        QCOMPARE(board::NumberText(-45.0f), QStringLiteral("-45"));
        QCOMPARE(board::NumberText(7.5f), QStringLiteral("7.5"));
        QCOMPARE(board::NumberText(1234567.0f), QStringLiteral("1234567"));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
