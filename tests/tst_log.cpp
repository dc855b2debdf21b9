// The board's log: local time with its UTC offset on every line, and rotation by size.
#include <Log.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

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
                qCWarning(lcBoard).noquote() << "pass" << pass << line;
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

    void aLogThatCannotBeWrittenSaysWhy() {
        QVERIFY(!platform::InstallLog(QStringLiteral("/proc/viscboard/board.log"), {}).empty());
    }
};

QTEST_MAIN(TestLog)
#include "tst_log.moc"
