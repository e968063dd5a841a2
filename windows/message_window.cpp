/*
 * Builds the single message window: frameless, fixed-size, with its parts placed in design units
 * scaled to the screen density. The constructor registers it in frmMessage, and Show_Message sets
 * the text and shows it through that pointer. Shows started by the program move it over the main
 * window, and OK only hides it. A dropped local path becomes the mapped folder and is saved.
 */
#include "windows/message_window.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QShowEvent>

#include "settings/settings.h"
#include "windows/app.h"
#include "windows/colours.h"
#include "windows/error_guard.h"
#include "windows/fonts.h"
#include "windows/main_window.h"
#include "windows/placement.h"
#include "windows/scaling.h"
#include "windows/screen.h"

namespace {
// The longest prefix of at most max_bytes that does not end inside a UTF-8 character.
QByteArray Whole_Characters(const QByteArray& bytes, qsizetype max_bytes) {
    if (bytes.size() <= max_bytes) return bytes;
    qsizetype end = max_bytes;
    // A continuation byte (10xxxxxx) at the cut means the character straddles it.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}
} // namespace

void Show_Message(const QString& text) {
    // A message sent before the window exists, or after it is destroyed, is dropped.
    if (!frmMessage) return;
    frmMessage->lbl_Message->setText(text);
    // On a hidden window this raises a show event that recentres it through FormShow. A window
    // already visible keeps its place and only its text changes.
    frmMessage->show();
}

TfrmMessage::TfrmMessage(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Ppi(Current_Screen().Pixels_Per_Inch()) {
    setWindowTitle(QStringLiteral("ORVEK Link"));
    Set_Background(this, Colour_Window);
    setAcceptDrops(true);
    // This is set before FormCreate, so that the settings messages FormCreate sends through
    // Show_Message reach this window.
    frmMessage = this;

    Img_Message_Window = new Picture(this);
    Img_Message_Window->setGeometry(Scale_Rect(0, 0, 303, 143, Ppi));
    Img_Message_Window->Set_Picture(Art::File(QStringLiteral("message.svg")));

    lbl_Message = new QLabel(this);
    lbl_Message->setTextFormat(Qt::PlainText);
    lbl_Message->setGeometry(Scale_Rect(11, 40, 280, 64, Ppi));
    lbl_Message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbl_Message->setWordWrap(true);
    Set_Text_Colour(lbl_Message, Colour_Light_Blue);
    lbl_Message->setFont(Font_For_Height(Scale_Value(15, Ppi)));

    ImageList_OK_Button = Load_Strip(QStringLiteral("ok_button"), 3);
    Img_Button_OK = new Picture_Button(this);
    Img_Button_OK->setGeometry(Scale_Rect(115, 112, 73, 18, Ppi));
    Img_Button_OK->Set_Strip(ImageList_OK_Button);
    connect(Img_Button_OK, &Picture_Button::Clicked, this, &TfrmMessage::Img_Button_OKClick);

    FormCreate();
}

TfrmMessage::~TfrmMessage() {
    // The pointer is cleared only when it still points here, so another registered window is left
    // in place.
    if (frmMessage == this) frmMessage = nullptr;
}

void TfrmMessage::FormCreate() {
    setFixedSize(Scale_Value(303, Ppi), Scale_Value(143, Ppi));
    if (Settings_Load_Result == Load_Not_Found)
        Show_Message(QStringLiteral("Settings data file not found.\nResetting to defaults"));
    else if (Settings_Load_Result == Load_Corrupted)
        Show_Message(QStringLiteral("Corrupted settings data file.\nResetting to defaults"));
}

void TfrmMessage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore, and leave the position as
    // it is.
    if (!event->spontaneous()) FormShow();
}

void TfrmMessage::FormShow() {
    if (!frmMain) return;
    // Where the main window stands, not what the toolkit reads back (see Window_Place).
    move(Message_Window_Position(QRect(frmMain->Place->Standing(), frmMain->size()), size()));
}

void TfrmMessage::Img_Button_OKClick() {
    hide();
}

void TfrmMessage::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMessage::dropEvent(QDropEvent* event) {
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) names << QDir::toNativeSeparators(url.toLocalFile());
    event->acceptProposedAction();
    FormDropFiles(names);
}

void TfrmMessage::FormDropFiles(const QStringList& FileNames) {
    if (FileNames.isEmpty()) return;
    // At most 4094 bytes, cut between characters, so that the field's text stays valid UTF-8.
    Set_Mapped_Folder(
        Whole_Characters(FileNames.front().toUtf8(), Mapped_Path_Field_Size - 1).toStdString());
    // The label shows the folder as read back after storing, not the dropped name.
    lbl_Message->setText(QStringLiteral("Mapped folder\n") +
                         QString::fromStdString(Mapped_Folder_Text()));
    Guarded(this, [] { Save_Settings(); });
}
