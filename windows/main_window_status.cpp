// The status display: what the link tick draws of the controller's state, the progress ring, a
// transfer's estimate and its errors. Values are drawn only when they changed (the Shown_*
// fields of Status hold what was drawn last; 255 forces a new drawing).
#include <QLocale>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "link/link_state.h"
#include "platform/clock.h"
#include "windows/colours.h"
#include "windows/fonts.h"
#include "windows/main_window.h"
#include "windows/message_window.h"
#include "windows/progress_ring.h"
#include "windows/scaling.h"

namespace {

constexpr uint8_t Force_Render = 255;
constexpr uint8_t Machine_State_Machining = 2;
constexpr double Seconds_Per_Day = 86400.0;

// The message of each transfer failure code, 1 to 5.
constexpr const char* Transfer_Error_Texts[] = {
    "ERROR: No response from ORVEK",
    "No USB Flash drive connected\nto ORVEK",
    "An error occurred while\ntransferring file",
    "File transfer canceled by\nuser on ORVEK",
    "Unable to write file to USB",
};

const char* Transfer_Error_Text(int32_t code) {
    return code >= 1 && code <= 5 ? Transfer_Error_Texts[code - 1] : nullptr;
}

// The alarms the status line names; any other code keeps the line's text.
struct Alarm {
    uint8_t code;
    const char* text;
};
constexpr Alarm Alarm_Table[] = {
    {0, "X MOTOR ALARM"},         {1, "Y MOTOR ALARM"},        {2, "Z MOTOR ALARM"},
    {3, "A MOTOR ALARM"},         {4, "B MOTOR ALARM"},        {5, "SPINDLE ALARM"},
    {7, "X HARD LIMIT\nALARM"},   {8, "Y HARD LIMIT\nALARM"},  {9, "Z HARD LIMIT\nALARM"},
    {10, "A HARD LIMIT\nALARM"},  {11, "B HARD LIMIT\nALARM"}, {12, "SPINDLE COOLANT\nALARM"},
    {20, "LUBRICANT LOW\nALARM"}, {21, "TORCH HIT\nALARM"},
};

const char* Alarm_Text(uint8_t code) {
    for (const Alarm& alarm : Alarm_Table)
        if (alarm.code == code) return alarm.text;
    return nullptr;
}

// Truncation towards zero that stays defined for any double (an estimate over a tiny rate can
// exceed every integer type).
int64_t Truncated(double value) {
    constexpr double limit = 9.2e18;
    if (std::isnan(value)) return 0;
    if (value >= limit) return static_cast<int64_t>(limit);
    if (value <= -limit) return -static_cast<int64_t>(limit);
    return static_cast<int64_t>(value);
}

QString Estimate_Text(double elapsed_s, int32_t total_bytes, int32_t sent_bytes) {
    if (!(elapsed_s > 0)) return QStringLiteral("Starting...");
    const double rate = sent_bytes / elapsed_s;
    if (!(rate > 0)) return QStringLiteral("Calculating...");
    const double remaining =
        static_cast<double>(static_cast<int64_t>(total_bytes) - sent_bytes) / rate;
    const int64_t minutes = Truncated(remaining / 60.0);
    if (minutes > 0) return QStringLiteral("Estimated transfer time %1 min").arg(minutes);
    return QStringLiteral("Estimated transfer time %1 sec").arg(Truncated(remaining) % 60);
}

// "Job Time: h:m:s". Hours are floored and minutes taken from the remainder of the truncated
// division, seconds keep the sign of t: for t >= 0 this is the usual h:m:s without wrapping
// the hours at 24.
QString Job_Time_Text(int32_t t) {
    const int64_t time = t;
    const int64_t hours = static_cast<int64_t>(std::floor(time / 3600.0));
    const int64_t rest = time - 3600 * (time / 3600);
    const int64_t minutes = static_cast<int64_t>(std::floor(rest / 60.0));
    const int64_t seconds = time % 60;
    return QStringLiteral("Job Time: %1:%2:%3").arg(hours).arg(minutes).arg(seconds);
}

std::string Copied(const std::string& text) {
    std::lock_guard<std::mutex> hold(Status_Lock);
    return text;
}

} // namespace

void TfrmMain::Show_Progress(int32_t percent) {
    if (percent >= 0 && percent <= 100) {
        // Frames are drawn the first time they are shown and kept for the window's life.
        if (ImageList_ProgressBar.size() != progress_ring::Frame_Count)
            ImageList_ProgressBar.assign(progress_ring::Frame_Count, Art());
        Art& frame = ImageList_ProgressBar[static_cast<size_t>(percent)];
        if (frame.Is_Null())
            frame = Art::Bitmap(QPixmap::fromImage(progress_ring::Draw_Frame(percent)));
        Img_ProgressBar->Set_Picture(frame);
    }
    lbl_Progress_Bar_Percentage->setText(QString::number(percent) + QLatin1Char('%'));
}

void TfrmMain::Report_Transfer_Error() {
    int32_t code = Status.Error_Code.load();
    const char* text = Transfer_Error_Text(code);
    if (text == nullptr) return;
    // A code the sending thread stores in between is left for the next tick.
    if (!Status.Error_Code.compare_exchange_strong(code, 0)) return;
    Show_Message(QString::fromUtf8(text));
    lbl_NC_File_Sent_Time->setVisible(false);
}

