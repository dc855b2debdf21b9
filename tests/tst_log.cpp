// The board's log: local time with its UTC offset on every line, and rotation by size.
#include <Log.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Not one of the board's: the tests' environment switches their info lines off.
Q_LOGGING_CATEGORY(lcCaller, "test.caller")

class TestLog : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void rotatesBySizeAndKeepsSoMany() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("state/board.log"));
        QVERIFY(platform::InstallLog(file, {2048, 2}).empty());
        const QString line(200, u'x');
        for (int pass = 0; pass < 40; ++pass) {
            // Warnings: the test's environment may switch info lines off.
            for (int i = 0; i < 3; ++i)
                qCWarning(lcBoard).noquote() << "pass" << pass << i << line;
            platform::FlushLog(); // the end of a pass
        }
        const QStringList logs = QDir(dir.filePath(QStringLiteral("state"))).entryList(QDir::Files);
        QCOMPARE(logs, (QStringList{QStringLiteral("board.log"), QStringLiteral("board.log.1"),
                                    QStringLiteral("board.log.2")}));
        for (const QString& name : logs)
            QVERIFY(QFileInfo(QDir(dir.filePath(QStringLiteral("state"))).filePath(name)).size() <
                    2048 + 3 * 400);
        // The newest lines are in the log or, just rotated, in the first old one.
        QFile current(file), previous(file + QStringLiteral(".1"));
        QVERIFY(current.open(QIODevice::ReadOnly) && previous.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(previous.readAll());
        QVERIFY((text + QString::fromUtf8(current.readAll())).contains(QStringLiteral("pass 39 ")));
        // 2026-12-13T17:20:01.123+01:00 info viscboard.board: ...
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\."
                                                  "\\d{3}(Z|[+-]\\d\\d:\\d\\d) warning "
                                                  "viscboard.board: pass"))
                    .match(text)
                    .hasMatch());
    }

    // The cap holds at every line, not only at the end of a pass: a pass over a file of junk
    // logs thousands of lines before it ends. A flood of one line is written once, and counted.
    void cappedAtEveryLineAndAFloodSummarised() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("board.log"));
        QVERIFY(platform::InstallLog(file, {4096, 1}).empty());
        const QString line(100, u'y');
        for (int i = 0; i < 2000; ++i) // one pass, no flush: all distinct
            qCWarning(lcImport).noquote() << "line" << i << line;
        for (int i = 0; i < 10000; ++i)
            qCWarning(lcImport).noquote() << "results file still held by its writer";
        qCWarning(lcImport).noquote() << "the writer let go";
        platform::FlushLog();
        for (const QString& name : {file, file + QStringLiteral(".1")})
            QVERIFY2(QFileInfo(name).size() < 4096 + 200, qPrintable(name));
        QFile f(file), old(file + QStringLiteral(".1"));
        QVERIFY(f.open(QIODevice::ReadOnly) && old.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(old.readAll() + f.readAll());
        QCOMPARE(text.count(QStringLiteral("results file still held by its writer")), 1);
        QVERIFY(text.contains(QStringLiteral("... and 9,999 more like it")));
        QVERIFY(text.indexOf(QStringLiteral("more like it")) <
                text.indexOf(QStringLiteral("let go")));
    }

    // Each line's time is the moment it was logged, to the millisecond, across the seconds
    // the lines span (the text is made once a second and only its milliseconds change).
    void eachLineHasItsOwnMillisecond() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("board.log"));
        QVERIFY(platform::InstallLog(file, {1 << 20, 1}).empty());
        QList<QPair<qint64, qint64>> spans;
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        // Until the lines have crossed a second, and at least 20 of them.
        for (int i = 0;
             spans.size() < 20 || QDateTime::currentMSecsSinceEpoch() / 1000 == start / 1000; ++i) {
            const qint64 before = QDateTime::currentMSecsSinceEpoch();
            qCWarning(lcBoard).noquote() << "tick" << i;
            spans.append({before, QDateTime::currentMSecsSinceEpoch()});
            QTest::qWait(spans.size() % 10 == 0 ? 7 : 0); // other milliseconds, too
        }
        platform::FlushLog();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), spans.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QDateTime at =
                QDateTime::fromString(lines[i].section(u' ', 0, 0), Qt::ISODateWithMs);
            QVERIFY2(at.isValid(), qPrintable(lines[i]));
            QVERIFY2(at.toMSecsSinceEpoch() >= spans[i].first &&
                         at.toMSecsSinceEpoch() <= spans[i].second,
                     qPrintable(lines[i]));
        }
    }

    // A result's line, made by the importer, is written like a qCInfo line: its category, its
    // UTF-8 text, the rules that switch info lines off, and a flood counted.
    void aLineMadeByTheCallerIsLikeAnyOther() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("board.log"));
        QVERIFY(platform::InstallLog(file, {1 << 20, 1}).empty());
        platform::LogInfo(lcCaller(), "line 1 lab 00012345 -> Shown \xc3\xbc");
        qCInfo(lcCaller).noquote() << QStringLiteral("line 1 lab 00012345 -> Shown \u00fc");
        for (int i = 0; i < 3; ++i)
            platform::LogInfo(lcCaller(), "again");
        platform::LogInfo(lcCaller(), "the end");
        QLoggingCategory::setFilterRules(QStringLiteral("test.caller.info=false"));
        platform::LogInfo(lcCaller(), "switched off");
        QLoggingCategory::setFilterRules(QString());
        platform::FlushLog();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text)); // the log's line ends, as written
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(text.contains(QStringLiteral(" info test.caller: line 1 lab 00012345 -> "
                                              "Shown \u00fc\n")),
                 qPrintable(text));
        // The same line either way is one line, counted.
        QCOMPARE(text.count(QStringLiteral("Shown")), 1);
        QCOMPARE(text.count(QStringLiteral("again")), 1);
        QVERIFY(text.contains(QStringLiteral("... and 1 more like it")));
        QVERIFY(text.contains(QStringLiteral("... and 2 more like it")));
        QVERIFY(!text.contains(QStringLiteral("switched off")));
    }

    void aLogThatCannotBeWrittenSaysWhy() {
        QVERIFY(!platform::InstallLog(QStringLiteral("/proc/viscboard/board.log"), {}).empty());
    }
};

QTEST_MAIN(TestLog)
#include "tst_log.moc"
