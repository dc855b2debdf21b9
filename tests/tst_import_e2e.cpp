// From the results file to the lights: the board's own pass, the real import step and the
// embedded lab database, on real files.
#include <BoardFixture.h>
#include <Controls.h>
#include <LabFixture.h>
#include <Sqlite.h>
#include <dbModule.h>

#include <QDir>
#include <QFile>
#include <QtTest>
#include <RecentResults.h>

using namespace testing;
using platform::RGB;

namespace {

struct E2e {
    LabFixture lab;
    BoardFixture f{board::BoardPictures::FromResources(), nullptr,
                   QString::fromStdString(lab.connect)};
    board::frm_Visc& b = *f.board;

    E2e() {
        ImportBox(b)->setCheckState(Qt::Checked);
        b.Controller().SetEmpNum("512");
    }
    void Drop(const std::string& text) { WriteFile(f.Results(), text); }
    // Two ticks: the results file is seen, then taken over and read.
    void Ticks(int n = 2) {
        for (int i = 0; i < n; ++i)
            b.Controller().Timer1_Timer();
    }
    int Colour(int i) { return platform::BackColor(Light(b, i)); }
    QString Caption(int i) { return Bath(b, i)->text(); }
};

std::string L(const std::string& lab, int bath, int tube, const std::string& dur,
              const std::string& value) {
    return ResultText(lab, bath, tube, dur, value) + "\r\n";
}

} // namespace

class TestImportE2e : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void resultsReachTheDatabaseAndTheLights() {
        E2e e;
        e.Drop("Sample   Bath Tube Duration Viscosity\r\n" +
               L("12345", 1, 1, "312.45", "45.678") + // KV40, 00012345, first determination
               L("12346", 2, 3, "250.1", "100.4") +   // KV100, 00012346
               L("12345", 1, 1, "313.05", "45.7") +   // done, within the limit: green
               L("12346", 2, 3, "251.7", "110.5") +   // done, 10 % apart: rerun
               L("12347", 3, 4, "400", "20.5") + "garbage line\r\n");
        e.Ticks(1);
        QCOMPARE(TimerOf(e.b)->interval(), 250); // seen: looked at again in a quarter second
        e.Ticks(1);
        QCOMPARE(TimerOf(e.b)->interval(), 1000);
        QVERIFY(!QFile::exists(e.f.Work()));
        QVERIFY(!QFile::exists(e.f.Results()));

        const auto dets = e.lab.Lab().Determinations();
        QCOMPARE(dets.size(), std::size_t(5));
        struct Want {
            const char* lab;
            const char* group;
            const char* value;
            int bath, tube;
            const char* dur;
        };
        const Want want[] = {{"00012345", "KV40", "45.6", 1, 1, "312.45"},
                             {"00012346", "KV100", "100", 2, 3, "250.1"},
                             {"00012345", "KV40", "45.7", 1, 1, "313.05"},
                             {"00012346", "KV100", "110", 2, 3, "251.7"},
                             {"00012347", "KV40", "20.5", 3, 4, "400"}};
        for (std::size_t i = 0; i < 5; ++i) {
            QCOMPARE(dets[i].labNumber, std::string(want[i].lab));
            QCOMPARE(dets[i].testGroup, std::string(want[i].group));
            QCOMPARE(dets[i].value, std::string(want[i].value));
            QCOMPARE(dets[i].bath, std::int64_t(want[i].bath));
            QCOMPARE(dets[i].tube, std::int64_t(want[i].tube));
            QCOMPARE(dets[i].duration, std::string(want[i].dur));
            QCOMPARE(dets[i].empNum, std::int64_t(512));
            QCOMPARE(dets[i].fileName, std::string("AUTO_IMPORT"));
            QCOMPARE(dets[i].labCode, std::string("ORVIKA"));
        }
        QCOMPARE(*e.lab.Lab().RunNo("00012345", "KV40"), std::int64_t(1));
        QCOMPARE(*e.lab.Lab().RunNo("00012346", "KV100"), std::int64_t(2)); // the QC ran

