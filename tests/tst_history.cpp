// The recent-results history on disk: kept across restarts, acknowledgements included, a
// line torn by a crash skipped, only the newest kept.
#include <Fakes.h>
#include <RecentResults.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <future>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using board::RecentResult;
using board::RecentResults;

namespace {

RecentResult Result(const char* lab, bool rerun) {
    return {0,
            QStringLiteral("2026-12-13T10:00:00Z"),
            QStringLiteral("1 - 1"),
            QString::fromLatin1(lab),
            QStringLiteral("45.6"),
            rerun,
            QStringLiteral("Mari\tTamm"),
            false};
}

QStringList Labs(const std::vector<RecentResult>& v) {
    QStringList out;
    for (const auto& r : v)
        out << r.labNumber;
    return out;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void survivesARestart() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("state/recent.tsv"));
        {
            RecentResults h(file);
            h.Add(Result("00000001", true));
            h.Add(Result("00000002", false));
            const auto id = h.Add(Result("00000003", true)).id;
            h.Add(Result("00000004", true));
            h.Acknowledge(id, QStringLiteral("512"));
            board::RecentResult unread;
            unread.note = QStringLiteral("line not recorded: 0001234A: lab number is not numeric");
            unread.notRecorded = true;
            h.Add(unread);
            h.Flush();
            QVERIFY(h.Problem().empty());
        }
        RecentResults h(file);
        h.Flush(); // read on its writer's thread, and taken in
        QCOMPARE(Labs(h.ForDisplay()),
                 (QStringList{QString(), QStringLiteral("00000004"), QStringLiteral("00000001"),
                              QStringLiteral("00000003"), QStringLiteral("00000002")}));
        QCOMPARE(h.Unacknowledged(), 3); // the line not recorded waits too
        QCOMPARE(h.ForDisplay()[0].note,
                 QStringLiteral("line not recorded: 0001234A: lab number is not numeric"));
        // Who acknowledged, and when.
        QCOMPARE(h.All()[2].acknowledgedBy, QStringLiteral("512"));
        QVERIFY(QDateTime::fromString(h.All()[2].acknowledgedAt, Qt::ISODate).isValid());
        QCOMPARE(h.All()[0].operatorName, QStringLiteral("Mari Tamm")); // no tab in a field
        QCOMPARE(h.Add(Result("00000005", false)).id, std::int64_t(6)); // ids go on
    }

    // A batch of results shown together is appended at once; what is held is never lost, also
    // when an acknowledgement rewrites the file first or the history ends.
    void heldResultsAreWrittenOnce() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recent.tsv"));
        const auto linesInFile = [&file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
        };
        {
            RecentResults h(file);
            h.Add(Result("00000001", false), RecentResults::Write::Held);
            const auto rerun = h.Add(Result("00000002", true), RecentResults::Write::Held).id;
            h.Flush();
            QCOMPARE(linesInFile(), 0);
            h.WriteHeld();
            h.Flush();
            QCOMPARE(linesInFile(), 2);
            h.Add(Result("00000003", false), RecentResults::Write::Held);
            h.Acknowledge(rerun, QStringLiteral("512")); // rewrites all, the held one too
            h.Flush();
            QCOMPARE(linesInFile(), 3);
            h.WriteHeld(); // nothing twice
            h.Flush();
            QCOMPARE(linesInFile(), 3);
            h.Add(Result("00000004", false), RecentResults::Write::Held);
        }
        QCOMPARE(linesInFile(), 4);
        RecentResults again(file);
        again.Flush();
        QCOMPARE(Labs(again.All()),
                 (QStringList{QStringLiteral("00000001"), QStringLiteral("00000002"),
                              QStringLiteral("00000003"), QStringLiteral("00000004")}));
    }

    void aTornLineIsSkipped() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recent.tsv"));
        {
            RecentResults h(file);
            h.Add(Result("00000001", true));
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        f.write("2\t2026-12-13T10:00:01Z\t1 - 2\t0000"); // the board died mid-write
        f.close();
        RecentResults h(file);
        h.Flush();
        QCOMPARE(Labs(h.ForDisplay()), QStringList{QStringLiteral("00000001")});
    }

    void onlyTheNewestAreKept() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recent.tsv"));
        {
            RecentResults h(file, 3);
            h.Flush(); // trimmed as a history that is in: read (nothing yet) and taken in
            for (int i = 1; i <= 7; ++i)
                h.Add(Result(QByteArray::number(i).constData(), false));
            QVERIFY(h.All().size() <= 6);
        }
        RecentResults h(file, 3);
        h.Flush();
        QCOMPARE(Labs(h.All()),
                 (QStringList{QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}));
    }

    // A rerun nobody acknowledged is never pushed out by the results after it (a backlog after
    // an outage); once acknowledged, it goes as the others do.
    void anUnseenRerunIsKept() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recent.tsv"));
        std::int64_t rerun = 0;
        {
            RecentResults h(file, 3);
            h.Flush();
            h.Add(Result("1", false));
            rerun = h.Add(Result("R", true)).id;
            for (int i = 2; i <= 20; ++i)
                h.Add(Result(QByteArray::number(i).constData(), false));
            QVERIFY(Labs(h.All()).contains(QStringLiteral("R")));
            QVERIFY(!Labs(h.All()).contains(QStringLiteral("1")));
            QVERIFY(h.All().size() <= 7);
        }
        RecentResults h(file, 3);
        h.Flush();
        QCOMPARE(Labs(h.All()),
                 (QStringList{QStringLiteral("R"), QStringLiteral("19"), QStringLiteral("20")}));
        h.Acknowledge(rerun, QStringLiteral("512"));
        for (int i = 21; i <= 30; ++i)
            h.Add(Result(QByteArray::number(i).constData(), false));
        QVERIFY(!Labs(h.All()).contains(QStringLiteral("R")));
    }

    void anUnwritableFileIsReported() {
        RecentResults h(QStringLiteral("/proc/viscboard/recent.tsv"));
        h.Add(Result("00000001", true));
        h.Flush();
        QVERIFY(!h.Problem().empty());
        QCOMPARE(h.Unacknowledged(), 1); // kept in memory all the same
    }

