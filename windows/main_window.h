#pragma once
// The main window: the program's working window while a controller is connected. It carries
// the status display, the send, jobs-reset, disconnect and tools buttons, and the tools panel
// that doubles its width. It is the link's view.
//
// The window is split by concern over several files:
//   main_window.cpp         frame: creation, layouts, placement, drag, state, close, folder box
//   main_window_status.cpp  status display (progress ring, status line, blink, transfer errors)
//   main_window_tools.cpp   tools panel and tool list
//   main_window_files.cpp   G-code file drop, send button, time since the last send
//   main_window_labels.cpp  tools text file and QR label
// Members are public so that the other files and the tests reach them directly.

#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>

#include "link/link_view.h"
#include "windows/art.h"
#include "windows/fitted_label.h"
#include "windows/mouse_label.h"
#include "windows/picture.h"
#include "windows/picture_button.h"
#include "windows/window_frame.h"

// The tick state of the connection window's "Connected to My ORVEK network" tick.
extern bool My_Network_Ticked;

class TfrmMain : public QWidget, public Link_View {
    Q_OBJECT
  public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The density the window was scaled to at creation.
    const int Ppi;
    // A layout value at 96 dots per inch, scaled to Ppi.
    int Scaled(int value) const;

    // ---------------------------------------------------------------- frame
    Picture* ImgMain_Window_Normal = nullptr;
    Picture* ImgMain_Window_With_Tools = nullptr;
    Mouse_Label* lbl_Form_Titlebar_Move = nullptr;
    QLabel* lbl_Window_Title = nullptr;
    Picture* Img_Titlebar_Icon = nullptr;
    Picture_Button* Img_Minimize_Window = nullptr;
    Picture_Button* Img_Close_Window = nullptr;
    Picture_Button* Img_Settings_ICON = nullptr; // click only
    // Its designed font (cell height 30) shrinks only for a name too wide for the box.
    Fitted_Label* lbl_Machine_Name = nullptr;
    Picture_Button* Img_Button_Disconnect = nullptr;
    Picture* Img_Editbox_ORVEK_Folder_Name = nullptr;
    QLineEdit* Edit_ORVEK_Folder = nullptr;

    Picture_Strip ImageList_Disconnect_Button;
    Picture_Strip ImageList_Reset_Button;
    Picture_Strip ImageList_Tickbox; // used by the connection window's tick
    Picture_Strip ImageList_Minimize_Button;
    Picture_Strip ImageList_Close_Button;

    // Where the window stands, as the program placed or dragged it.
    Window_Place* Place = nullptr;

    // The title-strip drag.
    bool Titlebar_Dragging = false;
    int32_t Titlebar_Drag_X = 0;
    int32_t Titlebar_Drag_Y = 0;

    QTimer* tmr_Get_ORVEK_Info = nullptr;     // link tick, 200 ms
    QTimer* tmr_Connection_Timeout = nullptr; // watchdog, 100 ms
    QTimer* tmr_Messgae_Blink = nullptr;      // status blink, 500 ms
    QTimer* tmr_File_Sent_Time = nullptr;     // time since the last send, 1000 ms

    void FormCreate();
    void FormShow();
    void FormWindowStateChange();
    void FormClose();
    void FormDestroy();
    void Edit_ORVEK_FolderChange();
    void Img_Close_WindowClick();
    void Img_Minimize_WindowClick();
    void lbl_Form_Titlebar_MoveMouseDown(Qt::MouseButton button, int32_t X, int32_t Y);
    void lbl_Form_Titlebar_MoveMouseMove(int32_t X, int32_t Y);
    void lbl_Form_Titlebar_MoveMouseUp(Qt::MouseButton button, int32_t X, int32_t Y);
    void Img_Settings_ICONClick();

    // ---------------------------------------------------------------- connection lifecycle
    void tmr_Get_ORVEK_InfoTimer();
    void tmr_Connection_TimeoutTimer();
    void Img_Button_DisconnectClick();
    void Img_Button_Parts_ResetClick();

    // ---------------------------------------------------------------- status display
    Picture* Img_ProgressBar = nullptr;
    QLabel* lbl_Progress_Bar_Percentage = nullptr;
    // Its designed font sizes shrink only for a text too large for the box.
    Fitted_Label* lbl_Machine_Status = nullptr;
    Fitted_Label* lbl_NC_File_Name = nullptr;
    QLabel* lbl_NC_File_Sent_Time = nullptr;
    QLabel* lbl_Jobs = nullptr;
    Picture_Button* Img_Button_Parts_Reset = nullptr;
    Fitted_Label* lbl_ORVEK_Info = nullptr;
    // The 101 ring frames; drawn at run time by the status display.
    Picture_Strip ImageList_ProgressBar;

