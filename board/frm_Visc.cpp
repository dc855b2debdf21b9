/*
 * Shows the board as a frameless window and turns what the operator does on it into signals:
 * twelve position lights, an import tick box, the operator's label and a close picture. The
 * constructor places the controls, Form_Load sizes the window and maps each position's text to its
 * index, and the BoardController is made last. Results arrive through SetPositionStatus, which
 * finds the light by that index, while ShowHealth sets the colour of the frame that paintEvent
 * draws. The mouse handlers drag the window and share intStartX and intStartY, where -1 means no
 * drag. The close picture and the close event both end in Unload, which does its work once.
 */
#include "frm_Visc.h"

#include "HealthTray.h"
#include "RecentResultsWindow.h"

#include <PaintPacer.h>

#include <ConnectionString.h>
#include <Forms.h>
#include <JpegSize.h>
#include <Log.h>
#include <Numbers.h>
#include <QtPlatform.h>
#include <Twips.h>
#include <dbModule.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSysInfo>
#include <QUrl>
#include <cmath>

namespace board {

using platform::RGB;
using platform::ToPixels;

namespace {

// What a screen reader says of a light: its position and state, and the sample it showed last.
QString LightName(const QString& position, bool rerun, const QString& labNumber) {
    // For example "position 2 - 3: rerun, sample 4711"; a blank lab number leaves the sample out.
    QString name = QStringLiteral("position ") + position +
                   (rerun ? QStringLiteral(": rerun") : QStringLiteral(": ok"));
    if (!labNumber.trimmed().isEmpty()) name += QStringLiteral(", sample ") + labNumber.trimmed();
    return name;
}

constexpr std::int32_t Teal = RGB(0, 128, 128);
constexpr std::int32_t LightGrey = RGB(224, 224, 224);

// Widths and tops are in twips, measured inside the frame; the left edges are the same for every
// row and stand in the constructor.
struct PositionRow {
    // Serves as caption, tag and lookup key, so it must match the text SetPositionStatus builds:
    // bath, " - ", tube.
    const char* key;
    int labelWidth;
    int top;
};

// A row's place in this table is the index of its label in lbl_Bath and of its light in
// lbl_status: "2 - 3" is row 6 in both.
constexpr PositionRow kPositions[12] = {
    {"1 - 1", 1300, 720},  {"1 - 2", 1305, 1440}, {"1 - 3", 1305, 2280}, {"1 - 4", 1305, 3000},
    {"2 - 1", 1300, 3960}, {"2 - 2", 1300, 4680}, {"2 - 3", 1305, 5520}, {"2 - 4", 1305, 6240},
    {"3 - 1", 1300, 7200}, {"3 - 2", 1300, 7920}, {"3 - 3", 1305, 8760}, {"3 - 4", 1305, 9480},
};

// Controls are placed in the client area, inside the frame.
void Place(QWidget* w, int left, int top, int width, int height) {
    platform::PlaceTwips(w, left, top, width, height, FramePixels);
}

// A label of the board: opaque with a back colour, or transparent; a single border or none.
platform::ClickLabel* MakeLabel(QWidget* parent, const QString& name, bool opaque, bool border,
                                Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
    // The parent widget owns the label and deletes it, so callers keep plain pointers.
    auto* l = new platform::ClickLabel(parent);
    l->setObjectName(name);
    l->setAlignment(align);
    l->setFocusPolicy(Qt::NoFocus);
    // Without the fill a back colour would not show; with it off, the window's own colour shows
    // through.
    l->setAutoFillBackground(opaque);
    if (border) {
        l->setFrameShape(QFrame::Box);
        l->setFrameShadow(QFrame::Plain);
        l->setLineWidth(1);
    }
    return l;
}

} // namespace

// The pictures are read with their formats named: without a name, Qt loads every image
// plugin it has (and the JPEG library) to ask each whether it reads the file.
BoardPictures BoardPictures::FromResources() {
    // Only the panel's dimensions are kept, not its picture. If no size is found, the panel's size
    // is an invalid QSize.
    QFile panel(QStringLiteral(":/viscboard/panel.jpg"));
    QByteArray header;
    if (panel.open(QIODevice::ReadOnly)) header = panel.readAll();
    const auto size = platform::JpegSize(
        std::string_view(header.constData(), static_cast<std::size_t>(header.size())));
    return {QPixmap(QStringLiteral(":/viscboard/close.gif"), "gif"),
            size ? QSize(size->width, size->height) : QSize()};
}

QPixmap BoardPictures::Login() {
    // Through QImage: a pixmap loaded by name stays in Qt's pixmap cache after its last user.
    return QPixmap::fromImage(QImage(QStringLiteral(":/viscboard/login.png"), "png"));
}

// Whole numbers below ten million are written without point or exponent, others with up to seven
// significant digits: 120 gives "120", 12.5 gives "12.5" and 10000000 gives "1e+07". The limit
// also keeps the cast to an integer in range.
QString NumberText(float value) {
    if (value == std::floor(value) && std::fabs(value) < 1e7f)
        return QString::number(static_cast<long long>(value));
    return QString::number(static_cast<double>(value), 'g', 7);
}

frm_Visc::frm_Visc(BoardServices services, const BoardSettings& settings, BoardPictures pictures,
                   importing::ImportStep* step)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), sound_(services.sound),
      placement_(services.placement), pictures_(std::move(pictures)) {
    setObjectName(QStringLiteral("frm_Visc"));
    setWindowTitle(QString());
    setMouseTracking(true);
    // The board is rarely the active window (it runs beside others): its tooltips (health,
    // last results, the operator) show whenever the pointer rests on it.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    platform::SetBackColor(this, Teal);

    lbl_user = MakeLabel(this, QStringLiteral("lbl_user"), true, true);
    platform::SetBackColor(lbl_user, LightGrey);
    Place(lbl_user, 120, 120, 1335, 255);

    // The label has neither text nor tooltip yet, so a screen reader hears that nobody is signed
    // in until ShowOperator is called.
    lbl_user->setAccessibleName(OperatorName());

    chk_import = new QCheckBox(this);
    chk_import->setObjectName(QStringLiteral("chk_import"));
    platform::SetBackColor(chk_import, Teal);
    Place(chk_import, 1560, 120, 255, 255);

    img_Close = MakeLabel(this, QStringLiteral("img_Close"), false, false);
    img_Close->setPixmap(pictures_.close);
    // The position is in twips but the size is the picture's own in pixels, so Place, which takes
    // twips throughout, does not fit here.
    img_Close->setGeometry(FramePixels + ToPixels(1920), FramePixels + ToPixels(135),
                           pictures_.close.width(), pictures_.close.height());

    for (int i = 0; i < 12; ++i) {
        const PositionRow& p = kPositions[i];
        auto* bath = MakeLabel(this, QStringLiteral("lbl_Bath_%1").arg(i), false, false);
        bath->setText(QString::fromLatin1(p.key));
        platform::SetForeColor(bath, LightGrey);
        Place(bath, 240, p.top, p.labelWidth, 495);
        lbl_Bath.Add(bath);

        auto* light = MakeLabel(this, QStringLiteral("lbl_status_%1").arg(i), true, true);
        // Every light starts in the OK colour, before any result has come in.
        platform::SetBackColor(light, RGB(0, 255, 0));
        light->setAccessibleName(LightName(QString::fromLatin1(p.key), false, {}));
        Place(light, 1680, p.top, 495, 375);
        connect(light, &platform::ClickLabel::clicked, this, &frm_Visc::lbl_status_Click);
        lbl_status.Add(light);
    }

    lbl_Screen = MakeLabel(this, QStringLiteral("lbl_Screen"), false, true);
    platform::SetForeColor(lbl_Screen, RGB(255, 255, 255));
    Place(lbl_Screen, 5400, 120, 975, 330);
    lbl_coords = MakeLabel(this, QStringLiteral("lbl_coords"), false, true);
    platform::SetForeColor(lbl_coords, RGB(255, 255, 255));
    Place(lbl_coords, 6480, 120, 975, 330);

    const char* legend[2] = {"OK", "BAD"};
    // The legend is also where SetPositionStatus reads its colours: lbl_color(0) for ok,
    // lbl_color(1) for a rerun. A change here changes the lights too, except for their starting
    // green, which is set on its own above.
    const std::int32_t legendColour[2] = {RGB(0, 255, 0), RGB(255, 0, 0)};
    for (int i = 0; i < 2; ++i) {
        auto* l = MakeLabel(this, QStringLiteral("lbl_color_%1").arg(i), true, true,
                            Qt::AlignHCenter | Qt::AlignTop);
        l->setText(QString::fromLatin1(legend[i]));
        platform::SetBackColor(l, legendColour[i]);
        Place(l, 6960 + i * 600, 840, 495, 375);
        lbl_color.Add(l);
    }

    img_panel = new QLabel(this);
    img_panel->setObjectName(QStringLiteral("img_panel"));
    // This size must be set before Form_Load runs, because the window's size is worked out from
    // it.
    img_panel->setGeometry(FramePixels + ToPixels(2880), FramePixels, pictures_.panel.width(),
                           pictures_.panel.height());

    // A backlog changes a light for nearly every line: the board is painted at most 25 times a
    // second meanwhile.
    new platform::PaintPacer(this, std::chrono::milliseconds(40));

    connect(lbl_user, &platform::ClickLabel::clicked, this, &frm_Visc::signInAsked);
    connect(img_Close, &platform::ClickLabel::released, this, &frm_Visc::img_Close_MouseUp);
    // stateChanged also fires when code changes the box, so importToggled does not prove that a
    // person clicked it.
    connect(chk_import, &QCheckBox::stateChanged, this,
            [this] { Q_EMIT importToggled(ImportTicked()); });

    // Needs all the controls in place: it reads the panel's size and walks the position labels.
    Form_Load();
    platform::Forms::Load(this);
    // Made last because it gets the board itself: calls such as SetPositionStatus rely on the tags
    // and the position map that Form_Load fills.
    controller_ = new BoardController(*this, services, settings, step);
}

