// A database that never answers, through real drivers (PostgreSQL's and FreeTDS) pointed at a
// socket that takes the connection and never replies, with the importer on its own thread: the
// window answers at once, the error comes at the deadline (or, where a driver ignores its
// cancel, the board says the database does not answer), nothing is lost, and imports go on once
// a database answers again.
#include <Blackhole.h>
#include <BoardFixture.h>
#include <LabFixture.h>
#include <dbModule.h>

#include <QtTest>
#include <atomic>
#include <chrono>

using namespace testing;
using importing::PassEnd;

namespace {

void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

class TestHang : public QObject {
    Q_OBJECT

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
        auto& b = *f.board;
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        f.Timer()->stop();
        b.Controller().StartImporter();
        f.Import()->setCheckState(Qt::Checked);
        b.Controller().SetEmpNum("512");
        std::string lines;
        for (int tube = 1; tube <= 3; ++tube)
            lines += ResultText("12345", 1, tube, "300", "45.6") + "\r\n";
        WriteFile(f.Work(), lines);

        PassWatch watch(b);
        const auto start = std::chrono::steady_clock::now();
        b.Controller().Timer1_Timer();
        // While the importer waits on the database, the operator clicks a light and drags the
        // board: both are handled at once, on the window's own thread.
        QVERIFY(b.Controller().Importer().Busy());
        QTest::mouseClick(f.Light(0), Qt::LeftButton);
        const QPoint before = b.pos();
        Mouse(&b, QEvent::MouseButtonPress, QPoint(100, 300), Qt::LeftButton, Qt::LeftButton);
        Mouse(&b, QEvent::MouseMove, QPoint(130, 280), Qt::NoButton, Qt::LeftButton);
        Mouse(&b, QEvent::MouseButtonRelease, QPoint(130, 280), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.sound.calls.size(), std::size_t(1));
        QCOMPARE(b.pos() - before, QPoint(30, -20));

        // The error comes at the deadline; a driver that does not return even then is freed
        // when its connection is reset, and the board says meanwhile that the database does not
        // answer.
        QVERIFY(QTest::qWaitFor([&] { return !watch.reports.empty() || f.session.Overdue() > 0; },
                                30000));
        if (watch.reports.empty()) {
            b.Controller().Timer1_Timer();
            QVERIFY(QString::fromStdString(b.Controller().CurrentHealth().reason)
                        .startsWith(QStringLiteral("The database does not answer")));
            hole.Close();
        }
        QVERIFY(watch.WaitFor(1));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        qInfo("the error came after %lld ms (deadline: 2000 ms)",
              static_cast<long long>(waited.count()));
        const importing::PassReport& report = watch.reports[0];
        QCOMPARE(int(report.end), int(PassEnd::Error));
        QVERIFY(report.held);
        QCOMPARE(f.messages.shown.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(f.messages.shown[0])
                    .startsWith(QStringLiteral("Imports are held.")));
        QCOMPARE(ReadFile(f.Work()), lines); // every line kept

        // A database answers again: the held import goes through, each line once.
        f.session.strConnect = lab.connect;
        f.clock.now += std::chrono::seconds(2);
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(lab.Lab().Determinations().size(), std::size_t(3));
        QVERIFY(!QFile::exists(f.Work()));
        hole.Close();
    }

    // Closing the board while a command hangs: the window goes at once, the importer stops
    // after the line in hand (here: once the driver returns), nobody is told of the error on a
    // closed board, and the work file stays.
    void closingWhileACommandHangs() {
        // The board's own step, telling when the first line is in hand.
        struct Watched final : importing::ImportStep {
            importing::ImportStep* real = nullptr;
            std::atomic<bool> inHand{false};
            importing::ImportOutcome ImportResultLine(const importing::ResultLine& r) override {
                inHand = true;
                return real->ImportResultLine(r);
            }
        } step;
        Blackhole hole;
        BoardFixture f(board::BoardPictures::FromResources(), &step,
                       QStringLiteral("DRIVER=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.4;"
                                      "UID=u;PWD=p;")
                           .arg(hole.Port()));
        f.session.SetOptions({30, 30});
        auto& b = *f.board;
        importing::DbImportStep real(f.session, b.Controller().Importer().Positions(),
                                     b.Controller().Operator());
        step.real = &real;
        b.show();
        f.Timer()->stop();
        b.Controller().StartImporter();
        f.Import()->setCheckState(Qt::Checked);
        b.Controller().SetEmpNum("512");
        std::string lines;
        for (int tube = 1; tube <= 2; ++tube)
            lines += ResultText("12345", 1, tube, "300", "45.6") + "\r\n";
        WriteFile(f.Work(), lines);
        b.Controller().Timer1_Timer();
        QTRY_VERIFY(step.inHand.load());
        b.close();
        QVERIFY(!b.isVisible());
        // Still inside the driver: the process would end here without it.
        QVERIFY(!b.Controller().Importer().WaitStopped(std::chrono::steady_clock::now() +
                                                       std::chrono::milliseconds(300)));
        hole.Close();
        QVERIFY(b.Controller().Importer().WaitStopped(std::chrono::steady_clock::now() +
                                                      std::chrono::seconds(60)));
        QCoreApplication::processEvents();
        QVERIFY(f.messages.shown.empty()); // nobody is told on a closed board
        QCOMPARE(ReadFile(f.Work()), lines);
    }
};

QTEST_MAIN(TestHang)
#include "tst_hang.moc"
