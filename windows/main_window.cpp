/*
 * Builds the main window's frameless widgets at positions scaled to the screen's density, wires
 * their signals to the handler methods, loads the saved settings into them and implements the
 * Link_View calls for layout, placement, the connected-state controls and the timers. The
 * constructor's order matters: components exist before handlers are connected, and the window is
 * registered as the link's view before FormCreate, whose last step can call Connect_Controller.
 * Every move of the window, whether by the title-strip drag or by the program, goes through Place,
 * which FormDestroy reads to save the position. The four timers are created stopped; the link
 * switches them through the Set_*_Enabled calls.
 */
#include "windows/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QShowEvent>
#include <mutex>

#include "link/connection.h"
#include "link/link_state.h"
#include "link/link_tick.h"
#include "settings/settings.h"
#include "windows/app.h"
#include "windows/colours.h"
#include "windows/connect_window.h"
#include "windows/error_guard.h"
#include "windows/fonts.h"
#include "windows/message_window.h"
#include "windows/mouse_handlers.h"
#include "windows/placement.h"
#include "windows/scaling.h"
#include "windows/screen.h"
#include "windows/window_frame.h"

// Set by FormCreate from Settings.My_Network being non-zero; it chooses the connection window's
// tick picture and whether its address boxes are visible.
bool My_Network_Ticked = false;

namespace {
// Tops of the ten tool rows in 96-dpi layout units, scaled through `at` in Create_Components; row
// 8's name label is the one exception and uses 290.
constexpr int Row_Tops[10] = {59, 87, 116, 145, 174, 203, 232, 260, 288, 319};
} // namespace

// Ppi is read once from the current screen and fixes every scaled size for the window's lifetime.
TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      Ppi(Current_Screen().Pixels_Per_Inch()) {
    setWindowTitle(QStringLiteral("ORVEK Link"));
    Set_Background(this, Colour_Window);
    // Drops are taken by the whole window; the folder box turns its own drops off so that files
    // dropped on it still reach the window's drop handlers.
    setAcceptDrops(true);
    // The global refers to the window from the start of its creation, as the creation steps
    // of the other windows expect.
    frmMain = this;
    // Until it is first shown the window stands at the saved position, so that a message at
    // start-up is centred where the window will come up.
    Place = new Window_Place(*this);
    Place->Move_To(QPoint(Settings.Window_Left, Settings.Window_Top));
    // Components first, then handlers, since Connect_Handlers dereferences every widget pointer
    // Create_Components sets.
    Create_Components();
    Connect_Handlers();
    // Registered before FormCreate, because FormCreate can end by calling Connect_Controller.
    Set_Link_View(this);
    FormCreate();
}

// FormDestroy stops the link threads before the view and the global are cleared; each is cleared
// only if it still points at this window.
TfrmMain::~TfrmMain() {
    FormDestroy();
    if (The_Link_View() == this) Set_Link_View(nullptr);
    if (frmMain == this) frmMain = nullptr;
}

int TfrmMain::Scaled(int value) const {
    return Scale_Value(value, Ppi);
}

namespace {
// The text format is plain, so names shown in labels are never read as markup. A zero font_height
// keeps the inherited font.
QLabel* New_Label(QWidget* parent, const QRect& bounds, const QColor& colour, int font_height,
                  Qt::Alignment alignment, const QString& text = QString()) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(bounds);
    label->setAlignment(alignment);
    Set_Text_Colour(label, colour);
    if (font_height != 0) label->setFont(Font_For_Height(font_height));
    label->setText(text);
    return label;
}

// An empty file name leaves the picture unset, for pictures whose frames are chosen later, such as
// the progress ring and the scrollbar thumb.
Picture* New_Picture(QWidget* parent, const QRect& bounds, const QString& file) {
    auto* picture = new Picture(parent);
    picture->setGeometry(bounds);
    if (!file.isEmpty()) picture->Set_Picture(Art::File(file));
    return picture;
}

Picture_Button* New_Button(QWidget* parent, const QRect& bounds, const Picture_Strip& strip,
                           const Picture_Table& table) {
    auto* button = new Picture_Button(parent);
    button->setGeometry(bounds);
    button->Set_Strip(strip);
    button->Set_Table(table);
    return button;
}

