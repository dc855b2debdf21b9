// The board's health, worked out from what each tick saw: every state, its priority over the
// others, and since when.
#include <BoardStatus.h>
#include <Health.h>
#include <Outcome.h>

#include <QtTest>

using board::Health;
using board::HealthFacts;
using board::HealthState;
using importing::PassEnd;
using namespace std::chrono_literals;

namespace {

// The times handed to Health and SystemLogReport in these tests are offsets from this fixed point,
// so no test has to wait for a real clock.
const Health::TimePoint T0{};

// The baseline is a board that ticks, with somebody signed in and a pass that found nothing to
// read, which counts as Ok. A test changes only the facts it is about, so an unexpected state
// points at that change.
HealthFacts Ticked(PassEnd end = PassEnd::NothingToRead) {
    HealthFacts f;
    f.ticked = true;
    f.signedIn = true;
    f.pass.end = end;
    return f;
}

// The retry time fits states(), which updates at T0 + 60s: 64 - 60 gives the "Next try in 4 s."
// its "held" row expects. The flag alone decides between Held and Unreachable; number and text
// stay the same.
HealthFacts::HeldBy HeldBy(bool unreachable) {
    return {3000, "no such table", unreachable, T0 + 64s};
}

} // namespace

// Each private slot is a test of its own, and states() runs once for each row of states_data(). No
// Health is shared between tests, so their order does not matter.
class TestHealth : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void states_data() {
        // This is a case number for the switch in states(), not a fact itself: a new row needs a
        // new number and its case there.
        QTest::addColumn<int>("facts");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unticked") << 0 << int(HealthState::Ok) << "Imports are off.";
        QTest::newRow("importing") << 1 << int(HealthState::Ok) << "Importing.";
        QTest::newRow("nobody signed in")
            << 2 << int(HealthState::Waiting) << "Nobody is signed in";
        QTest::newRow("stopped") << 3 << int(HealthState::Stopped)
                                 << "The database answers nothing to sample 00012345 (line 7 ";
        QTest::newRow("held") << 4 << int(HealthState::Held)
                              << "Imports are held. Error 3000: no such table Next try in 4 s.";
        QTest::newRow("unreachable") << 5 << int(HealthState::Unreachable) << "Imports are held.";
        QTest::newRow("other board")
            << 6 << int(HealthState::OtherBoard) << "Another board imports from this share (desk-2";
        QTest::newRow("share missing") << 7 << int(HealthState::Unreachable) << "The share folder";
        // Both problems are set here, and the held one is not marked unreachable, so the state and
        // the reason can come only from the share.
        QTest::newRow("share beats held") << 8 << int(HealthState::Unreachable) << "The share";
        QTest::newRow("held beats stopped") << 9 << int(HealthState::Held) << "Imports are held.";
        // With imports off, another board on the share is no problem of this one: the state stays
        // Ok and the other board is not mentioned.
        QTest::newRow("unticked, other board") << 10 << int(HealthState::Ok) << "Imports are off.";
        QTest::newRow("a QC waits")
            << 11 << int(HealthState::Waiting)
            << "The auto-QC of sample 00012346 has answered nothing since 10:42 (2 results";
        QTest::newRow("stopped beats a QC that waits")
            << 12 << int(HealthState::Stopped) << "The database answers nothing to sample";
        QTest::newRow("not done, waiting to be looked at")
            << 13 << int(HealthState::Waiting)
            << "The database answered sample 00012347 \"CANCELLED\": the result is not recorded "
               "as done (2 such";
        QTest::newRow("signed off")
            << 14 << int(HealthState::Waiting)
            << "Signed off: results are recorded without an operator (employee number -1).";
        QTest::newRow("not done beats signed off")
            << 15 << int(HealthState::Waiting) << "The database answered sample";
        QTest::newRow("stopped beats not done")
            << 16 << int(HealthState::Stopped) << "The database answers nothing to sample";
    }
    void states() {
        QFETCH(int, facts);
        QFETCH(int, state);
        QFETCH(QString, reason);
        HealthFacts f = Ticked();
        // Number 1 has no case on purpose: the "importing" row tests the baseline facts unchanged.
        switch (facts) {
        case 0:
            f.ticked = false;
            break;
        case 2:
            f.signedIn = false;
            break;
        case 3:
            f.pass.end = PassEnd::Stopped;
            f.pass.stoppedLab = "00012345";
            f.pass.stoppedLine = 7;
            break;
        case 4:
            f.held = HeldBy(false);
            break;
        case 5:
            f.held = HeldBy(true);
            break;
        case 6:
            f.pass.end = PassEnd::OtherBoard;
            f.otherBoard = "desk-2 (process 42)";
            break;
        case 7:
            f.shareProblem = "The share folder /mnt/x/viscs does not exist.";
            break;
        case 8:
            f.shareProblem = "The share folder /mnt/x/viscs does not exist.";
            f.held = HeldBy(false);
            break;
        case 9:
            f.held = HeldBy(false);
            f.pass.end = PassEnd::Stopped;
            break;
        case 10:
            f.ticked = false;
            f.otherBoard = "desk-2";
            break;
        case 11:
        case 12:
            f.pass.qcWaiting = 2;
            f.pass.qcWaitingLab = "00012346";
            // Built from local time and today's date, so that the reason reads "since 10:42" in
            // whatever time zone the test runs.
            f.pass.qcWaitingSince =
                QDateTime(QDate::currentDate(), QTime(10, 42)).toSecsSinceEpoch();
            // Row 12 keeps the waiting QC of row 11 and adds only the stop, so the pair shows
            // which of the two wins.
            if (facts == 12) f.pass.end = PassEnd::Stopped;
            break;
        case 13:
        case 15:
        case 16:
            // The sample, the database's answer and the count all reach the reason: 2 becomes "(2
            // such". Rows 15 and 16 add one rival fact each to test the priority.
            f.notDone = HealthFacts::NotDone{"00012347", "CANCELLED", 2};
            if (facts == 15) f.noOperator = "-1";
            if (facts == 16) f.pass.end = PassEnd::Stopped;
            break;
        case 14:
            f.noOperator = "-1";
            break;
        }
        // The quiet limit of 60 min is far above the 60 s at which the update comes, so a quiet
        // analyser cannot turn any row into Waiting.
        Health h(60min, T0);
        h.Update(f, T0 + 60s);
        QCOMPARE(int(h.Current().state), state);
        // The whole reason is printed on failure, since the row holds only its beginning.
        QVERIFY2(QString::fromStdString(h.Current().reason).startsWith(reason),
                 h.Current().reason.c_str());
    }

    void waitingForAnUnsettledFileOrAQuietAnalyser() {
        Health h(10min, T0);
        HealthFacts f = Ticked();
        f.pass.recheckSoon = true;
        // The first update reports a change even though the state is Ok.
        QVERIFY(h.Update(f, T0)); // ok, importing
        h.Update(f, T0 + 2s);
        QCOMPARE(h.Current().state, HealthState::Ok); // a file being written is normal
        // The grace runs from the first update that saw the unsettled file, at T0, and is over at
        // exactly its length, not one tick later.
        h.Update(f, T0 + Health::kUnsettledGrace);
        QCOMPARE(h.Current().state, HealthState::Waiting);
        f.pass.recheckSoon = false;
        // A result sent restarts the quiet time. It is sent at T0 + 4s, so the 10 min are up at T0
        // + 4s + 10min, and that update is also the new state's since.
        f.pass.resultsSent = 3;
        h.Update(f, T0 + 4s);
        QCOMPARE(h.Current().state, HealthState::Ok);
        f.pass.resultsSent = 0;
        h.Update(f, T0 + 4s + 10min);
        QCOMPARE(h.Current().state, HealthState::Waiting);
        QCOMPARE(h.Current().reason, std::string("No results for 10 min."));
        QCOMPARE(h.Current().since, T0 + 4s + 10min);
        QVERIFY(!h.Update(f, T0 + 4s + 10min)); // no change, no news
        // Ticking again starts the quiet time afresh.
        f.ticked = false;
        h.Update(f, T0 + 2h);
        f.ticked = true;
        // The last result is nearly two hours old here, far over the 10 min limit. The state is Ok
        // only because the quiet time counts from when ticking resumed.
        h.Update(f, T0 + 2h + 1s);
        QCOMPARE(h.Current().state, HealthState::Ok);
    }

    void sinceStaysWhileTheStateStays() {
        Health h(0s, T0);
        HealthFacts f = Ticked();
        f.held = HeldBy(false);
        h.Update(f, T0 + 1s);
        // Only the retry time moves. At T0 + 5s the reason counts 30 - 5 = 25 s, so Update reports
        // a change, while since stays at T0 + 1s because the state is still Held.
        f.held->retryAt = T0 + 30s;
        QVERIFY(h.Update(f, T0 + 5s)); // the retry time moved: the reason changed
        QCOMPARE(h.Current().since, T0 + 1s);
        QVERIFY(h.Current().reason.find("Next try in 25 s.") != std::string::npos);
    }

    void aDatabaseProblemAtStartLastsUntilTheDatabaseAnswers() {
        Health h(0s, T0);
        // The problem is given before any update and outlives them: neither a tick with imports
        // off nor one that sent nothing clears it. The first pass with a result sent does.
        h.DatabaseProblem("The data source LAB is not known.", "Set it up.");
        HealthFacts f = Ticked();
        f.ticked = false;
        h.Update(f, T0);
        QCOMPARE(h.Current().state, HealthState::Unreachable); // shown even with imports off
        f.ticked = true;
        h.Update(f, T0 + 1s);
        QCOMPARE(h.Current().state, HealthState::Unreachable);
        f.pass.resultsSent = 1;
        h.Update(f, T0 + 2s);
        QCOMPARE(h.Current().state, HealthState::Ok);
    }

    void whichErrorsMeanUnreachable() {
        using db::CommandError;
        using db::Failure;
        // Not reached: nothing was sent.
        QVERIFY(board::ShowsUnreachable(CommandError(Failure::NotSent, 101, "could not connect")));
        // Reached, and it took the command: held, whether it answered an error or nothing.
        QVERIFY(!board::ShowsUnreachable(
            CommandError(Failure::InDoubt, 3000, "The database did not answer within 35 s")));
        QVERIFY(!board::ShowsUnreachable(CommandError(Failure::Failed, 50000, "sample is locked")));
        // A platform::Error has no Failure kind to go by. A path that is not found counts as
        // unreachable; an error about a missing table does not, as something had to answer it.
        QVERIFY(board::ShowsUnreachable(platform::Error(76, "Path not found: /mnt/x")));
        QVERIFY(!board::ShowsUnreachable(platform::Error(3000, "no such table")));
        QCOMPARE(board::SpanText(59s), std::string("59 s"));
        QCOMPARE(board::SpanText(125min), std::string("2 h 5 min"));
    }

    // The system's log hears of a health that lasts, once, and of its end, once; never more than
    // one entry a minute for a state, however the health flaps.
    void systemLogHearsOfAHealthThatLasts() {
        // The 60 s are how long a state must last before it is logged.
        board::SystemLogReport report(60s);
        using board::HealthStatus;
        const auto at = [](HealthState s, Health::TimePoint since) {
            return HealthStatus{s, "Imports are held.", "Wait.", since};
        };
        // The time now is an offset from T0, and an empty want means that this step must log
        // nothing.
        struct Step {
            HealthStatus health;
            std::chrono::seconds now;
            std::optional<board::SystemLogEntry> want;
        };
        const HealthStatus ok{HealthState::Ok, "Importing.", "", T0};
        // A state's age is now minus its since: Held since 10 s is 59 s old at 69 s and is logged
        // at 70 s. Unreachable since 500 s is logged at 560 s in the same way. The return to Ok at
        // 600 s is logged without a wait, but Stopped lasted only 30 s when last seen, so neither
        // it nor its end is told.
        const Step steps[] = {
            {ok, 0s, std::nullopt},                               // all well: nothing
            {at(HealthState::Held, T0 + 10s), 10s, std::nullopt}, // held, just now
            {at(HealthState::Held, T0 + 10s), 69s, std::nullopt}, // not yet a minute
            {at(HealthState::Held, T0 + 10s), 70s,
             board::SystemLogEntry{true, "viscboard held: Imports are held. Wait."}},
            {at(HealthState::Held, T0 + 10s), 500s, std::nullopt}, // once
            {at(HealthState::Unreachable, T0 + 500s), 560s,        // another state that lasts
             board::SystemLogEntry{true, "viscboard unreachable: Imports are held. Wait."}},
            {HealthStatus{HealthState::Ok, "Importing.", "", T0 + 600s}, 600s,
             board::SystemLogEntry{false, "viscboard ok: Importing."}},
            {ok, 601s, std::nullopt}, // its end once
            // A short spell is not told at all.
            {at(HealthState::Stopped, T0 + 700s), 730s, std::nullopt},
            {ok, 731s, std::nullopt},
        };
        // The report is passed by reference because what it has already told must carry over from
        // step to step. A failing QVERIFY2 leaves only this lambda: the rest of its sequence is
        // skipped, but the test function goes on.
        const auto run = [](board::SystemLogReport& r, const auto& sequence) {
            int i = 0;
            for (const Step& step : sequence) {
                const auto got = r.Update(step.health, T0 + step.now);
                QVERIFY2(got == step.want,
                         qPrintable(QStringLiteral("step %1: %2")
                                        .arg(i)
                                        .arg(QString::fromStdString(got ? got->text : "nothing"))));
                ++i;
            }
        };
        run(report, steps);
        // Told at once, and flapping: each state at most once a minute.
        board::SystemLogReport atOnce(0s);
        const board::SystemLogEntry held{true, "viscboard held: Imports are held. Wait."};
        const board::SystemLogEntry over{false, "viscboard ok: Importing."};
        // Held is told at 0 s, so the spell that begins at 2 s stays silent until 60 s, a minute
        // after the last entry for that state. The next could come at 120 s, so the spell from 62
        // s to 63 s leaves no entry. Ok is told at 1 s and 61 s, just a minute apart.
        const Step flapping[] = {
            {at(HealthState::Held, T0), 0s, held},
            {ok, 1s, over},
            {at(HealthState::Held, T0 + 2s), 2s, std::nullopt},
            {at(HealthState::Held, T0 + 2s), 30s, std::nullopt},
            {at(HealthState::Held, T0 + 2s), 60s, held},
            {ok, 61s, over},
            {at(HealthState::Held, T0 + 62s), 62s, std::nullopt},
            {ok, 63s, std::nullopt}, // its start was never told: nor is its end
        };
        run(atOnce, flapping);
    }

    // The status file a running board keeps, as viscboard --status reads it.
    void statusFileAndExitCodes() {
        // The line break in the text is deliberate: the status file gives each field one line, so
        // a break kept as it is would split the field.
        board::BoardStatus s{HealthState::Held, "2027-01-04T10:42:00+02:00",
                             "Imports are held.\nCheck the network.",
                             "2027-01-04T08:41:00Z 00012345 at 2 - 3", "1091 of 3000"};
        const auto read = board::ParseStatusFile(board::StatusFileText(s));
        QVERIFY(read);
        s.text = "Imports are held. Check the network."; // kept on one line
        QVERIFY(*read == s);
        // An unknown state name makes the whole file unreadable rather than falling back to some
        // default state.
        QVERIFY(!board::ParseStatusFile("state=sleepy\n"));
        QVERIFY(!board::ParseStatusFile(""));
        // The codes grow with the trouble: 1 for Waiting, 2 for the states in which imports do not
        // go on, and 3 when there is no status at all.
        const std::pair<std::optional<HealthState>, int> codes[] = {
            {HealthState::Ok, 0},   {HealthState::Waiting, 1},    {HealthState::Stopped, 2},
            {HealthState::Held, 2}, {HealthState::OtherBoard, 2}, {HealthState::Unreachable, 2},
            {std::nullopt, 3},
        };
        for (const auto& [state, code] : codes) {
            std::optional<board::BoardStatus> status;
            if (state) {
                status.emplace();
                // Only the state is set, as the exit code depends on nothing else in the status.
                status->state = *state;
            }
            QCOMPARE(board::StatusExitCode(status), code);
        }
        QCOMPARE(board::StatusLine(s),
                 std::string("viscboard held since 2027-01-04T10:42:00+02:00: Imports are held. "
                             "Check the network. Backlog: line 1091 of 3000. Last result: "
                             "2027-01-04T08:41:00Z 00012345 at 2 - 3."));
        QCOMPARE(board::StatusLine(std::nullopt), std::string("viscboard: no board is running"));
        // The text holds two quotes and a single backslash. In the JSON each of them must get a
        // backslash before it, or the output could not be parsed.
        s.text = "a \"quoted\" \\ text";
        QCOMPARE(board::StatusJson(s),
                 std::string("{\"running\": true, \"state\": \"held\", \"exit_code\": 2, "
                             "\"since\": \"2027-01-04T10:42:00+02:00\", \"text\": \"a "
                             "\\\"quoted\\\" \\\\ text\", \"last_result\": "
                             "\"2027-01-04T08:41:00Z 00012345 at 2 - 3\", \"backlog\": "
                             "\"1091 of 3000\"}"));
        // Without a status the other keys are left out, not written empty, so a reader must look
        // at "running" first.
        QCOMPARE(board::StatusJson(std::nullopt),
                 std::string("{\"running\": false, \"exit_code\": 3}"));
    }
};

// The class is declared in this source file, so the moc output has to be included below it for the
// test to link.
QTEST_MAIN(TestHealth)
#include "tst_health.moc"