frm_Visc::~frm_Visc() {
    // Pairs with Forms::Load for a board destroyed without being closed; after Unload it is a
    // second call for the same window.
    platform::Forms::Unload(this);
}

void frm_Visc::Form_Load() {
    bShowCoords = true;
    const float panelHeight = platform::ToTwips(img_panel->height());
    const float panelWidth = platform::ToTwips(img_panel->width());
    const float height = panelHeight;
    // The window is as high as the panel and 1.2 times as wide: a panel 6000 twips wide gives a
    // window of 7200.
    const float width = static_cast<float>(static_cast<double>(panelWidth) * 1.2);
    setFixedSize(ToPixels(width), ToPixels(height));
    intStartX = -1;
    intStartY = -1;
    for (int i = lbl_Bath.LBound(); i <= lbl_Bath.UBound(); ++i) {
        QLabel* label = lbl_Bath(i);
        Control_Font_Format(label, label->text(), QStringLiteral("Arial"), 14, true,
                            platform::ForeColor(label));
        // The tag keeps the position's text, because a rerun replaces the caption with the lab
        // number and a later ok has to bring the position back.
        platform::SetTag(label, label->text());
        // The key is trimmed here and again in PositionIndex, so blanks around a position do not
        // matter.
        positions_.emplace(label->text().trimmed(), i);
    }
}

