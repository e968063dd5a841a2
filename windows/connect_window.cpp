/*
 * Builds the frameless connection window, lays out its children from coordinates designed at
 * Connect_Design_Ppi scaled to the screen's density, wires their signals, and places the window
 * from the saved settings. Each edit of the machine name and each click of the own-network tick
 * writes the shared Settings and saves them at once. The connect button parses the four octet
 * boxes and stores them with the window position. It then hides this window, shows the main window
 * and starts the controller connection; an exception there goes to the error dialog through
 * Guarded and stops the sequence. Closing the window or pressing its close button quits the
 * application.
 */
#include "windows/connect_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <stdexcept>

#include "link/connection.h"
#include "settings/settings.h"
#include "windows/app.h"
#include "windows/colours.h"
#include "windows/desktop_open.h"
#include "windows/error_guard.h"
#include "windows/fonts.h"
#include "windows/main_window.h"
#include "windows/mouse_handlers.h"
#include "windows/placement.h"
#include "windows/scaling.h"
#include "windows/screen.h"
#include "windows/startup_screen.h"
#include "windows/window_frame.h"

const QUrl Documentation_Address(QStringLiteral("https://docs.orvek.example/link"));

uint8_t Octet_From_Text(const QString& text) {
    bool is_number = false;
    // Empty text, which the boxes' validator allows, fails the conversion and throws with the
    // quoted empty text.
    const int value = text.toInt(&is_number, 10);
    const std::string quoted = "\"" + text.toStdString() + "\"";
    if (!is_number) throw std::runtime_error(quoted + " is an invalid integer");
    // Keeping the low eight bits would turn 192.168.1.300 into 192.168.1.44.
    if (value < 0 || value > 255)
        throw std::runtime_error(quoted + " is not an address octet (0 to 255)");
    return static_cast<uint8_t>(value);
}