// The timer is returned stopped; the Set_*_Enabled calls and Start_File_Sent_Time start it.
QTimer* New_Timer(QObject* parent, int interval) {
    auto* timer = new QTimer(parent);
    timer->setInterval(interval);
    return timer;
}
} // namespace

void TfrmMain::Create_Components() {
    // Turns a 96-dpi layout rectangle into one scaled to Ppi, so every component below is given in
    // layout units.
    const auto at = [this](int left, int top, int width, int height) {
        return Scale_Rect(left, top, width, height, Ppi);
    };
    constexpr Qt::Alignment centred = Qt::AlignCenter;

    ImageList_Send_File_Button = Load_Strip(QStringLiteral("send_file_button"), 3);
    ImageList_Get_Tools_Button = Load_Strip(QStringLiteral("get_tools_button"), 3);
    ImageList_Generate_Text_File_Button =
        Load_Strip(QStringLiteral("generate_text_file_button"), 3);
    ImageList_Reset_Button = Load_Strip(QStringLiteral("reset_button"), 3);
    ImageList_Disconnect_Button = Load_Strip(QStringLiteral("disconnect_button"), 2);
    ImageList_Tools_Button = Load_Strip(QStringLiteral("tools_button"), 6);
    // Single-picture strips; their front() is read when the two hidden slider pictures are made,
    // so each must hold at least one picture.
    ImageList_Tools_Sliderbar_32_Tools = {Art::File(QStringLiteral("sliderbar_32_tools.svg"))};
    ImageList_Tools_Sliderbar_100_Tools = {Art::File(QStringLiteral("sliderbar_100_tools.svg"))};
    ImageList_Tickbox = Load_Strip(QStringLiteral("tickbox"), 2);
    ImageList_Minimize_Button = Load_Strip(QStringLiteral("minimize_button"), 5);
    ImageList_Close_Button = Load_Strip(QStringLiteral("close_button"), 4);

    // Created back to front: later components lie above earlier ones.
    ImgMain_Window_Normal =
        New_Picture(this, at(0, 0, 268, 435), QStringLiteral("main_normal.svg"));
    ImgMain_Window_With_Tools =
        New_Picture(this, at(0, 0, 536, 435), QStringLiteral("main_with_tools.svg"));

    // Spans the normal width here; Apply_Layout later trims it to end 19 pixels left of the close
    // button, so presses on the title buttons do not start a drag.
    lbl_Form_Titlebar_Move = new Mouse_Label(this);
    lbl_Form_Titlebar_Move->setGeometry(at(0, 0, 268, 19));
    Img_Titlebar_Icon = New_Picture(this, at(3, 2, 15, 15), QStringLiteral("title_icon.svg"));
    lbl_Window_Title = New_Label(this, at(21, 3, 100, 14), Colour_Grey, -Scaled(11), Qt::AlignLeft);
    Img_Minimize_Window =
        New_Button(this, at(232, 3, 13, 13), ImageList_Minimize_Button, Picture_Table{1, 0, 2, 2});
    Img_Close_Window = New_Button(this, at(250, 3, 13, 13), ImageList_Close_Button,
                                  Picture_Table{1, 0, std::nullopt, std::nullopt});
    Img_Settings_ICON = New_Button(this, at(6, 24, 18, 24),
                                   {Art::File(QStringLiteral("settings_icon.svg"))}, No_Pictures);

    // Set_Max_Height caps the fitted font at the designed height of 30, scaled.
    lbl_Machine_Name = new Fitted_Label(this);
    lbl_Machine_Name->setGeometry(at(26, 25, 205, 34));
    lbl_Machine_Name->setAlignment(centred);
    Set_Text_Colour(lbl_Machine_Name, Colour_White);
    lbl_Machine_Name->Set_Max_Height(Scaled(30));
    Img_Button_Disconnect = New_Button(this, at(41, 72, 187, 20), ImageList_Disconnect_Button,
                                       Picture_Table{1, 0, std::nullopt, std::nullopt});

    // No picture yet: the status display sets the ring's frames as progress comes in.
    Img_ProgressBar = New_Picture(this, at(63, 100, 142, 142), QString());
    lbl_Progress_Bar_Percentage =
        New_Label(this, at(96, 120, 75, 40), Colour_Light_Blue, -Scaled(29), centred);
    lbl_Machine_Status = new Fitted_Label(this);
    lbl_Machine_Status->setGeometry(at(70, 159, 128, 41));
    lbl_Machine_Status->setAlignment(centred);
    Set_Text_Colour(lbl_Machine_Status, Colour_Green);
    lbl_Machine_Status->setFont(Font_For_Height(-Scaled(16)));
    // The status line may shrink its font to fit its text but never grows it past the font set
    // just above.
    lbl_Machine_Status->Set_Shrink_Only();
    Img_Drop_NC_File = New_Picture(this, at(115, 193, 39, 40), QStringLiteral("drop_zone.svg"));

    lbl_NC_File_Name = new Fitted_Label(this);
    lbl_NC_File_Name->setGeometry(at(17, 245, 234, 20));
    lbl_NC_File_Name->setAlignment(centred);
    Set_Text_Colour(lbl_NC_File_Name, Colour_Light_Blue);
    lbl_NC_File_Sent_Time =
        New_Label(this, at(17, 268, 234, 16), Colour_Grey, -Scaled(11), centred);

    Img_Editbox_ORVEK_Folder_Name =
        New_Picture(this, at(40, 283, 187, 20), QStringLiteral("editbox_frame.svg"));
    Edit_ORVEK_Folder = new QLineEdit(this);
    Edit_ORVEK_Folder->setGeometry(at(44, 285, 155, 16));
    Edit_ORVEK_Folder->setFrame(false);
    Edit_ORVEK_Folder->setFont(Font_For_Height(-Scaled(11)));
    Set_Background(Edit_ORVEK_Folder, Colour_Edit_Background);
    Set_Text_Colour(Edit_ORVEK_Folder, Colour_Edit_Text);
    // Files dropped on the box belong to the window, not to the box's text.
    Edit_ORVEK_Folder->setAcceptDrops(false);

    Img_Send_File_Connect =
        New_Button(this, at(41, 309, 187, 20), ImageList_Send_File_Button, Usual_Pictures);
    // The Tools button's pictures depend on the panel's state: its own handlers set them.
    Img_Button_Tools = New_Button(this, at(41, 337, 187, 20), ImageList_Tools_Button, No_Pictures);
    lbl_Jobs = New_Label(this, at(41, 362, 105, 20), Colour_Grey, -Scaled(17),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Jobs:"));
    Img_Button_Parts_Reset =
        New_Button(this, at(155, 364, 73, 18), ImageList_Reset_Button, Usual_Pictures);
    lbl_ORVEK_Info = new Fitted_Label(this);
    // The layout's box (209 × 49) reaches 6 pixels below the window, which would cut the
    // third line: the box ends at the window's bottom edge instead.
    lbl_ORVEK_Info->setGeometry(at(30, 392, 209, 43));
    lbl_ORVEK_Info->setAlignment(centred);
    Set_Text_Colour(lbl_ORVEK_Info, Colour_Grey);
    Img_QR_Code_ICON = New_Button(this, at(6, 405, 25, 25),
                                  {Art::File(QStringLiteral("qr_icon.svg"))}, No_Pictures);

    // Tools panel: right of x = 268, cut off by the closed layout's edge.
    for (int row = 0; row < 10; ++row) {
        lbl_Tool_No_Row[row] = New_Label(this, at(301, Row_Tops[row], 43, 29), Colour_Light_Blue,
                                         -Scaled(11), centred, QString::number(row + 1));
        const int name_top = row == 8 ? 290 : Row_Tops[row];
        lbl_Tool_Name_Row[row] = New_Label(this, at(352, name_top, row == 0 ? 141 : 142, 26),
                                           Colour_Grey, -Scaled(11), centred, QStringLiteral("-"));
        lbl_Tool_Name_Row[row]->setWordWrap(true);
    }
    Img_Tools_Scrollbar = New_Picture(this, at(516, 34, 8, 100), QString());
    // The thumb never takes the mouse. Presses over it reach lbl_Tools_Sliderbar_Back, which is
    // created after it and so also lies above it.
    Img_Tools_Scrollbar->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_Tools_Sliderbar_Back = new Mouse_Label(this);
    lbl_Tools_Sliderbar_Back->setGeometry(at(512, 32, 16, 314));
    Img_Get_Tools_Data =
        New_Button(this, at(277, 360, 226, 27), ImageList_Get_Tools_Button, Usual_Pictures);
    Img_Generate_Text_File = New_Button(this, at(277, 398, 226, 27),
                                        ImageList_Generate_Text_File_Button, Usual_Pictures);

    // Outside the widest window: never seen, used for their sizes and pictures.
    Image_Tools_Sliderbar_32_Tools = New_Picture(this, at(560, 157, 8, 100), QString());
    Image_Tools_Sliderbar_32_Tools->Set_Picture(ImageList_Tools_Sliderbar_32_Tools.front());
    Image_Tools_Sliderbar_100_Tools = New_Picture(this, at(584, 159, 8, 30), QString());
    Image_Tools_Sliderbar_100_Tools->Set_Picture(ImageList_Tools_Sliderbar_100_Tools.front());
    // Sized to its picture in plain pixels: it is drawn on the fixed-size label bitmap.
    Img_MAKE_WITH_ORVEK_LOGO = New_Picture(this, QRect(Scaled(592), Scaled(240), 160, 33),
                                           QStringLiteral("label_logo.svg"));

    // An edit box lies above every picture and label.
    Edit_ORVEK_Folder->raise();

    // Intervals in milliseconds; Set_Link_Tick_Interval can change the link tick's interval later.
    tmr_Get_ORVEK_Info = New_Timer(this, 200);
    tmr_Connection_Timeout = New_Timer(this, 100);
    tmr_Messgae_Blink = New_Timer(this, 500);
    tmr_File_Sent_Time = New_Timer(this, 1000);
}

void TfrmMain::Connect_Handlers() {
    Connect_Mouse_Handlers(lbl_Form_Titlebar_Move, this, &TfrmMain::lbl_Form_Titlebar_MoveMouseDown,
                           &TfrmMain::lbl_Form_Titlebar_MoveMouseMove,
                           &TfrmMain::lbl_Form_Titlebar_MoveMouseUp);
    connect(Img_Close_Window, &Picture_Button::Clicked, this, &TfrmMain::Img_Close_WindowClick);
    connect(Img_Minimize_Window, &Picture_Button::Clicked, this,
            &TfrmMain::Img_Minimize_WindowClick);
    connect(Img_Settings_ICON, &Picture_Button::Clicked, this, &TfrmMain::Img_Settings_ICONClick);
    connect(Edit_ORVEK_Folder, &QLineEdit::textChanged, this, &TfrmMain::Edit_ORVEK_FolderChange);

    connect(Img_Button_Disconnect, &Picture_Button::Clicked, this,
            &TfrmMain::Img_Button_DisconnectClick);
    connect(Img_Button_Parts_Reset, &Picture_Button::Clicked, this,
            &TfrmMain::Img_Button_Parts_ResetClick);
    connect(Img_Send_File_Connect, &Picture_Button::Clicked, this,
            &TfrmMain::Img_Send_File_ConnectClick);

    connect(Img_Button_Tools, &Picture_Button::Clicked, this, &TfrmMain::Img_Button_ToolsClick);
    connect(Img_Button_Tools, &Picture_Button::Mouse_Enter, this,
            &TfrmMain::Img_Button_ToolsMouseEnter);
    connect(Img_Button_Tools, &Picture_Button::Mouse_Leave, this,
            &TfrmMain::Img_Button_ToolsMouseLeave);
    // The position carried by the signal is dropped: the tools handler takes only the button.
    connect(Img_Button_Tools, &Picture_Button::Mouse_Down, this,
            [this](Qt::MouseButton button, QPoint) { Img_Button_ToolsMouseDown(button); });
    connect(Img_Get_Tools_Data, &Picture_Button::Clicked, this, &TfrmMain::Img_Get_Tools_DataClick);
    Connect_Mouse_Handlers(
        lbl_Tools_Sliderbar_Back, this, &TfrmMain::lbl_Tools_Sliderbar_BackMouseDown,
        &TfrmMain::lbl_Tools_Sliderbar_BackMouseMove, &TfrmMain::lbl_Tools_Sliderbar_BackMouseUp);

    connect(Img_Generate_Text_File, &Picture_Button::Clicked, this,
            &TfrmMain::Img_Generate_Text_FileClick);
    connect(Img_QR_Code_ICON, &Picture_Button::Clicked, this, &TfrmMain::Img_QR_Code_ICONClick);

    connect(tmr_Get_ORVEK_Info, &QTimer::timeout, this, &TfrmMain::tmr_Get_ORVEK_InfoTimer);
    connect(tmr_Connection_Timeout, &QTimer::timeout, this, &TfrmMain::tmr_Connection_TimeoutTimer);
    connect(tmr_Messgae_Blink, &QTimer::timeout, this, &TfrmMain::tmr_Messgae_BlinkTimer);
    connect(tmr_File_Sent_Time, &QTimer::timeout, this, &TfrmMain::tmr_File_Sent_TimeTimer);
}

// FormCreate runs after the handlers are connected, so the setText calls below raise their change
// handlers.
void TfrmMain::FormCreate() {
    // Starting fonts; the fitted labels choose their own size from their text.
    lbl_ORVEK_Info->setFont(Font_For_Height(Scaled(14)));
    lbl_NC_File_Name->setFont(Font_For_Height(Scaled(16)));
    lbl_NC_File_Name->resize(lbl_NC_File_Name->width(), Scaled_Label_Height(Ppi, 20));

    lbl_Form_Titlebar_Move->setText(QString());
    Set_Background(lbl_Form_Titlebar_Move, Colour_Title_Strip);

    lbl_Window_Title->setText(QStringLiteral("ORVEK Link"));
    lbl_Window_Title->adjustSize();
    lbl_Window_Title->raise();

    // Set just before Set_Tools_Thumb, which is called right after.
    Tools_Shown_Count = 100;
    Tools_Rows = 10;
    Set_Tools_Thumb();

    {
        // Tools_Data is written under Status_Lock. Only tools 1 to Highest_Tool are reset to "-";
        // element 0 is left as it is.
        std::lock_guard<std::mutex> hold(Status_Lock);
        for (int tool = 1; tool <= Highest_Tool; ++tool)
            Tools_Data[tool].Tool_Name = "-";
    }

    // Fixes the window's size, title buttons and title-strip width from Settings.Tools_Panel_Open
    // before the first show.
    Apply_Layout();

    lbl_Tools_Sliderbar_Back->setText(QString());
    lbl_Tools_Sliderbar_Back->setAutoFillBackground(false);

    // Because the folder box's textChanged is already connected, a non-empty saved name makes this
    // call run Edit_ORVEK_FolderChange, which stores the same name and saves the settings again.
    Edit_ORVEK_Folder->setText(
        QString::fromStdString(Short_Text(Settings.Destination_Folder_Name)));

    My_Network_Ticked = Settings.My_Network != 0;
    const QString machine_name = QString::fromStdString(Short_Text(Settings.Machine_Name));
    // The connection window may not exist yet; its controls are then not filled here.
    if (frmConnect) {
        frmConnect->Img_My_ORVEK_Network_Tick->Show_Picture(My_Network_Ticked ? 1 : 0);
        frmConnect->Set_Address_Boxes_Visible(!My_Network_Ticked);
        frmConnect->Edit_Machine_Name->setText(machine_name);
        // The four address boxes are filled in order from IP_Octets[0] to IP_Octets[3].
        const std::array<QLineEdit*, 4> boxes = frmConnect->Octet_Boxes();
        for (size_t i = 0; i < boxes.size(); ++i)
            boxes[i]->setText(QString::number(Settings.IP_Octets[i]));
    }
    lbl_Machine_Name->setText(machine_name);

    lbl_NC_File_Sent_Time->setText(QString());

    // Last step, so that every control and caption is ready before the link starts.
    if (Settings.Connected) Connect_Controller();
}

// ------------------------------------------------------------------------------- layouts

void TfrmMain::Place_Title_Buttons() {
    // 5 and 19 are device pixels, not scaled; the widths are.
    Img_Close_Window->move(width() - (Img_Close_Window->width() + 5), Img_Close_Window->y());
    // Each title button keeps a 5-pixel gap to its right. With the laid-out width 268 and button
    // width 13, the close button goes to 268 − 18 = 250 and the minimise button to 250 − 18 = 232,
    // matching their laid-out positions.
    Img_Minimize_Window->move(Img_Close_Window->x() - (Img_Minimize_Window->width() + 5),
                              Img_Minimize_Window->y());
}

// The window's size always follows the background picture in use, so opening the panel, whose
// picture is twice as wide, widens the window to show the tools area.
void TfrmMain::Apply_Layout() {
    if (Settings.Tools_Panel_Open) {
        Img_Button_Tools->Show_Picture(3);
        ImgMain_Window_With_Tools->setVisible(true);
        setFixedSize(ImgMain_Window_With_Tools->size());
        Place_Title_Buttons();
    } else {
        Layout_Normal();
    }
    // With the close button at 250, the drag strip becomes 231 wide and ends 19 pixels before the
    // minimise and close buttons.
    lbl_Form_Titlebar_Move->resize(Img_Close_Window->x() - 19, lbl_Form_Titlebar_Move->height());
}

// Hiding the wide picture uncovers the normal one beneath it. The tools button's picture and
// Settings.Tools_Panel_Open are left unchanged here.
void TfrmMain::Layout_Normal() {
    ImgMain_Window_With_Tools->setVisible(false);
    setFixedSize(ImgMain_Window_Normal->size());
    Place_Title_Buttons();
    lbl_Form_Titlebar_Move->resize(Img_Close_Window->x() - 19, lbl_Form_Titlebar_Move->height());
}

// ------------------------------------------------------------------------------- showing, state

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring; only shows
    // the program asks for run FormShow and reposition the window.
    if (!event->spontaneous()) FormShow();
}

