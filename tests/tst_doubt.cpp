// A database that leaves the board in doubt, through PostgreSQL's driver and a proxy that stops
// answering on cue, with the importer on its own thread: the window answers while the driver
// waits, nothing of a command reaches the server after the board said "no answer",
// and a line whose answer was lost is recorded once where the database takes the line's
// identity, and at most twice (and said so) where it does not.
#include <BoardFixture.h>
#include <Importer.h>
#include <PgLab.h>
#include <SilentProxy.h>
#include <dbModule.h>

#include <QRegularExpression>
#include <QtTest>

using namespace testing;

namespace {

// The board's own import step, with a cue just before a given line's import is sent.
struct CuedStep final : importing::ImportStep {
    importing::ImportStep* real = nullptr;
    std::string cueLab;
    std::function<void()> cue;
    importing::ImportOutcome ImportResultLine(const importing::ResultLine& r) override {
        return ImportResultLine(r, {});
    }
    importing::ImportOutcome ImportResultLine(const importing::ResultLine& r,
                                              const std::string& lineId) override {
        if (r.labNumber == cueLab && cue) std::exchange(cue, nullptr)();
        return real->ImportResultLine(r, lineId);
    }
    bool SendsLineIdentity() const override { return real->SendsLineIdentity(); }
    std::optional<importing::Imported> LastImported() const override {
        return real->LastImported();
    }
    importing::ImportOutcome CompleteQc(const importing::ResultLine& r,
                                        const importing::Imported& i,
            const std::string& id) override {
        return real->CompleteQc(r, i, id);
    }
};

} // namespace

class TestDoubt : public QObject {
    Q_OBJECT
    std::string pg = qEnvironmentVariable("PG_CONNECT").toStdString();

    // The server's port, taken from PG_CONNECT, and the same string through the proxy.
    int ServerPort() const {
        const auto m =
            QRegularExpression(QStringLiteral("Port=(\\d+)")).match(QString::fromStdString(pg));
        return m.captured(1).toInt();
    }
    QString Through(const SilentProxy& proxy) const {
        return QString::fromStdString(PgLab::kPrefix + pg)
            .replace(QRegularExpression(QStringLiteral("Port=\\d+")),
                     QStringLiteral("Port=%1").arg(proxy.Port()));
    }
    int Recorded(const std::string& lab) const {
        const auto r = platform::odbc::Connection(pg, 5).Execute(
            "SELECT count(*) FROM determinations WHERE lab_number = ?", {{{}, lab}}, 0);
        return std::stoi(*r.rows.at(0).at(0));
    }
    // The pass on the importer's thread is stuck in a driver past its deadline: the window still
    // answers, and its health says the database does not answer.
    static void StuckPastTheDeadline(BoardFixture& f) {
        QTRY_VERIFY_WITH_TIMEOUT(f.session.Overdue() > 0, 30000);
        f.board->Controller().Timer1_Timer();
        QCOMPARE(f.board->Controller().CurrentHealth().state, board::HealthState::Held);
        QVERIFY(QString::fromStdString(f.board->Controller().CurrentHealth().reason)
                    .startsWith(QStringLiteral("The database does not answer")));
    }

  private Q_SLOTS:
    void init() {
        if (pg.empty()) QSKIP("needs PG_CONNECT (run through tests/pg/with_server.sh)");
        platform::odbc::Connection(pg, 5).Execute(PgLabSchema, {}, 0);
    }