TfrmConnect::TfrmConnect(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      Ppi(Current_Screen().Pixels_Per_Inch()) {
    setWindowTitle(QStringLiteral("ORVEK Link"));
    Set_Background(this, Colour_Window);
    // Registers this window in the global frmConnect before the children are built; the destructor
    // clears it only if it still points here.
    frmConnect = this;
    Place = new Window_Place(*this);
    Create_Components();
    Connect_Handlers();
    // FormCreate sizes the window from ImgMain_Window and fills the labels, so the components and
    // handlers must exist first.
    FormCreate();
}

TfrmConnect::~TfrmConnect() {
    FormDestroy();
    if (frmConnect == this) frmConnect = nullptr;
}

int TfrmConnect::Scaled(int value) const {
    return Scale_Value(value, Ppi, Connect_Design_Ppi);
}

namespace {
void Style_Box(QLineEdit* box, int font_height, Qt::Alignment alignment) {
    box->setFrame(false);
    box->setAlignment(alignment);
    box->setFont(Font_For_Height(font_height));
    Set_Background(box, Colour_Edit_Background);
    Set_Text_Colour(box, Colour_Edit_Text);
    box->setAcceptDrops(false);
}
} // namespace

void TfrmConnect::Create_Components() {
    // at maps a design-space rectangle to screen pixels; label gives a Mouse_Label plain text, a
    // colour and a character height (negative, per the font convention) scaled to Ppi.
    const auto at = [this](int left, int top, int width, int height) {
        return Scale_Rect(left, top, width, height, Ppi, Connect_Design_Ppi);
    };
    const auto label = [this](Mouse_Label* l, const QColor& colour, int height) {
        l->setTextFormat(Qt::PlainText);
        Set_Text_Colour(l, colour);
        l->setFont(Font_For_Height(-Scaled(height)));
    };

    // Load_Strip only records the file names; each Art holds a name until it is drawn.
    ImageList_Connect_Button = Load_Strip(QStringLiteral("connect_button"), 3);
    ImageList_Minimize_Button = Load_Strip(QStringLiteral("minimize_button"), 5);
    ImageList_Close_Button = Load_Strip(QStringLiteral("close_button"), 4);

    ImgMain_Window = new Picture(this);
    // The background picture's geometry later becomes the window's fixed size in FormCreate.
    ImgMain_Window->setGeometry(at(0, 0, 536, 870));
    ImgMain_Window->Set_Picture(Art::File(QStringLiteral("connect.svg")));

    lbl_Form_Titlebar_Move = new Mouse_Label(this);
    lbl_Form_Titlebar_Move->setGeometry(at(0, 0, 466, 38));
    Img_Titlebar_Icon = new Picture(this);
    Img_Titlebar_Icon->setGeometry(at(6, 4, 30, 30));
    Img_Titlebar_Icon->Set_Picture(Art::File(QStringLiteral("title_icon.svg")));
    lbl_Window_Title = new Mouse_Label(this);
    // Only the position is taken; the title's size comes from adjustSize once FormCreate sets its
    // text.
    lbl_Window_Title->move(at(42, 6, 0, 0).topLeft());
    label(lbl_Window_Title, Colour_Grey, 22);

    Img_Minimize_Window = new Picture_Button(this);
    Img_Minimize_Window->setGeometry(at(472, 6, 26, 26));
    Img_Minimize_Window->Set_Strip(ImageList_Minimize_Button);
    Img_Minimize_Window->Set_Table(Picture_Table{1, 0, 2, 0});
    Img_Close_Window = new Picture_Button(this);
    Img_Close_Window->setGeometry(at(504, 6, 26, 26));
    Img_Close_Window->Set_Strip(ImageList_Close_Button);
    Img_Close_Window->Set_Table(Picture_Table{1, 0, std::nullopt, std::nullopt});

    Img_My_ORVEK_Network_Tick = new Picture_Button(this);
    Img_My_ORVEK_Network_Tick->setGeometry(at(82, 342, 28, 28));
    Img_My_ORVEK_Network_Tick->Set_Strip(Load_Strip(QStringLiteral("tickbox"), 2));
    Img_My_ORVEK_Network_Tick->Set_Table(No_Pictures);
    lbl_Connected_To_My_ORVEK = new QLabel(this);
    lbl_Connected_To_My_ORVEK->setTextFormat(Qt::PlainText);
    lbl_Connected_To_My_ORVEK->move(at(120, 342, 0, 0).topLeft());
    Set_Text_Colour(lbl_Connected_To_My_ORVEK, Colour_Grey);
    lbl_Connected_To_My_ORVEK->setFont(Font_For_Height(-Scaled(22)));
    lbl_Connected_To_My_ORVEK->setText(QStringLiteral("Connected to My ORVEK network"));
    lbl_Connected_To_My_ORVEK->adjustSize();

    Img_IP_Addr_Boxes = new Picture(this);
    Img_IP_Addr_Boxes->setGeometry(at(110, 388, 318, 40));
    Img_IP_Addr_Boxes->Set_Picture(Art::File(QStringLiteral("ip_addr_boxes.svg")));
    const int lefts[4] = {112, 196, 280, 364};
    QLineEdit** boxes[4] = {&Edit_IP0, &Edit_IP1, &Edit_IP2, &Edit_IP3};
    // One validator serves all four boxes. It allows up to three digits or empty text, so 256 to
    // 999 get through here and are refused by Octet_From_Text on connect.
    const auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        QLineEdit* box = new QLineEdit(this);
        box->setGeometry(at(lefts[i], 392, 62, 32));
        Style_Box(box, -Scaled(22), Qt::AlignCenter);
        box->setMaxLength(3);
        box->setValidator(digits);
        box->setText(QStringLiteral("0"));
        *boxes[i] = box;
    }

    Img_Button_Connect = new Picture_Button(this);
    Img_Button_Connect->setGeometry(at(82, 448, 374, 40));
    Img_Button_Connect->Set_Strip(ImageList_Connect_Button);

    Edit_Machine_Name = new QLineEdit(this);
    Edit_Machine_Name->setGeometry(at(96, 596, 360, 32));
    Style_Box(Edit_Machine_Name, -Scaled(22), Qt::AlignLeft | Qt::AlignVCenter);

    lbl_Machine_Name_Hint = new QLabel(this);
    lbl_Machine_Name_Hint->setTextFormat(Qt::PlainText);
    lbl_Machine_Name_Hint->setGeometry(at(0, 640, 534, 44));
    lbl_Machine_Name_Hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Set_Text_Colour(lbl_Machine_Name_Hint, Colour_Grey);
    lbl_Machine_Name_Hint->setFont(Font_For_Height(-Scaled(18)));
    lbl_Machine_Name_Hint->setText(QStringLiteral(
        "Give a name of your machine for your reference.\nExample: My Mill - Main Workshop"));

    Label_Docs_Link = new Mouse_Label(this);
    Label_Docs_Link->move(at(124, 734, 0, 0).topLeft());
    label(Label_Docs_Link, Colour_Light_Blue, 22);
    Label_Docs_Link->setCursor(Qt::PointingHandCursor);
    Label_Docs_Link->setText(QStringLiteral("ORVEK Documentation"));
    Label_Docs_Link->adjustSize();

    lbl_VersionInfo = new Fitted_Label(this);
    lbl_VersionInfo->setGeometry(at(308, 810, 220, 56));
    lbl_VersionInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Set_Text_Colour(lbl_VersionInfo, Colour_Grey);

    // Tab moves from the machine name through the four octet boxes in address order.
    setTabOrder(Edit_Machine_Name, Edit_IP0);
    setTabOrder(Edit_IP0, Edit_IP1);
    setTabOrder(Edit_IP1, Edit_IP2);
    setTabOrder(Edit_IP2, Edit_IP3);
}

