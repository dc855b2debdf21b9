// The command-line tools' conventions: help and version on standard output with exit 0, a
// clear message and exit 2 for a bad or malformed argument, exit 1 when the work itself fails,
// never an abort.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    // -1 stands for a run that did not end normally; the rows below expect only 0, 1 or 2, so a
    // crash can never pass for an expected exit.
    int code = -1;
    QString out;
    QString err;
};

// Runs one program to its end and hands back its exit code with both output streams decoded as
// UTF-8. The input goes in by pipe, so the tools see no terminal on standard input and read a
// password as one plain line.
Run Tool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    p.write(input);
    // Closing the channel gives the program end of input once the written bytes are through.
    // Without it a tool waiting for a password line would never end, and neither would the wait
    // below, which has no time limit.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Both paths come from macros that the build must define as string literals.
const QString kLabdb = QStringLiteral(LABDB_BIN);
const QString kSim = QStringLiteral(SIM_BIN);

} // namespace

// Runs the built programs as child processes, one table row per call, and judges them by exit code
// and by a piece of the text they print. The rows share one database, seeded before the first of
// them.
class TestTools : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Lies inside dir_, so it goes when the temporary folder is removed.
    QString db_;

  private Q_SLOTS:
    // Seeds the database that the DB rows work on; the file does not exist yet, so seed-demo
    // creates it too. If this fails, Qt Test runs none of the rows.
    void initTestCase() {
        db_ = dir_.filePath(QStringLiteral("lab.db"));
        QCOMPARE(Tool(kLabdb,
                      {QStringLiteral("--db"), db_, QStringLiteral("seed-demo"),
                       QStringLiteral("--samples"), QStringLiteral("3")},
                      "demo\n")
                     .code,
                 0);
    }

    void arguments_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args"); // split at blanks; DB and DIR stand for the paths
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says"); // on standard output for 0, standard error else
        // Empty input means end of input at once, which is not the same as an empty line: "no
        // password" and "empty password" below expect different messages.
        const QByteArray none;
        QTest::newRow("labdb help") << "labdb"
                                    << "--help" << none << 0 << "usage: viscboard-labdb";
        QTest::newRow("labdb version") << "labdb"
                                       << "--version" << none << 0 << "viscboard-labdb ";
        // The empty text splits into no arguments at all, so the tool is started bare.
        QTest::newRow("labdb nothing") << "labdb"
                                       << "" << none << 2 << "give --db PATH and a command";
        QTest::newRow("labdb unknown command")
            << "labdb"
            << "--db DB frobnicate" << none << 2 << "unknown command \"frobnicate\"";
        // Only the lab number follows the command, hence the 1 in the message.
        QTest::newRow("labdb too few")
            << "labdb"
            << "--db DB add-sample 00012345" << none << 2 << "add-sample takes 2 arguments, not 1";
        // 99999 is a proper number but lies above 32767, the largest employee number taken.
        QTest::newRow("employee number too big")
            << "labdb"
            << "--db DB add-operator 99999 Full First Last" << QByteArray("pw\n") << 2
            << "EMPNUM must be a whole number from 1 to 32767, not \"99999\"";
        // Parsing stops at the x, and a number with anything left after it is refused whole rather
        // than read as 5.
        QTest::newRow("employee number not a number")
            << "labdb"
            << "--db DB add-operator 5x Full First Last" << QByteArray("pw\n") << 2
            << "EMPNUM must be a whole number";
        // A lone line break is a line that was read and turned out empty.
        QTest::newRow("empty password") << "labdb"
                                        << "--db DB add-operator 7 Full First Last"
                                        << QByteArray("\n") << 2 << "the password is empty";
        QTest::newRow("no password") << "labdb"
                                     << "--db DB add-operator 7 Full First Last" << none << 2
                                     << "no password on standard input";
        // Success prints nothing, and an empty expected text is contained in any output, so this
        // row rests on the exit code. Number 7 is still free here, because the two rows before it
        // fail at the password, before the database is opened.
        QTest::newRow("operator added")
            << "labdb"
            << "--db DB add-operator 7 Full First Last" << QByteArray("secret\n") << 0 << "";
        // The group is checked before the percentage, so the good 0.35 does not matter.
        QTest::newRow("limit of another group")
            << "labdb"
            << "--db DB set-limit KV50 0.35" << none << 2 << "KV40 or KV100, not \"KV50\"";
        // -5 parses as a number and is then refused by the range check, unlike the comma in the
        // next row, which fails in parsing.
        QTest::newRow("negative limit") << "labdb"
                                        << "--db DB set-limit KV40 -5" << none << 2 << "above 0";
        QTest::newRow("limit with a comma")
            << "labdb"
            << "--db DB set-limit KV40 0,35" << none << 2 << "PERCENT must be a number";
        QTest::newRow("limit set") << "labdb"
                                   << "--db DB set-limit KV100 0.5" << none << 0 << "";
        QTest::newRow("lab id not a number")
            << "labdb"
            << "--db DB add-sample 00099999 abc" << none << 2 << "LABID must be a whole number";
        // The arguments are well formed and only the lookup fails, so the exit is 1 and not 2.
        QTest::newRow("cancel an unknown sample")
            << "labdb"
            << "--db DB cancel-sample 00099999" << none << 1 << "no sample 00099999";
        // Only the program's prefix is expected, as the rest of the message comes from the
        // database layer. The exit code 1 is what tells this from a usage error, which has the
        // same prefix.
        QTest::newRow("missing database")
            << "labdb"
            << "--db DIR/none.db list" << none << 1 << "viscboard-labdb: ";
        QTest::newRow("sim help") << "sim"
                                  << "--help" << none << 0 << "usage: viscboard-sim";
        QTest::newRow("sim version") << "sim"
                                     << "--version" << none << 0 << "viscboard-sim ";
        // The upper bound in the message, 86400000 ms, is 24 hours.
        QTest::newRow("sim interval not a number")
            << "sim"
            << "--db DB --share DIR/s --interval-ms fast" << none << 2
            << "--interval-ms must be a whole number from 0 to 86400000, not \"fast\"";
        QTest::newRow("sim share out of range") << "sim"
                                                << "--db DB --share DIR/s --rerun-share 2" << none
                                                << 2 << "--rerun-share must be from 0 to 1";
        // The option comes last, so nothing is left to serve as its value.
        QTest::newRow("sim value missing")
            << "sim"
            << "--db DB --share DIR/s --burst" << none << 2 << "--burst needs a value";
        QTest::newRow("sim unknown option")
            << "sim"
            << "--db DB --share DIR/s --fast" << none << 2 << "unknown option --fast";
        QTest::newRow("sim without share")
            << "sim"
            << "--db DB" << none << 2 << "give --db LABDB and --share FOLDER";
        // Neither DIR/new nor the share below it exists beforehand, so the parent folder has to be
        // made as well.
        QTest::newRow("sim burst into a new folder")
            << "sim"
            << "--db DB --share DIR/new/share --burst 25" << none << 0 << "wrote 25 lines to ";
        // On Linux nobody can make a folder under /proc, not even root, so this fails whoever runs
        // the tests.
        QTest::newRow("sim share cannot be made")
            << "sim"
            << "--db DB --share /proc/viscboard/share --burst 1" << none << 1
            << "cannot create the share folder /proc/viscboard/share";
    }
    // Turns a row into a real command line, runs it and checks the exit code, the text and, for a
    // failure, a silent standard output.
    void arguments() {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QString, says);
        // Splitting comes before the paths are put in, so a blank in the temporary path cannot
        // break an argument in two. The replacement is case-sensitive and leaves the option --db
        // alone.
        QStringList list = args.split(u' ', Qt::SkipEmptyParts);
        for (QString& a : list)
            a.replace(QStringLiteral("DB"), db_).replace(QStringLiteral("DIR"), dir_.path());
        const Run r = Tool(tool == QLatin1String("sim") ? kSim : kLabdb, list, input);
        QCOMPARE(r.code, code);
        // The failure message shows both streams, since the text may have gone to the wrong one.
        QVERIFY2((code == 0 ? r.out : r.err).contains(says), qPrintable(r.out + r.err));
        // Whoever pipes the output into a file must not find half a result there after an error.
        if (code != 0) QVERIFY(r.out.isEmpty());
    }
};

QTEST_MAIN(TestTools)
#include "tst_tools.moc"
