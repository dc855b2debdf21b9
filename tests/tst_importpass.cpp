// The import pass on real files in a temporary folder, with a scripted import step.
#include <Fakes.h>
#include <Journal.h>
#include <FileService.h>
#include <ImportPass.h>

#include <Outcome.h>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <fcntl.h>
#include <numeric>
#include <random>
#include <unistd.h>

using namespace testing;
using importing::ImportOutcome;
using importing::PassEnd;

namespace {

// The stand-ins a pass runs on, and what it told its listener.
struct PassStandIns {
    std::unique_ptr<platform::FileService> files = platform::MakeStdFileService();
    ScriptedEvents events;
    FakeGate gate;
    FakeTimer timer;
    ScriptedStep step;
    FakeClock clock;
    struct Listener final : importing::PassListener {
        std::vector<std::pair<std::string, bool>> errors;
        int recovered = 0;
        std::vector<std::string> heldBy;
        int claimed = 0;
        std::vector<std::pair<std::string, int>> doubts; // lab number, line
        struct Backlog {
            int lineNo, total;
            long long left;
            bool operator==(const Backlog&) const = default;
        };
        std::vector<Backlog> backlog;
        void BacklogProgress(int lineNo, int total, std::chrono::seconds left) override {
            backlog.push_back({lineNo, total, static_cast<long long>(left.count())});
        }
        void MaybeRecordedTwice(const importing::ResultLine& r, int lineNo) override {
            doubts.emplace_back(r.labNumber, lineNo);
        }
        std::vector<std::string> qcDoubts; // lab numbers
        void QcMaybeTwice(const importing::ResultLine& r, int) override {
            qcDoubts.push_back(r.labNumber);
        }
        void PassError(const platform::Error& e, bool first) override {
            errors.emplace_back(e.Description(), first);
        }
        void PassRecovered() override { ++recovered; }
        void ShareHeldElsewhere(const std::string& holder) override { heldBy.push_back(holder); }
        void ShareClaimed() override { ++claimed; }
        std::vector<std::string> notRecorded; // "TEXT: WHY"
        void LineNotRecorded(const std::string& text, const std::string& why) override {
            notRecorded.push_back(text + ": " + why);
        }
    } listener;

    // The services, with another file service where a test watches the files.
    importing::ImportPass::Services Services(platform::FileService* other = nullptr) {
        return {other ? *other : *files, events, gate, timer, step, clock, &listener};
    }
    std::vector<std::string> SentLabs() const {
        std::vector<std::string> labs;
        for (const auto& r : step.sent)
            labs.push_back(r.labNumber);
        return labs;
    }
};

struct PassFixture : PassStandIns {
    QTemporaryDir dir;
    importing::ImportPass pass{Services(), {Results().toStdString(), Work().toStdString()}};

    QString Results() const { return dir.filePath(QStringLiteral("viscosities.txt")); }
    QString Work() const { return dir.filePath(QStringLiteral("viscosities.tmp")); }
    // The share's files, with the board's own folder on this computer.
    importing::PassPaths WithStateFolder(const QTemporaryDir& state) const {
        return {Results().toStdString(), Work().toStdString(),      {}, {},
                std::chrono::seconds(3), state.path().toStdString()};
    }
    importing::PassReport Tick() { return pass.ImportResults(); }
    // Two ticks: the first sees the results file, the second takes it over once unchanged.
    importing::PassReport Settle() {
        Tick();
        return Tick();
    }
};

// A board of its own on a share that another may poll too: its pass takes the share's claim.
struct SharedBoard : PassStandIns {
    importing::ImportPass pass;

    SharedBoard(const QDir& share, const std::string& name)
        : pass(Services(), {share.filePath(QStringLiteral("viscosities.txt")).toStdString(),
                            share.filePath(QStringLiteral("viscosities.tmp")).toStdString(),
                            share.filePath(QStringLiteral("viscboard.lock")).toStdString(), name}) {
    }
};

std::string Lines(std::initializer_list<int> labs) {
    std::string text;
    for (int lab : labs)
        text += ResultText(std::to_string(lab), 1, 1, "300.5", "45.67") + "\r\n";
    return text;
}

std::string Lab(int n) {
    return std::string(8 - std::to_string(n).size(), '0') + std::to_string(n);
}

// Lab(1) to Lab(n), in order: what a writer of n lines expects sent.
std::vector<std::string> LabsUpTo(int n) {
    std::vector<std::string> labs;
    for (int i = 1; i <= n; ++i)
        labs.push_back(Lab(i));
    return labs;
}

} // namespace

