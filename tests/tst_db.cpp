// The command runner: its error report, the embedded lab database's procedures, and real
// ODBC through unixODBC with SQLite's driver.
#include <Fakes.h>
#include <Form_Login.h>
#include <ImportResultLine.h>
#include <LabFixture.h>
#include <Odbc.h>
#include <OdbcBackend.h>
#include <dbModule.h>

#include <QtTest>
#include <condition_variable>
#include <mutex>

using namespace testing;
using Kind = db::ArgKind;

namespace {

// The last flag of the argument marks it as secret: Text() then prints '****' in place of the
// value, while the backend still gets the real password.
db::Command Login(const std::string& password) {
    return db::Command::Procedure("lab.dbo.lab_login", {{"@password", password, Kind::Text, true}});
}

// Tube and duration are fixed, so the lines of a test differ only in sample, bath and value. The
// bath picks the procedure: bath 1 goes to import_KV40, bath 2 to import_KV100.
importing::ResultLine Result(const std::string& lab, const std::string& bath,
                             const std::string& value) {
    return {lab, bath, "3", "312.45", value};
}

// The lab's lab_login answered from a table whose employee numbers are a decimal column, over
// SQLite's ODBC driver: the call is run as the query the lab's procedure would run.
class DecimalLogin final : public db::Backend {
  public:
    // The string given here is the real ODBC one. The session itself holds only
    // "test:decimal-login", which serves to pick this backend in Accepts.
    explicit DecimalLogin(std::string connect) : connect_(std::move(connect)) {}
    bool Accepts(const std::string& c) const override { return c == "test:decimal-login"; }
    db::Answer Run(const db::Target& t, const db::Command& c, db::Interrupt& i) override {
        // Only the connection string and the SQL are swapped. The caller's login timeout, deadline
        // and interrupt are passed on, so the inner backend runs under the same limits as a direct
        // call. The password is bound as a parameter, never put into the SQL text.
        return odbc_->Run({connect_, t.loginTimeoutSeconds, 0, t.deadline},
                          db::Command::Plain("SELECT emp_num AS EMP_NUM, full AS USER_FULL_NAME, "
                                             "first AS FIRST_NAME, last AS LAST_NAME "
                                             "FROM ops WHERE pwd = ?",
                                             {{Kind::Text, c.Find("@password")->value}}),
                          i);
    }

  private:
    std::string connect_;
    std::shared_ptr<db::Backend> odbc_ = db::MakeOdbcBackend();
};

// Answers after the given time, unless the step it is in is stopped first.
struct SlowBackend final : db::Backend {
    std::chrono::milliseconds takes;
    explicit SlowBackend(std::chrono::milliseconds t) : takes(t) {}
    bool Accepts(const std::string& c) const override { return c == "test:slow"; }
    // Waits on a condition variable instead of sleeping, so that a stop from another thread ends
    // the wait at once. The callback uses the locals by reference; they are declared before the
    // step and so outlive it.
    db::Answer Run(const db::Target&, const db::Command&, db::Interrupt& interrupt) override {
        std::mutex m;
        std::condition_variable cv;
        bool stopped = false;
        const db::Step step(
            interrupt,
            [&] {
                std::lock_guard lock(m);
                stopped = true;
                cv.notify_all();
            },
            true);
        // A step that tests false is not entered: the command is given up before any waiting
        // starts.
        if (!step) throw db::DroppedError();
        // Locked only after the step exists, because the stop callback takes the same mutex. Were
        // it held earlier, a callback run on this thread while the step is built would lock it
        // twice.
        std::unique_lock lock(m);
        // wait_for returns the value of the predicate: true means stopped, false means the full
        // time passed and the empty answer is returned. The predicate also covers a stop that came
        // before the wait began, and spurious wake-ups.
        if (cv.wait_for(lock, takes, [&] { return stopped; }))
            throw db::CommandError(db::Failure::InDoubt, 1, "cancelled");
        return {};
    }
};

} // namespace

