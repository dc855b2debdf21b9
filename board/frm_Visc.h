#pragma once

#include "BoardController.h"
#include "Health.h"
#include "Settings.h"

#include <ClickLabel.h>
#include <Controls.h>
#include <Sound.h>
#include <WindowPlacement.h>

#include <QCheckBox>
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>

namespace board {

struct BoardPictures {
    QPixmap close;
    // The panel picture lies outside the window and is never drawn: only its size is kept.
    QSize panel;
    // The pictures compiled into the program.
    static BoardPictures FromResources();
    // The sign-in dialog's picture, decoded each time the dialog opens (a few milliseconds):
    // held only while the dialog is, not all day for the few sign-ins a day.
    static QPixmap Login();
};

// The status board's window: twelve position lights, the user label, the import check box and
// the close box on a narrow teal window without a title bar. It lays itself out, paints, drags
// and closes; what it shows is decided by its controller.
class frm_Visc : public QWidget {
    Q_OBJECT
  public:
    // Without an import step the board records results through dbModule.
    frm_Visc(BoardServices services, const BoardSettings& settings, BoardPictures pictures,
             importing::ImportStep* step = nullptr);
    ~frm_Visc() override;

    BoardController& Controller() { return *controller_; }

    void Control_Font_Format(QWidget* lblCtrl, const QString& sValue, const QString& sFont,
                             std::int16_t iSize, bool bBold, const QVariant& vColor);
    bool SetWindowOrder(platform::WindowHandle Hwnd, std::int32_t Position);
    // Back in the top-most band.
    void KeepOnTop();
    // A position's light: green, or red with the sample's lab number and (unless the caller
    // chimes once for several) a chime.
    void SetPositionStatus(const std::string& labNumber, std::int16_t bath, std::int16_t tube,
                           bool rerun, bool chime = true);
    void Chime();
    // The tooltip of the light at a position ("2 - 3").
    QString LightTip(const QString& position) const;
    void SetLightTip(const QString& position, const QString& tip);
    // The health round the check box: its colour, tooltip and what a screen reader says.
    void ShowHealth(const HealthStatus& health, const QString& tip);
    // The operator on the user label, the full name in its tooltip; empty: nobody.
    void ShowOperator(const QString& userName, const QString& fullName);
    QString OperatorLabel() const;
    bool ImportTicked() const;
    void ShowCoordinates(float X, float Y);
    // Closes the board for good; the process ends once the event loop regains control.
    void Unload();
    // Board-level left and top edges in twips.
    float Left() const;
    float Top() const;
    // Where a drag started, in client twips; (-1, -1) when no drag is under way.
    std::pair<std::int16_t, std::int16_t> DragStart() const { return {intStartX, intStartY}; }
    void SetShowCoords(bool show) { bShowCoords = show; }
    bool ShowsCoords() const { return bShowCoords; }

  Q_SIGNALS:
    // The board has been closed; nothing is left for the process to do.
    void unloaded();
    // The operator asks to sign in (a click on the user label).
    void signInAsked();
    // The import check box changed.
    void importToggled(bool ticked);
    // A right click that did not move the board.
    void menuAsked(QPoint globalPosition);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    // Controls; tests find them by object name.
    platform::ClickLabel* lbl_user;
    QCheckBox* chk_import;
    platform::ClickLabel* img_Close;
    platform::ControlArray<platform::ClickLabel> lbl_Bath;
    platform::ControlArray<platform::ClickLabel> lbl_status;
    platform::ControlArray<platform::ClickLabel> lbl_color;
    platform::ClickLabel* lbl_Screen;
    platform::ClickLabel* lbl_coords;
    QLabel* img_panel;

    // Board state
    std::int16_t intStartX = 0;
    std::int16_t intStartY = 0;
    bool bShowCoords = false;

    void Form_Load();
    void img_Close_MouseUp(QPointF position);
    void lbl_status_Click();
    // The pointer's place in twips, relative to the client area.
    QPointF ClientTwips(QPointF widgetPixels) const;
    // The light at a position ("2 - 3"); nothing for a position the board does not have.
    platform::ClickLabel* LightAt(const QString& position) const;
    // Which of the lights is at a position, -1 for none: looked up for every result shown.
    int PositionIndex(const QString& position) const;
    std::map<QString, int> positions_; // the positions' names as Form_Load tags them
    // What a screen reader says of the user label: who is signed in.
    QString OperatorName() const;

    platform::Sound& sound_;
    platform::WindowPlacement& placement_;
    BoardPictures pictures_;
    bool unloaded_ = false;
    // While the health is not all well: its colour, painted round the whole board.
    std::optional<QColor> healthFrame_;
    QPoint pressPosition_;
    bool rightPress_ = false;
    BoardController* controller_ = nullptr;
};

// The board's client area begins this many pixels inside the window's edges (the frame).
inline constexpr int FramePixels = 3;
// While the health is not all well, its colour runs round the whole board this wide, under the
// controls (none lies nearer the edge than that).
inline constexpr int HealthFramePixels = 8;

// The text of a number as the read-out shows it: at most seven significant digits, no blanks.
QString NumberText(float value);

} // namespace board
