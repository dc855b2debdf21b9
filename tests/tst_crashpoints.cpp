// The pass's records proven at every point a crash can cut them: a pass over a small work file
// (a header, then two samples' pairs, the second a rerun) on the embedded lab database is cut at each
// durable step in turn (every create, append, sync, rename and delete of the board's files,
// every database command before it is sent and after it is committed), with and without the
// line's identity, on a disk and on a share that gives files no identity. A cut is a process
// that dies there (what it wrote stays), or a power cut (only what was synced stays: each file
// cut back to its last sync, each entry created, renamed or deleted since its folder's last
// sync undone). The board then starts again on what is left, runs to the end, and takes the
// next results file over (the same header, a new result). At every point: no line lost; none
// recorded twice without its doubt shown; with the identity, each exactly once; the auto-QC of
// the done result asked once, or its doubt shown; the next file's result recorded once.
#include <Fakes.h>
#include <ImportResultLine.h>
#include <Importer.h>
#include <LabFixture.h>
#include <dbModule.h>

#include <QtTest>
#include <map>

using namespace testing;
using importing::ImportOutcome;
using importing::PassEnd;

namespace {

// Counts the durable steps of a run, and from the one to cut at on, lets none happen.
struct Steps {
    int count = 0;
    int cutAt = 0; // 0: never
    bool dead = false;
    std::vector<std::string> names; // what each step was, for a failure's message
    // Whether the step may happen.
    bool Take(const std::string& what) {
        ++count;
        names.push_back(what);
        if (count == cutAt) dead = true;
        return !dead;
    }
};

struct Disk;
struct CutStream final : platform::AppendStream {
    std::unique_ptr<platform::AppendStream> real;
    Steps& steps;
    std::string name;
    std::function<void()> synced; // tells the disk model
    CutStream(std::unique_ptr<platform::AppendStream> r, Steps& s, std::string n,
              std::function<void()> onSync)
        : real(std::move(r)), steps(s), name(std::move(n)), synced(std::move(onSync)) {}
    void Append(const std::string& text) override {
        if (steps.Take("append " + name)) real->Append(text);
    }
    void Sync() override {
        if (!steps.Take("sync " + name)) return;
        real->Sync();
        synced();
    }
};

// What the disk has made durable, for the power cut: each file's length at its last sync, and
// the entries of each folder created, renamed or deleted since the folder's last sync.
struct Disk {
    std::map<std::string, std::uint64_t> synced;
    struct Entry {
        // A deleted file is kept under another name until its folder is synced, so that a power
        // cut brings back the same file (its identity too), as a disk does.
        enum { Created, Renamed, Deleted } kind;
        std::string from, to;
    };
    std::map<std::string, std::vector<Entry>> unsynced; // by folder
    static std::string Folder(const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    }
    // The folder's entries made durable: what was deleted is gone for good.
    void FolderSynced(const std::string& folder) {
        for (const Entry& e : unsynced[folder])
            if (e.kind == Entry::Deleted) {
                QFile::remove(QString::fromStdString(e.to));
                synced.erase(e.to);
            }
        unsynced.erase(folder);
    }
    // A power cut: the folders' unsynced entries undone, newest first, each file cut back to
    // its last sync.
    void PowerCut() {
        for (auto& [folder, entries] : unsynced)
            for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
                if (e->kind == Entry::Created)
                    QFile::remove(QString::fromStdString(e->to));
                else if (QFile::exists(QString::fromStdString(e->to)) &&
                         !QFile::exists(QString::fromStdString(e->from)))
                    if (QFile::rename(QString::fromStdString(e->to), QString::fromStdString(e->from)) &&
                        synced.count(e->to))
                        synced[e->from] = synced[e->to];
            }
        for (const auto& [path, size] : synced) {
            QFile f(QString::fromStdString(path));
            if (f.exists() && static_cast<std::uint64_t>(f.size()) > size)
                f.resize(static_cast<qint64>(size));
        }
    }
};