class TestImportPass : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void uncheckedTouchesNoFile() {
        PassFixture f;
        WriteFile(f.Results(), Lines({1}));
        f.gate.ticked = false;
        QCOMPARE(int(f.Settle().end), int(PassEnd::Unticked));
        QVERIFY(QFile::exists(f.Results()));
        QVERIFY(!QFile::exists(f.Work()));
        QCOMPARE(f.timer.calls, (std::vector<bool>{false, true, false, true}));
        QCOMPARE(f.events.calls, 0);
    }

    void handoverWithNobodySignedInKeepsTheWorkFile() {
        PassFixture f;
        WriteFile(f.Results(), Lines({1, 2}));
        f.gate.empNum.clear();
        QCOMPARE(int(f.Tick().end), int(PassEnd::NothingToRead));
        QVERIFY(QFile::exists(f.Results())); // seen once: not yet taken over
        f.Tick();
        QVERIFY(!QFile::exists(f.Results()));
        QCOMPARE(ReadFile(f.Work()), Lines({1, 2}));
        f.Tick();
        QVERIFY(f.step.sent.empty());
        f.gate.empNum = "-1"; // any number opens the import
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2)}));
        QVERIFY(!QFile::exists(f.Work()));
    }

    void resultsFileWaitsWhileAWorkFileIsPending() {
        PassFixture f;
        WriteFile(f.Work(), Lines({1}));
        WriteFile(f.Results(), Lines({2}));
        f.step.script = [](auto&, int) { return ImportOutcome::ImportFailed; };
        f.Settle();
        QCOMPARE(ReadFile(f.Results()), Lines({2}));
        QCOMPARE(ReadFile(f.Work()), Lines({1}));
        f.step.script = nullptr;
        f.Tick(); // work file read and deleted; the results file was stable all along
        QVERIFY(!QFile::exists(f.Work()));
        f.Tick();
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(1), Lab(1), Lab(2)}));
    }

    void emptyWorkFileIsDeletedAndTheResultsReadInTheSamePass() {
        PassFixture f;
        WriteFile(f.Work(), "");
        WriteFile(f.Results(), Lines({7}));
        f.gate.empNum.clear();
        f.Tick(); // the empty work file goes; the results file is seen
        f.gate.empNum = "512";
        WriteFile(f.Work(), "");
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(7)}));
        QVERIFY(!QFile::exists(f.Work()));
        QVERIFY(!QFile::exists(f.Results()));
    }

    void emptyResultsFileIsHandedOverAndDeletedNextPass() {
        PassFixture f;
        WriteFile(f.Results(), "");
        QCOMPARE(int(f.Settle().end), int(PassEnd::NothingToRead));
        QVERIFY(QFile::exists(f.Work()));
        f.Tick();
        QVERIFY(!QFile::exists(f.Work()));
        QVERIFY(f.step.sent.empty());
    }

    void skippedLinesAloneDeleteTheWorkFile() {
        PassFixture f;
        WriteFile(f.Results(), "Sample   Bath Tube\r\n\r\nxxxxxxxx   1 1   300.0    45.6\r\n");
        QCOMPARE(int(f.Settle().end), int(PassEnd::Complete));
        QVERIFY(f.step.sent.empty());
        QVERIFY(!QFile::exists(f.Work()));
    }

    // Every kind of line break ends a line, mixed too, and a break split across the reader's
    // buffer is one break: 20 results in each file, all sent, in order.
    void everyLineBreakEndsALine_data() {
        QTest::addColumn<QString>("breaks");
        QTest::newRow("LF") << "\n";
        QTest::newRow("CR LF") << "\r\n";
        QTest::newRow("CR") << "\r";
        QTest::newRow("mixed") << "\r|\n|\r\n";
    }
    void everyLineBreakEndsALine() {
        QFETCH(QString, breaks);
        const QStringList kinds = breaks.split(u'|');
        PassFixture f;
        std::string text;
        std::vector<std::string> expected;
        // A line of spaces, longer than any result line, whose break starts on the last byte of
        // the reader's first 64 KiB.
        text = std::string(65536 - 1, ' ') + kinds[0].toStdString();
        for (int i = 1; i <= 20; ++i) {
            text += Lines({i}).substr(0, 31) + kinds[i % kinds.size()].toStdString();
            expected.push_back(Lab(i));
        }
        WriteFile(f.Results(), text);
        QCOMPARE(int(f.Settle().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), expected);
    }

    // A file a writer may still be writing is read to its last whole line; the rest waits for
    // a later read, from the offset the last one got to.
    void wholeLinesOnlyLeaveAnUnfinishedLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qulonglong>("from");
        QTest::addColumn<QByteArray>("lines"); // the lines read, each ended by '|'
        QTest::addColumn<qulonglong>("to");
        QTest::newRow("last line unfinished")
            << QByteArray("a\nbc") << 0ull << QByteArray("a|") << 2ull;
        QTest::newRow("CR at the end: its LF may follow")
            << QByteArray("a\r\nb\r") << 0ull << QByteArray("a|") << 3ull;
        QTest::newRow("CR then more: a break")
            << QByteArray("a\rb") << 0ull << QByteArray("a|") << 2ull;
        QTest::newRow("all whole") << QByteArray("a\r\nb\n") << 0ull << QByteArray("a|b|") << 5ull;
        QTest::newRow("no whole line") << QByteArray("abc") << 0ull << QByteArray() << 0ull;
        QTest::newRow("from an offset")
            << QByteArray("a\r\nb\r\nc") << 3ull << QByteArray("b|") << 6ull;
        // Longer than the reader's buffer, its break at the very end: only its start is kept.
        QTest::newRow("a long line") << QByteArray(70000, 'x').append("\ny") << 0ull
                                     << QByteArray(4096, 'x').append('|') << 70001ull;
    }
    void wholeLinesOnlyLeaveAnUnfinishedLine() {
        QFETCH(QByteArray, text);
        QFETCH(qulonglong, from);
        QFETCH(QByteArray, lines);
        QFETCH(qulonglong, to);
        PassFixture f;
        WriteFile(f.Results(), text.toStdString());
        auto in = f.files->OpenTextFileFrom(f.Results().toStdString(), from, true);
        QByteArray read;
        while (!in->AtEndOfStream())
            read.append(QByteArray::fromStdString(in->ReadLine())).append('|');
        QCOMPARE(read, lines);
        QCOMPARE(qulonglong(in->Position()), to);
    }

    void firstLineEmptyIsReadLikeAnyOther() {
        PassFixture f;
        WriteFile(f.Results(), std::string("\n").append(Lines({3})));
        QCOMPARE(int(f.Settle().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(3)}));
        QVERIFY(!QFile::exists(f.Work()));
    }

    void lastLineWithoutBreakIsReadWhole() {
        PassFixture f;
        WriteFile(f.Results(), ResultText("1", 2, 3, "10", "123.5"));
        f.Settle();
        QCOMPARE(f.step.sent.size(), std::size_t(1));
        QCOMPARE(f.step.sent[0].value, std::string("124"));
    }

    // A last line cut inside its value (a full disk stopped the writer mid-line) would read as
    // a shorter number: it is never sent. The same text with its break is a line as written.
    void lastLineCutInsideItsValueIsNotSent() {
        const std::string whole = ResultText("2", 2, 3, "10", "123.456");
        const std::string cut = whole.substr(0, whole.size() - 3); // "123.4"
        PassFixture f;
        WriteFile(f.Results(), Lines({1}) + cut);
        QCOMPARE(int(f.Settle().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1)}));
        WriteFile(f.Results(), cut + "\r\n");
        f.Settle();
        QCOMPARE(f.step.sent.back().value, std::string("123"));
    }

    // A line meant as a result that cannot be read is kept in the board's own folder with its
    // text and why, and told, once however often its file is read; empty lines, headers and
    // junk without a digit in the lab number's columns are passed over. A line longer than any
    // result line is never held whole.
    void unreadableLinesAreKeptAndTold() {
        PassFixture f;
        QTemporaryDir state;
        importing::ImportPass pass{f.Services(), f.WithStateFolder(state)};
        const std::string letter = "0001234A   1 1  300.50    45.67";
        const std::string value = ResultText("12346", 1, 2, "300", "4x.6");
        const std::string longOne = "00012347" + std::string(300000, '9');
        const std::string cut = ResultText("12348", 1, 3, "300", "123.456").substr(0, 26);
        WriteFile(f.Work(), letter + "\r\n\r\nSample   Bath Tube Duration Viscosity\r\n" +
                                "########   ? ?  ERROR  *********\r\n" + value + "\r\n" + longOne +
                                "\r\n" + Lines({5, 6}) + cut);
        // Lab 6 stops the pass: the file is read again, and nothing is told twice.
        f.step.script = [&](const importing::ResultLine& r, int) {
            return r.labNumber == Lab(6) && f.step.sent.size() < 4 ? ImportOutcome::ImportFailed
                                                                   : ImportOutcome::Shown;
        };
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not recorded")));
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Stopped));
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Stopped));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("line 9 ends before its value does")));
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
        const std::vector<std::string> told{
            letter + ": lab number is not numeric (column 1)",
            value + ": value is not numeric (column 23)",
            longOne.substr(0, 200) + ": a line of 300008 bytes, longer than any result line"};
        QCOMPARE(f.listener.notRecorded, told);
        const QStringList kept =
            QString::fromStdString(
                ReadFile(QDir(state.path()).filePath(QStringLiteral("rejected-lines.txt"))))
                .split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(kept.size(), 3);
        QVERIFY(kept[0].endsWith(QStringLiteral("\tlab number is not numeric (column 1)\t") +
                                 QString::fromStdString(letter)));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(5), Lab(6), Lab(6), Lab(6)}));
    }

    // A writer on a full share writes part of a line, waits for room, and writes the rest
    // after the board took the file over: the rest begins the next results file, and the two
    // make one line, recorded once. A cut line whose rest never comes is told and kept.
    void lineCutAcrossFilesIsJoined() {
        PassFixture f;
        QTemporaryDir state;
        importing::ImportPass pass{f.Services(), f.WithStateFolder(state)};
        const std::string whole = ResultText("12348", 1, 3, "300", "123.456");
        f.step.withIdentity = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cut short")));
        WriteFile(f.Work(), Lines({1}) + whole.substr(0, 20));
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
        WriteFile(f.Work(), whole.substr(20) + "\r\n" + Lines({2}));
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(12348), Lab(2)}));
        QCOMPARE(f.step.sent[1].value, std::string("123"));
        QVERIFY(f.listener.notRecorded.empty());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cut short")));
        WriteFile(f.Work(), Lines({3}) + whole.substr(0, 20));
        pass.ImportResults();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("a line not recorded")));
        WriteFile(f.Work(), Lines({4}));
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
        QCOMPARE(f.listener.notRecorded,
                 std::vector<std::string>{whole.substr(0, 20) +
                                          ": a result cut short, whose rest never came"});
        QCOMPARE(f.SentLabs(),
                 (std::vector<std::string>{Lab(1), Lab(12348), Lab(2), Lab(3), Lab(4)}));
        QCOMPARE(QDir(state.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("rejected-lines.txt")});
    }

    void failedImportStopsAndResumesAtThatLine() {
        PassFixture f;
        WriteFile(f.Results(), Lines({1, 2, 3, 4}));
        f.step.script = [](const importing::ResultLine& r, int) {
            return r.labNumber == Lab(3) ? ImportOutcome::ImportFailed : ImportOutcome::Shown;
        };
        const auto report = f.Settle();
        QCOMPARE(int(report.end), int(PassEnd::Stopped));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(3)}));
        QVERIFY(QFile::exists(f.Work()));
        f.Tick(); // still failing: lines 1 and 2 are not sent again
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(3), Lab(3)}));
        f.step.script = nullptr;
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(),
                 (std::vector<std::string>{Lab(1), Lab(2), Lab(3), Lab(3), Lab(3), Lab(4)}));
        QVERIFY(!QFile::exists(f.Work()));
    }

    // A result whose import was answered is never imported again: a failed QC is run again
    // alone, pass after pass, until it is answered.
    void failedQcReadsOnAndKeepsTheWorkFile() {
        PassFixture f;
        WriteFile(f.Results(), Lines({1, 2, 3}));
        f.step.script = [](const importing::ResultLine& r, int) {
            return r.labNumber == Lab(2) ? ImportOutcome::QcFailed : ImportOutcome::NotDone;
        };
        const auto report = f.Settle();
        QCOMPARE(int(report.end), int(PassEnd::Kept));
        QCOMPARE(report.failures, 1);
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(3)}));
        QVERIFY(QFile::exists(f.Work()));
        for (int pass = 0; pass < 3; ++pass) // the QC keeps failing
            QCOMPARE(int(f.Tick().end), int(PassEnd::Kept));
        f.step.script = nullptr;
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(3)}));
        QCOMPARE(f.step.qcOnly.size(), std::size_t(4));
        QVERIFY(!QFile::exists(f.Work()));
        QVERIFY(!QFile::exists(f.Work() + QStringLiteral(".journal")));
    }

    // A QC that keeps answering nothing holds no later result: its result waits in the board's
    // own folder (across a restart too), the work file goes, later results are recorded, the
    // report names the sample, and its QC is asked again at every pass until it answers.
    void failingQcWaitsWhileLaterResultsAreRecorded() {
        PassStandIns s;
        QTemporaryDir dir;
        QTemporaryDir state;
        const importing::PassPaths paths{
            dir.filePath(QStringLiteral("viscosities.txt")).toStdString(),
            dir.filePath(QStringLiteral("viscosities.tmp")).toStdString(),
            {},
            {},
            std::chrono::seconds(3),
            state.path().toStdString()};
        importing::ImportPass pass{s.Services(), paths};
        bool qcAnswers = false;
        s.step.script = [&](const importing::ResultLine& r, int) {
            return r.labNumber == Lab(2) && !qcAnswers ? ImportOutcome::QcFailed
                                                       : ImportOutcome::Shown;
        };
        WriteFile(QString::fromStdString(paths.workFile), Lines({1, 2, 3}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "the auto-QC of lab 00000002 answers nothing")));
        auto report = pass.ImportResults();
        QCOMPARE(int(report.end), int(PassEnd::Complete));
        QVERIFY(!QFile::exists(QString::fromStdString(paths.workFile)));

        WriteFile(QString::fromStdString(paths.resultsFile), Lines({4, 5}));
        pass.ImportResults();
        report = pass.ImportResults();
        QCOMPARE(int(report.end), int(PassEnd::Complete));
        QCOMPARE(s.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(3), Lab(4), Lab(5)}));
        QCOMPARE(report.qcWaiting, 1);
        QCOMPARE(report.qcWaitingLab, Lab(2));
        QVERIFY(report.qcWaitingSince > 0);
        QCOMPARE(report.resultsSent, 2); // a QC asked again is no new result

        PassStandIns again; // a restart finds it waiting
        again.step.script = s.step.script;
        importing::ImportPass restarted{again.Services(), paths};
        QCOMPARE(restarted.ImportResults().qcWaiting, 1);
        QCOMPARE(again.step.qcOnly.size(), std::size_t(1));
        // Asked again as errors are retried: a second later, then two, four ...
        for (int tries = 2; tries <= 4; ++tries) {
            again.clock.now += importing::ImportPass::Backoff(tries - 1) - std::chrono::seconds(1);
            restarted.ImportResults();
            QCOMPARE(again.step.qcOnly.size(), std::size_t(tries - 1)); // not yet
            again.clock.now += std::chrono::seconds(1);
            QCOMPARE(restarted.ImportResults().qcWaiting, 1);
            QCOMPARE(again.step.qcOnly.size(), std::size_t(tries));
        }
        again.clock.now += importing::ImportPass::Backoff(4);
        qcAnswers = true;
        QCOMPARE(restarted.ImportResults().qcWaiting, 0);
        QCOMPARE(again.step.qcOnly.back().labNumber, Lab(2));
        QCOMPARE(restarted.ImportResults().qcWaiting, 0);
        QCOMPARE(again.step.qcOnly.size(), std::size_t(5)); // asked no more
        QCOMPARE(QDir(state.path()).entryList(QDir::Files), QStringList());
        QVERIFY(again.SentLabs().empty());
    }

    // A sync that fails just before a line goes, on the share and in the board's own folder:
    // the pass ends there, and the line is sent at the next pass. It is never taken for
    // imported with the answer of the line before (which would run that sample's QC again and
    // never record this one).
    void failedSyncBeforeALineLosesNothing() {
        struct FailingSyncs final : ForwardingFiles {
            bool fail = false;
            using ForwardingFiles::ForwardingFiles;
            struct Stream final : platform::AppendStream {
                std::unique_ptr<platform::AppendStream> real;
                const bool* fail;
                void Append(const std::string& t) override { real->Append(t); }
                void Sync() override {
                    if (*fail) throw platform::Error(platform::errnum::PathAccess, "I/O error");
                    real->Sync();
                }
            };
            std::unique_ptr<platform::AppendStream> OpenAppend(const std::string& p) override {
                auto out = std::make_unique<Stream>();
                out->real = real.OpenAppend(p);
                out->fail = &fail;
                return out;
            }
        };
        PassFixture f;
        FailingSyncs disk(*f.files);
        QTemporaryDir state;
        importing::ImportPass pass{f.Services(&disk), f.WithStateFolder(state)};
        WriteFile(f.Work(), Lines({1, 2, 3}));
        f.step.script = [&](const importing::ResultLine& l, int) {
            disk.fail = l.labNumber == Lab(1); // from line 1's answer on, until the next pass
            return ImportOutcome::Shown;
        };
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Error));
        QCOMPARE(f.SentLabs(), LabsUpTo(1));
        disk.fail = false;
        f.clock.now += importing::ImportPass::Backoff(1);
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), LabsUpTo(3));
        QVERIFY(f.step.qcOnly.empty());
    }

    // A waiting auto-QC whose answer was lost (the board stopped while it was asked) is
    // asked again with its doubt told; the last board's waiting file is read too.
    void waitingQcAskedBeforeIsDoubted_data() {
        QTest::addColumn<bool>("lastBoards");
        QTest::newRow("asked, then the board stopped") << false;
        QTest::newRow("the last board's file") << true;
    }
    void waitingQcAskedBeforeIsDoubted() {
        QFETCH(bool, lastBoards);
        QTemporaryDir share, state;
        const importing::PassPaths paths{
            share.filePath(QStringLiteral("viscosities.txt")).toStdString(),
            share.filePath(QStringLiteral("viscosities.tmp")).toStdString(),
            {}, {}, std::chrono::seconds(3), state.path().toStdString()};
        PassStandIns s;
        {
            importing::ImportPass pass{s.Services(), paths};
            s.step.script = [](const importing::ResultLine& r, int) {
                return r.labNumber == Lab(2) ? ImportOutcome::QcFailed : ImportOutcome::Shown;
            };
            WriteFile(QString::fromStdString(paths.workFile), Lines({1, 2}));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("answers nothing")));
            QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
            const QStringList files = QDir(state.path()).entryList(QDir::Files);
            QCOMPARE(files.size(), 1);
            const QString waiting = state.filePath(files[0]);
            if (lastBoards) {
                WriteFile(waiting, "\nwait 7f:2:ab 00000002 KV40 1 1700000000 " +
                                       Lines({2}).substr(0, Lines({2}).size() - 2) + " ;");
            } else {
                // Asked again, and the board stops before the answer comes.
                s.clock.now += importing::ImportPass::Backoff(1);
                s.step.script = [](const importing::ResultLine&, int) -> ImportOutcome {
                    throw platform::Error(platform::errnum::Internal, "stopped");
                };
                QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Error));
                QVERIFY(s.listener.qcDoubts.empty());
            }
        }
        PassStandIns again; // a new process
        importing::ImportPass restarted{again.Services(), paths};
        QCOMPARE(restarted.ImportResults().qcWaiting, 0);
        QCOMPARE(again.step.qcOnly.size(), std::size_t(1));
        QCOMPARE(again.listener.qcDoubts,
                 lastBoards ? std::vector<std::string>{} : std::vector<std::string>{Lab(2)});
        QCOMPARE(QDir(state.path()).entryList(QDir::Files), QStringList());
    }

    // A share that refuses the board's progress file (full, read-only, failing), from the
    // start or once a few records are in: the progress goes to the board's own folder and
    // imports go on; a restart reads it there, nothing is sent twice, and once the share takes
    // it again the records go back beside the work file, where another board finds them.
    void refusedProgressIsKeptLocally() {
        struct Refusing final : ForwardingFiles {
            int recordsLeft = 0; // progress records the share still takes; then it is full
            using ForwardingFiles::ForwardingFiles;
            static bool Shared(const std::string& p) {
                return p.find(".journal") != std::string::npos;
            }
            struct Stream final : platform::AppendStream {
                std::unique_ptr<platform::AppendStream> real;
                Refusing* share;
                void Append(const std::string& t) override {
                    if (share->recordsLeft-- <= 0)
                        throw platform::Error(platform::errnum::PathAccess,
                                              "No space left on device");
                    real->Append(t);
                }
                void Sync() override { real->Sync(); }
            };
            std::unique_ptr<platform::AppendStream> OpenAppend(const std::string& p) override {
                if (!Shared(p)) return real.OpenAppend(p);
                auto out = std::make_unique<Stream>();
                out->real = real.OpenAppend(p);
                out->share = this;
                return out;
            }
        };
        PassFixture f;
        Refusing share(*f.files);
        const QString state = f.dir.filePath(QStringLiteral("state"));
        QVERIFY(QDir().mkpath(state));
        const importing::PassPaths paths{f.Results().toStdString(), f.Work().toStdString(), {}, {},
                                         std::chrono::seconds(3),   state.toStdString()};
        const auto localFiles = [&] { return QDir(state).entryList(QDir::Files).size(); };

        // Full from the start: every line once, the work file gone, the local progress too.
        WriteFile(f.Results(), Lines({1, 2, 3}));
        auto pass = std::make_unique<importing::ImportPass>(f.Services(&share), paths);
        pass->ImportResults();
        importing::PassReport r = pass->ImportResults();
        QCOMPARE(int(r.end), int(PassEnd::Complete));
        QVERIFY(r.progressKeptLocally.find("No space left") != std::string::npos);
        QCOMPARE(f.SentLabs(), LabsUpTo(3));
        QCOMPARE(localFiles(), 0);

        // Full after the header and two records; lab 6's import is refused, so the work file
        // stays.
        f.step.sent.clear();
        share.recordsLeft = 3;
        f.step.script = [](const importing::ResultLine& l, int) {
            return l.labNumber == Lab(6) ? ImportOutcome::ImportFailed : ImportOutcome::Shown;
        };
        WriteFile(f.Results(), Lines({1, 2, 3, 4, 5, 6}));
        pass->ImportResults();
        QCOMPARE(int(pass->ImportResults().end), int(PassEnd::Stopped));
        QCOMPARE(localFiles(), 1);
        // A restart, the share still full: only lab 6 again.
        pass.reset();
        importing::ImportPass restarted{f.Services(&share), paths};
        QCOMPARE(int(restarted.ImportResults().end), int(PassEnd::Stopped));
        std::vector<std::string> sent = LabsUpTo(6);
        sent.push_back(Lab(6));
        QCOMPARE(f.SentLabs(), sent);
        // Room again: the records go back to the share, and another board (without this one's
        // folder) sends nothing again.
        share.recordsLeft = 1000;
        r = restarted.ImportResults();
        QVERIFY(r.progressKeptLocally.empty());
        QCOMPARE(localFiles(), 0);
        importing::ImportPass other{f.Services(&share),
                                    {f.Results().toStdString(), f.Work().toStdString()}};
        f.step.script = nullptr;
        QCOMPARE(int(other.ImportResults().end), int(PassEnd::Complete));
        sent.insert(sent.end(), {Lab(6), Lab(6)});
        QCOMPARE(f.SentLabs(), sent);
    }

    // A journal whose tail a full disk, a crash or a power cut spoiled is read to its last
    // good record, never further: what follows is not taken for another record.
    void spoiledJournalTailIsPassedOver_data() {
        QTest::addColumn<int>("spoil");
        QTest::newRow("record cut short") << 0;
        QTest::newRow("NUL bytes") << 1;
        QTest::newRow("checksum") << 2;
    }
    void spoiledJournalTailIsPassedOver() {
        QFETCH(int, spoil);
        PassFixture f;
        WriteFile(f.Results(), Lines({1, 2, 3}));
        f.step.script = [](const importing::ResultLine& l, int) {
            return l.labNumber == Lab(3) ? ImportOutcome::QcFailed : ImportOutcome::Shown;
        };
        f.Settle(); // lines 1 and 2 done, 3 imported with its QC failed: the work file stays
        const QString journal = f.Work() + QStringLiteral(".journal");
        const auto seq = importing::DecodeJournal("progress", ReadFile(journal)).records.size() + 1;
        std::string done = importing::EncodeRecord({seq, "done", {"3", "Shown"}});
        if (spoil == 0) done.resize(done.size() - 3);
        if (spoil == 1) done = std::string(done.size(), '\0');
        if (spoil == 2) done[done.find("done") + 5] = '4';
        AppendFile(journal, done);
        f.step.script = nullptr;
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(f.step.qcOnly.size(), std::size_t(1)); // line 3's QC ran again
        QCOMPARE(f.SentLabs(), LabsUpTo(3));
    }

    // A QC that raises an error after its import was answered ends the pass, and the import is
    // remembered: the next pass runs the QC alone.
    void errorInTheQcAfterTheImportIsNotImportedAgain() {
        // Imports answer; the first QC of lab 2 raises an error.
        struct QcThrowsOnce final : importing::ImportStep {
            std::vector<std::string> imported, qcOnly;
            std::optional<importing::Imported> last;
            bool thrown = false;
            importing::ImportOutcome ImportResultLine(const importing::ResultLine& r) override {
                imported.push_back(r.labNumber);
                last = importing::Imported{r.labNumber, "KV40", 1};
                if (r.labNumber == Lab(2) && !thrown) {
                    thrown = true;
                    throw platform::Error(platform::errnum::Database, "the server went away");
                }
                return ImportOutcome::Shown;
            }
            std::optional<importing::Imported> LastImported() const override { return last; }
            importing::ImportOutcome CompleteQc(const importing::ResultLine& r,
                                                const importing::Imported&,
                                        const std::string&) override {
                qcOnly.push_back(r.labNumber);
                return ImportOutcome::Shown;
            }
        } step;
        PassFixture f;
        importing::ImportPass pass{
            {*f.files, f.events, f.gate, f.timer, step, f.clock, &f.listener},
            {f.Results().toStdString(), f.Work().toStdString()}};
        WriteFile(f.Work(), Lines({1, 2}));
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Error));
        f.clock.now += std::chrono::seconds(2);
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
        QCOMPARE(step.imported, (std::vector<std::string>{Lab(1), Lab(2)}));
        QCOMPARE(step.qcOnly, (std::vector<std::string>{Lab(2)}));
    }

    // An import whose connection was lost after it was sent may have been recorded: the line
    // is sent again at the next try (nothing is lost), and the log says it may be twice.
    // A line whose import got no answer is in doubt: it is sent again, with its identity where
    // the database honours it (then exact), else flagged as maybe recorded twice. A command
    // refused before it was sent, or answered with an error, is not in doubt.
    void importWithoutAnAnswerIsSentAgainAndFlagged_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("identity");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("in doubt, plain procedures") << int(db::Failure::InDoubt) << false << true;
        QTest::newRow("in doubt, with identity") << int(db::Failure::InDoubt) << true << false;
        QTest::newRow("not sent") << int(db::Failure::NotSent) << false << false;
        QTest::newRow("failed with an error") << int(db::Failure::Failed) << false << false;
    }
    void importWithoutAnAnswerIsSentAgainAndFlagged() {
        QFETCH(int, failure);
        QFETCH(bool, identity);
        QFETCH(bool, flagged);
        PassFixture f;
        f.step.withIdentity = identity;
        bool cut = false;
        f.step.script = [&](const importing::ResultLine& r, int) {
            if (r.labNumber == Lab(2) && !cut) {
                cut = true;
                throw db::CommandError(db::Failure(failure), 3000, "no answer");
            }
            return ImportOutcome::Shown;
        };
        f.step.last.reset();
        WriteFile(f.Work(), Lines({1, 2, 3}));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("pass ended on error")));
        if (failure == int(db::Failure::InDoubt))
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                     "line 2 lab 00000002 was sent and no answer came")));
        if (flagged)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                     "line 2 lab 00000002 was sent before without an answer; it is "
                                     "sent again, and may be recorded twice: check the LIMS")));
        QCOMPARE(int(f.Tick().end), int(PassEnd::Error));
        f.clock.now += std::chrono::seconds(2);
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(2), Lab(3)}));
        // The same identity both times; another line has another.
        QCOMPARE(f.step.lineIds.size(), std::size_t(4));
        QCOMPARE(f.step.lineIds[1], f.step.lineIds[2]);
        QVERIFY(f.step.lineIds[0] != f.step.lineIds[1] && f.step.lineIds[2] != f.step.lineIds[3]);
        using Doubts = std::vector<std::pair<std::string, int>>;
        const Doubts expected = flagged ? Doubts{{Lab(2), 2}} : Doubts{};
        QCOMPARE(f.listener.doubts, expected);
    }

    // More than a screenful of lines to go is a backlog: the pass tells where it is and about
    // how long is left as it goes, and that it is over at the end; a short work file, or one
    // mostly answered before, is not.
    void backlogTellsItsProgress() {
        PassFixture f;
        std::vector<int> labs(130);
        std::iota(labs.begin(), labs.end(), 1);
        std::string text;
        for (int lab : labs)
            text += Lines({lab});
        WriteFile(f.Work(), text);
        f.step.script = [&](const importing::ResultLine&, int) {
            f.clock.now += std::chrono::seconds(1); // a second a line
            return ImportOutcome::Shown;
        };
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        const auto& b = f.listener.backlog;
        QCOMPARE(b.size(), std::size_t(7)); // lines 1, 26, 51, 76, 101, 126, then over
        QCOMPARE(b[0].lineNo, 1);
        QCOMPARE(b[0].total, 130);
        QCOMPARE(b[1].lineNo, 26);
        QCOMPARE(b[1].left, 105LL); // 25 s for 25 lines: 105 to go
        QCOMPARE(b.back().total, 0);

        PassFixture small;
        WriteFile(small.Work(), Lines({1, 2, 3}));
        QCOMPARE(int(small.Tick().end), int(PassEnd::Complete));
        QVERIFY(small.listener.backlog.empty());
    }

    // A board stopped while an import was on its way (killed, or the power gone) leaves that
    // line in doubt for the next board or the next start.
    void importInFlightAtAStopIsInDoubtAfterIt_data() {
        QTest::addColumn<bool>("identity");
        QTest::newRow("plain procedures") << false;
        QTest::newRow("with identity") << true;
    }
    void importInFlightAtAStopIsInDoubtAfterIt() {
        QFETCH(bool, identity);
        PassFixture f;
        WriteFile(f.Work(), Lines({1, 2, 3}));
        // The process ends inside line 2's command: nothing after the send is written.
        f.step.script = [](const importing::ResultLine& r, int) {
            if (r.labNumber == Lab(2)) throw std::runtime_error("killed");
            return ImportOutcome::Shown;
        };
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("pass ended on error")));
        QCOMPARE(int(f.Tick().end), int(PassEnd::Error));

        PassFixture again; // the next start, or another board
        again.step.withIdentity = identity;
        if (!identity)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("may be recorded twice")));
        importing::ImportPass restarted{again.Services(),
                                        {f.Results().toStdString(), f.Work().toStdString()}};
        QCOMPARE(int(restarted.ImportResults().end), int(PassEnd::Complete));
        QCOMPARE(again.SentLabs(), (std::vector<std::string>{Lab(2), Lab(3)}));
        QCOMPARE(again.step.lineIds[0], f.step.lineIds[1]); // the same identity as before
        QCOMPARE(again.listener.doubts.size(), std::size_t(identity ? 0 : 1));
    }

    // A line's identity belongs to its work file, not to what the file holds: the same result
    // in three work files, one after another, is three lines, also where the file system
    // gives every file the same numbers (a network share) or a new file a deleted one's, and
    // where a deleted progress file lingers a pass longer (a deletion pending on a share).
    void sameLineInAnotherFileIsAnotherLine_data() {
        QTest::addColumn<bool>("sameNumbers");
        QTest::addColumn<bool>("lingers");
        QTest::newRow("local disk") << false << false;
        QTest::newRow("every file numbered alike") << true << false;
        QTest::newRow("numbered alike, deletions pending") << true << true;
    }
    void sameLineInAnotherFileIsAnotherLine() {
        QFETCH(bool, sameNumbers);
        QFETCH(bool, lingers);
        struct AlikeFiles final : ForwardingFiles {
            using ForwardingFiles::ForwardingFiles;
            bool lingers = false;
            std::string pending; // deleted, still there until the next delete
            platform::FileStamp Stamp(const std::string& p) override {
                platform::FileStamp s = real.Stamp(p);
                s.identity = {};
                return s;
            }
            void DeleteFile(const std::string& p) override {
                if (!lingers || p.find(".journal") == std::string::npos || p == pending) {
                    real.DeleteFile(p);
                    pending.clear();
                    return;
                }
                pending = p;
            }
        };
        PassStandIns s;
        AlikeFiles alike(*s.files);
        alike.lingers = lingers;
        QTemporaryDir dir;
        const QString work = dir.filePath(QStringLiteral("viscosities.tmp"));
        importing::ImportPass pass{
            s.Services(sameNumbers ? &alike : nullptr),
            {dir.filePath(QStringLiteral("viscosities.txt")).toStdString(), work.toStdString()}};
        s.step.withIdentity = true;
        for (int round = 0; round < 3; ++round) {
            WriteFile(work, Lines({12345}));
            QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
        }
        QCOMPARE(s.SentLabs(), std::vector<std::string>(3, Lab(12345)));
        const auto& ids = s.step.lineIds;
        QCOMPARE(ids.size(), std::size_t(3));
        QVERIFY(ids[0] != ids[1] && ids[1] != ids[2] && ids[0] != ids[2]);
        // A random token of 128 bits, the line's number and its hash.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}:1:[0-9a-f]{16}$"))
                    .match(QString::fromStdString(ids[0]))
                    .hasMatch());
    }

    // The last board's progress file is converted once into a journal: what it says was
    // answered is not sent again, and a line in doubt keeps the identity it was sent with.
    void lastBoardsProgressIsConverted() {
        PassFixture f;
        WriteFile(f.Work(), Lines({1, 2, 3}));
        {
            // A board of its own, gone before the files are changed (on Windows an open handle
            // keeps a deleted file in its folder).
            PassStandIns first;
            importing::ImportPass pass{first.Services(),
                                       {f.Results().toStdString(), f.Work().toStdString()}};
            first.events.hook = [&](int call) {
                if (call == 1) first.events.loaded = 0; // closed before the first line
            };
            QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Closed));
        }
        // The take-over record as this board writes it, made into the last board's header.
        const QString journal = f.Work() + QStringLiteral(".journal");
        const QStringList take =
            QString::fromStdString(ReadFile(journal)).section(u'\n', 1, 1).split(u' ');
        QCOMPARE(take.size(), 7);
        QVERIFY(QFile::remove(journal));
        const QString progress = f.Work() + QStringLiteral(".progress");
        WriteFile(progress, QStringLiteral("viscboard-progress 3 %1 %2 %3 %4")
                                    .arg(take[3], take[4], take[5], take[2])
                                    .toStdString() +
                                "\ndone 1 ;\nsent 2 ;\ndone 3");

        PassFixture again;
        again.step.withIdentity = true;
        importing::ImportPass restarted{again.Services(),
                                        {f.Results().toStdString(), f.Work().toStdString()}};
        QCOMPARE(int(restarted.ImportResults().end), int(PassEnd::Complete));
        // Line 3's record was cut short: it goes.
        QCOMPARE(again.SentLabs(), (std::vector<std::string>{Lab(2), Lab(3)}));
        QCOMPARE(again.step.lineIds.at(0).substr(0, 35), take[2].toStdString() + ":2:");
        QVERIFY(!QFile::exists(progress));
        QVERIFY(!QFile::exists(journal));
    }

    // The journal's codec: any field (spaces, the marks it uses itself, control bytes, UTF-8, the
    // empty one) comes back as it went; a line that is not one of its records ends the journal.
    void journalCodec_data() {
        QTest::addColumn<QString>("field"); // as Latin-1 bytes
        QTest::newRow("plain") << QStringLiteral("00012345");
        QTest::newRow("spaces") << QStringLiteral("  12345   1  1  300.5 45.6");
        QTest::newRow("its own marks") << QStringLiteral("100% #ffffffff %20");
        QTest::newRow("empty") << QString();
        QTest::newRow("control bytes") << QString::fromLatin1("a\tb\rc\nd\x01\x7f");
        QTest::newRow("UTF-8") << QString::fromLatin1("\xc2\xb5 Paß");
    }
    void journalCodec() {
        QFETCH(QString, field);
        const std::string bytes = field.toLatin1().toStdString();
        const importing::JournalRecord r{1, "wait", {bytes, "x", bytes}};
        const std::string text = importing::EncodeJournal("qc-waiting", {r, {2, "done", {"x"}}});
        QCOMPARE(int(std::count(text.begin(), text.end(), '\n')), 3); // the first line, two records
        const importing::DecodedJournal back = importing::DecodeJournal("qc-waiting", text);
        QCOMPARE(int(back.stop), int(importing::JournalStop::Clean));
        QCOMPARE(back.records.size(), std::size_t(2));
        QVERIFY(back.records[0] == r);
        QCOMPARE(back.goodBytes, std::uint64_t(text.size()));
        // Another kind of journal is none; a record of another journal's numbering is a gap.
        QCOMPARE(int(importing::DecodeJournal("progress", text).stop),
                 int(importing::JournalStop::Missing));
        const std::string gap = importing::JournalMagic("qc-waiting") + importing::EncodeRecord(r) +
                                importing::EncodeRecord({3, "done", {"x"}});
        const importing::DecodedJournal cut = importing::DecodeJournal("qc-waiting", gap);
        QCOMPARE(int(cut.stop), int(importing::JournalStop::Gap));
        QCOMPARE(cut.records.size(), std::size_t(1));
    }

    // One small journal per recovery case (tests/golden/journal), beside a work file of a
    // header and labs 2 to 4 on a share that gives files no identity: each is read to its last
    // good record and written anew (what comes after is read too); another file's is not taken
    // for this one's; the last board's format is converted.
    void goldenJournals_data() {
        QTest::addColumn<QString>("golden");
        QTest::addColumn<std::vector<std::string>>("sent"); // imports, in order
        QTest::addColumn<int>("qcOnly");                     // QCs asked alone (lab 4's)
        QTest::addColumn<bool>("sameToken");                 // line 3 keeps its identity
        QTest::addColumn<bool>("cutSave"); // the golden under NAME.new, a torn copy under NAME
        const std::vector<std::string> fromThree{Lab(3), Lab(4)};
        for (const char* name : {"clean", "torn-tail", "nul-tail", "bad-checksum", "gap", "garbage"})
            QTest::newRow(name) << QString::fromLatin1(name) + QStringLiteral(".journal") << fromThree << 1 << true << false;
        QTest::newRow("a save cut while it wrote the journal anew")
            << QStringLiteral("clean.journal") << fromThree << 1 << true << true;
        QTest::newRow("another file's")
            << QStringLiteral("another-file.journal")
            << std::vector<std::string>{Lab(2), Lab(3), Lab(4)} << 1 << false << false;
        // Line 4 was imported and its QC sent: its QC alone, at both passes.
        QTest::newRow("the last board's format")
            << QStringLiteral("last-board.progress") << std::vector<std::string>{Lab(3)} << 2
            << true << false;
    }
    void goldenJournals() {
        QFETCH(QString, golden);
        QFETCH(std::vector<std::string>, sent);
        QFETCH(int, qcOnly);
        QFETCH(bool, sameToken);
        QFETCH(bool, cutSave);
        struct NoIdentity final : ForwardingFiles {
            using ForwardingFiles::ForwardingFiles;
            platform::FileStamp Stamp(const std::string& p) override {
                platform::FileStamp s = real.Stamp(p);
                s.identity = {};
                return s;
            }
        };
        PassFixture f;
        NoIdentity share(*f.files);
        importing::ImportPass pass{f.Services(&share),
                                   {f.Results().toStdString(), f.Work().toStdString()}};
        f.step.withIdentity = true;
        WriteFile(f.Work(), "HEADER LINE\r\n" + Lines({2, 3, 4}));
        QFile in(QStringLiteral(":/golden/journal/") + golden);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QString suffix = golden.endsWith(QStringLiteral(".progress"))
                                   ? QStringLiteral(".progress")
                                   : QStringLiteral(".journal");
        const std::string bytes = in.readAll().toStdString();
        WriteFile(f.Work() + suffix, cutSave ? bytes.substr(0, bytes.size() / 2) : bytes);
        if (cutSave) WriteFile(f.Work() + suffix + QStringLiteral(".new"), bytes);
        // Lab 4's QC answers nothing: the journal stays, as written anew, and is read again.
        f.step.script = [](const importing::ResultLine& l, int) {
            return l.labNumber == Lab(4) ? ImportOutcome::QcFailed : ImportOutcome::Shown;
        };
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Kept));
        const importing::DecodedJournal now =
            importing::DecodeJournal("progress", ReadFile(f.Work() + QStringLiteral(".journal")));
        QCOMPARE(int(now.stop), int(importing::JournalStop::Clean));
        QVERIFY(!QFile::exists(f.Work() + QStringLiteral(".progress")));
        QVERIFY(!QFile::exists(f.Work() + QStringLiteral(".journal.new")));
        f.step.script = nullptr;
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), sent);
        QCOMPARE(int(f.step.qcOnly.size()), qcOnly);
        const std::string token = "0123456789abcdef0123456789abcdef";
        const std::string& first = f.step.lineIds.at(0);
        QCOMPARE(first.rfind(token + ":", 0) == 0, sameToken);
        if (sameToken) QCOMPARE(first.substr(0, token.size() + 3), token + ":3:");
    }

    // The progress of a work file outlives the board: a board that starts again (a crash, a
    // power cut, another board taking over) sends nothing that was answered before.
    void restartSendsNothingAnsweredBefore() {
        PassFixture f;
        WriteFile(f.Work(), Lines({1, 2, 3, 4, 5, 6}));
        f.step.script = [](const importing::ResultLine& r, int) {
            return r.labNumber == Lab(3) ? ImportOutcome::QcFailed : ImportOutcome::Shown;
        };
        f.events.hook = [&](int call) {
            if (call == 6) f.events.loaded = 0; // gone while line 5 is in hand
        };
        QCOMPARE(int(f.Tick().end), int(PassEnd::Closed));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(3), Lab(4), Lab(5)}));

        PassFixture again; // a new process: nothing of the first in memory
        again.step.script = nullptr;
        importing::ImportPass restarted{{*again.files, again.events, again.gate, again.timer,
                                         again.step, again.clock, &again.listener},
                                        {f.Results().toStdString(), f.Work().toStdString()}};
        QCOMPARE(int(restarted.ImportResults().end), int(PassEnd::Complete));
        QCOMPARE(again.SentLabs(), (std::vector<std::string>{Lab(6)}));
        QCOMPARE(again.step.qcOnly.size(), std::size_t(1)); // lab 3: its QC alone
        QCOMPARE(again.step.qcOnly[0].labNumber, Lab(3));
    }

    // A pending work file replaced by hand with a new one, even on the same inode, is a new
    // file: every line of it is sent.
    void replacedWorkFileIsNew() {
        PassFixture f;
        WriteFile(f.Work(), Lines({1, 2}));
        f.events.hook = [&](int call) {
            if (call == 2) f.events.loaded = 0;
        };
        f.Tick(); // line 1 answered, then closed
        f.events.hook = nullptr;
        f.events.loaded = 1;
        // Same inode: the file is rewritten in place with other results.
        WriteFile(f.Work(), Lines({7, 8}));
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(7), Lab(8)}));
    }

    void changingResultsFileIsNotTakenOver() {
        PassFixture f;
        WriteFile(f.Results(), Lines({1}));
        f.Tick();
        QCOMPARE(f.timer.soon, 1); // looked at again soon
        AppendFile(f.Results(), Lines({2}));
        f.Tick();
        QVERIFY(QFile::exists(f.Results()));
        QVERIFY(!QFile::exists(f.Work()));
        QCOMPARE(f.timer.soon, 2);
        f.Tick();
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2)}));
        QCOMPARE(f.timer.soon, 2); // taken over: the next tick comes at the usual interval
    }

    void errorsEndThePassNotTheProcess() {
        PassFixture f;
        WriteFile(f.Results(), Lines({1, 2}));
        f.step.script = [](const importing::ResultLine& r, int) -> ImportOutcome {
            if (r.labNumber == Lab(2))
                throw db::CommandError(db::Failure::NotSent, -1, "database unreachable");
            return ImportOutcome::Shown;
        };
        QCOMPARE(int(f.Settle().end), int(PassEnd::Error));
        QVERIFY(QFile::exists(f.Work()));
        QCOMPARE(f.timer.calls.back(), true); // the timer runs on
        QCOMPARE(f.listener.errors.size(), std::size_t(1));
        QVERIFY(f.listener.errors[0].second);
        QVERIFY(f.pass.Held());
        // Held until the retry time: 1 s, then 2 s, 4 s ...
        QCOMPARE(int(f.Tick().end), int(PassEnd::Held));
        f.clock.now += std::chrono::seconds(1);
        QCOMPARE(int(f.Tick().end), int(PassEnd::Error));
        QCOMPARE(f.listener.errors.size(), std::size_t(2));
        QVERIFY(!f.listener.errors[1].second); // the same error is not shown again
        f.clock.now += std::chrono::seconds(1);
        QCOMPARE(int(f.Tick().end), int(PassEnd::Held));
        f.clock.now += std::chrono::seconds(1);
        f.step.script = nullptr;
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QCOMPARE(f.listener.recovered, 1);
        QVERIFY(!f.pass.Held());
        // Line 1 was answered before the error and is not sent again.
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(2), Lab(2)}));
    }

    // A writer that still holds the results file refuses the rename: the file is taken over
    // at a later tick, never copied, and no error is raised.
    void busyResultsFileWaitsForTheNextTick() {
        struct BusyOnce final : ForwardingFiles {
            int busy = 1;
            using ForwardingFiles::ForwardingFiles;
            platform::RenameResult Rename(const std::string& a, const std::string& b) override {
                if (busy-- > 0) return platform::RenameResult::Busy;
                return real.Rename(a, b);
            }
        };
        PassFixture f;
        BusyOnce files(*f.files);
        importing::ImportPass pass{f.Services(&files),
                                   {f.Results().toStdString(), f.Work().toStdString()}};
        WriteFile(f.Results(), Lines({1}));
        pass.ImportResults();
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::NothingToRead)); // busy
        QVERIFY(QFile::exists(f.Results()));
        QVERIFY(f.listener.errors.empty());
        QCOMPARE(f.timer.soon, 2);
        pass.ImportResults(); // seen unchanged again, renamed this time
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::NothingToRead));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1)}));
        QVERIFY(!QFile::exists(f.Results()));
    }

    void backoffDoublesUpToAMinute() {
        using importing::ImportPass;
        QCOMPARE(ImportPass::Backoff(1).count(), 1);
        QCOMPARE(ImportPass::Backoff(2).count(), 2);
        QCOMPARE(ImportPass::Backoff(4).count(), 8);
        QCOMPARE(ImportPass::Backoff(6).count(), 32);
        QCOMPARE(ImportPass::Backoff(7).count(), 60);
        QCOMPARE(ImportPass::Backoff(100).count(), 60);
    }

    void unreachableShareIsAnErrorOfThePass() {
#ifdef _WIN32
        QSKIP("stands for an unreachable share with a symbolic link loop, which Windows lacks");
#endif
        PassFixture f;
        // A share that cannot be reached: every look-up of the results file fails.
        QVERIFY(QFile::link(QStringLiteral("viscosities.txt"), f.Results()));
        importing::ImportPass pass{f.Services(),
                                   {f.Results().toStdString(), f.Work().toStdString()}};
        QCOMPARE(int(pass.ImportResults().end), int(PassEnd::Error));
        QCOMPARE(f.timer.calls.back(), true);
        QCOMPARE(f.listener.errors.size(), std::size_t(1));
    }

    void closedBoardKeepsTheWorkFile() {
        PassFixture f;
        WriteFile(f.Results(), Lines({1, 2, 3}));
        f.Tick();
        f.events.hook = [&](int call) {
            if (call == 2) f.events.loaded = 0; // closed while line 1 was in hand
        };
        QCOMPARE(int(f.Tick().end), int(PassEnd::Closed));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1)}));
        QVERIFY(QFile::exists(f.Work()));
        QCOMPARE(f.timer.calls.back(), false); // the closed board's timer stays off
    }

    // A writer that still holds the results file when it is renamed goes on appending to the
    // work file: the pass keeps the file when it grew after the read, and the next pass sends
    // only the new lines.
    void writerHoldingTheFileAcrossTheRename() {
        PassFixture f;
        const std::string path = f.Results().toStdString();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        auto write = [&](int lab) {
            const std::string line = Lines({lab});
            QVERIFY(::write(fd, line.data(), line.size()) == ssize_t(line.size()));
        };
        write(1);
        write(2);
#ifdef _WIN32
        // A file that its writer holds cannot be moved (a sharing violation): it is not taken
        // over until the writer lets go; past the patience its lines are read where it is, and
        // nothing is read twice once it is taken over.
        QCOMPARE(int(f.Tick().end), int(PassEnd::NothingToRead));
        QCOMPARE(int(f.Tick().end), int(PassEnd::NothingToRead));
        f.clock.now += std::chrono::seconds(10); // past the patience
        QCOMPARE(int(f.Tick().end), int(PassEnd::ReadInPlace));
        QVERIFY(!QFile::exists(f.Work()));
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2)}));
        write(3);
        ::close(fd);
        f.Settle();
        f.Settle();
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(3)}));
        QVERIFY(!QFile::exists(f.Results()));
        QVERIFY(!QFile::exists(f.Work()));
        return;
