// The pass's records proven at every point a fault can cut them, below the file service: a pass
// over a small work file (a header, two samples' pairs, the second a rerun whose first auto-QC
// answers nothing and waits, an unreadable line and a last line cut short) on the embedded lab
// database is cut at each of its steps in turn: every system call that changes the board's files
// (a create, a write, a file's or a folder's sync, a link, a rename, an unlink) and every
// database command before it is sent and after it is committed. With and without the line's
// identity, on a disk and on a share that gives files no identity, a step is:
// - where the process dies (what it wrote stays);
// - where the power goes (FaultySys: each file back to its last sync, and past it nothing, NUL
//   bytes up to the size it had, or garbage; each entry made, renamed or deleted since its
//   folder's last sync undone);
// - a call that fails (EIO or EACCES once, ENOSPC for good) while the board goes on.
// The board then starts again on what is left (or, after a failure, the fault heals), runs to the
// end, and takes the next results file over (the same header, a new result). At every point: no
// line lost; none recorded twice without its doubt shown; with the identity, each exactly once
// and no doubt told; each auto-QC run once, or its doubt shown; the unreadable line and the cut
// line kept; the next file's result recorded once.
#include <Fakes.h>
#include <FaultySys.h>
#include <ImportResultLine.h>
#include <Importer.h>
#include <LabFixture.h>
#include <dbModule.h>

#include <QtTest>
#include <map>

using namespace testing;
using importing::ImportOutcome;
using importing::PassEnd;
using Model = FaultySys::Model;
using Tail = FaultySys::Tail;