void TfrmMain::FormShow() {
    ImgMain_Window_With_Tools->update();
    // The saved position, adjusted by Shown_Window_Position for the current size, becomes the
    // standing position on each program-issued show.
    Place->Move_To(
        Shown_Window_Position(QPoint(Settings.Window_Left, Settings.Window_Top), size()));
}

void TfrmMain::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Place records every move, including those the program makes through Move_To, so Standing()
    // stays current.
    Place->Moved(*event);
}

void TfrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The minimise picture stores its state first, so its minimise raises no event and stands.
    if (window_state_.Is_Reported_Change(*event, *this)) FormWindowStateChange();
}

void TfrmMain::FormWindowStateChange() {
    // Any reported state change returns the window to its normal state.
    window_state_.Set_Normal(*this);
}

void TfrmMain::Img_Minimize_WindowClick() {
    window_state_.Set_Minimised(*this);
}

void TfrmMain::Img_Close_WindowClick() {
    QCoreApplication::quit();
}

// The close always goes ahead; FormClose asks the application to quit.
void TfrmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TfrmMain::FormClose() {
    QCoreApplication::quit();
}

void TfrmMain::FormDestroy() {
    Stop_Link_Threads();
    // Threads are stopped before the position is saved, and the position is saved only while the
    // settings show a connection.
    if (Settings.Connected) Save_Window_Position(Place->Standing());
}