void frm_Visc::Control_Font_Format(QWidget* lblCtrl, const QString& sValue, const QString& sFont,
                                   std::int16_t iSize, bool bBold, const QVariant& vColor) {
    platform::SetControlProperty(lblCtrl, "Font", sFont);
    platform::SetControlProperty(lblCtrl, "FontBold", bBold);
    platform::SetControlProperty(lblCtrl, "ForeColor", vColor);
    platform::SetControlProperty(lblCtrl, "FontSize", static_cast<int>(iSize));
    // An empty value leaves the caption as it is, so a caption cannot be cleared through this
    // method.
    if (!sValue.isEmpty()) platform::SetControlProperty(lblCtrl, "Caption", sValue);
}

// Position 0 puts the window above all ordinary ones and 1 ends that; with any other value nothing
// is called and the answer is false.
bool frm_Visc::SetWindowOrder(platform::WindowHandle Hwnd, std::int32_t Position) {
    std::intptr_t insertAfter;
    if (Position == 0)
        insertAfter = platform::HWND_TOPMOST;
    else if (Position == 1)
        insertAfter = platform::HWND_NOTOPMOST;
    else
        return false;
    // The four zeros are ignored: the flags tell Windows to keep the window's place and size.
    return placement_.SetWindowPos(Hwnd, insertAfter, 0, 0, 0, 0,
                                   platform::SWP_NOMOVE | platform::SWP_NOSIZE) != 0;
}

