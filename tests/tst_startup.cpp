// What the board says at start about its settings: the settings file itself (the board does
// not start: exit code 2), keys it does not know, the share, the database and the log (it
// starts, says so once and shows the health).
#include "BoardFixture.h"
#include "LabFixture.h"

#include <Log.h>
#include <StartupCheck.h>

#include <QProcess>
#include <QtTest>
#include <optional>
#include <unistd.h>

using board::StartupFinding;
using Kind = StartupFinding::Kind;
using namespace testing;

namespace {

// One finished run of the program. The code stays -1 when the process crashed, so a crash cannot
// pass for the 0 or 2 the rows expect.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The real binary, without a display unless one is given.
Run Viscboard(const QStringList& args, bool display = false) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the caller's environment is kept. QT_QPA_PLATFORM has to go as well: a value
    // such as offscreen would let the board come up without a display, and the "no display" row
    // would never get its message.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!display) env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VISCBOARD_BIN), args);
    // Waits without a time limit, so this helper suits only arguments with which the program ends
    // by itself; a board that came up would hold the test here.
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Returns the full path, so a call can stand inside an argument list or a settings text. An
// existing file of that name is overwritten, and the text is flushed when f is destroyed, before
// the caller goes on.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// Makes a folder read-only for everyone, root included (a read-only bind mount), where the
// system lets this process mount; undone at the end.
struct ReadOnly {
    QString folder;
    // Tells the caller whether the folder was set up as read-only. It must be looked at first:
    // where mounting is refused, the test is skipped instead of failing.
    bool made = false;
    explicit ReadOnly(const QString& f) : folder(f) {
        // Permission bits stop an ordinary user but not root. Without the write bit on the folder,
        // no entry in it can be created, renamed or removed, while reading and entering still
        // work.
        if (::geteuid() != 0) {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            made = true;
            return;
        }
        // Root needs a mount. Binding the folder onto itself makes it a mount point of its own, so
        // the remount below turns only this folder read-only and not the file system it lies on.
        made = QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("--bind"), folder, folder}) == 0;
        if (made && QProcess::execute(
                        QStringLiteral("mount"),
                        {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}) != 0) {
            // The bind worked but the remount did not: the bind is taken back here, and made is
            // cleared so that the destructor does not unmount a second time.
            QProcess::execute(QStringLiteral("umount"), {folder});
            made = false;
        }
    }
    ~ReadOnly() {
        // Unmounting comes first, because a read-only mount refuses the change of permissions that
        // follows. Both must be over before the temporary folder is deleted, so a ReadOnly is
        // declared after its QTemporaryDir and is thereby destroyed before it.
        if (::geteuid() == 0 && made) QProcess::execute(QStringLiteral("umount"), {folder});
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace

// Two tests here start the real binary and look at it from outside, by its exit code and output or
// by its memory mappings. The others call the checks, the settings loader, the file service or the
// board within the test's own process. A slot ending in _data fills the table for the slot of the
// same name.
class TestStartup : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The setup column is either a word the test turns into a --config argument (missing, folder,
    // binary, good) or the argument itself: "--bogus" and "stray" reach the program as they stand.
    void commandLineAndSettingsFile_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << "--help" << 0 << "out"
                              << "Usage:";
        QTest::newRow("help-all") << "--help-all" << 0 << "out"
                                  << "Usage:";
        QTest::newRow("version") << "--version" << 0 << "out"
                                 << "viscboard ";
        QTest::newRow("unknown option") << "--bogus" << 2 << "err"
                                        << "Unknown option 'bogus'";
        QTest::newRow("stray argument") << "stray" << 2 << "err"
                                        << "unexpected argument stray";
        QTest::newRow("missing --config") << "missing" << 2 << "err"
                                          << "does not exist.";
        QTest::newRow("--config a folder") << "folder" << 2 << "err"
                                           << "is a folder.";
        QTest::newRow("--config a binary") << "binary" << 2 << "err"
                                           << "is not a text file.";
        // The settings file of this row is a good one, so the exit code 2 can come only from the
        // missing display, which is looked at after the file.
        QTest::newRow("no display") << "good" << 2 << "err"
                                    << "no display to show the board on";
    }
    void commandLineAndSettingsFile() {
        QFETCH(QString, setup);
        QFETCH(int, code);
        QFETCH(QString, stream);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QStringList args;
        if (setup == QLatin1String("missing"))
            args = {QStringLiteral("--config"), dir.filePath(QStringLiteral("none.ini"))};
        else if (setup == QLatin1String("folder"))
            args = {QStringLiteral("--config"), dir.path()};
        else if (setup == QLatin1String("binary"))
            args = {QStringLiteral("--config"), Write(dir, QStringLiteral("b.ini"),
                                                      QByteArray("\x7f"
                                                                 "ELF\0\0\1",
                                                                 7))};
        else if (setup == QLatin1String("good"))
            args = {QStringLiteral("--config"),
                    Write(dir, QStringLiteral("g.ini"), "[Share]\nFolder=/tmp\n")};
        else
            args = {setup};
        const Run r = Viscboard(args);
        QCOMPARE(r.code, code);
        // The stream matters as well as the text: help and version belong on standard output,
        // errors on standard error. On a failure both are printed, so a message on the wrong
        // stream is seen at once.
        const QString& text = stream == QLatin1String("out") ? r.out : r.err;
        QVERIFY2(text.contains(says), qPrintable(r.out + r.err));
        // Of the present rows only --bogus gets here: help and version end with 0, and the setup
        // words of the other failing rows have no leading dash.
        if (code == 2 && setup != QLatin1String("good") && setup.startsWith(u'-'))
            QVERIFY(r.out.isEmpty());
    }

    // Each row: what is wrong, what the board says (every kind it reports, and a part of the
    // first message), and the health it shows. The board starts in every case.
    void misconfigurations_data() {
        QTest::addColumn<QString>("wrong");
        // The kinds are listed in the order the test gathers its findings, since the two lists are
        // compared element by element.
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("health");
        // Turns the kinds into plain ints, the form in which the test collects the kinds it found.
        const auto k = [](std::initializer_list<Kind> kinds) {
            QList<int> out;
            for (Kind kind : kinds)
                out << int(kind);
            return out;
        };
        // In this table a Share or Database finding goes with Unreachable, while Value or Log
        // findings alone leave the health at Ok.
        const int unreachable = int(board::HealthState::Unreachable);
        const int ok = int(board::HealthState::Ok);
        QTest::newRow("all well") << "none" << k({}) << "" << ok;
        // Without a file the defaults apply, and neither the default share nor the default
        // database can be reached here, hence two findings.
        QTest::newRow("no settings file")
            << "no file" << k({Kind::Share, Kind::Database})
            << "Share/Host: the share folder /mnt/ANALYSER/viscs "
               "does not exist or is not mounted (no settings file at "
            << unreachable;
        QTest::newRow("share missing") << "share missing" << k({Kind::Share})
                                       << "Share/Folder: the share folder " << unreachable;
        QTest::newRow("share a file")
            << "share file" << k({Kind::Share}) << "is not a folder" << unreachable;
        QTest::newRow("share read-only") << "share read-only" << k({Kind::Share})
                                         << "cannot be written by this board's user" << unreachable;
        // One mistake, two findings: the misspelt key is reported, and as ConnectString is then
        // not set at all, the default connection is tried and fails too.
        QTest::newRow("typo'd key") << "typo" << k({Kind::UnknownKey, Kind::Database})
                                    << "The setting Database/ConectString is not one the board "
                                       "knows; it is ignored (settings file "
                                    << unreachable;
        QTest::newRow("unknown data source")
            << "dsn" << k({Kind::Database})
            << "Database/ConnectString: the ODBC data source NO_SUCH_LAB is not set up"
            << unreachable;
        QTest::newRow("unknown driver")
            << "driver" << k({Kind::Database}) << "the ODBC driver No Such Driver is not installed"
            << unreachable;
        // The value finding comes first, so its message is the one compared. The data source does
        // not exist either, which gives the Database finding.
        QTest::newRow("password with ; not braced")
            << "unbraced" << k({Kind::Value, Kind::Database})
            << "Database/ConnectString: the password after PWD= holds a ';' and is not braced, so "
               "the driver reads only its start: brace it: PWD={...}"
            << unreachable;
        QTest::newRow("lab database missing")
            << "sqlite missing" << k({Kind::Database}) << "cannot be used: the file does not exist"
            << unreachable;
        QTest::newRow("not a lab database")
            << "sqlite other" << k({Kind::Database}) << "cannot be used: it is not a lab database"
            << unreachable;
        // Numbers and switches that cannot be used: told with the key, the value and the value
        // used instead; the board runs on with that.
        const auto value = [&](const char* key, const char* says) {
            QTest::newRow(key) << QString::fromLatin1(key) << k({Kind::Value})
                               << QString::fromLatin1(says) << ok;
        };
        value("Database/LoginTimeoutSeconds=abc",
              "Database/LoginTimeoutSeconds: \"abc\" is not a whole number of seconds from 0 to "
              "3600; 5 is used (settings file ");
        value("Database/LoginTimeoutSeconds=-1", "\"-1\" is not a whole number of seconds");
        value("Database/CommandTimeoutSeconds=1e3", "\"1e3\" is not a whole number of seconds");
        // Unlike the other values here, 0 is taken as it is; it is still reported, because of what
        // having no time limit means for the imports.
        value("Database/CommandTimeoutSeconds=0",
              "Database/CommandTimeoutSeconds: 0 means no time limit: a database that stops "
              "answering holds imports until it answers or the board is closed");
        value("Health/QuietMinutes=abc", "\"abc\" is not a whole number of minutes from 0");
        value("Share/HeldFileSeconds=-5", "Share/HeldFileSeconds: \"-5\" is not a whole number "
                                          "of seconds from 0 to 3600; 3 is used");
        value("Log/Files=1000", "Log/Files: \"1000\" is not a whole number of files from 0 to 100; "
                                "5 is used");
        value("Log/MaxSizeKB=0", "Log/MaxSizeKB: \"0\" is not a whole number of kilobytes");
        value("Database/ReuseConnections=maybe",
              "Database/ReuseConnections: \"maybe\" is neither true nor false; true is used");
        // Nobody, root included, can create a folder under /proc, so this row and the next fail to
        // write whichever user runs the tests. A history finding is of the kind Log too.
        QTest::newRow("history not writable")
            << "history" << k({Kind::Log})
            << "History/File: the history file /proc/viscboard/recent.tsv cannot be written ("
            << ok;
        QTest::newRow("log not writable") << "log" << k({Kind::Log})
                                          << "Log/File: the log file /proc/viscboard/x.log cannot "
                                             "be written ("
                                          << ok;
    }
    // Starts from settings in which all is well, spoils the one thing the row names, and gathers
    // the findings in a fixed order. Then it hands them to a board built on the same settings and
    // looks at what that board tells and shows.
    void misconfigurations() {
        QFETCH(QString, wrong);
        QFETCH(QList<int>, kinds);
        QFETCH(QString, says);
        QFETCH(int, health);
        LabFixture lab;
        QTemporaryDir dir;
        const QString share = dir.filePath(QStringLiteral("share"));
        QDir().mkpath(share);
        // Optional, so that only the one row that needs it touches permissions or mounts.
        std::optional<ReadOnly> readOnly;
        if (wrong == QLatin1String("share read-only")) {
            readOnly.emplace(share);
            if (!readOnly->made) QSKIP("this process can make no folder read-only");
        }
        // The replacements below search for the share's path, the connection string or the key
        // name exactly as written here; a change to this text has to be carried over to them.
        QString ini = QStringLiteral("[Share]\nFolder=%1\n[Database]\nConnectString=%2\n")
                          .arg(share, QString::fromStdString(lab.connect));
        // An ordinary text file with two uses: as a share that is not a folder, and as a "sqlite:"
        // file that is no lab database.
        const QString other = Write(dir, QStringLiteral("other.db"), "not a database at all");
        if (wrong == QLatin1String("share missing"))
            ini.replace(share, dir.filePath(QStringLiteral("gone")));
        if (wrong == QLatin1String("share file")) ini.replace(share, other);
        if (wrong == QLatin1String("typo"))
            ini.replace(QStringLiteral("ConnectString="), QStringLiteral("ConectString="));
        if (wrong == QLatin1String("dsn"))
            ini.replace(QString::fromStdString(lab.connect),
                        QStringLiteral("DSN=NO_SUCH_LAB;UID=u;PWD=p"));
        if (wrong == QLatin1String("driver"))
            ini.replace(QString::fromStdString(lab.connect),
                        QStringLiteral("DRIVER={No Such Driver};Database=x"));
        if (wrong == QLatin1String("sqlite missing"))
            ini.replace(QString::fromStdString(lab.connect),
                        QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("none.db")));
        if (wrong == QLatin1String("sqlite other"))
            ini.replace(QString::fromStdString(lab.connect), QStringLiteral("sqlite:") + other);
        if (wrong == QLatin1String("log"))
            ini += QStringLiteral("[Log]\nFile=/proc/viscboard/x.log\n");
        if (wrong == QLatin1String("history"))
            ini += QStringLiteral("[History]\nFile=/proc/viscboard/recent.tsv\n");
        // The password meant is "se;cret", but the ';' ends the value, so a driver would read only
        // "se".
        if (wrong == QLatin1String("unbraced"))
            ini.replace(QString::fromStdString(lab.connect),
                        QStringLiteral("DSN=NO_SUCH_LAB;UID=u;PWD=se;cret"));
        // For example "Database/LoginTimeoutSeconds=abc" gives the section Database and the line
        // "LoginTimeoutSeconds=abc", which goes right below the existing [Database] header.
        // "Log/Files=1000" finds no [Log] header, so the section is added at the end.
        if (wrong.contains(u'=')) { // SECTION/KEY=VALUE
            const QString section = wrong.section(u'/', 0, 0);
            const QString line = wrong.section(u'/', 1);
            const QString header = u'[' + section + QStringLiteral("]\n");
            if (ini.contains(header))
                ini.replace(header, header + line + u'\n');
            else
                ini += header + line + u'\n';
        }
        board::SettingsSource source{Write(dir, QStringLiteral("viscboard.ini"), ini.toUtf8()),
                                     true};
        if (wrong == QLatin1String("no file"))
            source = {dir.filePath(QStringLiteral("none.ini")), false};

        // None of these rows is a reason to refuse the settings file, not even the one whose file
        // does not exist: its source carries false.
        QVERIFY(board::CheckSettingsFile(source).empty());
        board::BoardSettings settings = board::LoadSettings(source.file);
        std::vector<StartupFinding> findings;
        // The log and history findings come first, then keys, values and targets. The kinds column
        // and the message compared, that of the first finding, both depend on this order. The log
        // is installed only in its own row.
        if (wrong == QLatin1String("log"))
            findings.push_back(board::LogFinding(source, settings.logFile,
                                                 platform::InstallLog(settings.logFile, {})));
        if (wrong == QLatin1String("history"))
            if (auto history = board::HistoryFinding(source, settings.historyFile))
                findings.push_back(*history);
        for (auto& f : board::CheckKeys(source))
            findings.push_back(f);
        for (auto& f : board::CheckValues(source, settings))
            findings.push_back(f);
        db::Session database;
        RegisterBackends(database);
        for (auto& f : board::CheckTargets(source, settings, database))
            findings.push_back(f);
        QList<int> found;
        for (const auto& f : findings)
            found << int(f.kind);
        QCOMPARE(found, kinds);
        // None of these findings may stop the start; exit code 2 is for a settings file or a
        // command line that cannot be used.
        QCOMPARE(board::ExitCodeFor(findings), 0);
        if (!findings.empty())
            QVERIFY2(QString::fromStdString(findings[0].message).contains(says),
                     findings[0].message.c_str());

        // The board starts, tells it once without waiting, and shows it.
        settings.logFile.clear();
        // The fixture is wanted for its services. Its own board is destroyed before another is
        // built on them with this row's settings.
        BoardFixture f;
        f.board.reset();
        f.board = std::make_unique<board::frm_Visc>(
            board::BoardServices{f.sound, f.placement, f.messages, *f.files, f.clock, f.session},
            settings, board::BoardPictures::FromResources());
        f.board->Controller().StartupFindings(findings);
        // One message however many findings there are: the "no settings file" row has two and is
        // still told once.
        QCOMPARE(f.messages.told.size(), findings.empty() ? std::size_t(0) : std::size_t(1));
        QVERIFY(f.messages.shown.size() == f.messages.told.size());
        QCOMPARE(int(f.board->Controller().CurrentHealth().state), health);
        // A tick of the timer must not wipe out the health that the findings set at the start.
        f.board->Controller().Timer1_Timer();
        QCOMPARE(int(f.board->Controller().CurrentHealth().state), health);
        // With value problems alone the health is Ok and gives no hint, so the message has to be
        // found in the import box's tooltip.
        if (kinds == QList<int>{int(Kind::Value)})
            QVERIFY(ImportBox(*f.board)->toolTip().contains(says));
    }

    // The commented sample settings file that is installed holds only keys the board knows.
    void theSampleSettingsFileIsKnownKeysOnly() {
        const board::SettingsSource sample{QStringLiteral(SAMPLE_INI), true};
        QVERIFY(board::CheckSettingsFile(sample).empty());
        QVERIFY(board::CheckKeys(sample).empty());
        // Every key is there, commented out, and only keys the board knows.
        const QString text = QString::fromStdString(ReadFile(sample.file));
        // Commented keys are not settings to a reader of the file, so the text itself is scanned:
        // ";Folder=" below "[Share]" becomes "Share/Folder".
        QString section;
        QStringList shown;
        for (const QString& line : text.split(u'\n')) {
            // For "[Share]" the ']' is at index 6, so 5 characters are taken from index 1:
            // "Share".
            if (line.startsWith(u'[')) section = line.mid(1, line.indexOf(u']') - 1);
            // The name must follow the ';' directly and run up to the '=', which keeps
            // explanations written as "; words" out of the list.
            static const QRegularExpression key(QStringLiteral("^;([A-Za-z]+)="));
            const auto m = key.match(line);
            QVERIFY2(!QRegularExpression(QStringLiteral("^[A-Za-z]+=")).match(line).hasMatch(),
                     qPrintable(line)); // none is set
            if (m.hasMatch()) shown << section + u'/' + m.captured(1);
        }
        // A key may be shown more than once, and the order in the file need not be that of
        // SettingKeys, so both lists are reduced to the same sorted form.
        shown.removeDuplicates();
        QStringList known = board::SettingKeys();
        shown.sort();
        known.sort();
        QCOMPARE(shown, known);

        // A copy of it changes no setting, whatever the computer's file sets.
        QTemporaryDir dir;
        // The computer's file sets values in several sections; an uncommented key in the sample
        // would override one of them and show up as a difference.
        const QString machine = Write(dir, QStringLiteral("machine.ini"),
                                      "[Database]\nLoginTimeoutSeconds=9\nLineIdentity=true\n"
                                      "[Share]\nHeldFileSeconds=0\n[Import]\nQuietStatuses=FIRST\n"
                                      "[Health]\nReportAfterSeconds=5\n");
        const board::BoardSettings copied = board::LoadSettings(sample.file, machine);
        const board::BoardSettings none =
            board::LoadSettings(dir.filePath(QStringLiteral("none.ini")), machine);
        // Comparing with the number 9 proves that the computer's file was read at all; otherwise
        // the comparisons below could also hold with both sides ignoring it.
        QCOMPARE(copied.loginTimeoutSeconds, 9);
        QCOMPARE(copied.lineIdentity, none.lineIdentity);
        QCOMPARE(copied.heldFileSeconds, none.heldFileSeconds);
        QCOMPARE(copied.quietStatuses, none.quietStatuses);
        QCOMPARE(copied.reportAfterSeconds, none.reportAfterSeconds);
        // The computer's file sets no connection string, so the built-in one must remain and not
        // an example from the sample.
        QCOMPARE(copied.connectString, QString::fromLatin1(board::DefaultConnect));

        // Each value shown is the default (the examples of a connection string, a share folder
        // and the paths aside), uncommented.
        QString uncommented;
        for (const QString& line : text.split(u'\n'))
            uncommented += (line.startsWith(u';') && line.contains(u'=') &&
                                    !line.startsWith(QLatin1String(";ConnectString")) &&
                                    !line.startsWith(QLatin1String(";Folder")) &&
                                    !line.startsWith(QLatin1String(";File"))
                                ? line.mid(1)
                                : line) +
                           u'\n';
        const QString set = Write(dir, QStringLiteral("set.ini"), uncommented.toUtf8());
        const board::BoardSettings d;
        const board::BoardSettings u = board::LoadSettings(set, QString());
        // This has to be checked by itself: an unusable value is replaced by its default, so the
        // comparisons below would pass in spite of it.
        QVERIFY(u.valueProblems.empty());
        QCOMPARE(u.loginTimeoutSeconds, d.loginTimeoutSeconds);
        QCOMPARE(u.commandTimeoutSeconds, d.commandTimeoutSeconds);
        QCOMPARE(u.reuseConnections, d.reuseConnections);
        QCOMPARE(u.lineIdentity, d.lineIdentity);
        QCOMPARE(u.lineIdentityDays, d.lineIdentityDays);
        QCOMPARE(u.shareHost, d.shareHost);
        QCOMPARE(u.heldFileSeconds, d.heldFileSeconds);
        QCOMPARE(u.logMaxKB, d.logMaxKB);
        QCOMPARE(u.logFiles, d.logFiles);
        QCOMPARE(u.quietMinutes, d.quietMinutes);
        QCOMPARE(u.reportAfterSeconds, d.reportAfterSeconds);
        QCOMPARE(u.quietStatuses, d.quietStatuses);
    }

    // The embedded lab database's libraries (SQLite, libsodium) and the sound library are
    // loaded only when used: not by a board on an ODBC data source, and the first two by a
    // board on a "sqlite:" database once its start-up check opens it.
    void whatTheSettingsDoNotUseIsNotLoaded() {
#ifndef __linux__
        QSKIP("reads the process's mappings from /proc");
#else
        QTemporaryDir dir;
        // Not being a lab database does no harm here: the check has to open the file to find that
        // out, and by then the libraries are loaded.
        const QString notLab = Write(dir, QStringLiteral("plain.db"), "not a lab database");
        for (const bool embedded : {false, true}) {
            // Each round has its own log. In a shared one the second round would find the first
            // round's message and read the mappings too early.
            const QString log = dir.filePath(QStringLiteral("board-%1.log").arg(embedded));
            const QString ini =
                Write(dir, QStringLiteral("board.ini"),
                      QStringLiteral("[Database]\nConnectString=%1\n[Share]\nFolder=%2\n"
                                     "[Log]\nFile=%3\n[History]\nFile=%2/recent.tsv\n")
                          .arg(embedded ? QStringLiteral("sqlite:") + notLab
                                        : QStringLiteral("DSN=NoSuchLabSource"),
                               dir.path(), log)
                          .toUtf8());
            // Started directly and not through Viscboard, which takes the display away and waits
            // for the end; this board must stay up while its mappings are read.
            QProcess board;
            board.start(QStringLiteral(VISCBOARD_BIN), {QStringLiteral("--config"), ini});
            QVERIFY(board.waitForStarted());
            // The database check's finding is logged after the board's first paint.
            const auto logged = [&] {
                QFile f(log);
                return f.open(QIODevice::ReadOnly) &&
                       f.readAll().contains("Database/ConnectString: ");
            };
            QTRY_VERIFY_WITH_TIMEOUT(logged(), 30000);
            // The mappings have to be read while the board runs, since its /proc entry goes away
            // with the process.
            QFile maps(QStringLiteral("/proc/%1/maps").arg(board.processId()));
            QVERIFY(maps.open(QIODevice::ReadOnly));
            const QByteArray mapped = maps.readAll();
            board.kill();
            // Waits until the killed board is gone, so that it writes nothing more to the folder
            // the next round uses.
            board.waitForFinished();
            // Checked both ways: the library's name must be absent with the ODBC source and
            // present with the "sqlite:" one.
            QCOMPARE(mapped.contains("libsqlite3"), embedded);
            QCOMPARE(mapped.contains("libsodium"), embedded);
            // Absent in both rounds, as nothing has made the board play a sound.
            QVERIFY(!mapped.contains("libcanberra"));
        }
#endif
    }

    // A share the board may read but not change: the error names the folder, which is what
    // someone has to fix, not the file.
    void aReadOnlyShareNamesTheFolder() {
        QTemporaryDir dir;
        // Written before the folder turns read-only; afterwards it would take no new file.
        const QString results = Write(dir, QStringLiteral("viscosities.txt"), "x\r\n");
        ReadOnly readOnly(dir.path());
        if (!readOnly.made) QSKIP("this process can make no folder read-only");
        const auto files = platform::MakeStdFileService();
        try {
            files->Rename(results.toStdString(),
                          dir.filePath(QStringLiteral("viscosities.tmp")).toStdString());
            QFAIL("renamed in a read-only folder");
        } catch (const platform::Error& e) {
            // Only the end is compared, because the beginning carries the error's own wording. The
            // file named is the target of the rename, viscosities.tmp.
            QVERIFY2(QString::fromStdString(e.Description())
                         .endsWith(dir.path() + QStringLiteral(" (the folder of viscosities.tmp, "
                                                               "which this user cannot change)")),
                     e.what());
        }
    }
};

// Makes the QApplication that the board's widgets need and runs the slots. The moc file is
// included below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