// ------------------------------------------------------------------------------- title strip

void TfrmMain::lbl_Form_Titlebar_MoveMouseDown(Qt::MouseButton, int32_t X, int32_t Y) {
    // The press point is kept so that later moves are measured from it.
    Titlebar_Dragging = true;
    Titlebar_Drag_X = X;
    Titlebar_Drag_Y = Y;
}

void TfrmMain::lbl_Form_Titlebar_MoveMouseMove(int32_t X, int32_t Y) {
    // Moves without a press on the strip are ignored.
    if (!Titlebar_Dragging) return;
    // The window shifts by the pointer's offset from the press point: a press at (10, 5) followed
    // by a move reported at (14, 7) moves the window 4 right and 2 down.
    Place->Move_To(Place->Standing() + QPoint(X - Titlebar_Drag_X, Y - Titlebar_Drag_Y));
}

void TfrmMain::lbl_Form_Titlebar_MoveMouseUp(Qt::MouseButton, int32_t, int32_t) {
    Titlebar_Dragging = false;
}

// ------------------------------------------------------------------------------- folder box

void TfrmMain::Edit_ORVEK_FolderChange() {
    // Every edit stores the text with Set_Short_Text and saves the settings; Guarded wraps both
    // steps.
    Guarded(this, [this] {
        Set_Short_Text(Settings.Destination_Folder_Name, Edit_ORVEK_Folder->text().toStdString());
        Save_Settings();
    });
}