// The board's files, cut where the steps say.
struct CutFiles final : ForwardingFiles {
    Steps& steps;
    Disk* disk = nullptr;     // what is durable, where the power cut is modelled
    bool noIdentity = false;  // a share that gives its files no identity (device, inode)
    int boot = 1;             // the system's boot: a power cut starts another
    int deleted = 0;          // files deleted, for the names they are kept under
    CutFiles(platform::FileService& r, Steps& s) : ForwardingFiles(r), steps(s) {}
    static std::string Name(const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    }
    platform::FileStamp Stamp(const std::string& p) override {
        platform::FileStamp stamp = real.Stamp(p);
        if (noIdentity) stamp.identity = {};
        return stamp;
    }
    void DeleteFile(const std::string& p) override {
        if (!steps.Take("delete " + Name(p))) return;
        if (!disk) {
            real.DeleteFile(p);
            return;
        }
        const std::string kept = p + ".deleted-" + std::to_string(++deleted);
        disk->synced[kept] = disk->synced.count(p) ? disk->synced[p] : real.Size(p);
        disk->synced.erase(p);
        QFile::rename(QString::fromStdString(p), QString::fromStdString(kept));
        disk->unsynced[Disk::Folder(p)].push_back({Disk::Entry::Deleted, p, kept});
    }
    platform::RenameResult Rename(const std::string& a, const std::string& b) override {
        if (!steps.Take("rename " + Name(a) + " to " + Name(b)))
            return platform::RenameResult::Done;
        // The analyser's own file is on the disk whole.
        const std::uint64_t size = disk && disk->synced.count(a) ? disk->synced[a] : real.Size(a);
        const auto result = real.Rename(a, b);
        if (disk && result == platform::RenameResult::Done) {
            disk->synced[b] = size;
            disk->unsynced[Disk::Folder(b)].push_back({Disk::Entry::Renamed, a, b});
        }
        return result;
    }
    void SyncFolder(const std::string& f) override {
        if (!steps.Take("sync folder " + Name(f))) return;
        real.SyncFolder(f);
        if (disk) disk->FolderSynced(QFileInfo(QString::fromStdString(f)).absoluteFilePath().toStdString());
    }
    struct Nothing final : platform::AppendStream {
        void Append(const std::string&) override {}
        void Sync() override {}
    };
    std::unique_ptr<platform::AppendStream> OpenAppend(const std::string& p) override {
        const bool created = !real.FileExists(p);
        if (created && !steps.Take("create " + Name(p))) return std::make_unique<Nothing>();
        if (steps.dead) return std::make_unique<Nothing>();
        auto stream = real.OpenAppend(p);
        if (disk && created) {
            disk->synced[p] = 0;
            disk->unsynced[Disk::Folder(p)].push_back({Disk::Entry::Created, {}, p});
        }
        return std::make_unique<CutStream>(std::move(stream), steps, Name(p), [this, p] {
            if (disk) disk->synced[p] = real.Size(p);
        });
    }
};

// The lab database, cut before a command is sent and after it is committed.
struct CutBackend final : db::Backend {
    std::shared_ptr<db::Backend> real;
    Steps* steps = nullptr;
    bool Accepts(const std::string& c) const override { return real->Accepts(c); }
    db::Answer Run(const db::Target& t, const db::Command& c, db::Interrupt& i) override {
        const std::string name = c.BareName();
        if (steps && !steps->Take("send " + name))
            throw db::CommandError(db::Failure::NotSent, 3000, "the process died");
        db::Answer a = real->Run(t, c, i);
        if (steps && !steps->Take("answer of " + name))
            throw db::CommandError(db::Failure::InDoubt, 3000, "the process died");
        return a;
    }
};

struct Positions final : importing::PositionStatus {
    void SetPositionStatus(const std::string&, std::int16_t, std::int16_t, bool) override {}
};