    void tmr_Messgae_BlinkTimer();

    // ---------------------------------------------------------------- G-code file and sending
    Picture* Img_Drop_NC_File = nullptr;
    Picture_Button* Img_Send_File_Connect = nullptr;
    Picture_Strip ImageList_Send_File_Button;
    // Whether dropped files are taken (the desktop refuses the drop while it is false).
    bool AllowDropFiles = true;

    void FormDropFiles(const QStringList& FileNames);
    void Img_Send_File_ConnectClick();
    void tmr_File_Sent_TimeTimer();

    // ---------------------------------------------------------------- tools panel
    Picture_Button* Img_Button_Tools = nullptr;
    // Rows 1 to 10 are elements 0 to 9.
    std::array<QLabel*, 10> lbl_Tool_No_Row{};
    std::array<QLabel*, 10> lbl_Tool_Name_Row{};
    Picture* Img_Tools_Scrollbar = nullptr;
    Mouse_Label* lbl_Tools_Sliderbar_Back = nullptr;
    Picture* Image_Tools_Sliderbar_32_Tools = nullptr;
    Picture* Image_Tools_Sliderbar_100_Tools = nullptr;
    Picture_Button* Img_Get_Tools_Data = nullptr;
    Picture_Strip ImageList_Tools_Button;
    Picture_Strip ImageList_Get_Tools_Button;
    Picture_Strip ImageList_Tools_Sliderbar_32_Tools;
    Picture_Strip ImageList_Tools_Sliderbar_100_Tools;
    bool Slider_Dragging = false;

    void Img_Button_ToolsClick();
    void Img_Get_Tools_DataClick();
    void Img_Button_ToolsMouseDown(Qt::MouseButton button);
    void Img_Button_ToolsMouseEnter();
    void Img_Button_ToolsMouseLeave();
    void lbl_Tools_Sliderbar_BackMouseDown(Qt::MouseButton button, int32_t X, int32_t Y);
    void lbl_Tools_Sliderbar_BackMouseMove(int32_t X, int32_t Y);
    void lbl_Tools_Sliderbar_BackMouseUp(Qt::MouseButton button, int32_t X, int32_t Y);
    // The window's wheel: delta > 0 turns away from the operator; position in the window's
    // client area. Returns whether the event was handled.
    bool FormMouseWheel(int32_t delta, QPoint position);

    // ---------------------------------------------------------------- tools text file, QR label
    Picture_Button* Img_Generate_Text_File = nullptr;
    Picture_Button* Img_QR_Code_ICON = nullptr; // click only
    Picture* Img_MAKE_WITH_ORVEK_LOGO = nullptr;
    Picture_Strip ImageList_Generate_Text_File_Button;

    void Img_Generate_Text_FileClick();
    void Img_QR_Code_ICONClick();

    // ---------------------------------------------------------------- Link_View
    // Status display (main_window_status.cpp).
    void Show_Progress(int32_t percent) override;
    void Report_Transfer_Error() override;
    void Show_Transfer_View() override;
    void Show_Controller_Info() override;
    bool Show_Machine_Status() override;
    // Tools panel (main_window_tools.cpp).
    void Set_Tools_Thumb() override;
    void Show_Tools(int32_t y) override;
    void Show_Getting_Tools() override;
    // Connection lifecycle (main_window.cpp).
    void Hide_Connected_Controls() override;
    void Show_Connected_Controls_View() override;
    void Show_Connecting_Status() override;
    void Show_Connecting_File_Line(const std::string& controller_ip) override;
    void Layout_Normal() override;
    void Apply_Layout() override;
    void Set_Machine_Name_Caption(const std::string& text) override;
    void Show_Connection_Window() override;
    int32_t Main_Window_Left() const override;
    int32_t Main_Window_Top() const override;
    // Timers (main_window.cpp, except Start_File_Sent_Time).
    int32_t Link_Tick_Interval() const override;
    void Set_Link_Tick_Interval(int32_t ms) override;
    void Set_Link_Tick_Enabled(bool on) override;
    void Set_Watchdog_Enabled(bool on) override;
    void Set_Blink_Enabled(bool on) override;
    void Start_File_Sent_Time() override;
    // File transfer (main_window_files.cpp).
    void Show_File_Line_Refusal(const std::string& text) override;
    void Show_Sending_Status() override;
    void Set_File_Sent_Time_Caption(const std::string& text) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Drops (main_window_files.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The wheel (main_window_tools.cpp).
    void wheelEvent(QWheelEvent* event) override;

  private:
    void Create_Components();
    void Connect_Handlers();
    void Place_Title_Buttons();
    Stored_Window_State window_state_;
};
