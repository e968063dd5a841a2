#pragma once
// The connection window: the machine's name, the controller's address (four octet boxes or the
// own-network tick), the connect button, the documentation link and the version text. Laid out
// at 192 dots per inch.

#include <QLineEdit>
#include <QUrl>
#include <QWidget>
#include <array>

#include "windows/art.h"
#include "windows/fitted_label.h"
#include "windows/mouse_label.h"
#include "windows/picture.h"
#include "windows/picture_button.h"
#include "windows/window_frame.h"

// The maker's documentation page that the link opens.
extern const QUrl Documentation_Address;

// The octet in an address box's text. Throws std::runtime_error with the message the error
// dialog shows when the text is no whole number or no octet (0 to 255).
uint8_t Octet_From_Text(const QString& text);

class TfrmConnect : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmConnect(QWidget* parent = nullptr);
    ~TfrmConnect() override;

    const int Ppi;
    // A layout value at 192 dots per inch, scaled to Ppi.
    int Scaled(int value) const;

    Picture* ImgMain_Window = nullptr;
    Mouse_Label* lbl_Form_Titlebar_Move = nullptr;
    Picture* Img_Titlebar_Icon = nullptr;
    Mouse_Label* lbl_Window_Title = nullptr;
    Picture_Button* Img_Minimize_Window = nullptr;
    Picture_Button* Img_Close_Window = nullptr;
    Picture_Button* Img_My_ORVEK_Network_Tick = nullptr; // click only
    QLabel* lbl_Connected_To_My_ORVEK = nullptr;
    Picture* Img_IP_Addr_Boxes = nullptr;
    QLineEdit* Edit_IP0 = nullptr;
    QLineEdit* Edit_IP1 = nullptr;
    QLineEdit* Edit_IP2 = nullptr;
    QLineEdit* Edit_IP3 = nullptr;
    Picture_Button* Img_Button_Connect = nullptr;
    QLineEdit* Edit_Machine_Name = nullptr;
    QLabel* lbl_Machine_Name_Hint = nullptr;
    Mouse_Label* Label_Docs_Link = nullptr;
    Fitted_Label* lbl_VersionInfo = nullptr;

    Picture_Strip ImageList_Connect_Button;
    Picture_Strip ImageList_Minimize_Button;
    Picture_Strip ImageList_Close_Button;

    // Where the window stands, as the program placed or dragged it.
    Window_Place* Place = nullptr;

    bool Titlebar_Dragging = false;
    int32_t Titlebar_Drag_X = 0;
    int32_t Titlebar_Drag_Y = 0;

    std::array<QLineEdit*, 4> Octet_Boxes() const {
        return {Edit_IP0, Edit_IP1, Edit_IP2, Edit_IP3};
    }
    // The four octet boxes and their frame picture, hidden while the own-network tick is set.
    void Set_Address_Boxes_Visible(bool visible);

    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void Edit_Machine_NameChange();
    void Img_My_ORVEK_Network_TickClick();
    void Label_Docs_LinkClick();
    void Img_Button_ConnectClick();
    void Img_Close_WindowClick();
    void Img_Minimize_WindowClick();
    void lbl_Form_Titlebar_MoveMouseDown(Qt::MouseButton button, int32_t X, int32_t Y);
    void lbl_Form_Titlebar_MoveMouseMove(int32_t X, int32_t Y);
    void lbl_Form_Titlebar_MoveMouseUp(Qt::MouseButton button, int32_t X, int32_t Y);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void Create_Components();
    void Connect_Handlers();
};