namespace {

// A share that gives its files no identity (device, inode): a network file system.
struct NoIdentity final : ForwardingFiles {
    using ForwardingFiles::ForwardingFiles;
    platform::FileStamp Stamp(const std::string& p) override {
        platform::FileStamp stamp = real.Stamp(p);
        stamp.identity = {};
        return stamp;
    }
};

// The lab database, cut before a command is sent and after it is committed. The first auto-QC
// of the rerun's sample answers nothing (a lab procedure that answers oddly), so that it waits
// and is asked again on its own.
struct CutBackend final : db::Backend {
    std::shared_ptr<db::Backend> real;
    FaultySys* sys = nullptr;
    bool qcAnsweredNothing = false;
    bool Accepts(const std::string& c) const override { return real->Accepts(c); }
    db::Answer Run(const db::Target& t, const db::Command& c, db::Interrupt& i) override {
        const std::string name = c.BareName();
        if (sys && !sys->Take("send " + name))
            throw db::CommandError(db::Failure::NotSent, 3000, "the process died");
        db::Answer a;
        const bool qc = name.rfind("labtrack_autoqc", 0) == 0;
        if (qc && c.Params().at(0).value == "345" && !std::exchange(qcAnsweredNothing, true))
            a.rows = db::RowSet(std::make_unique<db::MemoryRows>(
                std::vector<std::string>{"RUN_NO", "STATUS"},
                std::vector<std::vector<std::optional<std::string>>>{}));
        else
            a = real->Run(t, c, i);
        if (sys && !sys->Take("answer of " + name))
            throw db::CommandError(db::Failure::InDoubt, 3000, "the process died");
        return a;
    }
};

struct Positions final : importing::PositionStatus {
    void SetPositionStatus(const std::string&, std::int16_t, std::int16_t, bool) override {}
};

struct Doubts final : importing::PassListener {
    std::vector<int> lines; // lines that may have been recorded twice
    std::vector<int> qcs;   // lines whose auto-QC may have run twice (0: a waiting one)
    void PassError(const platform::Error&, bool) override {}
    void PassRecovered() override {}
    void MaybeRecordedTwice(const importing::ResultLine&, int lineNo) override {
        lines.push_back(lineNo);
    }
    void QcMaybeTwice(const importing::ResultLine&, int lineNo) override { qcs.push_back(lineNo); }
};

// The analyser's header, passed over: every results file starts with it.
const char* const kHeader = "KINEMATIC VISCOSITY RESULTS";
// The lines after it: two samples' pairs of determinations, the first pair alike (its auto-QC
// passes), the second 10 % apart (a rerun, whose auto-QC is not the first of the pass).
const char* const kValues[] = {"30.0", "30.1", "45.0", "50.0"};
const char* const kLabs[] = {"12346", "12346", "12345", "12345"};
constexpr int kLines = 4;
// Then a line meant as a result that cannot be read (kept in the board's rejected lines), and a
// last line cut short (kept until the next file, whose first line does not complete it).
const char* const kUnreadable = "12349 cannot be read";
std::string CutLine() {
    return ResultText("12350", 1, 1, "300", "40.0").substr(0, 20);
}
std::string WorkText() {
    std::string text = std::string(kHeader) + "\r\n";
    for (int i = 0; i < kLines; ++i)
        text += ResultText(kLabs[i], 1, i + 1, std::to_string(300 + i), kValues[i]) + "\r\n";
    return text + kUnreadable + "\r\n" + CutLine();
}
// The next results file, after the pass: the same header, one new result.
const char* const kNextValue = "20.0";
std::string NextText() {
    return std::string(kHeader) + "\r\n" + ResultText("12347", 2, 1, "303", kNextValue) + "\r\n";
}

// The share's results and work files in one folder, the board's own files in another.
importing::PassPaths PathsIn(const QTemporaryDir& share, const QTemporaryDir& state) {
    return {share.filePath(QStringLiteral("viscosities.txt")).toStdString(),
            share.filePath(QStringLiteral("viscosities.tmp")).toStdString(),
            {},
            {},
            std::chrono::seconds(3),
            state.path().toStdString()};
}

// One board's life: its own objects, on the given files and lab.
struct Board {
    std::unique_ptr<platform::FileService> files;
    NoIdentity share;
    ScriptedEvents events;
    FakeGate gate;
    FakeTimer timer;
    FakeClock clock;
    Positions positions;
    importing::OperatorHolder who;
    importing::DbImportStep step;
    importing::ImportPass pass;
    Board(platform::SysCalls& sys, db::Session& session, Doubts& doubts, bool identity,
          bool onShare, const importing::PassPaths& paths)
        : files(platform::MakeStdFileService(sys)), share(*files),
          step(session, positions, who, identity),
          pass({onShare ? share : *files, events, gate, timer, step, clock, &doubts}, paths) {
        who.Set("512");
    }
    // Passes until the work file is done with, at most so many.
    void RunToTheEnd(int passes) {
        for (int i = 0; i < passes; ++i) {
            pass.ImportResults();
            clock.now += std::chrono::seconds(61); // past any retry's wait
        }
    }
};

struct Case {
    Model model = Model::Dies;
    Tail tail = Tail::Lost;
    int error = 0;
    bool forGood = false;
    const char* Name() const {
        if (model == Model::Dies) return "a process that dies";
        if (model == Model::PowerCut)
            return tail == Tail::Lost  ? "a power cut"
                   : tail == Tail::Nul ? "a power cut that leaves NUL bytes"
                                       : "a power cut that leaves garbage";
        return error == ENOSPC ? "a full disk, for good"
               : error == EIO  ? "an I/O error, once"
                               : "a refusal (EACCES), once";
    }
};

} // namespace

Q_DECLARE_METATYPE(Case)

