/*
 * Runs a frameless sign-in dialog, drawn as a picture with transparent click areas, and leaves its
 * result in the caller's LoginRecord. A login click hands the typed password to a background job,
 * which asks the database and posts a PasswordCheck back to the window's thread; only there are
 * the record and the widgets touched. The flag checking_ holds off a second login or a logoff
 * while an answer is due, and abandoned_ makes a late answer harmless. Every ending goes through
 * accept(), so the caller must read intInput and bFound, not the dialog's result code.
 */
#include "Form_Login.h"

#include <ConnectionString.h>
#include <Controls.h>
#include <Error.h>
#include <Jobs.h>
#include <LabProcedures.h>
#include <Log.h>
#include <Mailbox.h>
#include <Numbers.h>
#include <Outcome.h>
#include <QtPlatform.h>
#include <Twips.h>
#include <dbModule.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

namespace login {
namespace {

namespace lab = db::lab;
using platform::PlaceTwips;

platform::ClickLabel* Zone(QWidget* parent, const char* name, int l, int t, int w, int h) {
    auto* zone = new platform::ClickLabel(parent);
    zone->setObjectName(QString::fromLatin1(name));
    zone->setAttribute(Qt::WA_TranslucentBackground);
    // Clicking a zone leaves the keyboard focus in the password field, so typing can go on after a
    // message.
    zone->setFocusPolicy(Qt::NoFocus);
    PlaceTwips(zone, l, t, w, h);
    return zone;
}

// A password of spaces alone counts as blank. The trimmed copy serves only this test: the password
// itself is sent with its spaces.
bool IsBlank(const QString& s) {
    return platform::TrimSpaces(s.toStdString()).empty();
}

// The employee number as the Overview reads a 16-bit integer: "512.0" is 512, "2.5" is 2.
std::int16_t EmpNumber(const std::string& text) {
    const platform::Int16Reading r = platform::ReadInt16(text);
    switch (r.status) {
    case platform::Int16Status::Ok:
        return r.value;
    // A value such as 40000, above the 16-bit limit of 32767, raises an error instead of wrapping
    // to another employee's number. CheckPassword turns the exception into its error text.
    case platform::Int16Status::OutOfRange:
        throw platform::Error(platform::errnum::Overflow, "EMP_NUM out of range: " + text);
    case platform::Int16Status::NotANumber:
        break;
    }
    throw platform::Error(platform::errnum::TypeMismatch, "EMP_NUM is not a number: " + text);
}

} // namespace

Form_Login::Form_Login(LoginRecord& record, platform::Messages& messages, db::Session& database,
                       const QPixmap& picture, QWidget* owner)
    // No transient parent: some small window managers never show a frameless dialog that is
    // transient for a frameless board. The dialog is application-modal, stays above the
    // top-most board, and centres itself over it.
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      owner_(owner), rec_(record), messages_(messages), database_(database) {
    setObjectName(QStringLiteral("Form_Login"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(platform::ToPixels(7950), platform::ToPixels(3120));

    // Siblings created later stack above earlier ones, so the picture must come first; made last,
    // it would cover the field and the zones.
    img_Login = new QLabel(this);
    img_Login->setObjectName(QStringLiteral("img_Login"));
    img_Login->setPixmap(picture);
    PlaceTwips(img_Login, 0, 0, 7950, 3120);

    txt_password = new QLineEdit(this);
    txt_password->setObjectName(QStringLiteral("txt_password"));
    txt_password->setEchoMode(QLineEdit::Password);
    txt_password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    PlaceTwips(txt_password, 840, 960, 2175, 315);

    lbl_Exit = Zone(this, "lbl_Exit", 7080, 120, 735, 735);
    lbl_Login = Zone(this, "lbl_Login", 840, 2160, 2205, 870);
    lbl_Cancel = Zone(this, "lbl_Cancel", 5580, 2160, 2205, 870);
    lbl_Logoff = Zone(this, "lbl_Logoff", 3240, 2160, 2205, 870);

    connect(lbl_Login, &platform::ClickLabel::clicked, this, &Form_Login::LoginClick);
    connect(lbl_Logoff, &platform::ClickLabel::clicked, this, &Form_Login::LogoffClick);
    connect(lbl_Cancel, &platform::ClickLabel::clicked, this, &Form_Login::CancelClick);
    connect(lbl_Exit, &platform::ClickLabel::clicked, this, &Form_Login::ExitClick);
    txt_password->setFocus();
}

void Form_Login::showEvent(QShowEvent* e) {
    // Centred over the board, kept on its screen.
    if (QWidget* owner = owner_.data()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(owner->window()->geometry().center());
        if (QScreen* screen = owner->screen()) {
            // QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1919, a
            // dialog 530 wide may start at 1390 at most. The max keeps the upper bound from
            // falling below the lower one, which std::clamp forbids, when the dialog is larger
            // than the screen.
            const QRect avail = screen->availableGeometry();
            r.moveLeft(std::clamp(r.left(), avail.left(),
                                  std::max(avail.left(), avail.right() - r.width() + 1)));
            r.moveTop(std::clamp(r.top(), avail.top(),
                                 std::max(avail.top(), avail.bottom() - r.height() + 1)));
        }
        move(r.topLeft());
    }
    QDialog::showEvent(e);
    platform::ShowWithoutTitle(this);
}

// Keys the password field doesn't use arrive here. Passing them to QDialog would let Escape close
// the dialog with no choice written to the record.
void Form_Login::keyPressEvent(QKeyEvent* e) {
    // No key logs in, logs off or cancels: Enter and Escape do nothing here.
    e->accept();
}

void Form_Login::closeEvent(QCloseEvent* e) {
    // Only the zones close the dialog; a window-manager close is refused.
    if (!e->spontaneous()) return QDialog::closeEvent(e);
    e->ignore();
}

void Form_Login::LoginClick() {
    if (IsBlank(txt_password->text())) {
        messages_.Show(EmptyPasswordText);
        return;
    }
    // A second log in while the check waits is not acted on.
    if (checking_) return;
    rec_.intInput = InputLogin;
    VerifyPassword();
}

// The job isn't stopped, only its answer is ignored. The flag is needed because accept() hides the
// dialog without necessarily destroying it, so the pointer test in VerifyPassword could still
// pass.
void Form_Login::Abandon() {
    abandoned_ = true;
    qCInfo(lcLogin) << "password check given up; its answer will be dropped";
    accept();
}

// Runs on the job's thread, so it touches no widget and reports failures in the result rather than
// throwing. No match and a blank password both give found false with an empty error.
PasswordCheck CheckPassword(db::Session& database, const std::string& password) {
    PasswordCheck check;
    if (platform::TrimSpaces(password).empty()) return check;
    try {
        db::RowSet rs = dbModule::ExecuteSQL(
            database,
            db::Command::Procedure(lab::Login,
                                   {{lab::arg::Password, password, db::ArgKind::Text, true}}),
            true);
        if (!rs.AtEnd()) {
            check.empNum = EmpNumber(rs.Field(lab::col::EmpNum).value_or(""));
            const auto upper = [&rs](const char* column) {
                return QString::fromStdString(rs.Field(column).value_or("")).toUpper();
            };
            check.userName = upper(lab::col::UserFullName);
            check.firstName = upper(lab::col::FirstName);
            check.lastName = upper(lab::col::LastName);
            // Set only after every field has been read, so an employee number that fails to
            // convert leaves an error and no match.
            check.found = true;
            rs.Close();
            qCInfo(lcLogin) << "operator" << check.empNum << "signed in";
        } else {
            qCInfo(lcLogin) << "password matched no operator";
        }
    } catch (const std::exception& e) {
        qCWarning(lcLogin) << "password check failed:" << e.what();
        check.error = platform::UnhandledErrorText(e);
        // The cast gives null for other failures, such as a bad employee number; those keep the
        // plain error text and don't report the database as unreachable.
        const auto* command = dynamic_cast<const db::CommandError*>(&e);
        if (command && !command->Reached()) {
            check.unreachable = "The lab database (" +
                                platform::DataSourceName(database.strConnect) +
                                ") cannot be reached: run viscboard --check on this computer, "
                                "or ask the lab's IT.";
            check.error += "\n\n" + check.unreachable;
        }
    }
    return check;
}

void Form_Login::VerifyPassword() {
    // Cleared first, so a match from an earlier login can't pass for this one if the check fails.
    rec_.bFound = false;
    checking_ = true;
    QPointer<Form_Login> self(this);
    // The password is copied here because widgets may be read only on their own thread. The
    // session is captured by reference and must outlive the job, even when the dialog doesn't.
    platform::RunJob(
        [self, &database = database_, password = txt_password->text().toStdString()]() mutable {
            const PasswordCheck check = CheckPassword(database, password);
            // Back on the window's thread; a dialog closed meanwhile drops the answer unseen.
            platform::WindowThread().Post([self = std::move(self), check] {
                if (self) self->PasswordChecked(check);
            });
        });
}

void Form_Login::PasswordChecked(const PasswordCheck& check) {
    // Cleared before any return, so that after an error the operator can try again.
    checking_ = false;
    // Cancelled while the database was asked: its answer signs nobody in.
    if (abandoned_) return;
    if (!check.error.empty()) {
        // An unreachable database must not end the board: the operator is told, and the
        // dialog stays open for another try or a cancel.
        if (!check.unreachable.empty())
            Q_EMIT databaseUnreachable(QString::fromStdString(check.unreachable));
        messages_.Show(check.error);
        return;
    }
    if (check.found) {
        rec_.intEmpNum = check.empNum;
        rec_.strUserName = check.userName;
        rec_.strFirstName = check.firstName;
        rec_.strLastName = check.lastName;
        rec_.bFound = true;
    }
    // Closes on no match too, with bFound still false; only an error keeps the dialog open.
    accept();
}

void Form_Login::LogoffClick() {
    if (checking_) return; // acted on only when no check waits
    rec_.intEmpNum = -1;
    rec_.strUserName.clear();
    rec_.intInput = InputLogoff;
    accept();
}

void Form_Login::CancelClick() {
    rec_.intInput = InputCancel;
    ExitClick();
}

// The record is written before the dialog closes on either path. Unlike logoff, leaving is allowed
// during a check, which is then abandoned.
void Form_Login::ExitClick() {
    rec_.intEmpNum = -1;
    rec_.intInput = InputCancel;
    if (checking_) return Abandon();
    accept();
}

} // namespace login
