// Signing in as an operator does it: the user label clicked, the password typed, a zone
// clicked; on the embedded lab database.
#include <BoardFixture.h>
#include <EventLoopWaiter.h>
#include <Form_Login.h>
#include <ImportResultLine.h>
#include <LabFixture.h>
#include <LabProcedures.h>
#include <Worker.h>
#include <dbModule.h>

#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QFile>
#include <QAccessible>
#include <QtTest>
#include <functional>

using namespace testing;
using login::Form_Login;

namespace {

// Runs the action on the sign-in dialog as soon as it is open.
void OnDialog(std::function<void(Form_Login*)> action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (auto* d = qobject_cast<Form_Login*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(d);
            if (d->isVisible()) d->done(0); // a failed check must not leave the dialog open
        }
    });
    poll->start(5);
}

void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

struct Login {
    LabFixture lab;
    BoardFixture f{board::BoardPictures::FromResources(), nullptr,
                   QString::fromStdString(lab.connect)};
    board::frm_Visc& b = *f.board;
    bool stillOpen = false;
    QString boxText;

    // Opens the dialog from the user label, types the password and clicks the zone.
    void Do(const QString& password, const char* zone) {
        OnDialog([=, this](Form_Login* d) {
            boxText = d->txt_password->text();
            QTest::keyClicks(d->txt_password, password);
            Click(d->findChild<QWidget*>(QString::fromLatin1(zone)));
            stillOpen = d->isVisible();
            if (stillOpen) Click(d->lbl_Cancel);
        });
        Click(Control(b, "lbl_user"));
    }
    const login::LoginRecord& Rec() const { return *b.LoginRecord(); }
    QString Caption() const { return Control(b, "lbl_user")->text(); }
};

