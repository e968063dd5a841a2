// The tools panel: the panel toggle, the ten rows of the tool list under their own scroll bar
// (a thumb picture under a transparent track label that takes the mouse), the wheel, and the
// get-tools button.
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "link/link_state.h"
#include "link/link_tick.h"
#include "settings/settings.h"
#include "windows/colours.h"
#include "windows/error_guard.h"
#include "windows/fonts.h"
#include "windows/main_window.h"

namespace {

constexpr int32_t Ratio_Rows = 10;
// Rows moved by one notch of the wheel (120 units of delta), as desktop lists usually scroll.
constexpr int32_t Wheel_Rows_Per_Notch = 3;
constexpr int32_t Wheel_Notch = 120;

// The track's geometry as the controls report it (scaled).
struct Track {
    int64_t T; // track's top
    int64_t B; // track's height
    int64_t H; // thumb's height
    int64_t Lowest() const { return T + 2; }
    int64_t Highest() const { return T + B - H - 1; }
    // Rows per pixel of thumb travel; 0 when the track leaves no travel.
    double Ratio(int32_t tools) const {
        const int64_t travel = B - H - 2;
        return travel > 0 ? static_cast<double>(tools - Ratio_Rows) / travel : 0.0;
    }
};

Track Track_Of(const TfrmMain& w) {
    return {w.lbl_Tools_Sliderbar_Back->y(), w.lbl_Tools_Sliderbar_Back->height(),
            w.Img_Tools_Scrollbar->height()};
}

int64_t Clamped_Thumb_Top(const Track& track, int64_t top) {
    if (top < track.Lowest()) top = track.Lowest();
    if (top > track.Highest()) top = track.Highest();
    return top;
}

// The first row's offset for a thumb top: rounded to the nearest, halves to even (the default
// rounding mode), then kept within the list.
int32_t First_Row(const Track& track, int64_t thumb_top) {
    const double ratio = track.Ratio(Tools_Shown_Count);
    int32_t first = static_cast<int32_t>(std::nearbyint((thumb_top - track.Lowest()) * ratio));
    if (first < 0) first = 0;
    if (first > Tools_Shown_Count - Tools_Rows) first = Tools_Shown_Count - Tools_Rows;
    return first;
}

} // namespace

// ------------------------------------------------------------------------------- panel toggle

void TfrmMain::Img_Button_ToolsClick() {
    Settings.Tools_Panel_Open = Settings.Tools_Panel_Open ? 0 : 1;
    Img_Button_Tools->Show_Picture(Settings.Tools_Panel_Open ? 3 : 1);
    // A failed save is reported and ends the click: the layout stays as it was.
    if (!Guarded(this, [] { Save_Settings(); })) return;
    Apply_Layout();
}

// The Tools button takes its pictures from the set of the current panel state; the click sets
// the picture that follows a release.
void TfrmMain::Img_Button_ToolsMouseDown(Qt::MouseButton) {
    Img_Button_Tools->Show_Picture(Settings.Tools_Panel_Open ? 5 : 2);
}
void TfrmMain::Img_Button_ToolsMouseEnter() {
    Img_Button_Tools->Show_Picture(Settings.Tools_Panel_Open ? 4 : 1);
}
void TfrmMain::Img_Button_ToolsMouseLeave() {
    Img_Button_Tools->Show_Picture(Settings.Tools_Panel_Open ? 3 : 0);
}

// ------------------------------------------------------------------------------- tool list

void TfrmMain::Set_Tools_Thumb() {
    const bool short_list = Tools_Shown_Count == 32;
    const Picture_Strip& strip =
        short_list ? ImageList_Tools_Sliderbar_32_Tools : ImageList_Tools_Sliderbar_100_Tools;
    const Picture* reference =
        short_list ? Image_Tools_Sliderbar_32_Tools : Image_Tools_Sliderbar_100_Tools;
    if (!strip.empty()) Img_Tools_Scrollbar->Set_Picture(strip.front());
    Img_Tools_Scrollbar->resize(Img_Tools_Scrollbar->width(), reference->height());
    // The transparent track stays above the thumb, so that it keeps the mouse.
    Img_Tools_Scrollbar->raise();
    lbl_Tools_Sliderbar_Back->raise();
}

