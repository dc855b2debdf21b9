// The command runner against a real PostgreSQL server through its ODBC driver: what only a
// server shows (refused connections, a restart between two calls, notices beside a result).
#include <Fakes.h>
#include <Odbc.h>
#include <OdbcBackend.h>
#include <dbModule.h>

#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <malloc.h>

using namespace testing;
using Kind = db::ArgKind;

// Sends commands through dbModule::ExecuteSQL to the server named by PG_CONNECT and checks how
// rows, notices, errors and broken connections come back. initTestCase sets up the one session and
// creates the SQL functions that the later slots call, and init clears the recorded messages and
// restores the connection string before each test. QtTest runs the slots in the order they are
// declared. The restart test stands last, since it replaces the session's backends and restarts
// the server under them.
class TestPg : public QObject {
    Q_OBJECT
    RecordingMessages messages;
    db::Session session;
    std::string connect = qEnvironmentVariable("PG_CONNECT").toStdString();

  private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips every test of the class, so none runs with an empty
        // connection string.
        if (connect.empty()) QSKIP("needs PG_CONNECT (run through tests/pg/with_server.sh)");
        RegisterBackends(session);
        session.SetReporter(&messages);
        session.strConnect = connect;
        // The notice goes out before the row, so both belong to the same call. OR REPLACE lets the
        // setup run again on the same database.
        dbModule::ExecuteSQL(session, db::Command::Plain(R"sql(
            CREATE OR REPLACE FUNCTION noisy(p text) RETURNS TABLE (echo text) AS $$
            BEGIN
                RAISE NOTICE 'checking %', p;
                RETURN QUERY SELECT p;
            END $$ LANGUAGE plpgsql)sql"),
                             true);
        // An exception raised without an ERRCODE gets the SQLSTATE P0001, which
        // serverErrorCarriesItsState expects.
        dbModule::ExecuteSQL(session, db::Command::Plain(R"sql(
            CREATE OR REPLACE FUNCTION fails() RETURNS TABLE (x int) AS $$
            BEGIN RAISE EXCEPTION 'no such sample'; END $$ LANGUAGE plpgsql)sql"),
                             true);
        // What SQL Server's PRINT followed by RAISERROR looks like here: a notice, then an error.
        dbModule::ExecuteSQL(session, db::Command::Plain(R"sql(
            CREATE OR REPLACE FUNCTION warns_then_fails() RETURNS TABLE (x int) AS $$
            BEGIN
                RAISE NOTICE 'checking the sample first';
                RAISE EXCEPTION USING ERRCODE = '22012', MESSAGE = 'the real error';
            END $$ LANGUAGE plpgsql)sql"),
                             true);
    }
    void init() {
        messages.shown.clear();
        // The tests of refused connections leave the session pointing at port 1; without this the
        // next test would not reach the server.
        session.strConnect = connect;
    }

    void noticeBesideAResultIsNotShown() {
        // The text goes as an argument and not as part of the SQL, so its quote and comment dashes
        // must come back unchanged.
        auto rs = dbModule::ExecuteSQL(
            session, db::Command::Plain("SELECT * FROM noisy(?)", {{Kind::Text, "o'neil; --"}}),
            true);
        QVERIFY(!rs.AtEnd());
        // The server names the column echo in lower case; the lookup has to ignore case.
        QCOMPARE(rs.Field("ECHO").value(), std::string("o'neil; --"));
        QVERIFY(messages.shown.empty());
    }

    void serverErrorCarriesItsState() {
        try {
            dbModule::ExecuteSQL(session, db::Command::Plain("SELECT * FROM fails()"), true);
            QFAIL("no error");
        } catch (const db::CommandError& e) {
            QCOMPARE(e.Kind(), db::Failure::Failed);
            QCOMPARE(QString::fromStdString(e.Errors().at(0).State), QStringLiteral("P0001"));
            QVERIFY(
                QString::fromStdString(e.Description()).contains(QStringLiteral("no such sample")));
        }
    }

    void theErrorNamesItselfNotTheNoticeBeforeIt() {
        try {
            dbModule::ExecuteSQL(session, db::Command::Plain("SELECT * FROM warns_then_fails()"),
                                 true);
            QFAIL("no error");
        } catch (const db::CommandError& e) {
            const auto& records = e.Errors();
            // The notice may be among the records, with Number 0, so the first record with another
            // number is the error.
            const auto error = std::find_if(records.begin(), records.end(),
                                            [](const auto& r) { return r.Number != 0; });
            QVERIFY(error != records.end());
            QCOMPARE(QString::fromStdString(error->State), QStringLiteral("22012"));
            // A record number of -1 is not passed on: the exception then carries
            // platform::errnum::Database. Any other number is kept as it is.
            QCOMPARE(e.Number(), error->Number != -1 ? error->Number : platform::errnum::Database);
            const QString text = QString::fromStdString(e.Description());
            QVERIFY(text.contains(QStringLiteral("the real error")));
            const qsizetype notice = text.indexOf(QStringLiteral("checking the sample first"));
            // The notice may be missing from the text, where indexOf gives -1; if it is there, it
            // has to follow the error.
            QVERIFY(notice < 0 || notice > text.indexOf(QStringLiteral("the real error")));
        }
    }

    void anErrorAfterTheAnswerIsRaised() {
        try {
            // The first statement succeeds and the second fails. The returned rows are dropped
            // here, so the error must come out of ExecuteSQL itself, which therefore cannot stop
            // at the first result.
            dbModule::ExecuteSQL(
                session, db::Command::Plain("SELECT 1 AS answer; SELECT * FROM fails()"), true);
            QFAIL("the error after the answer was lost");
        } catch (const db::CommandError& e) {
            QVERIFY(
                QString::fromStdString(e.Description()).contains(QStringLiteral("no such sample")));
        }
    }

    void aCommandLongerThanItsTimeoutEndsInAnError() {
        // One second for the command against a sleep of 30; the login timeout keeps its default.
        session.SetOptions({db::DefaultLoginTimeoutSeconds, 1});
        try {
            dbModule::ExecuteSQL(session, db::Command::Plain("SELECT pg_sleep(30)"), true);
            QFAIL("no error");
        } catch (const platform::Error& e) {
            qInfo("%s", e.what());
        }
        // Back to the defaults, or the later tests would also be held to one second. The query
        // that follows shows that the session still works after a timeout.
        session.SetOptions({});
        auto rs = dbModule::ExecuteSQL(session, db::Command::Plain("SELECT 2 AS two"), true);
        QCOMPARE(rs.Field("two").value(), std::string("2"));
    }

    // A connect that fails frees what it allocated: 200 refused connects leave the heap as
    // they found it.
    void refusedConnectsFreeTheirHandles() {
        QString refused = QString::fromStdString(connect);
        // Needs a connection string that spells its port as Port= and digits. Port 1 is taken to
        // have no server listening.
        refused.replace(QRegularExpression(QStringLiteral("Port=\\d+")), QStringLiteral("Port=1"));
        session.strConnect = refused.toStdString();
        const auto refuse = [this] {
            try {
                dbModule::ExecuteSQL(session, db::Command::Plain("SELECT 1"), true);
            } catch (const platform::Error&) {
            }
        };
        // Warm-up: what the driver and its libraries allocate once and keep is in place before the
        // first measurement.
        for (int i = 0; i < 20; ++i)
            refuse();
        const auto before = mallinfo2().uordblks;
        for (int i = 0; i < 200; ++i)
            refuse();
        // The counters are unsigned; without the casts a heap that shrank would show as a huge
        // growth.
        const auto grown =
            static_cast<long long>(mallinfo2().uordblks) - static_cast<long long>(before);
        qInfo("heap after 200 refused connects: %+lld bytes", grown);
        // 64 KiB over 200 connects is about 327 bytes each, which leaves room for noise but not
        // for a larger loss on every connect.
        QVERIFY(grown < 64 * 1024);
    }

    // A connection cut while the command runs is not tried again: the server may have done
    // what it asked (a sequence counts how often it ran).
    void aCutAfterTheCommandReachedTheServerIsNotRetried() {
        // Plain CREATE fails if the sequence exists, so this test needs a database where it has
        // not run before.
        dbModule::ExecuteSQL(session, db::Command::Plain("CREATE SEQUENCE cut_runs"), true);
        try {
            // nextval counts the run, then the backend ends its own connection before the answer
            // is out. A sequence is not rolled back, so the count outlives the cut.
            dbModule::ExecuteSQL(
                session,
                db::Command::Plain(
                    "SELECT nextval('cut_runs'), pg_terminate_backend(pg_backend_pid())"),
                true);
            QFAIL("no error");
        } catch (const db::CommandError& e) {
            // InDoubt sets this apart from NotSent: the command had reached the server, so the
            // caller cannot know whether it took effect.
            QCOMPARE(e.Kind(), db::Failure::InDoubt);
        }
        auto rs = dbModule::ExecuteSQL(session,
                                       db::Command::Plain("SELECT last_value FROM cut_runs"), true);
        // Runs on a new connection, as the old one is gone. A retry would have left 2 here.
        QCOMPARE(rs.Field("last_value").value(), std::string("1"));
    }

    void refusedConnectionIsAConnectionError() {
        QString refused = QString::fromStdString(connect);
        refused.replace(QRegularExpression(QStringLiteral("Port=\\d+")), QStringLiteral("Port=1"));
        session.strConnect = refused.toStdString();
        try {
            dbModule::ExecuteSQL(session, db::Command::Plain("SELECT 1"), true);
            QFAIL("no error");
        } catch (const db::CommandError& e) {
            // No connection was made, so the command surely did not run; 08001 is the standard
            // SQLSTATE for a client that cannot connect.
            QCOMPARE(e.Kind(), db::Failure::NotSent);
            QCOMPARE(QString::fromStdString(e.Errors().at(0).State), QStringLiteral("08001"));
        }
    }

    // A connection that died while idle (a server restart) is found out before a command is
    // sent on it: the command runs on a new connection, and nobody is told.
    void serverRestartedBetweenTwoCalls() {
        session.ClearBackends();
        // With checkAfter at zero the test need not let the connection sit idle before it is
        // checked.
        session.Register(db::MakeOdbcBackend({.checkAfter = std::chrono::milliseconds(0)}));
        auto first =
            dbModule::ExecuteSQL(session, db::Command::Plain("SELECT 41 + 1 AS answer"), true);
        QCOMPARE(first.Field("answer").value(), std::string("42"));
        first.Close();
        // Blocks until the command in PG_RESTART has ended, and requires its exit status to be 0,
        // so the second query is not sent in the middle of the restart.
        QCOMPARE(std::system(qgetenv("PG_RESTART").constData()), 0);
        // No try block here: an error from the dead connection would fail the test.
        auto second =
            dbModule::ExecuteSQL(session, db::Command::Plain("SELECT 6 * 7 AS answer"), true);
        QCOMPARE(second.Field("answer").value(), std::string("42"));
    }
};

QTEST_MAIN(TestPg)
#include "tst_pg.moc"
