#pragma once

#include <ClickLabel.h>
#include <Messages.h>
#include <Session.h>

#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <cstdint>

namespace login {

// The sign-in result, kept from the first showing of the dialog to the end of the process;
// each action changes only its own fields.
struct LoginRecord {
    std::int16_t intEmpNum = 0;
    QString strUserName;
    QString strFirstName;
    QString strLastName;
    std::int16_t intInput = 0;
    // Whether the last log in found an operator for its password.
    bool bFound = false;
};

inline constexpr std::int16_t InputLogin = 0;
inline constexpr std::int16_t InputCancel = 2;
inline constexpr std::int16_t InputLogoff = 7;

inline constexpr const char* EmptyPasswordText = "Please enter your password!";

// What the database answered to a password: the operator it belongs to, if any, or the error
// that kept it from answering.
struct PasswordCheck {
    bool found = false;
    std::int16_t empNum = 0;
    QString userName, firstName, lastName;
    std::string error; // the text the operator is shown; empty when the database answered
    // The database could not be reached at all (no data source, refused, no server): what to
    // tell, naming the data source and what to do.
    std::string unreachable;
};

// Asks the database for the operator with the password, on the calling thread (never the
// window's).
PasswordCheck CheckPassword(db::Session& database, const std::string& password);

// The password dialog: one picture with four click zones over its painted buttons, and the
// masked password box. It acts on clicks alone. Opened with open(): the caller acts on
// finished(), and the board goes on meanwhile.
class Form_Login : public QDialog {
    Q_OBJECT
  public:
    Form_Login(LoginRecord& record, platform::Messages& messages, db::Session& database,
               const QPixmap& picture, QWidget* owner);

    QLabel* img_Login;
    QLineEdit* txt_password;
    platform::ClickLabel* lbl_Login;
    platform::ClickLabel* lbl_Logoff;
    platform::ClickLabel* lbl_Cancel;
    platform::ClickLabel* lbl_Exit;

    // Asks the database for the operator with the typed password on a thread of its own; the
    // answer fills the record and closes the dialog, unless the check was given up meanwhile.
    void VerifyPassword();
    // Whether the password check is waiting for the database.
    bool Checking() const { return checking_; }

  Q_SIGNALS:
    // The password check found the database out of reach (the text names the data source).
    void databaseUnreachable(const QString& reason);

  protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void LoginClick();
    void LogoffClick();
    void CancelClick();
    void ExitClick();

    // While the password check waits, Log in and Log off do nothing; Cancel and the close zone
    // give the check up: the dialog closes at once, and the late answer is dropped unseen.
    void Abandon();
    void PasswordChecked(const PasswordCheck& check);

    QPointer<QWidget> owner_;
    bool checking_ = false;
    bool abandoned_ = false;
    LoginRecord& rec_;
    platform::Messages& messages_;
    db::Session& database_;
};

} // namespace login
