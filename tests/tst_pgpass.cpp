// The board's whole pass over PostgreSQL's ODBC driver (the lab's procedures as functions) with
// the server restarted in the middle of a pass: imports are held, go on by themselves, and every
// line is recorded once.
#include <BoardFixture.h>
#include <Importer.h>
#include <PgLab.h>

#include <QtTest>
#include <cstdlib>

using namespace testing;

class TestPgPass : public QObject {
    Q_OBJECT
    std::string pg = qEnvironmentVariable("PG_CONNECT").toStdString();

  private Q_SLOTS:
    void serverRestartedMidPassLosesAndDuplicatesNothing() {
        if (pg.empty()) QSKIP("needs PG_CONNECT (run through tests/pg/with_server.sh)");
        platform::odbc::Connection(pg, 5).Execute(PgLabSchema, {}, 0);

        // Restarts the server before the 60th result of the first pass.
        struct RestartOnce final : importing::ImportStep {
            importing::ImportStep* real = nullptr;
            int n = 0;
            importing::ImportOutcome ImportResultLine(const importing::ResultLine& r) override {
                if (++n == 60) {
                    if (std::system(qgetenv("PG_RESTART").constData()) != 0)
                        throw std::runtime_error("restart failed");
                }
                return real->ImportResultLine(r);
            }
            std::optional<importing::Imported> LastImported() const override {
                return real->LastImported();
            }
            importing::ImportOutcome CompleteQc(const importing::ResultLine& r,
                                                const importing::Imported& i,
                    const std::string& id) override {
                return real->CompleteQc(r, i, id);
            }
        } step;
        BoardFixture f(board::BoardPictures::FromResources(), &step,
                       QString::fromStdString(PgLab::kPrefix + pg));
        f.session.ClearBackends();
        f.session.Register(std::make_shared<PgLab>());
        importing::OperatorHolder who;
        who.Set("512");
        importing::DbImportStep real(f.session, f.board->Controller().Importer().Positions(), who);
        step.real = &real;
        auto& b = *f.board;
        f.Timer()->stop();
        f.Import()->setCheckState(Qt::Checked);
        b.Controller().SetEmpNum("512");
        std::string lines;
        const int total = 200;
        for (int i = 0; i < total; ++i)
            lines += ResultText(std::to_string(10000 + i / 2 % 40), 1 + i / 2 % 3, 1 + i / 2 % 4,
                                "300.5", i % 2 ? "45.7" : "45.6") +
                     "\r\n";
        WriteFile(f.Work(), lines);

        // The command on the dropped connection either failed before it was sent (then it is
        // tried once more on a new connection and the pass goes on) or after (then the pass ends
        // on the error, imports are held and the line is sent again): which depends on when the
        // driver sees the connection gone.
        const importing::PassEnd end = b.Controller().Pass().ImportResults().end;
        QVERIFY(end == importing::PassEnd::Error || end == importing::PassEnd::Complete);
        if (end == importing::PassEnd::Error) {
            QVERIFY(b.Controller().Pass().Held());
            QCOMPARE(f.messages.told.size(), std::size_t(1)); // told, without waiting for OK
        }
        for (int tick = 0; tick < 20 && QFile::exists(f.Work()); ++tick) {
            f.clock.now += std::chrono::seconds(61);
            b.Controller().Pass().ImportResults();
        }
        QVERIFY(!QFile::exists(f.Work()));
        QVERIFY(!b.Controller().Pass().Held());
        const auto counted = platform::odbc::Connection(pg, 5).Execute(
            "SELECT count(*), count(DISTINCT (lab_number, bath, tube, value)) FROM determinations",
            {}, 0);
        QCOMPARE(counted.rows.at(0).at(0).value(), std::to_string(total));
    }
};

QTEST_MAIN(TestPgPass)
#include "tst_pgpass.moc"
