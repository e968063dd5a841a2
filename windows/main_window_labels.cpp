// The tools panel's text file and the QR label for the chosen G-code file.
#include <QDateTime>
#include <QLocale>

#include "windows/error_guard.h"
#include "windows/main_window.h"
#include "windows/message_window.h"
#include "windows/qr_label.h"
#include "windows/tools_text_file.h"

void TfrmMain::Img_Generate_Text_FileClick() {
    Generate_Tools_Text_File(QDateTime::currentDateTime(), QLocale::system());
}

void TfrmMain::Img_QR_Code_ICONClick() {
    Guarded(this, [] {
        if (const std::optional<QString> message = Make_QR_Label()) Show_Message(*message);
    });
}