void frm_Visc::Chime() {
    // The asynchronous flag lets the call return while the sound plays, so the board does not
    // stall on it.
    sound_.sndPlaySoundA("chimes.wav", platform::SND_ASYNC);
}

// Bath 2 and tube 3 make "2 - 3", which is index 6. A pair that is not on the board is ignored
// without a sound or a message.
void frm_Visc::SetPositionStatus(const std::string& labNumber, std::int16_t bath, std::int16_t tube,
                                 bool rerun, bool chime) {
    const int i =
        PositionIndex(QString::number(bath) + QStringLiteral(" - ") + QString::number(tube));
    if (i < 0) return;
    QLabel* label = lbl_Bath(i);
    // During a backlog most results leave a light as it was: nothing is changed then.
    const std::int32_t colour = platform::BackColor(lbl_color(rerun ? 1 : 0));
    // A rerun shows the sample's lab number in place of the position; an ok result restores the
    // position from the tag.
    const QString caption = rerun ? QString::fromStdString(labNumber) : platform::Tag(label);
    if (label->text() != caption) label->setText(caption);
    if (platform::BackColor(lbl_status(i)) != colour) platform::SetBackColor(lbl_status(i), colour);
    // This depends on the result, not on a change of the light: a second rerun at a light that is
    // already red chimes again.
    if (rerun && chime) Chime();
    // The position is taken from the tag, since the caption may hold a lab number by now. The
    // sample is named for ok results too, although the caption does not show it then.
    const QString name =
        LightName(platform::Tag(label).trimmed(), rerun, QString::fromStdString(labNumber));
    if (lbl_status(i)->accessibleName() != name) lbl_status(i)->setAccessibleName(name);
}

// Gives -1 for a position that is not on the board; callers must test for it before using the
// index.
int frm_Visc::PositionIndex(const QString& position) const {
    const auto at = positions_.find(position.trimmed());
    return at == positions_.end() ? -1 : at->second;
}

void frm_Visc::KeepOnTop() {
    // winId() creates the native window if there is none yet, so this also works before the board
    // is first shown.
    SetWindowOrder(static_cast<platform::WindowHandle>(winId()), 0);
}

// Null for an unknown position; LightTip then answers with an empty text and SetLightTip does
// nothing.
platform::ClickLabel* frm_Visc::LightAt(const QString& position) const {
    const int i = PositionIndex(position);
    return i < 0 ? nullptr : lbl_status(i);
}

QString frm_Visc::LightTip(const QString& position) const {
    const platform::ClickLabel* light = LightAt(position);
    return light ? light->toolTip() : QString();
}