class TestCrashPoints : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void everyPointOfAPass_data() {
        QTest::addColumn<bool>("identity");
        QTest::addColumn<bool>("share");
        QTest::addColumn<Case>("fault");
        const Case cases[] = {{Model::Dies},
                              {Model::PowerCut, Tail::Lost},
                              {Model::PowerCut, Tail::Nul},
                              {Model::PowerCut, Tail::Garbage},
                              {Model::Fails, Tail::Lost, EIO},
                              {Model::Fails, Tail::Lost, EACCES},
                              {Model::Fails, Tail::Lost, ENOSPC, true}};
        for (const bool share : {false, true})
            for (const Case& c : cases)
                for (const bool identity : {true, false}) {
                    const std::string name =
                        std::string(c.Name()) +
                        (identity ? ", with the line's identity" : ", without it") +
                        (share ? ", on a share that gives no file identity" : "");
                    QTest::newRow(name.c_str()) << identity << share << c;
                }
    }
    void everyPointOfAPass() {
        QFETCH(bool, identity);
        QFETCH(bool, share);
        QFETCH(Case, fault);
        // With VISC_SOAK=1 the board is cut again at each step of its recovery from each
        // point: a second crash (or power cut) before the first is mended.
        const bool twice = qEnvironmentVariableIntValue("VISC_SOAK") == 1 &&
                           fault.model != Model::Fails;
        int points = 0;
        for (int cut = 1;; ++cut) {
            bool reached = false;
            for (int again = 0;; ++again) {
                const auto [first, second] = CutAndRecover(identity, share, fault, cut, again);
                if (QTest::currentTestFailed()) return;
                reached = first;
                if (!first || !twice || (again > 0 && !second)) break;
                if (again > 0) ++points;
            }
            if (!reached) break; // the whole run had fewer steps: every point is covered
            ++points;
        }
        qInfo("%d points of a pass covered (%s there%s), %s%s", points, fault.Name(),
              twice ? ", and again in its recovery" : "",
              identity ? "with the line's identity" : "without it",
              share ? ", on a share that gives no file identity" : "");
        QVERIFY(points > 10);
    }

  private:
    // A pass cut at its step `cut`, the board started again on what is left and cut at its
    // step `again` (0: never), then once more to the end; the results checked. Whether each cut
    // was reached.
    std::pair<bool, bool> CutAndRecover(bool identity, bool share, const Case& fault, int cut,
                                        int again) {
        LabFixture lab;
        QTemporaryDir folder, state;
        const importing::PassPaths paths = PathsIn(folder, state);
        WriteFile(QString::fromStdString(paths.resultsFile), WorkText());
        FaultySys sys({folder.path().toStdString(), state.path().toStdString()});
        db::Session session;
        auto backend = std::make_shared<CutBackend>();
        backend->real = labdb::MakeEmbeddedBackend();
        backend->sys = &sys;
        session.Register(backend);
        session.strConnect = lab.connect;
        Doubts doubts;

        std::string all;
        // One board's life, with the fault at the given step (0: none); the names of its steps.
        const auto life = [&](int at, int passes) {
            sys.Arm({fault.model, at, fault.tail, fault.error, fault.forGood});
            {
                Board board(sys, session, doubts, identity, share, paths);
                board.RunToTheEnd(passes);
                if (fault.model == Model::Fails && sys.Reached()) {
                    sys.Heal(); // the board goes on once the disk takes writes again
                    board.RunToTheEnd(passes);
                }
                if (at == 0) {
                    // What the cut passes left must not pass for the next file's, whose first
                    // line is the same header.
                    WriteFile(QString::fromStdString(paths.resultsFile), NextText());
                    board.RunToTheEnd(3);
                }
            }
            if (fault.model == Model::PowerCut && sys.Reached()) sys.PowerCut();
            const auto& names = sys.Names();
            const std::string where = at > 0 && at <= static_cast<int>(names.size())
                                          ? names[static_cast<std::size_t>(at - 1)]
                                          : std::string("nowhere");
            all += (all.empty() ? "" : "; then ") + std::string("cut at step ") +
                   std::to_string(at) + " (" + where + ") of";
            for (const auto& n : names)
                all += " " + n + ",";
            return sys.Reached();
        };
        const bool firstReached = life(cut, 4);
        const bool secondReached = again > 0 && life(again, 6);
        life(0, 6);
        const std::string& at = all;
        if (!QTest::qVerify(!QFile::exists(QString::fromStdString(paths.workFile)),
                            "the work file is gone", at.c_str(), __FILE__, __LINE__))
            return {};
        std::map<std::string, int> recorded;
        for (const auto& d : lab.Lab().Determinations())
            ++recorded[d.value];
        const auto told = [](const std::vector<int>& v, int line) {
            return std::count(v.begin(), v.end(), line) > 0;
        };
        if (identity &&
            !QTest::qVerify(doubts.lines.empty() && doubts.qcs.empty(),
                            "with the identity, no doubt to tell", at.c_str(), __FILE__, __LINE__))
            return {};
        // The work file's lines are its second to fifth (its first is the header).
        for (int line = 2; line <= kLines + 1; ++line) {
            const int n = recorded[kValues[line - 2]];
            const bool doubted = told(doubts.lines, line);
            const std::string what = "line " + std::to_string(line) + " recorded " +
                                     std::to_string(n) + " times" +
                                     (doubted ? " (doubt shown)" : "") + ", " + at;
            // Without the identity, each fault can add one more, with its doubt shown.
            const int faults = 1 + (secondReached ? 1 : 0);
            const bool right =
                n >= 1 && (identity ? n == 1 : n == 1 || (n <= 1 + faults && doubted));
            if (!QTest::qVerify(right, "never lost; once, or once more per fault with its doubt shown",
                                what.c_str(), __FILE__, __LINE__))
                return {};
        }
        // Each sample's QC (the lab's ids 346 and 345): run once, or a doubt shown on it (its
        // QC, a waiting QC's, or one of its two lines recorded twice, which makes its pair
        // another).
        for (const auto& [labId, first] : {std::pair{"346", 2}, std::pair{"345", 4}}) {
            // The QCs that ran, as the lab counts them: a repeat answered by the _once form ran
            // nothing.
            const int qcs = lab.Lab().QcRuns()[std::string("00012") + labId];
            const bool qcDoubted = told(doubts.qcs, first) || told(doubts.qcs, first + 1) ||
                                   (first == 4 && told(doubts.qcs, 0)) ||
                                   told(doubts.lines, first) || told(doubts.lines, first + 1);
            const std::string what =
                "sample " + std::string(labId) + "'s auto-QC run " + std::to_string(qcs) + " times, " + at;
            if (!QTest::qVerify(qcs == 1 || (qcs > 1 && qcDoubted), "the QC once, or its doubt shown",
                                what.c_str(), __FILE__, __LINE__))
                return {};
        }
        const std::string kept = ReadFile(QDir(state.path()).filePath(QStringLiteral("rejected-lines.txt")));
        if (!QTest::qVerify(kept.find(kUnreadable) != std::string::npos,
                            "the unreadable line kept", at.c_str(), __FILE__, __LINE__))
            return {};
        if (!QTest::qVerify(kept.find(CutLine()) != std::string::npos,
                            "the cut line kept", at.c_str(), __FILE__, __LINE__))
            return {};
        const std::string next =
            "the next file's result recorded " + std::to_string(recorded[kNextValue]) + " times, " + at;
        if (!QTest::qVerify(recorded[kNextValue] == 1, "the next file's result once", next.c_str(),
                            __FILE__, __LINE__))
            return {};
        return {firstReached, secondReached};
    }

  private Q_SLOTS:
    // What the records cost: the journal's syncs in a pass of 20 pairs (40 lines, 20
    // auto-QCs). Without the identity, each line's intent; with it, none that comes with the
    // lines (the lazy ones come once a second or every 2,000 records, and this pass is shorter).
    void syncsOfAPass_data() {
        QTest::addColumn<bool>("identity");
        QTest::addColumn<bool>("share");
        QTest::addColumn<int>("perLine"); // syncs that come with the lines, at most
        QTest::newRow("without the identity") << false << false << 40;
        QTest::newRow("with it, on a share") << true << true << 0;
        QTest::newRow("with it, on a disk") << true << false << 0;
    }
    void syncsOfAPass() {
        QFETCH(bool, identity);
        QFETCH(bool, share);
        QFETCH(int, perLine);
        LabFixture lab;
        QTemporaryDir folder, state;
        const importing::PassPaths paths = PathsIn(folder, state);
        std::string text = std::string(kHeader) + "\r\n";
        for (int pair = 0; pair < 20; ++pair)
            lab.Lab().AddSample("000" + std::to_string(12400 + pair), 400 + pair);
        for (int i = 0; i < 40; ++i)
            text += ResultText(std::to_string(12400 + i / 2), 1 + i / 2 % 3, 1 + i % 4,
                               std::to_string(300 + i), i % 2 ? "40.1" : "40.0") +
                    "\r\n";
        WriteFile(QString::fromStdString(paths.resultsFile), text);
        FaultySys sys({folder.path().toStdString(), state.path().toStdString()});
        db::Session session;
        RegisterBackends(session);
        session.strConnect = lab.connect;
        Doubts doubts;
        Board board(sys, session, doubts, identity, share, paths);
        board.RunToTheEnd(2);
        QVERIFY(!QFile::exists(QString::fromStdString(paths.workFile)));
        QCOMPARE(lab.Lab().Determinations().size(), std::size_t(40));
        const auto syncs = std::count(sys.Names().begin(), sys.Names().end(),
                                      std::string("sync viscosities.tmp.journal"));
        // Besides: the take-over's, the pass's end, the end record.
        const std::string said = std::to_string(syncs) + " syncs";
        qInfo("the journal synced %d times in a pass of 40 lines", static_cast<int>(syncs));
        QVERIFY2(syncs <= perLine + 3, said.c_str());
        QVERIFY2(syncs >= perLine, said.c_str());
    }
};

QTEST_MAIN(TestCrashPoints)
#include "tst_crashpoints.moc"
