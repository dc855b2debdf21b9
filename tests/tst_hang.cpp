// A database that never answers, through real drivers (PostgreSQL's and FreeTDS) pointed at a
// socket that takes the connection and never replies: the board stays responsive, the error
// comes at the deadline, nothing is lost, and imports go on once a database answers again.
#include <Blackhole.h>
#include <BoardFixture.h>
#include <EventLoopWaiter.h>
#include <LabFixture.h>
#include <Worker.h>
#include <dbModule.h>

#include <QtTest>
#include <chrono>

using namespace testing;
using importing::PassEnd;

namespace {

void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Waits, handling events, until no worker is left inside a driver.
void WaitForWorkers() {
    QTRY_COMPARE_WITH_TIMEOUT(db::AbandonedJobs(), 0, 60000);
}

} // namespace

class TestHang : public QObject {
    Q_OBJECT
    db::EventLoopWaiter waiter;

  private Q_SLOTS:

    void boardStaysResponsiveAndLosesNothing_data() {
        QTest::addColumn<QString>("connect");
        QTest::newRow("PostgreSQL") << QStringLiteral(
            "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=lab;Uid=u;Pwd=p;");
        QTest::newRow("FreeTDS") << QStringLiteral(
            "DRIVER=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.4;UID=u;PWD=p;");
    }
    void boardStaysResponsiveAndLosesNothing() {
        QFETCH(QString, connect);
        Blackhole hole;
        LabFixture lab;
        BoardFixture f(board::BoardPictures::FromResources(), nullptr, connect.arg(hole.Port()));
        f.session.SetOptions({1, 1});
        f.session.SetWaiter(&waiter);
        auto& b = *f.board;
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        f.Timer()->stop();
        f.Import()->setCheckState(Qt::Checked);
        b.SetEmpNum("512");
        std::string lines;
        for (int tube = 1; tube <= 3; ++tube)
            lines += ResultText("12345", 1, tube, "300", "45.6") + "\r\n";
        WriteFile(f.Work(), lines);

        // While the command waits, the operator clicks a light and drags the board.
        bool handled = false;
        QPoint movedBy;
        QTimer::singleShot(200, &b, [&] {
            QTest::mouseClick(f.Light(0), Qt::LeftButton);
            const QPoint before = b.pos();
            Mouse(&b, QEvent::MouseButtonPress, QPoint(100, 300), Qt::LeftButton, Qt::LeftButton);
            Mouse(&b, QEvent::MouseMove, QPoint(130, 280), Qt::NoButton, Qt::LeftButton);
            Mouse(&b, QEvent::MouseButtonRelease, QPoint(130, 280), Qt::LeftButton, Qt::NoButton);
            movedBy = b.pos() - before;
            handled = true;
        });
        const auto start = std::chrono::steady_clock::now();
        const importing::PassReport report = b.Pass().ImportResults();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        qInfo("the error came after %lld ms (deadline: 2000 ms)",
              static_cast<long long>(waited.count()));

        QVERIFY(handled);
        QCOMPARE(f.sound.calls.size(), std::size_t(1));
        QCOMPARE(movedBy, QPoint(30, -20));
        QCOMPARE(int(report.end), int(PassEnd::Error));
        QVERIFY(b.Pass().Held());
        QCOMPARE(f.messages.shown.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(f.messages.shown[0])
                    .startsWith(QStringLiteral("Imports are held.")));
        QCOMPARE(ReadFile(f.Work()), lines); // every line kept

        // A database answers again: the held import goes through, each line once.
        dbModule::strConnect = lab.connect;
        f.clock.now += std::chrono::seconds(2);
        QCOMPARE(int(b.Pass().ImportResults().end), int(PassEnd::Complete));
        QCOMPARE(lab.Lab().Determinations().size(), std::size_t(3));
        QVERIFY(!QFile::exists(f.Work()));

        hole.Close(); // frees a driver that ignores its own timeouts
        WaitForWorkers();
    }

    // Closing the board while a command hangs ends the wait at once; the work file stays.
    // Last: after the application has quit, no event loop runs again in this process.
    void closingWhileACommandHangs() {
        Blackhole hole;
        BoardFixture f(board::BoardPictures::FromResources(), nullptr,
                       QStringLiteral("DRIVER=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.4;"
                                      "UID=u;PWD=p;")
                           .arg(hole.Port()));
        f.session.SetOptions({30, 30});
        f.session.SetWaiter(&waiter);
        auto& b = *f.board;
        f.Timer()->stop();
        f.Import()->setCheckState(Qt::Checked);
        b.SetEmpNum("512");
        const std::string line = ResultText("12345", 1, 1, "300", "45.6") + "\r\n";
        WriteFile(f.Work(), line);
        QTimer::singleShot(200, &b, [&] {
            b.close(); // the board's own close: in the program, its quit ends the event loops
            QCoreApplication::exit(0);
        });
        const importing::PassReport report = b.Pass().ImportResults();
        QCOMPARE(int(report.end), int(PassEnd::Error));
        QVERIFY(f.messages.shown.empty()); // nobody is told on a closed board
        QCOMPARE(ReadFile(f.Work()), line);
        QCOMPARE(db::AbandonedJobs(), 1);
        hole.Close();
        WaitForWorkers(); // the worker leaves the driver once its connection is reset
    }
};

QTEST_MAIN(TestHang)
#include "tst_hang.moc"
