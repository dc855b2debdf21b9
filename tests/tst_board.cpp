// The board at start-up, its layout, Control_Font_Format and SetWindowOrder.
#include <BoardFixture.h>
#include <ConnectionString.h>
#include <Controls.h>
#include <JpegSize.h>
#include <Log.h>
#include <Settings.h>
#include <StartupCheck.h>
#include <Twips.h>
#include <dbModule.h>

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QImageWriter>
#include <QMessageBox>
#include <QtTest>
#include <thread>

using namespace testing;
using platform::RGB;

// Positions and sizes are converted one by one, at 15 twips to the pixel, and the frame is added
// to the position alone, because twips count from inside it. A left of 120 is 8 pixels plus the
// frame; a width of 1335 is 89.
static QRect TwipsRect(int l, int t, int w, int h) {
    using platform::ToPixels;
    return {board::FramePixels + ToPixels(l), board::FramePixels + ToPixels(t), ToPixels(w),
            ToPixels(h)};
}

// A slot that needs a board builds its own BoardFixture, so settings and recorded calls do not
// reach the next slot. What belongs to the whole process, such as the working folder or the
// message handler, has to be put back by hand.
class TestBoard : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Looks at a board that has just been built: not shown, not ticked, with no event loop run in
    // between.
    void startupState() {
        BoardFixture f;
        auto& b = *f.board;
        QCOMPARE(b.size(), QSize(178, 672)); // 2664 x 10080 twips
        QCOMPARE(b.width() * 15, 2670);      // the nearest whole pixel to 2664 twips
        QVERIFY(b.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(platform::BackColor(&b), RGB(0, 128, 128));
        QCOMPARE(f.session.strConnect, std::string(board::DefaultConnect));

        // The layout, control by control: twips rectangle, caption and colours at start.
        struct Row {
            // The object name by which the fixture finds the widget.
            QString name;
            QRect twips;
            QString caption;
            // -1 means that the colour is not checked for this control. No colour can be mistaken
            // for it, as RGB values are not negative.
            int back = -1, fore = -1;
        };
        const int grey = RGB(224, 224, 224), white = RGB(255, 255, 255);
        // Rectangles are in twips, as TwipsRect takes them. The board is 2664 twips wide, so the
        // controls with a left of 5400 or more lie outside the window on purpose; they are still
        // laid out and checked.
        std::vector<Row> layout = {
            {QStringLiteral("lbl_user"), {120, 120, 1335, 255}, {}, grey},
            {QStringLiteral("chk_import"), {1560, 120, 255, 255}, {}, RGB(0, 128, 128)},
            {QStringLiteral("img_Close"), {1920, 135, 240, 210}, {}},
            {QStringLiteral("lbl_Screen"), {5400, 120, 975, 330}, {}, -1, white},
            {QStringLiteral("lbl_coords"), {6480, 120, 975, 330}, {}, -1, white},
            {QStringLiteral("lbl_color_0"), {6960, 840, 495, 375}, QStringLiteral("OK"), Green},
            {QStringLiteral("lbl_color_1"), {7560, 840, 495, 375}, QStringLiteral("BAD"), Red},
        };
        // Listed and not calculated, because the steps are uneven: 720, 840, 720 within four
        // positions, then 960 to the next four.
        const int tops[12] = {720,  1440, 2280, 3000, 3960, 4680,
                              5520, 6240, 7200, 7920, 8760, 9480};
        // The two widths come out the same on screen: 1300 twips are 86.67 pixels and round to 87,
        // and 1305 are exactly 87.
        const int widths[12] = {1300, 1305, 1305, 1305, 1300, 1300,
                                1305, 1305, 1300, 1300, 1305, 1305};
        for (int i = 0; i < 12; ++i) {
            // Four positions to a group, both counted from 1: index 0 gives "1 - 1", 5 gives "2 -
            // 2" and 11 gives "3 - 4".
            const QString key = QStringLiteral("%1 - %2").arg(i / 4 + 1).arg(i % 4 + 1);
            layout.push_back({QStringLiteral("lbl_Bath_%1").arg(i),
                              {240, tops[i], widths[i], 495},
                              key,
                              -1,
                              grey});
            layout.push_back(
                {QStringLiteral("lbl_status_%1").arg(i), {1680, tops[i], 495, 375}, {}, Green});
        }
        for (const Row& r : layout) {
            auto* w = f.Find<QWidget>(r.name);
            QCOMPARE(w->geometry(),
                     TwipsRect(r.twips.x(), r.twips.y(), r.twips.width(), r.twips.height()));
            // Captions are compared for labels without a picture. The check box is no QLabel and
            // is passed over, so its row's empty caption claims nothing.
            if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull())
                QCOMPARE(label->text(), r.caption);
            if (r.back >= 0) QCOMPARE(platform::BackColor(w), r.back);
            if (r.fore >= 0) QCOMPARE(platform::ForeColor(w), r.fore);
        }
        // The load step formats the position labels and tags them with their keys.
        for (int i = 0; i < 12; ++i) {
            QLabel* label = f.Bath(i);
            QCOMPARE(platform::Tag(label), label->text());
            QCOMPARE(label->font().family(), QStringLiteral("Arial"));
            QCOMPARE(label->font().pointSize(), 14);
            QVERIFY(label->font().bold());
        }
        QCOMPARE(f.Import()->checkState(), Qt::Unchecked);
        QVERIFY(b.Controller().EmpNum().empty());
        QCOMPARE(b.DragStart(), std::make_pair(std::int16_t(-1), std::int16_t(-1)));
        QVERIFY(b.ShowsCoords());
        // The timer runs from the constructor on, but a tick needs an event loop and none has run
        // yet. That is why the placement calls are still empty at the end of this slot.
        QVERIFY(f.Timer()->isActive());
        QCOMPARE(f.Timer()->interval(), 1000);
        // Only the check box takes the keyboard focus.
        for (QWidget* w : b.findChildren<QWidget*>())
            QCOMPARE(w->focusPolicy() != Qt::NoFocus, w == f.Import());
        // The legend, the read-out and the panel lie outside the window; everything that the
        // operator sees lies inside the client area.
        const QRect client = b.rect().adjusted(3, 3, -3, -3);
        // For example, lbl_color_0 starts at 6960 twips, which is 464 pixels, far to the right of
        // a board 178 pixels wide.
        for (const char* name :
             {"lbl_color_0", "lbl_color_1", "lbl_Screen", "lbl_coords", "img_panel"})
            QVERIFY2(!b.rect().intersects(f.Find<QWidget>(QString::fromLatin1(name))->geometry()),
                     name);
        // The client area is the window less 3 pixels on each side, 172 x 666 of 178 x 672.
        // contains() demands the whole rectangle, so a label that runs into the frame by one pixel
        // fails.
        for (int i = 0; i <= 11; ++i) {
            QVERIFY(client.contains(f.Bath(i)->geometry()));
            QVERIFY(client.contains(f.Light(i)->geometry()));
        }
        QVERIFY(f.placement.calls.empty()); // the load step does not place the board
    }

    // Paths are told as the user writes them, and a share out of reach in the system's words.
    void pathsAndShareInTheSystemsWords() {
        board::BoardSettings s;
#ifdef _WIN32
        s.shareHost = QStringLiteral("NO-SUCH-HOST");
        QCOMPARE(s.ResultsFile(), QStringLiteral("\\\\NO-SUCH-HOST\\viscs\\viscosities.txt"));
        QCOMPARE(board::ShareFolderProblem(s.ShareFolder()), std::string("cannot be reached"));
        // The host is still set, so this also shows that a folder given outright wins over the one
        // built from the host. The forward slashes come back as backslashes.
        s.shareFolder = QStringLiteral("Z:/tmp/share");
        QCOMPARE(s.WorkFile(), QStringLiteral("Z:\\tmp\\share\\viscosities.tmp"));
#else
        s.shareHost = QStringLiteral("NO-SUCH-HOST");
        // Here a share is expected as a folder under /mnt with the host's name, which is why the
        // problem below speaks of mounting.
        QCOMPARE(s.ResultsFile(), QStringLiteral("/mnt/NO-SUCH-HOST/viscs/viscosities.txt"));
        QCOMPARE(board::ShareFolderProblem(s.ShareFolder()),
                 std::string("does not exist or is not mounted"));
#endif
    }

    void panelOfAnotherSizeResizesTheBoard() {
        auto pictures = board::BoardPictures::FromResources();
        // Both known panels fit a board 1.2 times as wide as the panel and just as high: 100 gives
        // 120, and the built-in 148 gives 177.6, rounded to 178.
        pictures.panel = QSize(100, 300);
        BoardFixture f(pictures);
        QCOMPARE(f.board->size(), QSize(120, 300));
    }

    // Only the panel's size is used: it is read from the JPEG's frame header, the size the
    // decoder finds, however the encoder wrote the file; anything else gives no size.
    void panelSizeIsReadFromItsHeader() {
        QFile panel(QStringLiteral(":/viscboard/panel.jpg"));
        QVERIFY(panel.open(QIODevice::ReadOnly));
        const QByteArray ours = panel.readAll();
        // Qt's decoder reads the same bytes, so the header reader is held to an independent answer
        // before the fixed size is checked.
        QCOMPARE(board::BoardPictures::FromResources().panel, QImage::fromData(ours).size());
        // Turns "no size" into QSize(), which is -1 x -1 and so differs from a size of 0 x 0; one
        // QCOMPARE then serves for good and bad input.
        const auto sizeOf = [](const QByteArray& b) {
            // The length is passed along because the bytes hold zeros; taken as a C string, the
            // picture would end at the first of them.
            const auto s = platform::JpegSize(
                std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
            return s ? QSize(s->width, s->height) : QSize();
        };
        QCOMPARE(sizeOf(ours), QSize(148, 672));
        for (const bool progressive : {false, true}) {
            // Two sides that differ, so a reader that swaps width and height is caught.
            QImage picture(37, 291, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            QImageWriter writer(&out, "jpeg");
            writer.setProgressiveScanWrite(progressive);
            // Puts a segment of text ahead of the frame header, so the reader has to step over it
            // to reach the size.
            writer.setText(QStringLiteral("Comment"), QStringLiteral("a segment before the frame"));
            QVERIFY(writer.write(picture));
            QCOMPARE(sizeOf(out.data()), QSize(37, 291));
            // Baseline or progressive frame; cut inside its header, no size.
            const qsizetype frame = out.data().indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
            // indexOf gives -1 when nothing is found. The cut below would then leave five bytes,
            // and the check would pass without having tested a cut frame.
            QVERIFY(frame > 0);
            // Keeps the marker, the length, the precision and the first of the two height bytes:
            // the frame is found, but its size is incomplete.
            QCOMPARE(sizeOf(out.data().left(frame + 6)), QSize());
        }
        // The lengths are given by hand because some literals hold zero bytes, at which a
        // QByteArray made from a plain C string would stop.
        for (const QByteArray& bad :
             {QByteArray(), QByteArray("\xFF\xD8", 2), QByteArray("\x89PNG\r\n\x1A\n", 8),
              QByteArray("\xFF\xD8\xFF\xDA\x00\x08\x00\x10\x00\x20\x03\x01", 12),
              QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x00\x00\x25\x03\x01\x22\x00\x02"
                         "\x11\x01\x03\x11\x01",
                         21)})
            QCOMPARE(sizeOf(bad), QSize());
    }

    void controlFontFormat_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("caption");
        QTest::newRow("empty leaves caption") << ""
                                              << "before";
        QTest::newRow("space is written") << " "
                                          << " ";
        QTest::newRow("text is written") << "00012345"
                                         << "00012345";
    }
    void controlFontFormat() {
        QFETCH(QString, value);
        QFETCH(QString, caption);
        BoardFixture f;
        // Starts with a caption of its own, so "not written" can be told from "written empty".
        // Font and colour are checked in every row: an empty value skips the caption and nothing
        // else.
        QLabel label(QStringLiteral("before"));
        f.board->Control_Font_Format(&label, value, QStringLiteral("Courier New"), 9, false,
                                     RGB(1, 2, 3));
        QCOMPARE(label.text(), caption);
        QCOMPARE(label.font().family(), QStringLiteral("Courier New"));
        QCOMPARE(label.font().pointSize(), 9);
        QVERIFY(!label.font().bold());
        QCOMPARE(platform::ForeColor(&label), RGB(1, 2, 3));
    }

    void controlFontFormatStopsAtAMissingProperty() {
        BoardFixture f;
        QWidget plain; // has fonts and colours, but no caption
        try {
            // The value must not be empty: an empty one leaves the caption alone, as the slot
            // above shows, and the missing property would not come into play.
            f.board->Control_Font_Format(&plain, QStringLiteral("x"), QStringLiteral("Arial"), 11,
                                         true, RGB(9, 9, 9));
            QFAIL("no error");
        } catch (const platform::Error& e) {
            QCOMPARE(e.Number(), 438);
        }
        QCOMPARE(plain.font().pointSize(), 11); // the steps before the caption stay applied
        QVERIFY(plain.font().bold());
    }

    void setWindowOrder_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("platformResult");
        QTest::addColumn<bool>("called");
        QTest::addColumn<qlonglong>("insertAfter");
        QTest::addColumn<bool>("result");
        // Position 0 asks to be placed after -1 and position 1 after -2; other positions make no
        // call.
        QTest::newRow("0 top-most") << 0 << 1 << true << qlonglong(-1) << true;
        QTest::newRow("1 not top-most") << 1 << 1 << true << qlonglong(-2) << true;
        // The call is made, but the platform answers 0, and SetWindowOrder has to pass that on as
        // false.
        QTest::newRow("0 platform fails") << 0 << 0 << true << qlonglong(-1) << false;
        // The platform would answer 1 here, so a false result can come only from the position
        // being refused, not from a failed call.
        QTest::newRow("2 does nothing") << 2 << 1 << false << qlonglong(0) << false;
        QTest::newRow("-1 does nothing") << -1 << 1 << false << qlonglong(0) << false;
    }
    void setWindowOrder() {
        QFETCH(int, position);
        QFETCH(int, platformResult);
        QFETCH(bool, called);
        QFETCH(qlonglong, insertAfter);
        QFETCH(bool, result);
        BoardFixture f;
        // The fixture's placement records calls and returns this value; no real window is moved,
        // so the handle below need not belong to one.
        f.placement.result = platformResult;
        QCOMPARE(f.board->SetWindowOrder(4242, position), result);
        QCOMPARE(f.placement.calls.size(), std::size_t(called ? 1 : 0));
        // Without a recorded call there is no calls[0] to read.
        if (!called) return;
        const PlacementCall& c = f.placement.calls[0];
        QCOMPARE(c.hwnd, platform::WindowHandle(4242));
        QCOMPARE(qlonglong(c.insertAfter), insertAfter);
        QCOMPARE(c.x + c.y + c.cx + c.cy, 0);
        QCOMPARE(c.flags, 3u);
    }

    void realPlacementKeepsTheBoardShown() {
        BoardFixture f;
        f.board->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.board.get()));
        platform::QtWindowPlacement real;
        // Taken once and used for both calls, so the handle must still name the board after the
        // first change of its window flags.
        const auto h = static_cast<platform::WindowHandle>(f.board->winId());
        QCOMPARE(real.SetWindowPos(h, platform::HWND_TOPMOST, 0, 0, 0, 0, 3), 1);
        QVERIFY(f.board->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Qt hides a shown widget when its window flags are set, so staying visible means that the
        // placement has shown it again.
        QVERIFY(f.board->isVisible());
        QCOMPARE(real.SetWindowPos(h, platform::HWND_NOTOPMOST, 0, 0, 0, 0, 3), 1);
        QVERIFY(!f.board->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(f.board->isVisible());
        // Handle 0 names no window. The answer is 0, the same failure value that SetWindowOrder
        // turns into false.
        QCOMPARE(real.SetWindowPos(0, platform::HWND_TOPMOST, 0, 0, 0, 0, 3), 0);
    }

    // The connection string reaches the driver whole, quoted or not, whatever it holds.
    void connectStringIsReadWhole_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("connect");
        // The semicolons are the point: an INI reader that takes one for the start of a comment
        // would hand on "DSN=LAB" and lose the rest.
        const QString whole = QStringLiteral("DSN=LAB;UID=u;PWD=p;QuotedID=No");
        const auto l = [](const char* text) { return QString::fromLatin1(text); };
        QTest::newRow("as the README writes it") << l("ConnectString=") + whole << whole;
        QTest::newRow("quoted") << l("ConnectString=\"") + whole + l("\"") << whole;
        QTest::newRow("spaces round it") << l("ConnectString =  ") + whole + l("  ") << whole;
        // The braces and the doubled brace come through untouched. Reading them is left to whoever
        // takes the string apart; the settings just hand it on.
        QTest::newRow("braces") << QStringLiteral("ConnectString=DSN=LAB;PWD={a;b=c}}d}")
                                << QStringLiteral("DSN=LAB;PWD={a;b=c}}d}");
        // A single quote within the value is an ordinary character and opens no quoted part.
        QTest::newRow("quote inside") << QStringLiteral("ConnectString=DSN=LAB;PWD=it's;X=1")
                                      << QStringLiteral("DSN=LAB;PWD=it's;X=1");
    }
    void connectStringIsReadWhole() {
        QFETCH(QString, line);
        QFETCH(QString, connect);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("board.ini"));
        // The line stands between other keys, so a connection string that swallowed or broke the
        // following line would show in the timeout of 9.
        WriteFile(ini, "[Share]\nHost=LAB7\n[Database]\n" + line.toStdString() +
                           "\nLoginTimeoutSeconds=9\n");
        const board::BoardSettings s = board::LoadSettings(ini);
        QCOMPARE(s.connectString, connect);
        QCOMPARE(s.loginTimeoutSeconds, 9);