void TfrmMain::Show_Tools(int32_t y) {
    const Track track = Track_Of(*this);
    const int64_t top = Clamped_Thumb_Top(track, y - track.H / 2 + track.T);
    Img_Tools_Scrollbar->move(Img_Tools_Scrollbar->x(), static_cast<int>(top));
    const int32_t first = First_Row(track, top);

    for (int32_t k = 1; k <= 10; ++k)
        lbl_Tool_No_Row[k - 1]->setText(QString::number(first + k));
    for (int32_t k = 1; k <= 10; ++k) {
        const int32_t tool = first + k;
        std::string name;
        if (tool >= 1 && tool <= Highest_Tool) {
            std::lock_guard<std::mutex> hold(Status_Lock);
            name = Tools_Data[static_cast<size_t>(tool)].Tool_Name;
        }
        lbl_Tool_Name_Row[k - 1]->setText(QString::fromStdString(name));
    }
}

void TfrmMain::lbl_Tools_Sliderbar_BackMouseDown(Qt::MouseButton, int32_t, int32_t Y) {
    Slider_Dragging = true;
    Show_Tools(Y);
}

void TfrmMain::lbl_Tools_Sliderbar_BackMouseMove(int32_t, int32_t Y) {
    if (Slider_Dragging) Show_Tools(Y);
}

void TfrmMain::lbl_Tools_Sliderbar_BackMouseUp(Qt::MouseButton, int32_t, int32_t) {
    Slider_Dragging = false;
}

// ------------------------------------------------------------------------------- wheel

// The wheel acts over the open panel: the tool list and its track, from the panel's design
// bounds (277, 32) to (528, 346) scaled to the window's density. Each notch moves the list by
// Wheel_Rows_Per_Notch rows (at least one step per event, so that a fine-grained wheel moves
// too), towards higher tool numbers when the wheel turns towards the operator (delta <= 0).
// The thumb is put where the wanted first row lies, and Show_Tools keeps it within its limits.
bool TfrmMain::FormMouseWheel(int32_t delta, QPoint position) {
    if (ImgMain_Window_With_Tools->isHidden()) return false;
    const QRect panel(QPoint(Scaled(277), Scaled(32)), QPoint(Scaled(528), Scaled(346)));
    if (!panel.contains(position)) return false;

    const Track track = Track_Of(*this);
    const double ratio = track.Ratio(Tools_Shown_Count);
    if (ratio <= 0) return true;

    const int64_t top = Clamped_Thumb_Top(track, Img_Tools_Scrollbar->y());
    const int64_t notches =
        std::max<int64_t>(1, std::abs(static_cast<int64_t>(delta)) / Wheel_Notch);
    const int64_t rows = notches * Wheel_Rows_Per_Notch * (delta <= 0 ? 1 : -1);
    const int64_t last_first = std::max<int64_t>(0, Tools_Shown_Count - Tools_Rows);
    const int64_t wanted = std::clamp<int64_t>(First_Row(track, top) + rows, 0, last_first);
    const int64_t wanted_top = track.Lowest() + std::llround(wanted / ratio);
    const int64_t centre = Clamped_Thumb_Top(track, wanted_top) - track.T + track.H / 2;
    Show_Tools(static_cast<int32_t>(centre));
    return true;
}

void TfrmMain::wheelEvent(QWheelEvent* event) {
    if (FormMouseWheel(event->angleDelta().y(), event->position().toPoint()))
        event->accept();
    else
        event->ignore();
}

// ------------------------------------------------------------------------------- tool read

void TfrmMain::Img_Get_Tools_DataClick() {
    Get_Tools_Click();
}

void TfrmMain::Show_Getting_Tools() {
    AllowDropFiles = false;
    // The blink is left as it is: the text blinks when it was blinking.
    lbl_Machine_Status->setVisible(true);
    lbl_Machine_Status->setText(QStringLiteral("Getting Tools\nData"));
    Set_Text_Colour(lbl_Machine_Status, Colour_Green);
    lbl_Machine_Status->setFont(Font_For_Points(12, Ppi, lbl_Machine_Status->font()));
    Img_Send_File_Connect->setVisible(false);
    Img_Drop_NC_File->setVisible(false);
}