#ifndef _WIN32
    // What the pass waits for before it records a rerun's line as done: every result added so
    // far, held ones too, is in the file when it is told (before the file was read, and after).
    void whenDurableTellsOnceTheResultsAreInTheFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recent.tsv"));
        RecentResults h(file);
        std::promise<std::string> first, second;
        h.Add(Result("00000001", true), RecentResults::Write::Held); // the file not read yet
        h.WhenDurable([&] { first.set_value(testing::ReadFile(file)); });
        h.Add(Result("00000002", true), RecentResults::Write::Held);
        h.WhenDurable([&] { second.set_value(testing::ReadFile(file)); });
        auto one = first.get_future(), two = second.get_future();
        QVERIFY(one.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        QVERIFY(two.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        const std::string atFirst = one.get(), atSecond = two.get();
        QVERIFY(atFirst.find("00000001") != std::string::npos);
        QVERIFY(atSecond.find("00000001") != std::string::npos);
        QVERIFY(atSecond.find("00000002") != std::string::npos);
        // Without a file: at once.
        RecentResults memory{QString()};
        bool told = false;
        memory.WhenDurable([&] { told = true; });
        QVERIFY(told);
    }

    // A file that takes no writes (a disk that stops answering; here a pipe nobody reads)
    // holds only the history's writer: results and acknowledgements go on, and what was added
    // is written, in order, once the file answers.
    void aFileThatDoesNotAnswerHoldsNobody() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recent.tsv"));
        RecentResults h(file);
        h.Flush(); // read (there is nothing yet) before the pipe is there
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        h.Add(Result("00000001", false)); // its writer now waits to open the file
        h.Add(Result("00000002", true), RecentResults::Write::Held);
        h.WriteHeld();
        h.Add(Result("00000003", false));
        QCOMPARE(h.Unacknowledged(), 1);
        QCOMPARE(h.All().size(), std::size_t(3));
        // The reader comes last: until then every call above has returned.
        QFile pipe(file);
        QVERIFY(pipe.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        h.Flush();
        QVERIFY2(h.Problem().empty(), h.Problem().c_str());
        const QByteArray written = pipe.readAll();
        QCOMPARE(written.count('\n'), 3);
        QVERIFY(written.indexOf("00000001") < written.indexOf("00000002"));
        QVERIFY(written.indexOf("00000002") < written.indexOf("00000003"));
    }

    // Nor does a file that cannot be read yet (here a pipe nobody writes): the results added
    // meanwhile are kept and shown at once, and come after the file's once it is read, under
    // ids that go on from its; an acknowledgement given meanwhile holds.
    void aFileNotReadYetHoldsNobody() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recent.tsv"));
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        RecentResults h(file);
        const auto seen = h.Add(Result("00000003", true), RecentResults::Write::Held).id;
        const auto later = h.Add(Result("00000004", true), RecentResults::Write::Held).id;
        h.WriteHeld(); // the read waits for a writer of the pipe: all of this returns
        QCOMPARE(h.Unacknowledged(), 2);
        h.Acknowledge(seen, QStringLiteral("512"));
        QCOMPARE(h.Unacknowledged(), 1);
        {
            QFile pipe(file);
            QVERIFY(pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            pipe.write("1\t2026-12-01T08:00:00Z\t1 - 1\t00000001\t45.6\tok\tMari Tamm\t1\t\n"
                       "2\t2026-12-01T08:00:01Z\t1 - 2\t00000002\t48.0\trerun\tMari Tamm\t0\t\n");
        }
        QVERIFY(QFile::remove(file)); // what the board writes next goes into a plain file
        h.Flush();
        QCOMPARE(Labs(h.All()),
                 (QStringList{QStringLiteral("00000001"), QStringLiteral("00000002"),
                              QStringLiteral("00000003"), QStringLiteral("00000004")}));
        QCOMPARE(h.All()[3].id, std::int64_t(4));
        QCOMPARE(h.Unacknowledged(), 2); // the file's rerun, and the one not acknowledged yet
        h.Acknowledge(later, QStringLiteral("513")); // the id shown before the file came in
        QCOMPARE(h.Unacknowledged(), 1);
        h.Flush();
        RecentResults again(file);
        again.Flush();
        QCOMPARE(Labs(again.All()),
                 (QStringList{QStringLiteral("00000001"), QStringLiteral("00000002"),
                              QStringLiteral("00000003"), QStringLiteral("00000004")}));
        QCOMPARE(again.All()[2].acknowledgedBy, QStringLiteral("512"));
        QCOMPARE(again.All()[3].acknowledgedBy, QStringLiteral("513"));
        QVERIFY(!again.All()[1].acknowledged);
    }

    // Nor does it hold the board's closing: the history goes once its writer has not answered
    // for a few seconds, and says so.
    void aFileThatNeverAnswersDoesNotHoldTheClose() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("recent.tsv"));
        QElapsedTimer closing;
        {
            RecentResults h(file);
            h.Flush();
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
            h.Add(Result("00000001", true));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("has not answered for")));
            closing.start();
        }
        QVERIFY(closing.elapsed() < 30000);
    }
#endif
};

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