// lab_login answered only when the test opens the gate, on the worker: the dialog's check waits
// meanwhile, handling events.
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
        OnDialog([&](Form_Login* d) {
            QCOMPARE(d->size(), QSize(530, 208));
            QVERIFY(d->windowFlags().testFlag(Qt::FramelessWindowHint));
            QVERIFY(d->isModal());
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
            Click(d->lbl_Exit);
        });
        Click(Control(l.b, "lbl_user"));
        QVERIFY(l.b.EmpNum().empty());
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
        QCOMPARE(l.b.EmpNum(), std::string("512"));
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
        QVERIFY(l.b.EmpNum().empty());
    }

    void passwordArrivesLiterally() {
        Login l;
        l.Do(QString::fromLatin1(QuotedPassword), "lbl_Login");
        QCOMPARE(l.b.EmpNum(), std::string("77"));
        QCOMPARE(l.Caption(), QStringLiteral("JAAN O'NEIL"));
        l.Do(QString::fromLatin1(QuotedPassword).trimmed(), "lbl_Login"); // without its spaces
        QCOMPARE(l.b.EmpNum(), std::string("77"));
        QCOMPARE(l.f.messages.shown.size(), std::size_t(1)); // not recognised
    }

    // A wrong password signs nobody in, whatever came before.
    void wrongPasswordChangesNothingOnTheBoard() {
        Login l;
        l.Do(QStringLiteral("wrong"), "lbl_Login"); // first use
        QVERIFY(!l.stillOpen);
        QVERIFY(l.b.EmpNum().empty());
        QVERIFY(l.Caption().isEmpty());
        QCOMPARE(l.Rec().intEmpNum, std::int16_t(0));
        QCOMPARE(l.f.messages.shown.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(l.f.messages.shown[0])
                    .contains(QStringLiteral("not recognised")));

        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        l.Do(QStringLiteral("' OR '1'='1"), "lbl_Login"); // right after a sign-in
        QCOMPARE(l.b.EmpNum(), std::string("512"));
        QCOMPARE(l.Caption(), QStringLiteral("MARI TAMM"));

        l.Do(QString(), "lbl_Cancel");
        l.Do(QStringLiteral("wrong"), "lbl_Login"); // right after a cancel
        QCOMPARE(l.b.EmpNum(), std::string("512"));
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
            QCOMPARE(l.b.EmpNum(), std::string("512")); // the board is unchanged
            QCOMPARE(l.Caption(), QStringLiteral("MARI TAMM"));
        }
        l.Do(QString(), "lbl_Logoff");
        QCOMPARE(l.Rec().intEmpNum, std::int16_t(-1));
        QVERIFY(l.Rec().strUserName.isEmpty());
        QCOMPARE(l.Rec().strFirstName, QStringLiteral("MARI")); // the names stay
        QCOMPARE(l.Rec().intInput, std::int16_t(7));
        QCOMPARE(l.b.EmpNum(), std::string("-1"));
        QVERIFY(l.Caption().isEmpty());
        // Signing in again after a cancel works like any other sign-in.
        l.Do(QString(), "lbl_Cancel");
        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        QCOMPARE(l.Rec().intInput, std::int16_t(0));
        QCOMPARE(l.b.EmpNum(), std::string("512"));
        QVERIFY(l.f.messages.shown.empty());
    }

    void cancelBeforeTheFirstSignInLeavesTheImportClosed() {
        Login l;
        l.Do(QString(), "lbl_Exit");
        QVERIFY(l.b.EmpNum().empty());
        QVERIFY(!l.b.SignedIn());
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
        QCOMPARE(l.b.EmpNum(), std::string("0"));
        QVERIFY(l.Caption().isEmpty());
    }

    void unreachableDatabaseKeepsTheDialogOpen() {
        Login l;
        dbModule::strConnect =
            "sqlite:" + l.lab.dir.filePath(QStringLiteral("gone.db")).toStdString();
        l.Do(QString::fromLatin1(OperatorPassword), "lbl_Login");
        QVERIFY(l.stillOpen);
        QCOMPARE(l.f.messages.shown.size(), std::size_t(1));
        QVERIFY(l.b.EmpNum().empty());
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
        db::EventLoopWaiter waiter;
        BoardFixture f{board::BoardPictures::FromResources(), nullptr,
                       QStringLiteral("test:gated")};
        f.session.SetWaiter(&waiter);
        auto gate = std::make_shared<GatedLogin>();
        gate->fail = fail;
        f.session.ClearBackends();
        f.session.Register(gate);
        auto& b = *f.board;
        bool checked = false;
        OnDialog([&](Form_Login* d) {
            QTest::keyClicks(d->txt_password, QStringLiteral("mari"));
            QTimer::singleShot(0, d, [&, d] {
                QVERIFY(d->Checking());
                Click(d->lbl_Login);
                Click(Control(b, "lbl_user")); // the board opens no second dialog
                Click(d->findChild<QWidget*>(zone));
                const bool abandons = zone != QStringLiteral("lbl_Logoff");
                QCOMPARE(d->isVisible(), !abandons);
                checked = true;
                gate->Open();
            });
            Click(d->lbl_Login);
        });
        Click(Control(b, "lbl_user"));
        f.session.SetWaiter(nullptr);
        QVERIFY(checked);
        QTRY_COMPARE(db::AbandonedJobs(), 0);
        QCoreApplication::processEvents();
        QVERIFY(f.messages.shown.empty()); // no late box
        if (zone == QStringLiteral("lbl_Logoff")) {
            QCOMPARE(b.EmpNum(), std::string("77"));
            QCOMPARE(Control(b, "lbl_user")->text(), QStringLiteral("MARI TAMM"));
        } else {
            QVERIFY(b.EmpNum().empty()); // nobody signed in
            QVERIFY(Control(b, "lbl_user")->text().isEmpty());
        }
    }

    // A sign-in in the middle of an import pass: the commands built after it carry the new
    // number.
    void signInDuringAPass() {
        struct ClickAfterFirst final : importing::ImportStep {
            importing::ImportStep* real = nullptr;
            QWidget* userLabel = nullptr;
            int n = 0;
            importing::ImportOutcome ImportResultLine(const importing::ResultLine& r) override {
                if (++n == 1) QTimer::singleShot(0, userLabel, [this] { Click(userLabel); });
                return real->ImportResultLine(r);
            }
        } step;
        LabFixture lab;
        BoardFixture f{board::BoardPictures::FromResources(), &step,
                       QString::fromStdString(lab.connect)};
        importing::DbImportStep real(f.session, *f.board, *f.board);
        step.real = &real;
        step.userLabel = Control(*f.board, "lbl_user");
        f.board->SetEmpNum("-1");
        ImportBox(*f.board)->setCheckState(Qt::Checked);
        OnDialog([](Form_Login* d) {
            QTest::keyClicks(d->txt_password, QString::fromLatin1(QuotedPassword));
            Click(d->lbl_Login);
        });
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += ResultText("12345", 1, 1, "300", "30.0") + "\n";
        WriteFile(f.Results(), text);
        f.board->Timer1_Timer();
        f.board->Timer1_Timer();
        QVERIFY(!QFile::exists(f.Work()));
        const auto dets = lab.Lab().Determinations();
        QCOMPARE(dets.size(), std::size_t(3));
        QCOMPARE(dets[0].empNum, std::int64_t(-1));
        QCOMPARE(dets[1].empNum, std::int64_t(77));
        QCOMPARE(dets[2].empNum, std::int64_t(77));
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