void TfrmConnect::Connect_Handlers() {
    Connect_Mouse_Handlers(
        lbl_Form_Titlebar_Move, this, &TfrmConnect::lbl_Form_Titlebar_MoveMouseDown,
        &TfrmConnect::lbl_Form_Titlebar_MoveMouseMove, &TfrmConnect::lbl_Form_Titlebar_MoveMouseUp);
    connect(Img_Close_Window, &Picture_Button::Clicked, this, &TfrmConnect::Img_Close_WindowClick);
    connect(Img_Minimize_Window, &Picture_Button::Clicked, this,
            &TfrmConnect::Img_Minimize_WindowClick);
    connect(Img_My_ORVEK_Network_Tick, &Picture_Button::Clicked, this,
            &TfrmConnect::Img_My_ORVEK_Network_TickClick);
    connect(Img_Button_Connect, &Picture_Button::Clicked, this,
            &TfrmConnect::Img_Button_ConnectClick);
    connect(Edit_Machine_Name, &QLineEdit::textChanged, this,
            &TfrmConnect::Edit_Machine_NameChange);
    // The title, the version text and the documentation label all open the documentation; the cast
    // gives the braced list a single element type.
    for (Mouse_Label* link :
         {Label_Docs_Link, lbl_Window_Title, static_cast<Mouse_Label*>(lbl_VersionInfo)})
        connect(link, &Mouse_Label::Clicked, this, &TfrmConnect::Label_Docs_LinkClick);
}

void TfrmConnect::FormCreate() {
    const QRect desktop = Current_Screen().Virtual_Desktop();
    // The window takes the background picture's size and is fixed there, so width() and height()
    // below are final.
    resize(ImgMain_Window->size());
    setFixedSize(size());

    // A saved position beyond the desktop's right or bottom falls back to the middle. W0 and
    // 435 are plain pixels; the change goes out with the next save.
    const int w0 = Settings.Tools_Panel_Open ? 1072 : 536;
    if (Settings.Window_Left > desktop.width() - width() ||
        Settings.Window_Top > desktop.height() - height()) {
        Settings.Window_Left = desktop.width() / 2 - w0 / 2;
        Settings.Window_Top = desktop.height() / 2 - 435;
    }
    Place->Move_To(QPoint(Settings.Window_Left, Settings.Window_Top));

    lbl_Form_Titlebar_Move->setText(QString());
    Set_Background(lbl_Form_Titlebar_Move, Colour_Title_Strip);

    // The version text is copied only while the start-up screen exists; otherwise it stays empty.
    if (frmStartup_Screen) lbl_VersionInfo->setText(frmStartup_Screen->lbl_VersionInfo->text());

    lbl_Window_Title->setText(QStringLiteral("ORVEK Link"));
    lbl_Window_Title->adjustSize();
    lbl_Window_Title->raise();
}

