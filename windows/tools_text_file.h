#pragma once
// The tools text file: the controller's tool table under a small heading, written to the
// working directory and then handed to the desktop's default application.

#include <QDateTime>
#include <QLocale>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Every character a Windows file name cannot hold (\ / : * ? " < > |, control characters)
// becomes this one, so that any machine name gives a file inside the working directory.
constexpr char File_Name_Substitute = '_';

std::string File_Name_Safe(std::string_view name);

// "ORVEK Tools - K3-7000 - My Mill.txt"; without " - " and the name when the name is empty.
// No directory part.
std::string Tools_File_Name(const std::string& machine_name, bool is_k3, int32_t serial);

// One space, then p + 1 spaces when p >= 0, then the text, where p is (69 - length) / 2
// rounded half to even. No line end.
std::string Centred_Line(std::string_view text);

// "07 Mar 2024, at 02:05:09 PM": month names from the given locale, AM/PM as they stand.
std::string Tools_Date_Text(const QDateTime& when, const QLocale& locale);

struct Tools_File_Facts {
    std::string Machine_Name;
    bool Is_K3 = false;
    int32_t Serial = 0;
    std::vector<std::string> Tool_Names; // tool 1 first; empty names are left out
};

// The whole file, every line ended by CR LF.
std::string Tools_File_Content(const Tools_File_Facts& facts, const std::string& date_text);

// Tool names 1 to Tool_Count (at most the table's size), each copied under Status_Lock.
std::vector<std::string> Copy_Tool_Names(int32_t tool_count);

// Creates or replaces the file and writes what it can; errors end the writing silently.
void Write_Tools_Text_File(const QString& path, const std::string& content);

// The click's work: reads the settings and the link's state, writes the file into
// Settings_Dir (empty: the working directory) and asks the desktop to open it.
void Generate_Tools_Text_File(const QDateTime& when, const QLocale& locale);
