// Signing in as an operator does it: the user label clicked, the password typed, a zone
// clicked; on the embedded lab database.
#include <BoardFixture.h>
#include <Form_Login.h>
#include <ImportResultLine.h>
#include <Jobs.h>
#include <LabFixture.h>
#include <LabProcedures.h>
#include <dbModule.h>

#include <condition_variable>
#include <mutex>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QtTest>
#include <functional>

using namespace testing;
using login::Form_Login;

namespace {

void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The sign-in dialog, once it is open; nothing when none opens.
Form_Login* OpenDialog() {
    Form_Login* d = nullptr;
    (void)QTest::qWaitFor([&] {
        d = qobject_cast<Form_Login*>(QApplication::activeModalWidget());
        return d != nullptr;
    });
    return d;
}

// Clicks the zone, then waits until the dialog has acted: closed, or still open with its
// check over (a box told why).
bool ClickAndWait(Form_Login* d, QWidget* zone) {
    QPointer<Form_Login> dialog(d);
    Click(zone);
    if (!dialog) return true;
    return QTest::qWaitFor([&] { return !dialog || !dialog->isVisible() || !dialog->Checking(); },
                           30000);
}

// Closes a dialog left open, and waits until it is gone.
void CloseDialog(Form_Login* d) {
    QPointer<Form_Login> dialog(d);
    if (dialog && dialog->isVisible()) Click(dialog->lbl_Cancel);
    (void)QTest::qWaitFor([&] { return !dialog; });
}

struct Login {
    LabFixture lab;
    BoardFixture f;
    board::frm_Visc& b;
    explicit Login(importing::ImportStep* step = nullptr)
        : f{board::BoardPictures::FromResources(), step, QString::fromStdString(lab.connect)},
          b(*f.board) {}
    bool stillOpen = false;
    QString boxText;