void frm_Visc::SetLightTip(const QString& position, const QString& tip) {
    if (platform::ClickLabel* light = LightAt(position)) light->setToolTip(tip);
}

void frm_Visc::ShowHealth(const HealthStatus& h, const QString& tip) {
    platform::SetBackColor(chk_import, HealthColour(h.state));
    // Anything but ok fills the box itself as well: a square of colour that reads from across
    // the room, the tick still on it.
    QPalette pal = chk_import->palette();
    // When the health is ok again, the box takes its inner colour back from the application's
    // palette, which removes the fill of an earlier state.
    pal.setColor(QPalette::Base, h.state == HealthState::Ok
                                     ? QApplication::palette(chk_import).color(QPalette::Base)
                                     : platform::ToQColor(HealthColour(h.state)));
    chk_import->setPalette(pal);
    chk_import->setToolTip(tip);
    chk_import->setAccessibleName(QStringLiteral("import results: ") +
                                  QString::fromLatin1(HealthName(h.state)));
    chk_import->setAccessibleDescription(tip);
    // The whole board's edge too: the state reads from across the room.
    std::optional<QColor> frame;
    if (h.state != HealthState::Ok) frame = platform::ToQColor(HealthColour(h.state));
    // A repaint is asked for only when the frame's colour changes, so repeated reports of the same
    // state cost no painting. An empty healthFrame_ stands for ok.
    if (frame != healthFrame_) {
        healthFrame_ = frame;
        update();
    }
}

void frm_Visc::ShowOperator(const QString& userName, const QString& fullName) {
    lbl_user->setText(userName);
    lbl_user->setToolTip(fullName);
    // Must follow the two lines above: OperatorName builds its text from the label's text and
    // tooltip.
    lbl_user->setAccessibleName(OperatorName());
}

QString frm_Visc::OperatorLabel() const {
    return lbl_user->text();
}

bool frm_Visc::ImportTicked() const {
    return chk_import->checkState() == Qt::Checked;
}

QString frm_Visc::OperatorName() const {
    // The full name, kept in the tooltip, goes before the user name; the label's text is used only
    // when there is no tooltip.
    const QString who = lbl_user->toolTip().isEmpty() ? lbl_user->text() : lbl_user->toolTip();
    return who.isEmpty() ? QStringLiteral("operator: nobody signed in")
                         : QStringLiteral("operator: ") + who;
}

float frm_Visc::Left() const {
    return platform::ToTwips(x());
}
float frm_Visc::Top() const {
    return platform::ToTwips(y());
}

// Counts from the inner corner of the frame, so a point on the left or top edge gives a negative
// value.
QPointF frm_Visc::ClientTwips(QPointF px) const {
    return {platform::ToTwips(px.x() - FramePixels), platform::ToTwips(px.y() - FramePixels)};
}

void frm_Visc::ShowCoordinates(float X, float Y) {
    if (!bShowCoords) return;
    lbl_coords->setText(NumberText(X) + QStringLiteral(", ") + NumberText(Y));
    const float sx = Left() + X;
    const float sy = Top() + Y;
    lbl_Screen->setText(NumberText(sx) + QStringLiteral(", ") + NumberText(sy));
}

