#include "QtPlatform.h"

#include <Mailbox.h>

#include "Error.h"
#include "Forms.h"
#include "Log.h"
#include "ModalFocus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef VISC_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace platform {

#ifdef _WIN32
void RaiseTopMost(QWindow* window); // WinRaise.cpp: windows.h stays out of this file
#endif

namespace {

#ifdef VISC_HAVE_XCB
// Asks the window manager to keep the window above the others. Sent every time, not only when
// Qt's own flag changes: a window manager may have dropped the state since (another window
// asked to be above, a workspace switch), and asking again for a state it has is harmless.
void KeepAboveOnX11(QWindow* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    };
    static const xcb_atom_t state = atom("_NET_WM_STATE");
    static const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE) return;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(window->winId());
    ev.type = state;
    ev.data.data32[0] = 1; // add
    ev.data.data32[1] = above;
    ev.data.data32[3] = 1; // from an application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

// Qt names a window without a title after the application on X11 (_NET_WM_NAME), which task
// bars and window lists show; the property is emptied once the window exists.
void EmptyNetWmName(QWindow* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    const char* name = "_NET_WM_NAME";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return;
    const char* utf8 = "UTF8_STRING";
    xcb_intern_atom_reply_t* type = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(utf8)), utf8), nullptr);
    if (type)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                            reply->atom, type->atom, 8, 0, "");
    std::free(type);
    std::free(reply);
    xcb_flush(c);
}
#endif

// Above every other top-most window, in the order Windows documents (and wine honours).
void RaiseAbove(QWindow* window) {
#ifdef _WIN32
    RaiseTopMost(window);
#else
    window->raise();
#endif
}

} // namespace

void ShowWithoutTitle(QWidget* window) {
    window->setWindowTitle(QString());
#ifdef VISC_HAVE_XCB
    if (window->windowHandle()) EmptyNetWmName(window->windowHandle());
#endif
}

int QtWindowPlacement::SetWindowPos(WindowHandle hwnd, std::intptr_t insertAfter, int, int, int,
                                    int, unsigned) {
    QWidget* widget = QWidget::find(static_cast<WId>(hwnd));
    if (!widget || !widget->isWindow()) return 0;
    const bool topmost = insertAfter == HWND_TOPMOST;
    if (!topmost && insertAfter != HWND_NOTOPMOST) return 0;
    // The flag changes on the native window in place: QWidget::setWindowFlag would hide the
    // board and show it again, which flickers and can take the focus.
    if (widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != topmost)
        widget->overrideWindowFlags(widget->windowFlags() ^ Qt::WindowStaysOnTopHint);
    if (QWindow* window = widget->windowHandle()) {
        if (window->flags().testFlag(Qt::WindowStaysOnTopHint) != topmost)
            window->setFlag(Qt::WindowStaysOnTopHint, topmost);
        if (topmost && widget->isVisible()) {
#ifdef VISC_HAVE_XCB
            KeepAboveOnX11(window);
#endif
            RaiseAbove(window);
            // Every dialog and message box of the program stays above the board, and each one
            // above the window it belongs to, as Windows keeps an owned window above its owner:
            // owners are raised first. (The sign-in dialog has no owner; its boxes do.)
            QList<QWidget*> above;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != widget && w->isVisible() && w->windowHandle() && qobject_cast<QDialog*>(w))
                    above << w;
            const auto depth = [](const QWidget* w) {
                int d = 0;
                for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
                    ++d;
                return d;
            };
            std::stable_sort(above.begin(), above.end(), [&](const QWidget* a, const QWidget* b) {
                return depth(a) < depth(b);
            });
            for (QWidget* w : above)
                RaiseAbove(w->windowHandle());
        }
    }
    return 1;
}

QWidget* QtMessages::Owner() const {
    // The window the message is about: an open dialog of the board (the sign-in), else the
    // board itself.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return parent_;
}

QMessageBox* QtMessages::NewBox(const std::string& text) const {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                QString::fromStdString(text), QMessageBox::Ok, Owner());
    // The board stays above all windows; a window manager may stack it above its own boxes
    // too (matchbox does), unless they stay above as well.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Ctrl+C copies the box's text, laid out as Windows lays out its own boxes' (for a call
    // to IT); Qt does so on Windows alone.
    auto* copy = new QAction(box);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(copy, &QAction::triggered, box, [box] {
        const QString rule = QStringLiteral("---------------------------\n");
        QApplication::clipboard()->setText(rule + box->windowTitle() + u'\n' + rule + box->text() +
                                           u'\n' + rule + QStringLiteral("OK\n") + rule);
    });
    box->addAction(copy);
    return box;
}

void QtMessages::OnWindowThread(std::function<void()> f) {
    if (QThread::currentThread() == qApp->thread()) return f();
    WindowThread().Post(std::move(f));
}

void QtMessages::Tell(const std::string& text) {
    OnWindowThread([this, text] {
        const QString t = QString::fromStdString(text);
        if (open_->contains(t)) return; // the same error, told again while its box is open
        open_->append(t);
        auto* box = NewBox(text);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        QObject::connect(box, &QObject::destroyed, [open = open_, t] { open->removeOne(t); });
        box->show();
    });
}

void QtMessages::Ask(const std::string& text, std::function<void()> onYes) {
    OnWindowThread([this, text, onYes = std::move(onYes)]() mutable {
        auto* box = NewBox(text);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::No);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Window-modal, as Show() says why; opened, not executed: the board goes on meanwhile.
        box->setWindowModality(Qt::WindowModal);
        (new ModalFocus(box))->setParent(box);
        QObject::connect(box, &QMessageBox::finished, box, [box, onYes = std::move(onYes)] {
            if (box->clickedButton() == box->button(QMessageBox::Yes)) onYes();
        });
        box->open();
    });
}

void QtMessages::Show(const std::string& text) {
    OnWindowThread([this, text] {
        auto* box = NewBox(text);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Modal for the window it belongs to, not for the application. For an application-modal
        // box Qt on X11 answers every focus its owner gets by asking the window manager to
        // activate the box at once; matchbox activates a dialog by focusing its owner first, so
        // each answer asks again: thousands of focus changes a second, the box deaf to clicks
        // and keys. A window-modal box blocks its owner all the same; Qt leaves its focus
        // alone, and ModalFocus brings it back where the focus comes to rest.
        box->setWindowModality(Qt::WindowModal);
        (new ModalFocus(box))->setParent(box);
        box->open();
    });
}

void ReportUnhandledError(const std::exception& e) {
    FlushLog();
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                QString::fromStdString(UnhandledErrorText(e)), QMessageBox::Ok);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QObject::connect(box, &QMessageBox::finished, [] {
        FlushLog();
        std::_Exit(1);
    });
    box->open();
}

QString FindSoundFile(const QString& name) {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList folders{QDir::currentPath(), exeDir,
                              exeDir + QStringLiteral("/../share/viscboard"),
                              QStringLiteral(VISCBOARD_DATADIR)};
    for (const QString& folder : folders) {
        const QFileInfo info(QDir(folder), name);
        if (info.isFile()) return info.absoluteFilePath();
    }
    return {};
}

} // namespace platform