        QCOMPARE(e.Caption(0), QStringLiteral("1 - 1"));
        QCOMPARE(e.Colour(0), Green);
        QCOMPARE(e.Caption(6), QStringLiteral("00012346"));
        QCOMPARE(e.Colour(6), Red);
        QCOMPARE(e.f.sound.calls.size(), std::size_t(1));
        QCOMPARE(e.Caption(11), QStringLiteral("3 - 4")); // not done yet: untouched
        QVERIFY(e.f.messages.shown.empty());

        // A later good pair at that position brings it back.
        e.Drop(L("12348", 2, 3, "250", "120.2") + L("12348", 2, 3, "251", "120.3"));
        e.Ticks();
        QCOMPARE(e.Caption(6), QStringLiteral("2 - 3"));
        QCOMPARE(e.Colour(6), Green);
        QCOMPARE(e.f.sound.calls.size(), std::size_t(1));
    }

    // A backlog through the importer's thread: the window is told in batches, and still shows
    // every result where it belongs: each in the history, each position's last on its light
    // and in its tooltip, a chime for the rerun.
    void aBacklogIsShownWhole() {
        E2e e;
        e.b.Controller().StartImporter();
        std::string text;
        const int tubes[] = {1, 2, 3, 4};
        for (int i = 0; i < 200; ++i)
            text += L("12345", 1, tubes[i % 4], "300", i % 2 ? "45.7" : "45.6");
        text += L("12346", 2, 3, "250.1", "100.4") + L("12346", 2, 3, "251.7", "110.5");
        text += L("12347", 3, 4, "400", "20.5"); // the first of its pair: not done
        e.Drop(text);
        e.f.Tick();
        const importing::PassReport report = e.f.Tick();
        QCOMPARE(report.resultsSent, 203);
        QCOMPARE(e.lab.Lab().Determinations().size(), std::size_t(203));
        QCOMPARE(e.b.Controller().History().All().size(), std::size_t(203));
        QCOMPARE(e.Caption(6), QStringLiteral("00012346"));
        QCOMPARE(e.Colour(6), Red);
        QVERIFY(!e.f.sound.calls.empty());
        QCOMPARE(e.Colour(0), Green);
        QVERIFY(e.b.LightTip(QStringLiteral("1 - 4"))
                    .startsWith(QStringLiteral("Last result: 00012345, 45.7")));
        QVERIFY(e.b.LightTip(QStringLiteral("3 - 4"))
                    .contains(QStringLiteral("Latest, not done: 00012347, 20.5")));
    }

    void importAnsweredWithNoRowsResumesThere() {
        E2e e;
        e.lab.Lab().SetCancelled("00012346", true);
        e.Drop(L("12345", 1, 2, "300", "30.01") + L("12345", 1, 2, "300", "30.02") +
               L("12346", 1, 3, "300", "30.1") + L("12347", 1, 4, "300", "30.2"));
        e.Ticks();
        QVERIFY(QFile::exists(e.f.Work()));
        QCOMPARE(e.lab.Lab().Determinations().size(), std::size_t(2)); // line 4 not read
        // The board says where it stopped, and why.
        QCOMPARE(e.b.Controller().CurrentHealth().state, board::HealthState::Stopped);
        QCOMPARE(ImportBox(e.b)->palette().color(QPalette::Window), QColor(255, 128, 0));
        QVERIFY(ImportBox(e.b)->toolTip().contains(QStringLiteral("sample 00012346 (line 3 ")));
        e.Ticks(1);
        QCOMPARE(e.lab.Lab().Determinations().size(), std::size_t(2)); // nothing sent twice
        e.lab.Lab().SetCancelled("00012346", false);
        e.Ticks(1);
        QVERIFY(!QFile::exists(e.f.Work()));
        const auto dets = e.lab.Lab().Determinations();
        QCOMPARE(dets.size(), std::size_t(4));
        QCOMPARE(dets[2].labNumber, std::string("00012346"));
        QCOMPARE(dets[3].labNumber, std::string("00012347"));
    }

    // A cancelled sample is refused for good: the operator sets its lines aside from the
    // board's menu (one question, naming the line, the sample and how many more); the lines are
    // kept in the rejects file and listed in Recent results with who did it, and the other
    // results go through.
    void cancelledSampleSetAsideLetsTheNextResultsThrough() {
        E2e e;
        e.lab.Lab().SetCancelled("00012346", true);
        const std::string refused = ResultText("12346", 1, 3, "300", "30.1");
        e.Drop(L("12345", 1, 2, "300", "30.01") + refused + "\r\n" +
               L("12347", 1, 4, "300", "30.2") + L("12346", 1, 3, "301", "30.3") +
               L("12346", 2, 1, "302", "90.3"));
        e.Ticks();
        QVERIFY(e.b.Controller().Pass().StoppedAt());
        QVERIFY(ImportBox(e.b)->toolTip().contains(QStringLiteral("Set the stopped line aside")));
        for (int line : {2, 4, 5})
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("line %1 not recorded: .* set aside by employee 512")
                        .arg(line)));
        e.b.Controller().SetStoppedLineAside();
        QCOMPARE(e.f.messages.asked.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(e.f.messages.asked[0].first)
                    .contains(QStringLiteral("Set line 2 of the work file aside, with the 2 later "
                                             "lines of sample 00012346 in this work file?\n\n") +
                              QString::fromStdString(refused)));
        e.f.messages.asked[0].second(); // Yes
        e.Ticks(1);
        QVERIFY(!QFile::exists(e.f.Work()));
        const auto dets = e.lab.Lab().Determinations();
        QCOMPARE(dets.size(), std::size_t(2));
        QCOMPARE(dets[1].labNumber, std::string("00012347"));
        const auto shown = e.b.Controller().History().ForDisplay();
        QCOMPARE(e.b.Controller().History().Unacknowledged(), 3);
        QVERIFY(shown[2].notRecorded && !shown[2].acknowledged);
        QVERIFY(shown[2].note.startsWith(QStringLiteral("line not recorded: ") +
                                         QString::fromStdString(refused) +
                                         QStringLiteral(": set aside by employee 512")));
        const QString rejects =
            QDir(board::StateFolder()).filePath(QStringLiteral("rejected-lines.txt"));
        QVERIFY(
            QString::fromStdString(ReadFile(rejects)).contains(QString::fromStdString(refused)));
        // A yes that comes after imports moved on sets nothing aside.
        e.b.Controller().SetStoppedLineAside();
        QCOMPARE(e.f.messages.asked.size(), std::size_t(1)); // nothing stopped: nothing asked
    }

    void uncheckedOrNobodySignedInSendsNothing() {
        E2e e;
        ImportBox(e.b)->setCheckState(Qt::Unchecked);
        e.Drop(L("12345", 1, 1, "300", "30.0"));
        e.Ticks();
        QVERIFY(QFile::exists(e.f.Results()));
        ImportBox(e.b)->setCheckState(Qt::Checked);
        e.b.Controller().SetEmpNum({});
        e.Ticks();
        QVERIFY(QFile::exists(e.f.Work()));
        QCOMPARE(e.b.Controller().CurrentHealth().state, board::HealthState::Waiting);
        QVERIFY(ImportBox(e.b)->toolTip().startsWith(QStringLiteral("Nobody is signed in")));
        QVERIFY(e.lab.Lab().Determinations().empty());
        e.b.Controller().SetEmpNum("-1"); // signed off: imports go on with -1
        e.Ticks(1);
        QCOMPARE(e.lab.Lab().Determinations().at(0).empNum, std::int64_t(-1));
    }

    void unreachableDatabaseHoldsImports() {
        E2e e;
        e.b.Controller().SetEmpNum("512");
        e.f.session.strConnect =
            "sqlite:" + e.lab.dir.filePath(QStringLiteral("gone.db")).toStdString();
        e.Drop(L("12345", 1, 1, "300", "30.0"));
        e.Ticks();
        QVERIFY(QFile::exists(e.f.Work()));
        QCOMPARE(e.f.messages.shown.size(), std::size_t(1));
        QCOMPARE(e.f.messages.told.size(), std::size_t(1)); // told without waiting for OK
        QVERIFY(QString::fromStdString(e.f.messages.shown[0])
                    .startsWith(QStringLiteral("Imports are held.")));
        QVERIFY(ImportBox(e.b)->toolTip().startsWith(QStringLiteral("Imports are held.")));
        // Nothing reached a database: it cannot be reached (magenta), not merely holding.
        QCOMPARE(ImportBox(e.b)->palette().color(QPalette::Window), QColor(255, 0, 255));
        QVERIFY(TimerOf(e.b)->isActive());
        e.f.clock.now += std::chrono::seconds(1);
        e.Ticks(1);
        QCOMPARE(e.f.messages.shown.size(), std::size_t(1)); // the same error is not shown again
        e.f.session.strConnect = e.lab.connect;
        e.f.clock.now += std::chrono::seconds(2);
        e.Ticks(1);
        QVERIFY(!QFile::exists(e.f.Work()));
        QCOMPARE(ImportBox(e.b)->toolTip(), QStringLiteral("Importing."));
        QCOMPARE(ImportBox(e.b)->palette().color(QPalette::Window), QColor(0, 128, 128));
        QCOMPARE(e.lab.Lab().Determinations().size(), std::size_t(1));
    }

    // DONE is recorded, whatever else the answer lacks: a run number out of range is never sent
    // again (it would be recorded again), its QC is not run, and it is listed red.
    void doneWithAnUnusableRunNumberIsRecordedOnce() {
        E2e e;
        {
            labdb::sqlite::Database db(e.lab.path, labdb::sqlite::Database::Mode::OpenExisting);
            db.Exec("INSERT INTO sample_tests (lab_number, test_group, run_no) "
                    "VALUES ('00012345', 'KV40', 40000)");
        }
        e.Drop(L("12345", 1, 1, "300", "30.0") + L("12345", 1, 1, "300", "30.0") +
               L("12346", 1, 2, "300", "30.0"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "lab 00012345 recorded \\(the database answered DONE\\), but its "
                                 "answer has no usable RUN_NO or LAB_ID \\(RUN_NO \"40000\", "
                                 "LAB_ID \"345\"\\): its auto-QC was not run")));
        e.Ticks();
        e.Ticks(3);
        QVERIFY(!QFile::exists(e.f.Work()));
        QCOMPARE(e.lab.Lab().Determinations().size(), std::size_t(3));
        QCOMPARE(e.Caption(0), QStringLiteral("1 - 1"));
        QVERIFY(e.f.sound.calls.empty());
        QVERIFY(!e.b.Controller().Pass().Held());
        const auto shown = e.b.Controller().History().ForDisplay();
        QVERIFY(shown.front().Waiting());
        QCOMPARE(shown.front().labNumber, QStringLiteral("00012345"));
        QVERIFY(
            shown.front().note.startsWith(QStringLiteral("recorded (the database answered DONE)")));
        QCOMPARE(e.b.Controller().History().Unacknowledged(), 1);
    }

    // An unknown sample stops the pass at its line (orange) and goes in by itself once it is
    // registered; the routine first of a pair is listed quietly with what the database answered.
    // A line that cannot be read is listed with its text, red until acknowledged.
    void unknownSampleWaitsUntilRegistered() {
        E2e e;
        e.Drop(L("99999999", 1, 1, "300", "30.0") + L("12345", 1, 1, "300", "30.0") +
               "1234567A   1 1     300     30.0\r\n");
        e.Ticks();
        QVERIFY(QFile::exists(e.f.Work()));
        QVERIFY(e.lab.Lab().Determinations().empty());
        QCOMPARE(e.b.Controller().CurrentHealth().state, board::HealthState::Stopped);
        QVERIFY(e.b.Controller().Importer().StoppedAt().has_value());
        e.Ticks(3); // tried again at every tick, recorded nothing
        QVERIFY(e.lab.Lab().Determinations().empty());

        e.lab.Lab().AddSample("99999999", 999);
        e.Ticks(1);
        QVERIFY(!QFile::exists(e.f.Work()));
        QCOMPARE(e.lab.Lab().Determinations().size(), std::size_t(2));
        QCOMPARE(e.b.Controller().CurrentHealth().state, board::HealthState::Ok);
        QVERIFY(Light(e.b, 0)->toolTip().contains(QStringLiteral(
            "Latest, not done: 00012345, 30.0: the database answered \"PENDING\".")));
        QStringList notes;
        for (const auto& r : e.b.Controller().History().ForDisplay())
            notes << r.note;
        QCOMPARE(notes,
                 (QStringList{QStringLiteral("line not recorded: 1234567A   1 1     300     30.0: "
                                             "lab number is not numeric (column 1)"),
                              QStringLiteral("Not done: the database answered \"PENDING\""),
                              QStringLiteral("Not done: the database answered \"PENDING\"")}));
        QCOMPARE(e.b.Controller().History().Unacknowledged(), 1);
    }

    // The same result in three results files, one after another (a rerun that prints the same
    // flow time and value): three determinations, each with an identity of its own.
    void repeatedResultIsRecordedEachTime() {
        E2e e;
        for (int round = 0; round < 3; ++round) {
            e.Drop(L("12345", 1, 2, "777", "45.000"));
            e.Ticks();
            QVERIFY(!QFile::exists(e.f.Results()) && !QFile::exists(e.f.Work()));
        }
        const auto dets = e.lab.Lab().Determinations();
        QCOMPARE(dets.size(), std::size_t(3));
        QVERIFY(!dets[0].lineId.empty() && dets[0].lineId != dets[1].lineId &&
                dets[1].lineId != dets[2].lineId && dets[0].lineId != dets[2].lineId);
    }

    // Identities are kept for Database/LineIdentityDays and dropped when the database opens;
    // a database made before they had a time gets one, counted from then.
    void oldLineIdentitiesAreDropped_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("olderSchema");
        QTest::addColumn<int>("kept");
        QTest::newRow("90 days") << 90 << false << 1;
        QTest::newRow("for ever") << 0 << false << 2;
        QTest::newRow("a database without the time") << 90 << true << 2;
    }
    void oldLineIdentitiesAreDropped() {
        QFETCH(int, days);
        QFETCH(bool, olderSchema);
        QFETCH(int, kept);
        LabFixture lab;
        {
            labdb::LabDb db(lab.path, labdb::HashCost::Minimum);
            for (const char* id : {"old:1:x", "new:1:x"}) {
                labdb::ImportArgs a{"KV40", "45.6", "00012345", "AUTO_IMPORT", "ORVIKA",
                                    1,      1,      "300",      512,           id};
                QVERIFY(db.Import(a));
            }
        }
        {
            labdb::sqlite::Database raw(lab.path, labdb::sqlite::Database::Mode::OpenExisting);
            if (olderSchema)
                raw.Exec("CREATE TABLE t AS SELECT line_id, determination_id, status, run_no, "
                         "lab_id FROM imported_lines; DROP TABLE imported_lines; "
                         "ALTER TABLE t RENAME TO imported_lines;");
            else
                raw.Exec("UPDATE imported_lines SET imported_at = "
                         "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-100 days') "
                         "WHERE line_id = 'old:1:x'");
        }
        labdb::LabDb db(lab.path, labdb::HashCost::Minimum, days);
        int withId = 0;
        for (const auto& d : db.Determinations())
            withId += !d.lineId.empty();
        QCOMPARE(withId, kept);
        // A kept identity still answers a repeat with its first answer.
        labdb::ImportArgs again{"KV40", "45.6", "00012345", "AUTO_IMPORT", "ORVIKA",
                                1,      1,      "300",      512,           "new:1:x"};
        QVERIFY(db.Import(again));
        QCOMPARE(db.Determinations().size(), std::size_t(2));
    }
};

QTEST_MAIN(TestImportE2e)
#include "tst_import_e2e.moc"