// One object serves all tests, so the session and the recorded messages carry over from one to the
// next. init() puts back the backends, the reporter and an empty message list, but not strConnect:
// each test that uses the shared session sets its own.
class TestDb : public QObject {
    Q_OBJECT
    RecordingMessages messages;
    // Declared after messages and therefore destroyed before it, since the session keeps a pointer
    // to messages as its reporter.
    db::Session session;

  private Q_SLOTS:
    // The deadline of a command is the sum of the two timeouts; a command timeout of 0 is no
    // limit at all, whatever the login timeout.
    void deadlineOfACommand_data() {
        QTest::addColumn<int>("login");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("takesMs");
        QTest::addColumn<bool>("givenUp");
        // If 0 counted as zero seconds, the sum would be 1 s and the answer after 1.5 s would come
        // too late.
        QTest::newRow("0: no limit, longer than the login timeout") << 1 << 0 << 1500 << false;
        // 1.2 s is longer than either timeout alone but shorter than their sum of 2 s, so the row
        // fails if only one of them is applied.
        QTest::newRow("within the sum") << 1 << 1 << 1200 << false;
        // The sum is 0 + 1 = 1 s, while the backend would need 5 s.
        QTest::newRow("past the sum") << 0 << 1 << 5000 << true;
    }
    void deadlineOfACommand() {
        QFETCH(int, login);
        QFETCH(int, command);
        QFETCH(int, takesMs);
        QFETCH(bool, givenUp);
        // A session of its own, because the timeouts differ from row to row and the shared session
        // must keep its settings.
        db::Session slow({login, command});
        slow.Register(std::make_shared<SlowBackend>(std::chrono::milliseconds(takesMs)));
        slow.strConnect = "test:slow";
        const auto start = std::chrono::steady_clock::now();
        try {
            dbModule::ExecuteSQL(slow, db::Command::Plain("SELECT 1"), false);
            // Reached only when the command returned normally, so a row that expects the deadline
            // to strike fails here.
            QVERIFY(!givenUp);
        } catch (const db::CommandError& e) {
            QVERIFY2(givenUp, e.what());
            // The backend's own text, "cancelled", must not surface. The caller reads the deadline
            // in seconds, here 0 + 1, and the connection string.
            QCOMPARE(QString::fromLatin1(e.what()),
                     QStringLiteral("The database did not answer within 1 s (test:slow)"));
            // A command stopped while it was running may or may not have taken effect, so it must
            // not be classed as failed or as not sent.
            QCOMPARE(int(e.Kind()), int(db::Failure::InDoubt));
            // Shows that the wait was really cut short: sitting out the backend's 5 s would break
            // the 4 s bound, which still leaves 3 s of slack over the deadline for a busy machine.
            QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(4));
        }
        // Whether it answered or was stopped, the command must no longer count as running past its
        // deadline.
        QCOMPARE(slow.Overdue(), 0);
    }

    // Qt Test calls this before every test function and again for each data row. Tests that clear
    // the backends or register their own rely on it to get the usual set back.
    void init() {
        RegisterBackends(session);
        messages.shown.clear();
        session.SetReporter(&messages);
    }

    void reportErrors_data() {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("count");
        QTest::newRow("none") << QList<int>{} << "" << 0;
        QTest::newRow("only zeros") << QList<int>{0, 0} << "" << 0;
        // Entries numbered 0 are skipped without renumbering the others: the texts are d1 and d3,
        // the positions in the list, and the count is 2.
        QTest::newRow("0 n 0 m")
            << QList<int>{0, 17, 0, 2627}
            << "Error[17]\r\n\r\nd1\r\n\r\n\r\nError[2627]\r\n\r\nd3\r\n\r\n\r\n"
            << 2;
        // Any number other than 0 is an error, so a check for "greater than 0" would lose this
        // one.
        QTest::newRow("negative") << QList<int>{-2147217900}
                                  << "Error[-2147217900]\r\n\r\nd0\r\n\r\n\r\n"
                                  << 1;
    }
    void reportErrors() {
        QFETCH(QList<int>, numbers);
        QFETCH(QString, message);
        QFETCH(int, count);
        std::vector<dbModule::ErrorEntry> entries;
        // Each description carries its index, so the expected message shows which entries were
        // taken and in what order.
        for (int i = 0; i < numbers.size(); ++i)
            entries.push_back({numbers[i], std::string("d").append(std::to_string(i))});
        QCOMPARE(int(dbModule::ReportErrors(entries, true, &messages)), count);
        // All errors of one call go into a single message, and without errors no message is shown
        // at all, not even an empty one.
        QCOMPARE(messages.shown.size(), std::size_t(message.isEmpty() ? 0 : 1));
        if (!message.isEmpty()) QCOMPARE(QString::fromStdString(messages.shown[0]), message);
        // Not shown when not asked for; the count is the same.
        QCOMPARE(int(dbModule::ReportErrors(entries, false, &messages)), count);
        // The size is the same as after the first call, which proves that the second one added
        // nothing.
        QCOMPARE(messages.shown.size(), std::size_t(message.isEmpty() ? 0 : 1));
    }

    // Number decides what ReportErrors counts, so the SQLSTATE class is folded into it. Classes 00
    // and 01 are success and warning and become 0 whatever the native number, here -1 and 5701. A
    // real error keeps its native number, 102. One whose native number is 0 becomes -1, since it
    // would otherwise be skipped as no error.
    void diagnosticRecordsBecomeEntries() {
        const auto entries = db::ErrorEntries({{"01000", 5701, "Changed database context"},
                                               {"00000", -1, "NOTICE: hello"},
                                               {"42000", 102, "Incorrect syntax"},
                                               {"HY000", 0, "general error"}});
        QCOMPARE(entries.size(), std::size_t(4));
        QCOMPARE(entries[0].Number, 0);
        QCOMPARE(entries[1].Number, 0);
        QCOMPARE(entries[2].Number, 102);
        QCOMPARE(entries[3].Number, -1);
        QCOMPARE(entries[2].Description, std::string("Incorrect syntax"));
    }

    void commandTextsReadAsDocumented() {
        // The fields are sample, bath, tube, duration and value. In the command the value comes
        // first, and bath, tube, duration and employee number are written without quotes, as
        // numbers.
        const auto import =
            importing::ImportCommand({"00012345", "1", "3", "312.45", "45.6"}, "512");
        QCOMPARE(
            QString::fromStdString(import.Text()),
            QStringLiteral("exec Lab.dbo.import_KV40 @kv40c = '45.6', @labnumber = '00012345', "
                           "@filename = 'AUTO_IMPORT', @labcode = 'ORVIKA', @bath = 1, "
                           "@tube = 3, @duration = 312.45, @empnum = 512"));
        // The text that is sent has a placeholder for each argument, in the same order as the
        // readable text, because values are bound by position.
        QCOMPARE(
            QString::fromStdString(import.SqlText()),
            QStringLiteral("exec Lab.dbo.import_KV40 @kv40c = ?, @labnumber = ?, @filename = ?, "
                           "@labcode = ?, @bath = ?, @tube = ?, @duration = ?, @empnum = ?"));
        // The comparison is exact, so the blank after 'Y' is part of the expected text.
        QCOMPARE(QString::fromStdString(importing::AutoQcCommand("345", "KV40").Text()),
                 QStringLiteral("exec lab.dbo.labtrack_AutoQC @lab_id = 345, @test_group = 'KV40', "
                                "@returnStatus = 'Y' "));
        const auto kv100 = importing::ImportCommand({"00000001", "2", "1", "1", "100"}, "-1");
        // rfind with position 0 tests for a prefix: only the procedure and its first argument
        // matter here, both of which change with the bath.
        QVERIFY(kv100.Text().rfind("exec Lab.dbo.import_KV100 @kv100c = '100'", 0) == 0);
        // A password never shows in the readable text.
        QCOMPARE(QString::fromStdString(Login("pa'ss").Text()),
                 QStringLiteral("exec lab.dbo.lab_login @password = '****'"));
    }

    void labLoginTakesThePasswordLiterally() {
        LabFixture lab;
        session.strConnect = lab.connect;
        auto rs = dbModule::ExecuteSQL(session, Login(OperatorPassword), true);
        QVERIFY(!rs.AtEnd());
        // Asked for in lower case here and in upper case further down; both must find the same
        // column.
        QCOMPARE(rs.Field("emp_num").value(), std::string("512")); // any case of the name
        QCOMPARE(rs.Field("USER_FULL_NAME").value(), std::string("Mari Tamm"));
        QCOMPARE(rs.Field("FIRST_NAME").value(), std::string("Mari"));
        QCOMPARE(rs.Field("LAST_NAME").value(), std::string("Tamm"));
        rs.Close();
        auto quoted = dbModule::ExecuteSQL(session, Login(QuotedPassword), true);
        QCOMPARE(quoted.Field("EMP_NUM").value(), std::string("77"));
        QVERIFY(dbModule::ExecuteSQL(session, Login("o'neil; --x"), true).AtEnd()); // ends trimmed
        QVERIFY(dbModule::ExecuteSQL(session, Login("wrong"), true).AtEnd());
        // Taken as a value this is just a wrong password. Pasted into the SQL text it would read
        // '' OR '1'='1', which is true for every row.
        QVERIFY(dbModule::ExecuteSQL(session, Login("' OR '1'='1"), true).AtEnd());
        // A refused password is an empty row set, not an error, so nothing may have been reported.
        QVERIFY(messages.shown.empty());
    }

    // Follows samples through a run: the first value leaves it PENDING, the second makes it DONE,
    // and AutoQC then either keeps the run or opens the next one. The steps build on each other's
    // records, so their order matters.
    void importAndAutoQc() {
        LabFixture lab;
        session.strConnect = lab.connect;
        auto first = dbModule::ExecuteSQL(
            session, importing::ImportCommand(Result("00012345", "1", "45.6"), "512"), true);
        QCOMPARE(first.Field("STATUS").value(), std::string("PENDING"));
        QCOMPARE(first.Field("RUN_NO").value(), std::string("1"));
        QCOMPARE(first.Field("LAB_ID").value(), std::string("345"));
        auto second = dbModule::ExecuteSQL(
            session, importing::ImportCommand(Result("00012345", "1", "45.7"), "512"), true);
        QCOMPARE(second.Field("STATUS").value(), std::string("DONE"));
        // 45.6 and 45.7 differ by 0.22 % of their mean: within the 0.35 % limit.
        auto qc = dbModule::ExecuteSQL(session, importing::AutoQcCommand("345", "KV40"), true);
        QCOMPARE(qc.Field("RUN_NO").value(), std::string("1"));
        // Outside the limit: a new run.
        dbModule::ExecuteSQL(session,
                             importing::ImportCommand(Result("00012346", "2", "100"), "512"), true);
        dbModule::ExecuteSQL(session,
                             importing::ImportCommand(Result("00012346", "2", "110"), "512"), true);
        // 100 and 110 differ by 10 on a mean of 105, about 9.5 %, so the answer names run 2
        // instead of run 1.
        auto rerun = dbModule::ExecuteSQL(session, importing::AutoQcCommand("346", "KV100"), true);
        QCOMPARE(rerun.Field("RUN_NO").value(), std::string("2"));
        // Reads the stored run number as well, since the row returned could be right without the
        // change having been saved.
        QCOMPARE(*lab.Lab().RunNo("00012346", "KV100"), std::int64_t(2));
        // The first value of run 2. PENDING shows that it is not paired with the values 100 and
        // 110 of run 1.
        auto again = dbModule::ExecuteSQL(
            session, importing::ImportCommand(Result("00012346", "2", "105"), "77"), true);
        QCOMPARE(again.Field("STATUS").value(), std::string("PENDING"));
        QCOMPARE(again.Field("RUN_NO").value(), std::string("2"));
        // Unknown samples: no rows, as for a cancelled one.
        QVERIFY(dbModule::ExecuteSQL(
                    session, importing::ImportCommand(Result("99999999", "1", "1.0"), "512"), true)
                    .AtEnd());
        QVERIFY(
            dbModule::ExecuteSQL(session, importing::AutoQcCommand("999", "KV40"), true).AtEnd());

        const auto dets = lab.Lab().Determinations();
        // Two values for 00012345 and three for 00012346. The import for the unknown sample
        // 99999999 must have left no record.
        QCOMPARE(dets.size(), std::size_t(5));
        const auto& d = dets[0];
        QCOMPARE(d.labNumber, std::string("00012345"));
        QCOMPARE(d.testGroup, std::string("KV40"));
        QCOMPARE(d.value, std::string("45.6"));
        QCOMPARE(d.bath, std::int64_t(1));
        QCOMPARE(d.tube, std::int64_t(3));
        QCOMPARE(d.duration, std::string("312.45"));
        QCOMPARE(d.fileName, std::string("AUTO_IMPORT"));
        QCOMPARE(d.labCode, std::string("ORVIKA"));
        QCOMPARE(d.empNum, std::int64_t(512));
        // The last import was signed by employee 77 and belongs to run 2, so employee and run are
        // kept per value, not per sample.
        QCOMPARE(dets[4].empNum, std::int64_t(77));
        QCOMPARE(dets[4].runNo, std::int64_t(2));
    }

    void qcLimitIsASettingOfTheDatabase() {
        LabFixture lab;
        session.strConnect = lab.connect;
        QCOMPARE(lab.Lab().QcLimit("KV40"), 0.35);
        // Set through the fixture's own lab object and then used by a command that goes through
        // the session, so the limit must live in the database and not in either object.
        lab.Lab().SetQcLimit("KV40", 12.5);
        QCOMPARE(lab.Lab().QcLimit("KV40"), 12.5);
        // 100 and 110 differ by 9.5 % of their mean: inside a 12.5 % limit.
        dbModule::ExecuteSQL(session,
                             importing::ImportCommand(Result("00012347", "1", "100"), "512"), true);
        dbModule::ExecuteSQL(session,
                             importing::ImportCommand(Result("00012347", "1", "110"), "512"), true);
        auto qc = dbModule::ExecuteSQL(session, importing::AutoQcCommand("347", "KV40"), true);
        // Under the initial limit of 0.35 % this pair would have opened run 2, as in
        // importAndAutoQc.
        QCOMPARE(qc.Field("RUN_NO").value(), std::string("1"));
        QCOMPARE(qc.Field("STATUS").value(), std::string("PASS"));
    }

    void embeddedErrorsAreRaised() {
        LabFixture lab;
        session.strConnect = lab.connect;
        QVERIFY_THROWS_EXCEPTION(
            platform::Error,
            dbModule::ExecuteSQL(session, db::Command::Procedure("lab.dbo.nope", {}), true));
        // A valid directory with a file that does not exist. SQLite can create a database on
        // opening, which would turn a mistyped path into an empty lab.
        session.strConnect =
            "sqlite:" + lab.dir.filePath(QStringLiteral("missing.db")).toStdString();
        QVERIFY_THROWS_EXCEPTION(platform::Error, dbModule::ExecuteSQL(session, Login("x"), true));
        QVERIFY(!QFile::exists(lab.dir.filePath(QStringLiteral("missing.db")))); // never created
    }

    // Real ODBC: unixODBC with SQLite's driver.
    void odbcParametersAndColumnsByName() {
        QTemporaryDir dir;
        session.strConnect =
            "DRIVER=SQLite3;Database=" + dir.filePath(QStringLiteral("o.db")).toStdString();
        // The text holds a quote, a semicolon, a comment mark and a non-ASCII letter, and must
        // come back byte for byte.
        auto rs = dbModule::ExecuteSQL(
            session,
            db::Command::Plain("SELECT ? AS Quote, ? AS num",
                               {{Kind::Text, "it's; -- 'x' ü"}, {Kind::Number, "312.45"}}),
            true);
        QVERIFY(rs.IsOpen());
        QVERIFY(!rs.AtEnd());
        QCOMPARE(rs.Field("QUOTE").value(), std::string("it's; -- 'x' ü"));
        // Compared as a number, because how a driver spells a numeric value as text is its own
        // affair.
        QCOMPARE(std::stod(rs.Field("Num").value()), 312.45);
        // A column that is not there raises an error, unlike a NULL, which reads as an empty
        // optional.
        QVERIFY_THROWS_EXCEPTION(platform::Error, rs.Field("missing"));
        rs.MoveNext();
        QVERIFY(rs.AtEnd());
        rs.Close();
        QVERIFY(rs.AtEnd()); // a closed row set reads as having no rows
    }

    void odbcCommandWithoutRowsGivesAClosedRowSet() {
        QTemporaryDir dir;
        session.strConnect =
            "DRIVER=SQLite3;Database=" + dir.filePath(QStringLiteral("o.db")).toStdString();
        auto rs =
            dbModule::ExecuteSQL(session, db::Command::Plain("CREATE TABLE t (x TEXT)"), true);
        QVERIFY(!rs.IsOpen());
        QVERIFY(rs.AtEnd());
        // Idle connections are reused underneath: a temporary table of one call is still
        // there for the next. With reuse off, every call opens a connection of its own.
        dbModule::ExecuteSQL(session, db::Command::Plain("CREATE TEMP TABLE tmp (x)"), true);
        dbModule::ExecuteSQL(session, db::Command::Plain("SELECT * FROM tmp"), true);
        // The old backend has to go first, or it could still take the command and reuse its
        // connection. init() restores the usual set for the next test.
        session.ClearBackends();
        session.Register(db::MakeOdbcBackend({.reuseConnections = false}));
        dbModule::ExecuteSQL(session, db::Command::Plain("CREATE TEMP TABLE tmp2 (x)"), true);
        QVERIFY_THROWS_EXCEPTION(
            platform::Error,
            dbModule::ExecuteSQL(session, db::Command::Plain("SELECT * FROM tmp2"), true));
        // Rows stay readable after the call has returned, however many there are.
        dbModule::ExecuteSQL(session,
                             db::Command::Plain("INSERT INTO t VALUES ('a'), ('b'), (NULL)"), true);
        auto rows = dbModule::ExecuteSQL(
            session, db::Command::Plain("SELECT x FROM t ORDER BY rowid"), true);
        QCOMPARE(rows.Field("x").value(), std::string("a"));
        rows.MoveNext();
        QCOMPARE(rows.Field("x").value(), std::string("b"));
        rows.MoveNext();
        // NULL stays distinct from an empty string.
        QVERIFY(!rows.Field("x").has_value());
    }

    void odbcErrorsCarryEveryRecord() {
        QTemporaryDir dir;
        session.strConnect =
            "DRIVER=SQLite3;Database=" + dir.filePath(QStringLiteral("o.db")).toStdString();
        try {
            dbModule::ExecuteSQL(session, db::Command::Plain("SELEC 1"), true);
            // Without this the test would pass when no exception comes, as the checks sit in the
            // catch block.
            QFAIL("no error");
        } catch (const db::CommandError& e) {
            // The statement reached the database and was refused, so its outcome is known: Failed,
            // neither InDoubt nor NotSent.
            QCOMPARE(e.Kind(), db::Failure::Failed);
            QVERIFY(!e.Errors().empty());
            // 1 is SQLite's own general error code, passed through as the native number.
            QCOMPARE(e.Errors()[0].Number, 1);
            QVERIFY(QString::fromStdString(e.Errors()[0].Description)
                        .contains(QStringLiteral("syntax")));
        }
        QVERIFY(messages.shown.empty()); // a raised error is not also reported
        session.strConnect = "DRIVER={No Such Driver};Database=x";
        try {
            dbModule::ExecuteSQL(session, db::Command::Plain("SELECT 1"), true);
            QFAIL("no error");
        } catch (const db::CommandError& e) {
            // With no connection the command cannot have run, so it is certain that it had no
            // effect.
            QCOMPARE(e.Kind(), db::Failure::NotSent);
            QVERIFY(!e.Errors().empty());
            QVERIFY(
                QString::fromStdString(e.Description()).contains(QStringLiteral("No Such Driver")));
        }
    }

    void empNumFromADecimalColumnSignsIn() {
        QTemporaryDir dir;
        const std::string odbc =
            "DRIVER=SQLite3;Database=" + dir.filePath(QStringLiteral("o.db")).toStdString();
        session.strConnect = odbc;
        // The table is made over plain ODBC with the usual backends. Only afterwards is the
        // session switched to DecimalLogin, which opens the same file.
        dbModule::ExecuteSQL(session,
                             db::Command::Plain("CREATE TABLE ops (emp_num REAL, full TEXT, "
                                                "first TEXT, last TEXT, pwd TEXT)"),
                             true);
        dbModule::ExecuteSQL(session,
                             db::Command::Plain("INSERT INTO ops VALUES "
                                                "(512.0, 'Mari Tamm', 'Mari', 'Tamm', 'a'), "
                                                "(2.5, 'Two', 'T', 'Wo', 'b'), "
                                                "(40000.0, 'Big', 'B', 'Ig', 'c')"),
                             true);
        // Cleared so that DecimalLogin is the only backend left to answer the sign-in.
        session.ClearBackends();
        session.Register(std::make_shared<DecimalLogin>(odbc));
        session.strConnect = "test:decimal-login";
        const auto signIn = [&](const char* password) {
            return login::CheckPassword(session, password);
        };
        const login::PasswordCheck a = signIn("a");
        QCOMPARE(int(a.empNum), 512);
        QVERIFY(a.found);
        QCOMPARE(a.userName, QStringLiteral("MARI TAMM"));
        // The half is not rounded up: 2.5 gives 2, not 3.
        QCOMPARE(int(signIn("b").empNum), 2);
        // 40000 is above 32767, the top of a signed 16-bit integer. The row matches the password,
        // yet the sign-in must fail with an error instead of going on with a wrapped number.
        const login::PasswordCheck c = signIn("c");
        QVERIFY(!c.found);
        QVERIFY2(c.error.rfind("Run-time error '6'", 0) == 0, c.error.c_str()); // overflow
    }

    // A session without a connection string runs every command with the fallback, and is never
    // written by it: the importer's and the sign-in's threads read it at once.
    void fallbackConnectionStringIsUsedAndNeverWritten() {
        struct Recorder final : db::Backend {
            std::vector<std::string> seen;
            // Accepts every string, so the fallback ends here and no real driver is ever tried.
            bool Accepts(const std::string&) const override { return true; }
            db::Answer Run(const db::Target& t, const db::Command&, db::Interrupt&) override {
                seen.push_back(t.connect);
                return {};
            }
        };
        auto recorder = std::make_shared<Recorder>();
        db::Session bare;
        bare.Register(recorder);
        // Run twice, so that a first call which changed the session would show in what the second
        // one sees.
        for (int i = 0; i < 2; ++i)
            QVERIFY(dbModule::ExecuteSQL(bare, db::Command::Plain("SELECT 1"), true).AtEnd());
        QVERIFY(bare.strConnect.empty());
        QCOMPARE(recorder->seen, (std::vector<std::string>(2, dbModule::FallbackConnect())));
        // Only the beginning is compared; what follows DefaultDIR= is left open, apart from the
        // blank that must end the string.
        QVERIFY(recorder->seen[0].rfind(
                    "DRIVER={Microsoft Access Driver (*.mdb)}; DBQ=dilG215.mdb; DefaultDIR=", 0) ==
                0);
        QVERIFY(recorder->seen[0].back() == ' ');
    }
};

QTEST_MAIN(TestDb)
#include "tst_db.moc"