    // The server goes silent while the connection is idle: the check of the kept connection
    // hangs until the deadline, and then nothing of the command ever reaches the server, even
    // once the silent connection is closed (a worker left behind must not go on with it).
    void silentAtTheIdleCheckSendsNothingAfterTheDeadline() {
        SilentProxy proxy(ServerPort());
        CuedStep step;
        BoardFixture f(board::BoardPictures::FromResources(), &step, Through(proxy));
        f.session.ClearBackends();
        // Every reuse is checked first, however short the idle time.
        f.session.Register(
            std::make_shared<PgLab>(db::OdbcOptions{.checkAfter = std::chrono::milliseconds(0)}));
        importing::OperatorHolder who;
        who.Set("512");
        importing::DbImportStep real(f.session, f.board->Controller().Importer().Positions(), who);
        step.real = &real;
        f.session.SetOptions({1, 1}); // a deadline of 2 s
        auto& b = *f.board;
        f.Timer()->stop();
        b.Controller().StartImporter();
        f.Import()->setCheckState(Qt::Checked);
        b.Controller().SetEmpNum("512");
        WriteFile(f.Work(), ResultText("10001", 1, 1, "300", "45.6") + "\r\n");
        f.Tick();
        QVERIFY(!QFile::exists(f.Work()));

        proxy.SetMode(SilentProxy::Mode::Silent);
        WriteFile(f.Work(), ResultText("10002", 1, 2, "300", "45.6") + "\r\n");
        PassWatch watch(b);
        b.Controller().Timer1_Timer();
        StuckPastTheDeadline(f);
        const long long sentBefore = proxy.BytesToServer();
        proxy.Reset(); // the silent connection closes; the proxy forwards again
        QVERIFY(watch.WaitFor(1));
        QVERIFY(watch.reports[0].held);
        QCOMPARE(f.session.Overdue(), 0);
        QCOMPARE(Recorded("00010002"), 0);
        QCOMPARE(proxy.BytesToServer(), sentBefore); // not a byte after "no answer"
        QCOMPARE(b.Controller().CurrentHealth().state, board::HealthState::Held);

        f.clock.now += std::chrono::seconds(2);
        f.Tick();
        QVERIFY(!QFile::exists(f.Work()));
        QCOMPARE(Recorded("00010002"), 1);
    }

    // An import goes out and no answer comes back, whether the server recorded it (its answer
    // lost after the commit) or never saw it (silent mid-command): sent again, the line is
    // recorded once by a database that takes the line's identity; by one that does not, at most
    // twice, and Recent results says it may be.
    void noAnswerToAnImport_data() {
        QTest::addColumn<bool>("identity");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("recordedBeforeTheRetry");
        const int drop = int(SilentProxy::Mode::DropReplies);
        const int silent = int(SilentProxy::Mode::Silent);
        QTest::newRow("answer lost, identity functions") << true << drop << 1;
        QTest::newRow("answer lost, plain procedures") << false << drop << 1;
        QTest::newRow("silent mid-command, identity functions") << true << silent << 0;
        QTest::newRow("silent mid-command, plain procedures") << false << silent << 0;
    }
    void noAnswerToAnImport() {
        QFETCH(bool, identity);
        QFETCH(int, mode);
        QFETCH(int, recordedBeforeTheRetry);
        SilentProxy proxy(ServerPort());
        CuedStep step;
        BoardFixture f(board::BoardPictures::FromResources(), &step, Through(proxy));
        f.session.ClearBackends();
        f.session.Register(std::make_shared<PgLab>());
        importing::OperatorHolder who;
        who.Set("512");
        importing::DbImportStep real(f.session, f.board->Controller().Importer().Positions(), who,
                                     identity);
        step.real = &real;
        step.cueLab = "00010002";
        step.cue = [&] { proxy.SetMode(SilentProxy::Mode(mode)); };
        f.session.SetOptions({1, 1}); // a deadline of 2 s
        auto& b = *f.board;
        f.Timer()->stop();
        b.Controller().StartImporter();
        f.Import()->setCheckState(Qt::Checked);
        b.Controller().SetEmpNum("512");
        std::string lines;
        for (int i = 1; i <= 3; ++i)
            lines += ResultText(std::to_string(10000 + i), 1, i, "300", "45.6") + "\r\n";
        WriteFile(f.Work(), lines);
        if (!identity)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("may be recorded twice")));
        PassWatch watch(b);
        b.Controller().Timer1_Timer();
        StuckPastTheDeadline(f);
        proxy.Reset();
        QVERIFY(watch.WaitFor(1));
        QVERIFY(watch.reports[0].held);
        QCOMPARE(Recorded("00010002"), recordedBeforeTheRetry);
        QCOMPARE(b.Controller().CurrentHealth().state,
                 board::HealthState::Held); // not "unreachable"

        f.clock.now += std::chrono::seconds(2);
        f.Tick();
        QVERIFY(!QFile::exists(f.Work()));
        QCOMPARE(Recorded("00010001"), 1);
        QCOMPARE(Recorded("00010002"), identity ? 1 : recordedBeforeTheRetry + 1);
        QCOMPARE(Recorded("00010003"), 1);
        const auto shown = b.Controller().History().ForDisplay();
        const bool flagged = !shown.empty() && shown.front().doubt && !shown.front().acknowledged &&
                             shown.front().labNumber == QStringLiteral("00010002");
        QCOMPARE(flagged, !identity);
    }
};

QTEST_MAIN(TestDoubt)
#include "tst_doubt.moc"