void TfrmConnect::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimised; only
    // a show the program asked for re-places the window.
    if (!event->spontaneous()) FormShow();
}

void TfrmConnect::FormShow() {
    ImgMain_Window->update();
    Place->Move_To(
        Shown_Window_Position(QPoint(Settings.Window_Left, Settings.Window_Top), size()));
}

void TfrmConnect::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Keeps Place's record of where the window stands in step with moves from any source; the drag
    // and the connect click read that record.
    Place->Moved(*event);
}

void TfrmConnect::Set_Address_Boxes_Visible(bool visible) {
    Img_IP_Addr_Boxes->setVisible(visible);
    for (QLineEdit* box : Octet_Boxes())
        box->setVisible(visible);
}

void TfrmConnect::Edit_Machine_NameChange() {
    Guarded(this, [this] {
        // Runs on every keystroke, so the settings are saved each time the name changes.
        Set_Short_Text(Settings.Machine_Name, Edit_Machine_Name->text().toStdString());
        Save_Settings();
    });
}

void TfrmConnect::Img_My_ORVEK_Network_TickClick() {
    // The flag is read before it flips. When it was set, picture 0 shows and the boxes reappear;
    // when it was clear, picture 1 shows and the boxes hide. The saved value follows the flipped
    // flag.
    Img_My_ORVEK_Network_Tick->Show_Picture(My_Network_Ticked ? 0 : 1);
    Set_Address_Boxes_Visible(My_Network_Ticked);
    My_Network_Ticked = !My_Network_Ticked;
    Guarded(this, [] {
        Settings.My_Network = My_Network_Ticked ? 1 : 0;
        Save_Settings();
    });
}

void TfrmConnect::Label_Docs_LinkClick() {
    Open_With_Desktop(Documentation_Address);
}

void TfrmConnect::Img_Button_ConnectClick() {
    Guarded(this, [this] {
        // Every box is converted, the hidden ones too; the octets before a refused box stay
        // stored.
        const std::array<QLineEdit*, 4> boxes = Octet_Boxes();
        // If box 2 holds "300", octets 0 and 1 are already overwritten when the throw skips
        // everything after it, including the save and the hand-over to the main window.
        for (size_t i = 0; i < boxes.size(); ++i)
            Settings.IP_Octets[i] = Octet_From_Text(boxes[i]->text());
        Settings.Connected = 1;
        // The position is stored here because FormDestroy saves it only while not connected.
        Settings.Window_Left = Place->Standing().x();
        Settings.Window_Top = Place->Standing().y();
        Save_Settings();
        hide();
        frmMain->show();
        Connect_Controller();
    });
}

void TfrmConnect::Img_Close_WindowClick() {
    QCoreApplication::quit();
}

// No window-state handler: a minimise from anywhere stands.
void TfrmConnect::Img_Minimize_WindowClick() {
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TfrmConnect::closeEvent(QCloseEvent* event) {
    FormClose();
    // Accepting lets the window close; the quit then makes the event loop in main return.
    event->accept();
}

void TfrmConnect::FormClose() {
    QCoreApplication::quit();
}

void TfrmConnect::FormDestroy() {
    // After a connect, the position was already saved with the rest of the settings.
    if (!Settings.Connected) Save_Window_Position(Place->Standing());
}

void TfrmConnect::lbl_Form_Titlebar_MoveMouseDown(Qt::MouseButton, int32_t X, int32_t Y) {
    Titlebar_Dragging = true;
    // The press point is in the title strip's coordinates, and the strip moves with the window, so
    // each move event's offset from that point is how far to move. Pressed at (10,5) and moved to
    // (14,7), the window shifts by (4,2).
    Titlebar_Drag_X = X;
    Titlebar_Drag_Y = Y;
}

void TfrmConnect::lbl_Form_Titlebar_MoveMouseMove(int32_t X, int32_t Y) {
    if (!Titlebar_Dragging) return;
    Place->Move_To(Place->Standing() + QPoint(X - Titlebar_Drag_X, Y - Titlebar_Drag_Y));
}

void TfrmConnect::lbl_Form_Titlebar_MoveMouseUp(Qt::MouseButton, int32_t, int32_t) {
    Titlebar_Dragging = false;
}
