/*
 * Writes the controller's tool table as a CR LF text file and opens it with the desktop's default
 * application. Generate_Tools_Text_File gathers the machine name, the model, the serial and the
 * tool names into Tools_File_Facts, copying each name under Status_Lock. Tools_File_Name builds
 * the file name, with every forbidden character replaced, and Tools_File_Content lays out the
 * heading lines, which are centred by a half-to-even offset, and the numbered list. The file is
 * written into Settings_Dir and then opened through a file URL.
 */
#include "windows/tools_text_file.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <mutex>

#include "link/link_state.h"
#include "settings/settings.h"
#include "windows/desktop_open.h"

namespace {

constexpr const char* Line_End = "\r\n";

bool Forbidden_In_File_Name(unsigned char c) {
    // NUL too: the system would end the name there.
    return c < 32 ||
           std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

// (69 - length) / 2 to the nearest integer, halves to the even neighbour.
int Centre_Offset(int length) {
    const int twice = 69 - length;
    // C++ division truncates toward zero, so the negative branch rounds the other way to get the
    // floor; -7 gives -4.
    int p = twice >= 0 ? twice / 2 : -((-twice + 1) / 2); // floor of twice / 2
    // Moves an odd floor up to the even neighbour: length 38 gives 31, then 15, then 16; length 40
    // gives 29 and keeps 14.
    if (twice % 2 != 0 && p % 2 != 0) ++p;
    return p;
}

void Add_Line(std::string& out, std::string_view line) {
    out += line;
    out += Line_End;
}

std::string Two_Digits(int n) {
    // Only the last two digits are kept; 7 gives "07".
    return std::string{char('0' + n / 10 % 10), char('0' + n % 10)};
}

} // namespace

std::string File_Name_Safe(std::string_view name) {
    std::string safe(name);
    for (char& c : safe)
        if (Forbidden_In_File_Name(static_cast<unsigned char>(c))) c = File_Name_Substitute;
    return safe;
}

std::string Tools_File_Name(const std::string& machine_name, bool is_k3, int32_t serial) {
    std::string name = "ORVEK Tools - K";
    name += is_k3 ? "3" : "2";
    name += "-" + std::to_string(serial);
    if (!machine_name.empty()) name += " - " + File_Name_Safe(machine_name);
    return name + ".txt";
}

std::string Centred_Line(std::string_view text) {
    const int p = Centre_Offset(static_cast<int>(text.size()));
    // Length 38 gives p = 16 and 18 spaces before the text; any negative p gives one space.
    std::string line(p >= 0 ? static_cast<size_t>(p) + 2 : 1, ' ');
    line += text;
    return line;
}

std::string Tools_Date_Text(const QDateTime& when, const QLocale& locale) {
    const QDate date = when.date();
    const QTime time = when.time();
    // Hour 0 shows as 12 AM, 12 as 12 PM and 14 as 02 PM.
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QString year = QString::number(date.year()).rightJustified(4, u'0');
    const QString text = QString::fromStdString(Two_Digits(date.day())) + u' ' +
                         locale.monthName(date.month(), QLocale::ShortFormat) + u' ' + year +
                         QStringLiteral(", at ") + QString::fromStdString(Two_Digits(hour12)) +
                         u':' + QString::fromStdString(Two_Digits(time.minute())) + u':' +
                         QString::fromStdString(Two_Digits(time.second())) +
                         (time.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
    return text.toStdString();
}

std::string Tools_File_Content(const Tools_File_Facts& facts, const std::string& date_text) {
    const std::string rule(76, '-');
    std::string out;
    Add_Line(out, rule);
    if (facts.Machine_Name.empty())
        Add_Line(out, std::string(31, ' ') + "TOOLS DATA");
    else
        Add_Line(out, Centred_Line("Tools Data for Machine: " + facts.Machine_Name));
    Add_Line(out, Centred_Line(std::string("ORVEK Serial No: K") + (facts.Is_K3 ? "3-" : "2-") +
                               std::to_string(facts.Serial)));
    Add_Line(out, Centred_Line("Created on: " + date_text));
    Add_Line(out, rule);
    Add_Line(out, " ");
    Add_Line(out, "TOOL NO.     TOOL NAME");
    Add_Line(out, std::string(8, '=') + std::string(5, ' ') + std::string(30, '='));
    for (size_t i = 0; i < facts.Tool_Names.size(); ++i) {
        const std::string& name = facts.Tool_Names[i];
        // A skipped name keeps its number slot, so the numbers match the controller's tool
        // numbers.
        if (name.empty()) continue;
        const size_t number = i + 1;
        // Names start in column 14 whatever the number's width.
        const size_t gap = number < 10 ? 9 : number < 100 ? 8 : 7;
        Add_Line(out, "   " + std::to_string(number) + std::string(gap, ' ') + name);
    }
    Add_Line(out, " ");
    Add_Line(out, " ");
    Add_Line(out, std::string(25, ' ') + "-- MAKE WITH ORVEK --");
    return out;
}

std::vector<std::string> Copy_Tool_Names(int32_t tool_count) {
    // A negative count gives an empty list, and Tools_Data is read from index 1 up to the clamped
    // count.
    const int32_t count = std::clamp<int32_t>(tool_count, 0, Highest_Tool);
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    // One entry per hold: the receiving thread may be storing names meanwhile.
    for (int32_t i = 1; i <= count; ++i) {
        // Each name is a consistent copy, but the list as a whole may mix names from before and
        // after an update.
        std::lock_guard lock(Status_Lock);
        names.push_back(Tools_Data[static_cast<size_t>(i)].Tool_Name);
    }
    return names;
}

void Write_Tools_Text_File(const QString& path, const std::string& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(content.data(), static_cast<qint64>(content.size()));
    file.close();
}

void Generate_Tools_Text_File(const QDateTime& when, const QLocale& locale) {
    Tools_File_Facts facts;
    facts.Machine_Name = Short_Text(Settings.Machine_Name);
    // Each atomic is loaded once, so the file name and the heading show the same model and serial.
    facts.Is_K3 = Status.Is_K3.load();
    facts.Serial = Status.Serial.load();
    facts.Tool_Names = Copy_Tool_Names(Status.Tool_Count.load());

    const QString path = QString::fromUtf8(
        Settings_Dir + Tools_File_Name(facts.Machine_Name, facts.Is_K3, facts.Serial));
    Write_Tools_Text_File(path, Tools_File_Content(facts, Tools_Date_Text(when, locale)));
    // absoluteFilePath resolves a relative path against the working directory, so the URL is
    // absolute.
    Open_With_Desktop(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}
