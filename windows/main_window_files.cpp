// The G-code file choice (drops on the main window), the send button's display and the time
// since the last file was sent.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <cmath>
#include <string>

#include "link/link_state.h"
#include "link/transfer.h"
#include "windows/colours.h"
#include "windows/fonts.h"
#include "windows/main_window.h"
#include "windows/scaling.h"

namespace {

const std::string Accepted_Extensions = ";.nc;.txt;.cnc;.tap;.eia;.htg;.wiz;.gcode;.ngc;";

// The text after the last "\", "/" or ":".
std::string File_Name_Part(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// From the last dot to the end, A..Z lowered; empty when there is no dot or the only dot
// starts the name.
std::string Lowered_Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The dropped local files, in the order of the drop; other addresses are no files.
QStringList Local_Files(const QMimeData* data) {
    QStringList names;
    if (data == nullptr) return names;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) names << QDir::toNativeSeparators(url.toLocalFile());
    return names;
}

} // namespace

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    // Refused here, the desktop shows the drop as refused and no drop event follows.
    if (AllowDropFiles && !Local_Files(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    if (!AllowDropFiles) return;
    const QStringList names = Local_Files(event->mimeData());
    if (names.isEmpty()) return;
    event->acceptProposedAction();
    FormDropFiles(names);
}

void TfrmMain::FormDropFiles(const QStringList& FileNames) {
    if (Status.State.load(std::memory_order_acquire) == State_Sending) return;
    // A late reply can move the state away from sending while the sending thread still reads
    // the chosen file's name and path; the choice stays as it is until that thread has ended.
    if (Send_NC_File_Thread && !Send_NC_File_Thread->Finished()) return;
    if (FileNames.isEmpty()) return;
    // The bytes the file system knows the file by: the sending thread opens exactly these.
    const std::string path = QFile::encodeName(FileNames.first()).toStdString();
    const std::string name = File_Name_Part(path);
    const std::string ext = Lowered_Extension(name);

    auto refuse = [&](const char* text) {
        NCFile.Chosen = false;
        NCFile.File_Name = text;
        NCFile.Full_Path.fill(0);
        Set_Text_Colour(lbl_NC_File_Name, Colour_Red);
        lbl_NC_File_Name->resize(lbl_NC_File_Name->width(), Scaled_Label_Height(Ppi, 20));
        lbl_NC_File_Name->setText(QString::fromUtf8(text));
    };

    // The path field holds 4094 bytes; a longer path cannot be sent or labelled whole.
    if (path.size() > Path_Field_Size - 1) {
        refuse("Path too long");
        return;
    }
    if (ext.empty() || Accepted_Extensions.find(";" + ext + ";") == std::string::npos) {
        refuse("Not a gcode file");
        return;
    }

    NCFile.Chosen = true;
    Set_Text_Colour(lbl_NC_File_Name, Colour_Light_Blue);
    Set_Path_Field(NCFile.Full_Path, path);
    NCFile.File_Name = name;
    NCFile.Base_Name = name.substr(0, name.size() - ext.size());
    lbl_NC_File_Name->resize(lbl_NC_File_Name->width(), Scaled_Label_Height(Ppi, 20));
    lbl_NC_File_Name->setText(QString::fromStdString(NCFile.File_Name));
    // The time since the last send belongs to the file that was sent, not to this one.
    tmr_File_Sent_Time->stop();
    lbl_NC_File_Sent_Time->setVisible(false);
}

void TfrmMain::Img_Send_File_ConnectClick() {
    Send_File_Click();
}

void TfrmMain::tmr_File_Sent_TimeTimer() {
    // Counted on every tick, shown or not. The sending thread may store 0 at any moment; one
    // atomic add never loses that store.
    const auto s =
        static_cast<int32_t>(static_cast<uint32_t>(Seconds_Since_Sent.fetch_add(1)) + 1u);
    if (Status.Machine_State.load() == 2 ||
        Status.State.load(std::memory_order_acquire) == State_Sending)
        return;
    // Rounded down, in 64 bits so that no count, however large, overflows on the way.
    const auto H = static_cast<int64_t>(std::floor(s / 3600.0));
    const auto M = static_cast<int64_t>(std::floor((s - 3600.0 * H) / 60.0));
    const int64_t S = s - 3600 * H - 60 * M;
    const std::string h = std::to_string(H), m = std::to_string(M);
    std::string text;
    if (H == 0 && M == 0)
        text = "File sent " + std::to_string(S) + " seconds ago";
    else if (H == 0)
        text = "File sent " + m + (M == 1 ? " minute, " : " minutes, ") + std::to_string(S) +
               " seconds ago";
    else
        text = "File sent " + h + (H == 1 ? " hour, " : " hours, ") + m +
               (M == 1 ? " minute ago" : " minutes ago");
    lbl_NC_File_Sent_Time->setText(QString::fromStdString(text));
}

void TfrmMain::Show_File_Line_Refusal(const std::string& text) {
    Set_Text_Colour(lbl_NC_File_Name, Colour_Red);
    lbl_NC_File_Name->resize(lbl_NC_File_Name->width(), Scaled_Label_Height(Ppi, 20));
    lbl_NC_File_Name->setText(QString::fromStdString(text));
}

void TfrmMain::Show_Sending_Status() {
    lbl_Machine_Status->setText(QStringLiteral("Sending File..."));
    Set_Text_Colour(lbl_Machine_Status, Colour_Green);
    lbl_Machine_Status->setFont(Font_For_Points(12, Ppi, lbl_Machine_Status->font()));
    lbl_NC_File_Sent_Time->setVisible(true);
    // Stopping the blink can leave the line hidden.
    tmr_Messgae_Blink->stop();
    lbl_Machine_Status->setVisible(true);
}

void TfrmMain::Set_File_Sent_Time_Caption(const std::string& text) {
    lbl_NC_File_Sent_Time->setText(QString::fromStdString(text));
}

void TfrmMain::Start_File_Sent_Time() {
    // A running count is not restarted: its next tick comes as it would have.
    if (!tmr_File_Sent_Time->isActive()) tmr_File_Sent_Time->start();
    lbl_NC_File_Sent_Time->setVisible(true);
}