struct Doubts final : importing::PassListener {
    std::vector<int> lines; // lines that may have been recorded twice
    std::vector<int> qcs;   // lines whose auto-QC may have run twice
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
// Last, a line meant as a result that cannot be read: kept in the board's rejected lines.
const char* const kUnreadable = "12349 cannot be read";
std::string WorkText() {
    std::string text = std::string(kHeader) + "\r\n";
    for (int i = 0; i < kLines; ++i)
        text += ResultText(kLabs[i], 1, i + 1, std::to_string(300 + i), kValues[i]) + "\r\n";
    return text + kUnreadable + "\r\n";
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

// One board's life: its own objects, on the given folders and lab.
struct Board {
    Steps& steps;
    CutFiles files;
    ScriptedEvents events;
    FakeGate gate;
    FakeTimer timer;
    FakeClock clock;
    Positions positions;
    importing::OperatorHolder who;
    Doubts& doubts;
    importing::DbImportStep step;
    importing::ImportPass pass;
    Board(platform::FileService& real, Steps& s, db::Session& session, Doubts& d, bool identity,
          bool share, int boot, const importing::PassPaths& paths)
        : steps(s), files(real, s), doubts(d), step(session, positions, who, identity),
          pass({files, events, gate, timer, step, clock, &doubts}, paths) {
        files.noIdentity = share;
        files.boot = boot;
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

} // namespace

class TestCrashPoints : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void everyPointOfAPass_data() {
        QTest::addColumn<bool>("identity");
        QTest::addColumn<bool>("powerCut");
        QTest::addColumn<bool>("share");
        for (const bool share : {false, true})
            for (const bool powerCut : {false, true})
                for (const bool identity : {true, false}) {
                    const std::string name =
                        std::string(powerCut ? "a power cut" : "a process that dies") +
                        (identity ? ", with the line's identity" : ", without it") +
                        (share ? ", on a share that gives no file identity" : "");
                    QTest::newRow(name.c_str()) << identity << powerCut << share;
                }
    }
    void everyPointOfAPass() {
        QFETCH(bool, identity);
        QFETCH(bool, powerCut);
        QFETCH(bool, share);
        // With VISC_SOAK=1 the board is cut again at each step of its recovery from each
        // point: a second crash (or power cut) before the first is mended.
        const bool twice = qEnvironmentVariableIntValue("VISC_SOAK") == 1;
        int points = 0;
        for (int cut = 1;; ++cut) {
            bool reached = false;
            for (int again = 0;; ++again) {
                const auto [first, second] = CutAndRecover(identity, powerCut, share, cut, again);
                if (QTest::currentTestFailed()) return;
                reached = first;
                if (!first || !twice || (again > 0 && !second)) break;
                if (again > 0) ++points;
            }
            if (!reached) break; // the whole run had fewer steps: every point is covered
            ++points;
        }
        qInfo("%d points of a pass covered (%s there%s), %s%s", points,
              powerCut ? "a power cut" : "a process that dies",
              twice ? ", and again in its recovery" : "",
              identity ? "with the line's identity" : "without it",
              share ? ", on a share that gives no file identity" : "");
        QVERIFY(points > 10);
    }

  private:
    // A pass cut at its step `cut`, the board started again on what is left and cut at its
    // step `again` (0: never), then once more to the end; the results checked. Whether each cut
    // was reached.
    std::pair<bool, bool> CutAndRecover(bool identity, bool powerCut, bool share, int cut,
                                        int again) {
        auto real = platform::MakeStdFileService();
        LabFixture lab;
        QTemporaryDir folder, state;
        const importing::PassPaths paths = PathsIn(folder, state);
        WriteFile(QString::fromStdString(paths.resultsFile), WorkText());
        db::Session session;
        auto backend = std::make_shared<CutBackend>();
        backend->real = labdb::MakeEmbeddedBackend();
        session.Register(backend);
        session.strConnect = lab.connect;
        Doubts doubts;

        int boot = 1;
        std::string all;
        // One board's life, cut at the given step (0: never); the names of its steps.
        const auto life = [&](int cutAt, int passes) {
            Steps steps;
            steps.cutAt = cutAt;
            backend->steps = &steps;
            Disk disk;
            {
                Board board(*real, steps, session, doubts, identity, share, boot, paths);
                if (powerCut && cutAt > 0) board.files.disk = &disk;
                board.RunToTheEnd(passes);
                if (cutAt == 0) {
                    // What the cut passes left must not pass for the next file's, whose first
                    // line is the same header.
                    WriteFile(QString::fromStdString(paths.resultsFile), NextText());
                    board.RunToTheEnd(3);
                }
            }
            backend->steps = nullptr;
            if (powerCut && cutAt > 0) {
                disk.PowerCut();
                ++boot;
            }
            const std::string where = cutAt > 0 && cutAt <= static_cast<int>(steps.names.size())
                                          ? steps.names[static_cast<std::size_t>(cutAt - 1)]
                                          : std::string("nowhere");
            all += (all.empty() ? "" : "; then ") + std::string("cut at step ") +
                   std::to_string(cutAt) + " (" + where + ") of";
            for (const auto& n : steps.names)
                all += " " + n + ",";
            return steps.dead;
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
        // Each sample's QC (the lab's ids 346 and 345): asked once, or a doubt shown on it (its
        // QC, or one of its two lines recorded twice, which makes its pair another).
        for (const auto& [labId, first] : {std::pair{"346", 2}, std::pair{"345", 4}}) {
            // The QCs that ran, as the lab counts them: a repeat answered by the _once form ran
            // nothing.
            const int qcs = lab.Lab().QcRuns()[std::string("00012") + labId];
            const bool qcDoubted = told(doubts.qcs, first) || told(doubts.qcs, first + 1) ||
                                   told(doubts.lines, first) || told(doubts.lines, first + 1);
            const std::string what =
                "sample " + std::string(labId) + "'s auto-QC asked " + std::to_string(qcs) + " times, " + at;
            if (!QTest::qVerify(qcs == 1 || qcDoubted, "the QC once, or its doubt shown",
                                what.c_str(), __FILE__, __LINE__))
                return {};
        }
        const std::string kept = ReadFile(QDir(state.path()).filePath(QStringLiteral("rejected-lines.txt")));
        if (!QTest::qVerify(kept.find(kUnreadable) != std::string::npos,
                            "the unreadable line kept", at.c_str(), __FILE__, __LINE__))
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
    // lines (the lazy ones come once a second or every 64 records, and this pass is shorter).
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
        auto real = platform::MakeStdFileService();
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
        db::Session session;
        RegisterBackends(session);
        session.strConnect = lab.connect;
        Doubts doubts;
        Steps steps;
        Board board(*real, steps, session, doubts, identity, share, 1, paths);
        board.RunToTheEnd(2);
        QVERIFY(!QFile::exists(QString::fromStdString(paths.workFile)));
        QCOMPARE(lab.Lab().Determinations().size(), std::size_t(40));
        const auto syncs = std::count(steps.names.begin(), steps.names.end(),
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