#endif
        f.Tick();
        f.events.hook = [&](int call) {
            if (call == 2) write(3); // while line 1 is in hand: read in this pass
            if (call == 4) write(4); // after the last read: the file grew
        };
        QCOMPARE(int(f.Tick().end), int(PassEnd::Kept));
        f.events.hook = nullptr;
        QVERIFY(QFile::exists(f.Work()));
        // Read to its end, but the writer still holds it: it stays.
        QCOMPARE(int(f.Tick().end), int(PassEnd::Kept));
        write(5);
        ::close(fd);
        QCOMPARE(int(f.Tick().end), int(PassEnd::Complete));
        QVERIFY(!QFile::exists(f.Work()));
        WriteFile(f.Results(), Lines({6}));
        f.Settle();
        QCOMPARE(f.SentLabs(),
                 (std::vector<std::string>{Lab(1), Lab(2), Lab(3), Lab(4), Lab(5), Lab(6)}));
    }

    // A writer that keeps the results file open and appends 2,000 lines with pauses, at any
    // moment of a pass, its ending included (every call on the file service): every line
    // arrives once.
    void writerHoldingTheFileOpenLosesNothing() {
        struct AppendingFiles final : ForwardingFiles {
            std::function<void()> moment;
            using ForwardingFiles::ForwardingFiles;
            bool FileExists(const std::string& p) override { return moment(), real.FileExists(p); }
            std::uint64_t Size(const std::string& p) override { return moment(), real.Size(p); }
            platform::FileStamp Stamp(const std::string& p) override {
                return moment(), real.Stamp(p);
            }
            void DeleteFile(const std::string& p) override { moment(), real.DeleteFile(p); }
            platform::RenameResult Rename(const std::string& a, const std::string& b) override {
                moment();
                return real.Rename(a, b);
            }
            std::unique_ptr<platform::TextStream>
            OpenTextFileFrom(const std::string& p, std::uint64_t at, bool whole) override {
                return moment(), real.OpenTextFileFrom(p, at, whole);
            }
            std::optional<bool> HeldOpen(const std::string& p) override {
                moment();
                const auto held = real.HeldOpen(p);
                moment();
                return held;
            }
        };
        PassFixture f;
        AppendingFiles files(*f.files);
        importing::ImportPass pass{f.Services(&files),
                                   {f.Results().toStdString(), f.Work().toStdString()}};
        const std::string path = f.Results().toStdString();
        const int total = 2000;
        int written = 0;
        int fd = -1;
        std::mt19937 pattern(5);
        files.moment = [&] {
            if (written == total || pattern() % 4 != 0) return;
            if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const std::string line = Lines({++written});
            QVERIFY(::write(fd, line.data(), line.size()) == ssize_t(line.size()));
            if (pattern() % 50 == 0) { // now and then the writer closes and opens anew
                ::close(fd);
                fd = -1;
            }
        };
        f.events.hook = [&](int) { files.moment(); };
        for (int ticks = 0; ticks < 100000; ++ticks) {
            if (written == total && fd >= 0) {
                ::close(fd);
                fd = -1;
            }
            if (written == total && !QFile::exists(f.Results()) && !QFile::exists(f.Work())) break;
            pass.ImportResults();
        }
        const std::vector<std::string> expected = LabsUpTo(total);
        QCOMPARE(f.SentLabs(), expected);
    }

    // On a share that cannot say whether a writer holds the work file (smbnetfs), a writer that
    // holds the file open and pauses writes its next lines into the work file after the pass
    // read it to its end: the file is kept until it has rested a while, and nothing is lost.
    void shareThatCannotTellKeepsTheWorkFileUntilItRests() {
#ifdef _WIN32
        QSKIP("on Windows a writer that holds the results file refuses its hand-over (a sharing "
              "violation): it is never renamed under the writer");
#endif
        struct CannotTell final : ForwardingFiles {
            using ForwardingFiles::ForwardingFiles;
            std::optional<bool> HeldOpen(const std::string&) override { return std::nullopt; }
        };
        PassFixture f;
        CannotTell files(*f.files);
        importing::ImportPass pass{f.Services(&files),
                                   {f.Results().toStdString(), f.Work().toStdString()}};
        const auto tick = [&] {
            pass.ImportResults();
            f.clock.now += std::chrono::seconds(1);
        };
        const int fd =
            ::open(f.Results().toStdString().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const auto write = [&](std::initializer_list<int> labs) {
            const std::string text = Lines(labs);
            QVERIFY(::write(fd, text.data(), text.size()) == ssize_t(text.size()));
        };
        write({1, 2, 3});
        tick();
        tick(); // taken over while the writer pauses, and read to its end
        QCOMPARE(f.SentLabs(), (std::vector<std::string>{Lab(1), Lab(2), Lab(3)}));
        QVERIFY(QFile::exists(f.Work()));
        write({4, 5}); // into the work file: the writer still has it open
        tick();
        ::close(fd);
        for (int i = 0; i < 12; ++i)
            tick();
        QVERIFY(!QFile::exists(f.Work()));
        QCOMPARE(f.SentLabs(), LabsUpTo(5));
    }

    // A writer that appends before every look, opening and closing the file each time, never
    // lets the file settle: it is taken over all the same, at a moment nobody holds it, within
    // a few seconds, and nothing is lost.
    void writerThatNeverPausesGetsItsLinesThrough() {
        PassFixture f;
        int written = 0;
        int firstSentAtTick = -1;
        for (int tick = 0; tick < 30; ++tick) {
            AppendFile(f.Results(), Lines({++written}));
            f.Tick();
            f.clock.now += std::chrono::seconds(1);
            if (firstSentAtTick < 0 && !f.step.sent.empty()) firstSentAtTick = tick;
        }
        QVERIFY(firstSentAtTick >= 0 && firstSentAtTick <= 10);
        f.Settle();
        f.Settle();
        const std::vector<std::string> expected = LabsUpTo(written);
        QCOMPARE(f.SentLabs(), expected);
    }

    // A writer that keeps the results file open all day, appending a line at every tick: its
    // whole lines are read where the file is once it has been held past the patience, a line
    // half written waits for its end, a restart reads nothing twice, and the file is taken
    // over as usual once the writer lets go, with nothing sent again.
    void heldResultsFileIsReadWhereItIs() {
        PassFixture f;
        const std::string path = f.Results().toStdString();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        QVERIFY(fd >= 0);
        const auto write = [&](const std::string& text) {
            QVERIFY(::write(fd, text.data(), text.size()) == ssize_t(text.size()));
        };
        const importing::PassPaths paths{
            path, f.Work().toStdString(), {}, {}, std::chrono::seconds(5)};
        auto pass = std::make_unique<importing::ImportPass>(f.Services(), paths);
        const auto tick = [&] {
            const importing::PassReport r = pass->ImportResults();
            f.clock.now += std::chrono::seconds(1);
            return r;
        };
        int written = 0;
        for (int i = 0; i < 5; ++i) {
            write(Lines({++written}));
            tick();
        }
        QVERIFY(f.step.sent.empty()); // within the patience: the writer may still let go
        write(Lines({++written}));
        importing::PassReport r = tick();
        QCOMPARE(int(r.end), int(PassEnd::ReadInPlace));
        QVERIFY(r.readInPlace);
        QCOMPARE(f.SentLabs(), LabsUpTo(written));
        QVERIFY(!QFile::exists(f.Work())); // not taken over
        // Half a line: not read until its end is there.
        const std::string next = ResultText(Lab(++written), 1, 1, "300.5", "123.5") + "\r\n";
        write(next.substr(0, next.size() - 6));
        tick();
        QCOMPARE(f.step.sent.size(), std::size_t(written - 1));
        write(next.substr(next.size() - 6, 4)); // all but its LF: still not whole
        tick();
        QCOMPARE(f.step.sent.size(), std::size_t(written - 1));
        write("\n");
        tick();
        QCOMPARE(f.SentLabs(), LabsUpTo(written));
        QCOMPARE(f.step.sent.back().value, std::string("124"));
        // The board restarts while the writer goes on.
        pass = std::make_unique<importing::ImportPass>(f.Services(), paths);
        for (int i = 0; i < 8; ++i) {
            write(Lines({++written}));
            tick();
        }
        QCOMPARE(f.SentLabs(), LabsUpTo(written));
        // The writer lets go: taken over, nothing sent again, nothing left behind.
        write(Lines({++written}));
        ::close(fd);
        for (int i = 0; i < 4; ++i)
            tick();
        QCOMPARE(f.SentLabs(), LabsUpTo(written));
        QVERIFY(!QFile::exists(f.Results()));
        QVERIFY(!QFile::exists(f.Work()));
        QVERIFY(!QFile::exists(f.Work() + QStringLiteral(".journal")));
    }

    // Zero patience: a held results file waits for its writer, as before.
    void heldResultsFileWaitsWithoutPatience() {
        PassFixture f;
        const std::string path = f.Results().toStdString();
        importing::ImportPass pass{f.Services(),
                                   {path, f.Work().toStdString(), {}, {}, std::chrono::seconds(0)}};
        for (int i = 1; i <= 20; ++i) {
            AppendFile(f.Results(), Lines({i}));
            pass.ImportResults();
            f.clock.now += std::chrono::seconds(1);
        }
        QVERIFY(f.step.sent.empty());
        pass.ImportResults();
        pass.ImportResults();
        QCOMPARE(f.SentLabs(), LabsUpTo(20));
    }

    // Two boards poll one share while the analyser writes: only the one that holds the claim
    // imports, the other says who does, and takes over at its next tick once the first goes.
    void twoBoardsOnOneShare() {
        QTemporaryDir dir;
        const QDir share(dir.path());
        const QString results = share.filePath(QStringLiteral("viscosities.txt"));
        auto a = std::make_unique<SharedBoard>(share, "board A");
        SharedBoard b(share, "board B");
        const int total = 1000;
        int written = 0;
        std::vector<std::string> sent;
        std::mt19937 pattern(11);
        const auto maybeWrite = [&] {
            if (written < total && pattern() % 3 == 0) AppendFile(results, Lines({++written}));
        };
        a->events.hook = [&](int) { maybeWrite(); };
        b.events.hook = [&](int) { maybeWrite(); };
        for (int ticks = 0; ticks < 100000; ++ticks) {
            if (written == total && !QFile::exists(results) &&
                !QFile::exists(share.filePath(QStringLiteral("viscosities.tmp"))))
                break;
            maybeWrite();
            if (a) QVERIFY(int(a->pass.ImportResults().end) != int(PassEnd::OtherBoard));
            const importing::PassEnd endB = b.pass.ImportResults().end;
            QCOMPARE(int(endB) == int(PassEnd::OtherBoard), a != nullptr);
            if (a && written >= total / 2) { // the first board goes away
                for (const auto& r : a->step.sent)
                    sent.push_back(r.labNumber);
                a.reset();
            }
        }
        QCOMPARE(b.listener.heldBy, (std::vector<std::string>{"board A"}));
        QCOMPARE(b.listener.claimed, 1);
        QVERIFY(!sent.empty() && !b.step.sent.empty()); // both boards imported, in turn
        for (const auto& r : b.step.sent)
            sent.push_back(r.labNumber);
        const std::vector<std::string> expected = LabsUpTo(total);
        QCOMPARE(sent, expected); // every line once, in order
    }

    // The analyser appends line by line, opening and closing the file each time, at any
    // moment: between ticks and before any line of a pass. Every line arrives once.
    void appendingWriterLosesNothing() {
        PassFixture f;
        const int total = 300;
        int written = 0;
        std::mt19937 pattern(7); // which moments get a line: fixed, so every run is the same
        const auto maybeWrite = [&] {
            if (written < total && pattern() % 3 == 0) AppendFile(f.Results(), Lines({++written}));
        };
        f.events.hook = [&](int) { maybeWrite(); };
        for (int ticks = 0; ticks < 100000; ++ticks) {
            if (written == total && !QFile::exists(f.Results()) && !QFile::exists(f.Work())) break;
            maybeWrite();
            f.Tick();
        }
        const std::vector<std::string> expected = LabsUpTo(total);
        QCOMPARE(f.SentLabs(), expected);
    }
};

QTEST_APPLESS_MAIN(TestImportPass)
#include "tst_importpass.moc"