void TfrmMain::Img_Settings_ICONClick() {
    Show_Message(QStringLiteral("Drag and drop the folder to map"));
}

// ------------------------------------------------------------------------------- link handlers

void TfrmMain::tmr_Get_ORVEK_InfoTimer() {
    Link_Tick();
}
void TfrmMain::tmr_Connection_TimeoutTimer() {
    Watchdog_Tick();
}
void TfrmMain::Img_Button_DisconnectClick() {
    // Guarded wraps the disconnect, as it does the folder save.
    Guarded(this, [] { Disconnect_Click(); });
}
void TfrmMain::Img_Button_Parts_ResetClick() {
    Reset_Jobs_Click();
}

// ------------------------------------------------------------------------------- link's view

namespace {
// The connected-state controls, in the order in which the link hides them.
std::array<QWidget*, 12> Connected_Controls(TfrmMain& w) {
    return {w.lbl_Progress_Bar_Percentage, w.Img_Drop_NC_File,  w.lbl_NC_File_Sent_Time,
            w.Img_Send_File_Connect,       w.Img_Button_Tools,  w.lbl_Jobs,
            w.Img_Button_Parts_Reset,      w.lbl_ORVEK_Info,    w.Img_Get_Tools_Data,
            w.Img_Generate_Text_File,      w.Edit_ORVEK_Folder, w.Img_Editbox_ORVEK_Folder_Name};
}
} // namespace