void TfrmMain::Show_Transfer_View() {
    const int32_t percent = Transfer_Percent.load();
    if (percent != Transfer_Percent_Shown) {
        Transfer_Percent_Shown = percent;
        Show_Progress(percent);
    }
    const double elapsed_s = (platform::Local_Now_Days() - Transfer_Start.load()) * Seconds_Per_Day;
    lbl_NC_File_Sent_Time->setText(
        Estimate_Text(elapsed_s, Transfer_Total_Bytes.load(), Transfer_Sent_Bytes.load()));
}

void TfrmMain::Show_Controller_Info() {
    const QString model =
        Status.Is_K3.load() ? QStringLiteral("Serial No: K3-") : QStringLiteral("Serial No: K2-");
    const std::string software = Copied(Status.Software);
    // QLocale() is the system locale unless the program sets another default; "%.2f" takes
    // its decimal separator but never groups the digits.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const QString version =
        locale.toString(static_cast<double>(Status.Core_Version.load()), 'f', 2);
    lbl_ORVEK_Info->setText(model + QString::number(Status.Serial.load()) + QLatin1Char('\n') +
                            QString::fromStdString(software) + QLatin1Char('\n') +
                            QStringLiteral("Core Version: ") + version);
}

namespace {

void Set_Status_Line(TfrmMain& w, const QString& text, const QColor& colour, int points) {
    w.lbl_Machine_Status->setVisible(true);
    w.lbl_Machine_Status->setText(text);
    Set_Text_Colour(w.lbl_Machine_Status, colour);
    w.lbl_Machine_Status->setFont(Font_For_Points(points, w.Ppi, w.lbl_Machine_Status->font()));
}

void Show_File_Line(TfrmMain& w, const QColor& colour, const std::string& caption) {
    Set_Text_Colour(w.lbl_NC_File_Name, colour);
    w.lbl_NC_File_Name->resize(w.lbl_NC_File_Name->width(), Scaled_Label_Height(w.Ppi, 20));
    w.lbl_NC_File_Name->setText(QString::fromStdString(caption));
}

void Show_Machining_View(TfrmMain& w) {
    w.Set_Blink_Enabled(false);
    w.AllowDropFiles = false;
    Set_Status_Line(w, QStringLiteral("Machining"), Colour_Green, 18);
    w.Img_Send_File_Connect->setVisible(false);
    w.Img_Drop_NC_File->setVisible(false);
    Show_File_Line(w, Colour_Light_Blue, Copied(Status.Job_Name));
}

void Show_Stopped_View(TfrmMain& w) {
    w.Set_Blink_Enabled(false);
    w.AllowDropFiles = true;
    Set_Status_Line(w, QStringLiteral("Machine Stopped"), Colour_Grey, 12);
    w.Img_Send_File_Connect->setVisible(true);
    w.Img_Drop_NC_File->setVisible(true);
    // Without a chosen file the line is emptied, which also clears a refusal notice; the red
    // is for the texts that are put there later.
    if (!NCFile.Chosen) NCFile.File_Name.clear();
    Show_File_Line(w, NCFile.Chosen ? Colour_Light_Blue : Colour_Red, NCFile.File_Name);
}

} // namespace

bool TfrmMain::Show_Machine_Status() {
    const int32_t progress = Status.Progress.load();
    if (progress != Status.Shown_Progress.load()) {
        Status.Shown_Progress = progress;
        Show_Progress(progress);
    }

    const int32_t jobs = Status.Jobs.load();
    if (jobs != Status.Shown_Jobs.load()) {
        Status.Shown_Jobs = jobs;
        lbl_Jobs->setText(QStringLiteral("Jobs: ") + QString::number(jobs));
    }

    const int32_t job_time = Status.Job_Time_s.load();
    if (job_time != Status.Shown_Job_Time.load()) {
        Status.Shown_Job_Time = job_time;
        lbl_NC_File_Sent_Time->setText(Job_Time_Text(job_time));
    }

    const uint8_t alarm = Status.Alarm_Code.load();
    if (alarm == No_Alarm) {
        const uint8_t machine_state = Status.Machine_State.load();
        if (machine_state != Status.Shown_Machine_State.load()) {
            Status.Shown_Machine_State = machine_state;
            if (machine_state == Machine_State_Machining)
                Show_Machining_View(*this);
            else
                Show_Stopped_View(*this);
        }
    } else {
        // Set again on every tick while the alarm lasts; the forcing brings the machine view
        // back once it clears.
        Status.Shown_Machine_State = Force_Render;
        lbl_Machine_Status->setFont(Font_For_Points(11, Ppi, lbl_Machine_Status->font()));
        Set_Text_Colour(lbl_Machine_Status, Colour_Red);
        Set_Blink_Enabled(true);
        if (const char* text = Alarm_Text(alarm)) {
            lbl_Machine_Status->setText(QString::fromUtf8(text));
            return true;
        }
    }

    const bool tool_change = Status.Tool_Change.load();
    const bool tool_change_shown = Status.Tool_Change_Shown.load();
    if (tool_change && !tool_change_shown) {
        Status.Tool_Change_Shown = true;
        lbl_Machine_Status->setText(QStringLiteral("Change Tool"));
        lbl_Machine_Status->setFont(Font_For_Points(16, Ppi, lbl_Machine_Status->font()));
        Set_Text_Colour(lbl_Machine_Status, Colour_Red);
        Set_Blink_Enabled(true);
    } else if (!tool_change && tool_change_shown) {
        Status.Tool_Change_Shown = false;
        Set_Blink_Enabled(false);
        Status.Shown_Machine_State = Force_Render;
    }
    return false;
}

void TfrmMain::tmr_Messgae_BlinkTimer() {
    lbl_Machine_Status->setVisible(lbl_Machine_Status->isHidden());
}