    // Opens the dialog from the user label, types the password and clicks the zone.
    void Do(const QString& password, const char* zone) {
        Click(Control(b, "lbl_user"));
        Form_Login* d = OpenDialog();
        QVERIFY(d);
        QPointer<Form_Login> dialog(d);
        boxText = d->txt_password->text();
        QTest::keyClicks(d->txt_password, password);
        QVERIFY(ClickAndWait(d, d->findChild<QWidget*>(QString::fromLatin1(zone))));
        stillOpen = dialog && dialog->isVisible();
        if (dialog) CloseDialog(dialog);
    }
    const login::LoginRecord& Rec() const { return *b.Controller().LoginRecord(); }
    QString Caption() const { return Control(b, "lbl_user")->text(); }
};

// lab_login answered only when the test opens the gate: the dialog's check waits meanwhile, and
// the board goes on.
struct GatedLogin final : db::Backend {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool fail = false;
    bool Accepts(const std::string& c) const override { return c == "test:gated"; }
    db::Answer Run(const db::Target&, const db::Command&, db::Interrupt&) override {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return open; });
        if (fail) throw db::CommandError(db::Failure::Failed, 50000, "the server failed late");
        db::Answer a;
        a.rows = db::RowSet(std::make_unique<db::MemoryRows>(
            std::vector<std::string>(std::begin(db::lab::LoginColumns),
                                     std::end(db::lab::LoginColumns)),
            std::vector<std::vector<std::optional<std::string>>>{
                {"77", "Mari Tamm", "Mari", "Tamm"}}));
        return a;
    }
    void Open() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void dialogLayout() {
        Login l;
        l.b.move(400, 40);
        l.b.show();
        Click(Control(l.b, "lbl_user"));
        {
            Form_Login* d = OpenDialog();
            QVERIFY(d);
            QCOMPARE(d->size(), QSize(530, 208));
            QVERIFY(d->windowFlags().testFlag(Qt::FramelessWindowHint));
            QCOMPARE(d->windowModality(), Qt::ApplicationModal); // it holds the board
            QCOMPARE(d->txt_password->geometry(), QRect(56, 64, 145, 21));
            QCOMPARE(d->lbl_Login->geometry(), QRect(56, 144, 147, 58));
            QCOMPARE(d->lbl_Logoff->geometry(), QRect(216, 144, 147, 58));
            QCOMPARE(d->lbl_Cancel->geometry(), QRect(372, 144, 147, 58));
            QCOMPARE(d->lbl_Exit->geometry(), QRect(472, 8, 49, 49));
            QCOMPARE(d->img_Login->pixmap().size(), QSize(530, 208));
            QCOMPARE(d->txt_password->echoMode(), QLineEdit::Password);
            QVERIFY(d->lbl_Login->text().isEmpty());
            for (QWidget* w : d->findChildren<QWidget*>())
                QCOMPARE(w->focusPolicy() != Qt::NoFocus, w == d->txt_password);
            QCOMPARE(d->focusWidget(), d->txt_password);
            // Centred over the board.
            QCOMPARE(d->geometry().center().x(), l.b.geometry().center().x());
            // No key logs in or cancels.
            QTest::keyClicks(d->txt_password, QString::fromLatin1(OperatorPassword));
            QTest::keyClick(d->txt_password, Qt::Key_Return);
            QTest::keyClick(d, Qt::Key_Escape);
            QVERIFY(d->isVisible());
            // The board goes on while it is open: its tick still comes.
            QVERIFY(TimerOf(l.b)->isActive());
            QPointer<Form_Login> dialog(d);
            Click(d->lbl_Exit);
            QTRY_VERIFY(!dialog);
        }
        QVERIFY(l.b.Controller().EmpNum().empty());
    }

    void logInTakesTheOperatorOver() {
        Login l;
        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        QVERIFY(!l.stillOpen);
        QCOMPARE(l.Rec().intEmpNum, std::int16_t(512));
        QCOMPARE(l.Rec().strUserName, QStringLiteral("MARI TAMM"));
        QCOMPARE(l.Rec().strFirstName, QStringLiteral("MARI"));
        QCOMPARE(l.Rec().strLastName, QStringLiteral("TAMM"));
        QCOMPARE(l.Rec().intInput, std::int16_t(0));
        QCOMPARE(l.b.Controller().EmpNum(), std::string("512"));
        QCOMPARE(l.Caption(), QStringLiteral("MARI TAMM"));
        QVERIFY(l.f.messages.shown.empty());
        // What a screen reader hears of the label.
        QAccessibleInterface* label =
            QAccessible::queryAccessibleInterface(Control(l.b, "lbl_user"));
        QVERIFY(label);
        QCOMPARE(label->text(QAccessible::Name),
                 QStringLiteral("operator: MARI TAMM (employee number 512)"));
    }

    void emptyOrSpacesAskForThePassword_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
    }
    void emptyOrSpacesAskForThePassword() {
        QFETCH(QString, password);
        Login l;
        l.Do(password, "lbl_Login");
        QVERIFY(l.stillOpen);
        QCOMPARE(l.f.messages.shown, (std::vector<std::string>{login::EmptyPasswordText}));
        QCOMPARE(l.Rec().intInput, std::int16_t(2)); // then cancelled
        QVERIFY(l.b.Controller().EmpNum().empty());
    }

    void passwordArrivesLiterally() {
        Login l;
        l.Do(QString::fromLatin1(QuotedPassword), "lbl_Login");
        QCOMPARE(l.b.Controller().EmpNum(), std::string("77"));
        QCOMPARE(l.Caption(), QStringLiteral("JAAN O'NEIL"));
        l.Do(QString::fromLatin1(QuotedPassword).trimmed(), "lbl_Login"); // without its spaces
        QCOMPARE(l.b.Controller().EmpNum(), std::string("77"));
        QCOMPARE(l.f.messages.shown.size(), std::size_t(1)); // not recognised
    }

    // A wrong password signs nobody in, whatever came before.
    void wrongPasswordChangesNothingOnTheBoard() {
        Login l;
        l.Do(QStringLiteral("wrong"), "lbl_Login"); // first use
        QVERIFY(!l.stillOpen);
        QVERIFY(l.b.Controller().EmpNum().empty());
        QVERIFY(l.Caption().isEmpty());
        QCOMPARE(l.Rec().intEmpNum, std::int16_t(0));
        QCOMPARE(l.f.messages.shown.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(l.f.messages.shown[0])
                    .contains(QStringLiteral("not recognised")));

        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        l.Do(QStringLiteral("' OR '1'='1"), "lbl_Login"); // right after a sign-in
        QCOMPARE(l.b.Controller().EmpNum(), std::string("512"));
        QCOMPARE(l.Caption(), QStringLiteral("MARI TAMM"));

        l.Do(QString(), "lbl_Cancel");
        l.Do(QStringLiteral("wrong"), "lbl_Login"); // right after a cancel
        QCOMPARE(l.b.Controller().EmpNum(), std::string("512"));
        QCOMPARE(l.Caption(), QStringLiteral("MARI TAMM"));
        QCOMPARE(l.Rec().intEmpNum, std::int16_t(-1)); // the dialog's record keeps the cancel
        QCOMPARE(l.Rec().intInput, std::int16_t(0));
    }

    void logOffCancelAndCloseBox() {
        Login l;
        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        for (const char* zone : {"lbl_Cancel", "lbl_Exit"}) {
            l.Do(QStringLiteral("typed but ignored"), zone);
            QCOMPARE(l.Rec().intEmpNum, std::int16_t(-1));
            QCOMPARE(l.Rec().intInput, std::int16_t(2));
            QCOMPARE(l.Rec().strUserName, QStringLiteral("MARI TAMM"));
            QCOMPARE(l.b.Controller().EmpNum(), std::string("512")); // the board is unchanged
            QCOMPARE(l.Caption(), QStringLiteral("MARI TAMM"));
        }
        l.Do(QString(), "lbl_Logoff");
        QCOMPARE(l.Rec().intEmpNum, std::int16_t(-1));
        QVERIFY(l.Rec().strUserName.isEmpty());
        QCOMPARE(l.Rec().strFirstName, QStringLiteral("MARI")); // the names stay
        QCOMPARE(l.Rec().intInput, std::int16_t(7));
        QCOMPARE(l.b.Controller().EmpNum(), std::string("-1"));
        QVERIFY(l.Caption().isEmpty());
        // Signing in again after a cancel works like any other sign-in.
        l.Do(QString(), "lbl_Cancel");
        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        QCOMPARE(l.Rec().intInput, std::int16_t(0));
        QCOMPARE(l.b.Controller().EmpNum(), std::string("512"));
        QVERIFY(l.f.messages.shown.empty());
    }

    void cancelBeforeTheFirstSignInLeavesTheImportClosed() {
        Login l;
        l.Do(QString(), "lbl_Exit");
        QVERIFY(l.b.Controller().EmpNum().empty());
        QVERIFY(!l.b.Controller().SignedIn());
    }

    void everyShowingStartsEmpty() {
        Login l;
        l.Do(QStringLiteral("abc"), "lbl_Cancel");
        l.Do(QStringLiteral("def"), "lbl_Cancel");
        QCOMPARE(l.boxText, QString());
    }

    void operatorNumberZeroGetsNoCaption() {
        Login l;
        l.lab.Lab().AddOperator({0, "Nobody", "No", "Body"}, "zero-pw");
        l.Do(QStringLiteral("zero-pw"), "lbl_Login");
        QCOMPARE(l.b.Controller().EmpNum(), std::string("0"));
        QVERIFY(l.Caption().isEmpty());
    }

    void unreachableDatabaseKeepsTheDialogOpen() {
        Login l;
        l.f.session.strConnect =
            "sqlite:" + l.lab.dir.filePath(QStringLiteral("gone.db")).toStdString();
        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        QVERIFY(l.stillOpen);
        QCOMPARE(l.f.messages.shown.size(), std::size_t(1));
        QVERIFY(l.b.Controller().EmpNum().empty());
        // The box keeps the error's text and adds what cannot be reached and what to do; the
        // board shows it (magenta) until the database answers again.
        const QString box = QString::fromStdString(l.f.messages.shown[0]);
        QVERIFY2(box.startsWith(QStringLiteral("Run-time error '")), qPrintable(box));
        QVERIFY2(box.endsWith(QStringLiteral("\n\nThe lab database (sqlite:") +
                              l.lab.dir.filePath(QStringLiteral("gone.db")) +
                              QStringLiteral(") cannot be reached: run viscboard --check on this "
                                             "computer, or ask the lab's IT.")),
                 qPrintable(box));
        l.b.Controller().Timer1_Timer();
        QCOMPARE(l.b.Controller().CurrentHealth().state, board::HealthState::Unreachable);
        QVERIFY(l.b.Controller().CurrentHealth().reason.find("cannot be reached") !=
                std::string::npos);
        l.f.session.strConnect = l.lab.connect;
        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        QCOMPARE(l.b.Controller().EmpNum(), std::string("512"));
        l.b.Controller().Timer1_Timer();
        QVERIFY(l.b.Controller().CurrentHealth().state != board::HealthState::Unreachable);
    }

    // While the password check waits for the database, Log in, Log off and the board's user
    // label are not acted on; the answer, when it comes, is taken as if nothing was clicked.
    // Cancel gives the check up: the dialog closes at once, and neither its late answer nor
    // its late error reaches anyone.
    void clicksWhileTheCheckWaits_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<bool>("fail");
        QTest::newRow("log off, then the answer") << QStringLiteral("lbl_Logoff") << false;
        QTest::newRow("cancel, then the answer") << QStringLiteral("lbl_Cancel") << false;
        QTest::newRow("close box, then an error") << QStringLiteral("lbl_Exit") << true;
    }
    void clicksWhileTheCheckWaits() {
        QFETCH(QString, zone);
        QFETCH(bool, fail);
        BoardFixture f{board::BoardPictures::FromResources(), nullptr,
                       QStringLiteral("test:gated")};
        auto gate = std::make_shared<GatedLogin>();
        gate->fail = fail;
        f.session.ClearBackends();
        f.session.Register(gate);
        auto& b = *f.board;
        Click(Control(b, "lbl_user"));
        Form_Login* d = OpenDialog();
        QVERIFY(d);
        QPointer<Form_Login> dialog(d);
        QTest::keyClicks(d->txt_password, QStringLiteral("mari"));
        Click(d->lbl_Login);
        QVERIFY(d->Checking());
        Click(d->lbl_Login);
        Click(Control(b, "lbl_user")); // the board opens no second dialog
        Click(d->findChild<QWidget*>(zone));
        const bool abandons = zone != QStringLiteral("lbl_Logoff");
        QCOMPARE(dialog && dialog->isVisible(), !abandons);
        int dialogs = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Form_Login*>(w) && w->isVisible()) ++dialogs;
        QCOMPARE(dialogs, abandons ? 0 : 1);
        gate->Open();
        QTRY_VERIFY(!dialog);
        QTRY_COMPARE(platform::RunningJobs(), 0);
        QCoreApplication::processEvents();
        QVERIFY(f.messages.shown.empty()); // no late box
        if (zone == QStringLiteral("lbl_Logoff")) {
            QCOMPARE(b.Controller().EmpNum(), std::string("77"));
            QCOMPARE(Control(b, "lbl_user")->text(), QStringLiteral("MARI TAMM"));
        } else {
            QVERIFY(b.Controller().EmpNum().empty()); // nobody signed in
            QVERIFY(Control(b, "lbl_user")->text().isEmpty());
        }
    }

    // A sign-in in the middle of an import pass on the importer's thread: every command sent
    // after the database answered the sign-in carries the new number, without waiting for the
    // pass to end.
    void signInDuringAPass() {
        struct HoldAfterFirst final : importing::ImportStep {
            importing::ImportStep* real = nullptr;
            Gate gate;
            int n = 0;
            importing::ImportOutcome ImportResultLine(const importing::ResultLine& r) override {
                const auto outcome = real->ImportResultLine(r);
                if (++n == 1) gate.Arrive();
                return outcome;
            }
        } step;
        Login l(&step);
        auto& b = l.b;
        importing::DbImportStep real(l.f.session, b.Controller().Importer().Positions(),
                                     b.Controller().Operator());
        step.real = &real;
        b.Controller().SetEmpNum("-1");
        b.Controller().StartImporter();
        ImportBox(b)->setCheckState(Qt::Checked);
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += ResultText("12345", 1, 1, "300", "30.0") + "\n";
        WriteFile(l.f.Results(), text);
        QTRY_VERIFY_WITH_TIMEOUT(step.gate.Arrived(), 30000);
        l.Do(QString::fromLatin1(QuotedPassword), "lbl_Login"); // while the pass is held
        QCOMPARE(b.Controller().EmpNum(), std::string("77"));
        step.gate.Open();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(l.f.Work()) && !QFile::exists(l.f.Results()),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(l.lab.Lab().Determinations().size(), std::size_t(3), 30000);
        const auto dets = l.lab.Lab().Determinations();
        QCOMPARE(dets[0].empNum, std::int64_t(-1));
        QCOMPARE(dets[1].empNum, std::int64_t(77));
        QCOMPARE(dets[2].empNum, std::int64_t(77));
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