void TfrmMain::Hide_Connected_Controls() {
    for (QWidget* control : Connected_Controls(*this))
        control->setVisible(false);
}

void TfrmMain::Show_Connected_Controls_View() {
    // The table's order with the file line taken third.
    const std::array<QWidget*, 12> controls = Connected_Controls(*this);
    controls[0]->setVisible(true);
    controls[1]->setVisible(true);
    lbl_NC_File_Name->setVisible(true);
    for (size_t i = 2; i < controls.size(); ++i)
        controls[i]->setVisible(true);
    // The file line is shown empty; a file must be dropped again to fill it.
    lbl_NC_File_Name->setText(QString());
}

void TfrmMain::Show_Connecting_Status() {
    lbl_Machine_Status->setVisible(true);
    lbl_Machine_Status->setText(QStringLiteral("Connecting..."));
    // The 12-point font is derived from the label's current font at Ppi, so the text of
    // "Connecting..." has the same size at any density.
    lbl_Machine_Status->setFont(Font_For_Points(12, Ppi, lbl_Machine_Status->font()));
    Set_Text_Colour(lbl_Machine_Status, Colour_Green);
}

void TfrmMain::Show_Connecting_File_Line(const std::string& controller_ip) {
    lbl_NC_File_Name->setVisible(true);
    Set_Text_Colour(lbl_NC_File_Name, Colour_Light_Blue);
    // A height of 30 leaves room for the two-line text, where the single-line captions use 20.
    lbl_NC_File_Name->resize(lbl_NC_File_Name->width(), Scaled_Label_Height(Ppi, 30));
    lbl_NC_File_Name->setText(QStringLiteral("Trying to connect to\nIP: ") +
                              QString::fromStdString(controller_ip));
}