void frm_Visc::mousePressEvent(QMouseEvent* e) {
    // Kept in screen coordinates: during a drag the window follows the pointer, so a position
    // within the window would hardly change and could not tell a drag from a click.
    pressPosition_ = e->globalPosition().toPoint();
    rightPress_ = e->button() == Qt::RightButton;
    const QPointF p = ClientTwips(e->position());
    // Any button starts a drag, the right one included; the release decides whether a right press
    // was a click.
    intStartX = platform::CInt(p.x());
    intStartY = platform::CInt(p.y());
    setCursor(Qt::SizeAllCursor);
    ShowCoordinates(static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void frm_Visc::mouseMoveEvent(QMouseEvent* e) {
    const QPointF p = ClientTwips(e->position());
    const auto X = static_cast<float>(p.x());
    const auto Y = static_cast<float>(p.y());
    ShowCoordinates(X, Y);
    // With the window at 1500 twips, a press at 300 and the pointer now at 450, the new left is
    // 1500 + 450 - 300 = 1650. The pointer is then at 300 within the window again, so the next
    // move starts from a zero offset.
    if (intStartX != -1 && intStartY != -1) {
        // The window moves by the pointer's offset from the origin, so that the pointer keeps
        // its place on the board.
        const float left = Left() + X - intStartX;
        move(ToPixels(left), y());
        const float top = Top() + Y - intStartY;
        // Each move changes one axis and reads the other from the window, so this one keeps the
        // left edge just set.
        move(x(), ToPixels(top));
    }
}

// Ends the drag whichever button is let go. The menu test adds the horizontal and vertical
// distance from the press: with a drag distance of 10 pixels, 4 across and 5 down make 9 and open
// the menu, while 6 and 5 make 11 and do not.
void frm_Visc::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF p = ClientTwips(e->position());
    unsetCursor();
    ShowCoordinates(static_cast<float>(p.x()), static_cast<float>(p.y()));
    intStartX = -1;
    intStartY = -1;
    // A right click that did not move the board opens its menu; a right drag only drags.
    if (rightPress_ && e->button() == Qt::RightButton &&
        (e->globalPosition().toPoint() - pressPosition_).manhattanLength() <
            QApplication::startDragDistance())
        Q_EMIT menuAsked(e->globalPosition().toPoint());
    rightPress_ = false;
}

void frm_Visc::img_Close_MouseUp(QPointF position) {
    const float X = platform::ToTwips(position.x());
    const float Y = platform::ToTwips(position.y());
    const float W = platform::ToTwips(img_Close->width());
    const float H = platform::ToTwips(img_Close->height());
    // The board closes only if the button is let go over the picture; sliding off it before the
    // release leaves the board open.
    if (X > 0 && X <= W && Y > 0 && Y <= H) Unload();
}

void frm_Visc::lbl_status_Click() {
    Chime();
}

void frm_Visc::Unload() {
    if (unloaded_) return;
    // Set before the rest, so that a close event raised by a receiver of unloaded() finds the work
    // done and returns at once.
    unloaded_ = true;
    qCInfo(lcBoard) << "board closed";
    platform::Forms::Unload(this);
    hide();
    // Sent last, when the board is already hidden. The object is not deleted here and stays usable
    // for the receivers.
    Q_EMIT unloaded();
}

void frm_Visc::closeEvent(QCloseEvent* e) {
    Unload();
    e->accept();
}

void frm_Visc::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    platform::ShowWithoutTitle(this);
}

void frm_Visc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    // The health colour replaces the normal frame altogether. The four strips overlap at the
    // corners, which does not show because they share one colour.
    if (healthFrame_) {
        const int w = HealthFramePixels;
        for (const QRect& side :
             {QRect(0, 0, r.width(), w), QRect(0, r.height() - w, r.width(), w),
              QRect(0, 0, w, r.height()), QRect(r.width() - w, 0, w, r.height())})
            p.fillRect(side, *healthFrame_);
        return;
    }
    // A fixed dialog-style frame, 3 pixels on every side.
    p.setPen(QColor(240, 240, 240));
    // Light lines at the top and left and dark ones at the bottom and right make the frame look
    // raised; the dark ones are drawn later and win the corners they share.
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(64, 64, 64));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(QColor(212, 208, 200));
    // drawRect paints one pixel beyond the rectangle's width and height, hence the uneven insets:
    // in a board 100 pixels wide, this outline runs from pixel 1 to 98 and the next from 2 to 97.
    p.drawRect(r.adjusted(1, 1, -2, -2));
    p.drawRect(r.adjusted(2, 2, -3, -3));
}

} // namespace board