#ifdef _WIN32
        const QString share = QStringLiteral("\\\\LAB7\\viscs\\"); // as the user writes it
#else
        const QString share = QStringLiteral("/mnt/LAB7/viscs/");
#endif
        QCOMPARE(s.ResultsFile(), share + QStringLiteral("viscosities.txt"));
        QCOMPARE(s.WorkFile(), share + QStringLiteral("viscosities.tmp"));
        // A settings file that does not exist is no error and gives the defaults.
        const board::BoardSettings d =
            board::LoadSettings(dir.filePath(QStringLiteral("none.ini")));
        QCOMPARE(d.connectString, QString::fromLatin1(board::DefaultConnect));
    }

    // Windows paths keep their backslashes (Qt's INI reader takes them for escapes); quoted,
    // they are Qt's to read.
    void pathsAreReadAsWritten() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("board.ini"));
        // In the file itself the backslashes are single. Read as escapes, the start of \tmp would
        // turn into a tab and the folder would be lost.
        WriteFile(ini, "[Share]\nFolder=Z:\\tmp\\wx\\share\n[Log]\nFile=C:\\logs\\board.log\n"
                       "[History]\nFile=\"/var/lib/viscboard/recent.tsv\"\n");
        const board::BoardSettings s = board::LoadSettings(ini);
        QCOMPARE(s.shareFolder, QStringLiteral("Z:\\tmp\\wx\\share"));
        QCOMPARE(s.logFile, QStringLiteral("C:\\logs\\board.log"));
        QCOMPARE(s.historyFile, QStringLiteral("/var/lib/viscboard/recent.tsv"));
    }

    // The computer's file (an IT person's) sets what the user's does not; the user's wins where
    // both set a key. "~" is the home folder.
    void machineWideSettings() {
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user.ini"));
        const QString machine = dir.filePath(QStringLiteral("machine.ini"));
        WriteFile(machine, "[Database]\nConnectString=DSN=LAB;UID=u;PWD={a;b}\n"
                           "LoginTimeoutSeconds=9\n[Share]\nFolder=~/share\n"
                           "[History]\nFile=~\n");
        // user.ini has not been written yet, so what is set here comes from the computer's file.
        // "~" is expanded at the start of a path and also when it stands alone.
        const board::BoardSettings m = board::LoadSettings(user, machine);
        QCOMPARE(m.connectString, QStringLiteral("DSN=LAB;UID=u;PWD={a;b}"));
        QCOMPARE(m.loginTimeoutSeconds, 9);
        QCOMPARE(m.shareFolder, QDir::homePath() + QStringLiteral("/share"));
        QCOMPARE(m.historyFile, QDir::homePath());

        WriteFile(user, "[Database]\nConnectString=sqlite:~/lab.db\n[Log]\nFile=~/x/board.log\n");
        const board::BoardSettings u = board::LoadSettings(user, machine);
        QCOMPARE(u.connectString, QStringLiteral("sqlite:~/lab.db")); // not a path setting
        // The user's file now exists but does not set the timeout, so the computer's 9 still
        // holds: the files are merged key by key, not one in place of the other.
        QCOMPARE(u.loginTimeoutSeconds, 9);
        QCOMPARE(u.logFile, QDir::homePath() + QStringLiteral("/x/board.log"));
        // Without the computer's file the timeout falls back to the default, which shows that the
        // 9 above came from there.
        QCOMPARE(board::LoadSettings(user, QString()).loginTimeoutSeconds,
                 db::DefaultLoginTimeoutSeconds);

        // A value that cannot be used names the file it came from; an empty connection string is
        // one, settled at once to the fallback the board will use.
        WriteFile(machine, "[Database]\nLoginTimeoutSeconds=soon\n[Import]\n"
                           "QuietStatuses=PENDING, FIRST OF TWO,,\n");
        WriteFile(user, "[Database]\nConnectString=\n");
        const board::BoardSettings bad = board::LoadSettings(user, machine);
        QCOMPARE(bad.connectString, QString::fromStdString(dbModule::FallbackConnect()));
        // Split at the commas, with the spaces round an entry removed and the empty entries
        // dropped; the spaces inside "FIRST OF TWO" stay.
        QCOMPARE(bad.quietStatuses,
                 (QStringList{QStringLiteral("PENDING"), QStringLiteral("FIRST OF TWO")}));
        // Problems from both files land in one list, the connection string's first. The tests
        // below rely on that order.
        QCOMPARE(bad.valueProblems.size(), std::size_t(2));
        QCOMPARE(bad.valueProblems[0],
                 "Database/ConnectString: empty; the board uses the built-in fallback \"" +
                     dbModule::FallbackConnect() + "\" (settings file " +
                     QDir::toNativeSeparators(user).toStdString() + ")");
        QCOMPARE(bad.valueProblems[1],
                 "Database/LoginTimeoutSeconds: \"soon\" is not a whole number of seconds from 0 "
                 "to 3600; 5 is used (settings file " +
                     QDir::toNativeSeparators(machine).toStdString() + ")");
        // Where each value set came from, for viscboard --check.
        const auto from = [](const QString& f) {
            return "settings file " + QDir::toNativeSeparators(f).toStdString();
        };
        // Keys whose value was refused are listed too, with the file that set them; keys set in
        // neither file are absent.
        QCOMPARE(bad.sources, (std::vector<std::pair<std::string, std::string>>{
                                  {"Database/ConnectString", from(user)},
                                  {"Database/LoginTimeoutSeconds", from(machine)},
                                  {"Import/QuietStatuses", from(machine)}}));
        // A status has to match a whole entry, capitals included.
        QVERIFY(board::QuietStatus(bad.quietStatuses, "FIRST OF TWO"));
        QVERIFY(!board::QuietStatus(bad.quietStatuses, "pending"));
        QCOMPARE(board::LoadSettings(user, QString()).quietStatuses,
                 QStringList{QStringLiteral("PENDING")});
#ifndef _WIN32
        // Of the folders in the list the first one is taken, although no settings file has been
        // written there.
        qputenv("XDG_CONFIG_DIRS", (dir.path() + QStringLiteral("/etc:/etc/xdg")).toUtf8());
        QCOMPARE(board::MachineSettingsFile(),
                 dir.path() + QStringLiteral("/etc/viscboard/viscboard.ini"));
        qunsetenv("XDG_CONFIG_DIRS");
        QCOMPARE(board::MachineSettingsFile(), QStringLiteral("/etc/xdg/viscboard/viscboard.ini"));
#else
        qputenv("PROGRAMDATA", "C:\\ProgramData");
        QCOMPARE(board::MachineSettingsFile(),
                 QStringLiteral("C:/ProgramData/viscboard/viscboard.ini"));
#endif
    }

    void masking_data() {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("masked");
        QTest::addColumn<QString>("named");
        QTest::newRow("default") << QString::fromLatin1(board::DefaultConnect)
                                 << "DSN=HALDOVEX_LABDB_ODBC;UID=haldovex;PWD=****;QuotedID=No"
                                 << "data source HALDOVEX_LABDB_ODBC";
        // Keys match in any case and with spaces round them. "b" has no "=" and so still belongs
        // to the password before it; "Password" begins a new key and is masked on its own.
        QTest::newRow("spaces and case") << "Server=x; pwd = a;b;Password=c"
                                         << "Server=x; pwd =****;Password=****"
                                         << "server x";
        QTest::newRow("braced password") << "DSN=LAB;PWD={ab;cd};UID=u"
                                         << "DSN=LAB;PWD=****;UID=u"
                                         << "data source LAB";
        // "}}" is a brace within the value, so the value runs on past ";x=y" to the single "}".
        // The server's name loses its braces in the readable form, but the masked string keeps
        // them.
        QTest::newRow("doubled brace") << "PWD={a}};x=y};UID=u;Server={h;1}"
                                       << "PWD=****;UID=u;Server={h;1}"
                                       << "server h;1";
        QTest::newRow("trailing ;") << "DSN=X;PWD=p;"
                                    << "DSN=X;PWD=****;"
                                    << "data source X";
        // Without braces the password goes on until a piece that looks like a key: "cr" and "et"
        // have no "=", "UID=u" has one and ends it.
        QTest::newRow("unbraced ; in the password") << "DSN=X;PWD=se;cr;et;UID=u"
                                                    << "DSN=X;PWD=****;UID=u"
                                                    << "data source X";
        // Not made of keys and values, so it comes back whole from both functions.
        QTest::newRow("embedded") << "sqlite:/lab.db"
                                  << "sqlite:/lab.db"
                                  << "sqlite:/lab.db";
    }
    void masking() {
        QFETCH(QString, connect);
        QFETCH(QString, masked);
        QFETCH(QString, named);
        QCOMPARE(QString::fromStdString(platform::MaskConnectionString(connect.toStdString())),
                 masked);
        QCOMPARE(QString::fromStdString(platform::DataSourceName(connect.toStdString())), named);
    }

    void theLogNeverShowsThePassword() {
        // Static because Qt takes the message handler as a plain function pointer, so the lambda
        // cannot capture anything.
        static QStringList lines;
        lines.clear();
        const auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& msg) { lines << msg; });
        // installFilter runs the new filter at once, so the old one is taken first.
        static QLoggingCategory::CategoryFilter before = nullptr;
        before = QLoggingCategory::installFilter(nullptr);
        QLoggingCategory::installFilter([](QLoggingCategory* c) {
            before(c);
            // The earlier filter has decided first, so other categories keep their levels. The
            // comparison covers the nine letters of "viscboard", which takes in categories whose
            // names go on after them.
            if (qstrncmp(c->categoryName(), "viscboard", 9) == 0) {
                c->setEnabled(QtDebugMsg, true);
                c->setEnabled(QtInfoMsg, true);
            }
        });
        {
            // The board is built and destroyed within the braces, so messages from both ends of
            // its life are collected.
            BoardFixture f; // default settings: the lab's data source string
        }
        // Put back before the checks, because a failed QVERIFY leaves the slot at once and the
        // handler would stay in place for the slots that follow.
        qInstallMessageHandler(previous);
        QLoggingCategory::installFilter(before);
        // Shows first that the string was logged at all; in an empty log the password would be
        // missing too and prove nothing.
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("PWD=****")));
        const QString connect = QString::fromLatin1(board::DefaultConnect);
        // Takes what follows "PWD=" and cuts it at the next semicolon.
        const QString password = connect.section(QStringLiteral("PWD="), 1).section(u';', 0, 0);
        // Guards the cut above: should the default string change its form, the test stops here and
        // does not go on to search the log for the wrong text.
        QVERIFY(password.size() == 8);
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(password));
    }

    void chimeIsFoundBesideTheProgram() {
        QTemporaryDir dir;
        const QString here = QDir::currentPath();
        // Beside the executable when the working folder has none.
        QVERIFY(QDir::setCurrent(dir.path()));
        // The temporary folder is still empty, so the search goes on to the program's own folder,
        // where the tests need a chimes.wav to lie.
        QCOMPARE(platform::FindSoundFile(QStringLiteral("chimes.wav")),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/chimes.wav"));
        // Now both folders have the file and the working folder wins. Four letters are enough, as
        // the search goes by the name and not by the contents.
        WriteFile(dir.filePath(QStringLiteral("chimes.wav")), "RIFF");
        QCOMPARE(platform::FindSoundFile(QStringLiteral("chimes.wav")),
                 dir.filePath(QStringLiteral("chimes.wav")));
        // Back before the temporary folder is removed, and so that the sounds below are looked for
        // from the usual place.
        QVERIFY(QDir::setCurrent(here));
        QVERIFY(platform::FindSoundFile(QStringLiteral("no-such.wav")).isEmpty());
        // The real call plays the file found, whether or not the machine has a sound device,
        // and says so for a file that is nowhere.
        auto sound = platform::MakeSystemSound();
        sound->sndPlaySoundA("chimes.wav", platform::SND_ASYNC);
        sound->sndPlaySoundA("chimes.wav", platform::SND_ASYNC); // cuts off the first
        QVERIFY(!sound->sndPlaySoundA("no-such.wav", platform::SND_ASYNC));
    }

    // No box waits: one told holds nothing, one shown holds its window; the same text told
    // again while its box is open opens no second box; Ctrl+C copies a box's text (for a call
    // to IT), as Windows's own boxes do; a box told from another thread opens on the window's.
    void boxesNeverWait() {
        // Counts just the boxes on screen: a closed one may live on until the event loop deletes
        // it, but is no longer visible.
        const auto openBoxes = [] {
            QList<QMessageBox*> boxes;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) boxes << b;
            return boxes;
        };
        platform::QtMessages messages;
        messages.Tell("Imports are held.");
        messages.Tell("Imports are held.");
        QCOMPARE(openBoxes().size(), qsizetype(1));
        QMessageBox* box = openBoxes().front();
        QVERIFY(!box->isModal());
        QCOMPARE(box->text(), QStringLiteral("Imports are held."));
        // Emptied first, so text left from elsewhere cannot pass for the box's.
        QApplication::clipboard()->clear();
        box->activateWindow(); // the operator clicks on it first
        QVERIFY(QTest::qWaitForWindowActive(box));
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        QVERIFY2(QApplication::clipboard()->text().contains(QStringLiteral("Imports are held.")),
                 qPrintable(QApplication::clipboard()->text()));
        box->close(); // deleted on close
        QTRY_COMPARE(openBoxes().size(), qsizetype(0));

        QWidget owner;
        owner.show();
        messages.SetOwner(&owner);
        messages.Show("The password was not recognised.");
        QCOMPARE(openBoxes().size(), qsizetype(1)); // opened, and this goes on
        // With an owner, Show() blocks that window and nothing else. The Tell() above opened a box
        // that blocks none.
        QCOMPARE(openBoxes().front()->windowModality(), Qt::WindowModal);
        openBoxes().front()->close();

        // The join is part of the test: this thread runs no events while it waits, so a Tell()
        // that waited for its box would hang here for good.
        std::thread([&messages] { messages.Tell("Told from the importer."); }).join();
        // The box is opened by this thread's event loop, which QTRY_COMPARE keeps running until
        // the box shows or the time is up.
        QTRY_COMPARE(openBoxes().size(), qsizetype(1));
        QCOMPARE(openBoxes().front()->text(), QStringLiteral("Told from the importer."));
        openBoxes().front()->close();
        // owner was declared after messages and so is destroyed first; without this, messages
        // would be left with a window that is gone.
        messages.SetOwner(nullptr);
    }

    // A backlog's progress in the import box's tooltip, gone when the pass is over.
    void backlogProgressInTheTooltip() {
        BoardFixture f;
        // The numbers are chosen to show the wording: thousands get a comma, and 300 seconds are
        // told as 5 minutes.
        f.board->Controller().BacklogProgress(1091, 3000, std::chrono::seconds(300));
        QVERIFY2(f.Import()->toolTip().contains(
                     QStringLiteral("Importing a backlog: line 1,091 of 3,000, about 5 min left.")),
                 qPrintable(f.Import()->toolTip()));
        // A total of 0 marks the end of the pass and takes the line out of the tooltip.
        f.board->Controller().BacklogProgress(0, 0, std::chrono::seconds(0));
        QVERIFY(!f.Import()->toolTip().contains(QStringLiteral("backlog")));
    }

    void tickPlacesTheBoardOnTop() {
        BoardFixture f;
        // Called directly, so exactly one tick has run when the calls are counted; the timer
        // itself gets no event loop here.
        f.board->Controller().Timer1_Timer();
        QCOMPARE(f.placement.calls.size(), std::size_t(1));
        QCOMPARE(f.placement.calls[0].hwnd, platform::WindowHandle(f.board->winId()));
        // The same -1 that SetWindowOrder passes for position 0, so a tick asks for the top-most
        // place.
        QCOMPARE(qlonglong(f.placement.calls[0].insertAfter), qlonglong(-1));
        QVERIFY(f.Timer()->isActive());
    }
};

QTEST_MAIN(TestBoard)
#include "tst_board.moc"