void TfrmMain::Set_Machine_Name_Caption(const std::string& text) {
    lbl_Machine_Name->setText(QString::fromStdString(text));
}

void TfrmMain::Show_Connection_Window() {
    // frmConnect must exist here; it is shown before the main window is hidden.
    frmConnect->show();
    hide();
}

// Both coordinates come from Place's standing position rather than from the widget's own position.
int32_t TfrmMain::Main_Window_Left() const {
    return Place->Standing().x();
}
int32_t TfrmMain::Main_Window_Top() const {
    return Place->Standing().y();
}

int32_t TfrmMain::Link_Tick_Interval() const {
    return tmr_Get_ORVEK_Info->interval();
}
void TfrmMain::Set_Link_Tick_Interval(int32_t ms) {
    tmr_Get_ORVEK_Info->setInterval(ms);
}

namespace {
// A running timer is left running, since starting it again would restart its interval; switching
// off always stops it.
void Switch(QTimer* timer, bool on) {
    if (on && !timer->isActive())
        timer->start();
    else if (!on)
        timer->stop();
}
} // namespace

void TfrmMain::Set_Link_Tick_Enabled(bool on) {
    Switch(tmr_Get_ORVEK_Info, on);
}
void TfrmMain::Set_Watchdog_Enabled(bool on) {
    Switch(tmr_Connection_Timeout, on);
}
void TfrmMain::Set_Blink_Enabled(bool on) {
    Switch(tmr_Messgae_Blink, on);
}
