#pragma once
// A main window on a fake screen of a chosen density, with its settings in a folder of its own,
// not connected, a message window beside it and errors recorded instead of shown. The link's
// shared state starts afresh for every window.

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "link/link_state.h"
#include "settings/settings.h"
#include "windows/error_guard.h"
#include "windows/main_window.h"
#include "windows/message_window.h"
#include "windows/screen.h"

class Fixed_Screen : public Screen {
public:
    explicit Fixed_Screen(int ppi) : ppi_(ppi) {}
    int Pixels_Per_Inch() const override { return ppi_; }
    QRect Virtual_Desktop() const override { return QRect(0, 0, 3840, 2160); }
    std::vector<QRect> Monitors() const override { return {Virtual_Desktop()}; }
    QSize Primary_Monitor_Size() const override { return Virtual_Desktop().size(); }

private:
    int ppi_;
};

class Main_Window_Fixture {
public:
    explicit Main_Window_Fixture(int ppi = 96, bool panel_open = false) : screen_(ppi) {
        Set_Error_Reporter([this](const QString& text) { Errors << text; });
        Reset_Link_State();
        Set_Current_Screen(&screen_);
        Settings_Dir = dir_.path().toStdString() + "/";
        Reset_Settings();
        Settings.Tools_Panel_Open = panel_open ? 1 : 0;
        Save_Settings();
        Settings_Load_Result = Load_Valid;
        Main = std::make_unique<TfrmMain>();
        Message = std::make_unique<TfrmMessage>();
    }

    ~Main_Window_Fixture() {
        Message.reset();
        Main.reset();
        Set_Current_Screen(nullptr);
        Set_Error_Reporter(nullptr);
        Reset_Link_State();
        Settings_Dir.clear();
    }

    // The settings file's bytes as they are on disk.
    QByteArray Settings_File() const {
        QFile file(QString::fromStdString(Settings_Dir + Settings_File_Name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Tool n is called "T<n>", so that a row shows which entry it copied.
    static void Name_Tools() {
        for (int tool = 1; tool <= Highest_Tool; ++tool)
            Tools_Data[tool].Tool_Name = "T" + std::to_string(tool);
    }

    QStringList Errors;
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmMessage> Message;

private:
    QTemporaryDir dir_;
    Fixed_Screen screen_;
};
