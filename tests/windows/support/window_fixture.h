#pragma once
// The frame of every window test: a temporary working folder (the settings file lies in the
// current directory), a fake screen, recorders in place of the error dialog and the browser,
// and the program's own start-up sequence.
//
// A test that starts with Connected set or presses Connect uses octets 127.0.0.N and leaves
// My_Network clear: the link then really connects, to loopback only.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <functional>

#include "link/link_state.h"
#include "settings/settings.h"
#include "tests/windows/support/fake_screen.h"
#include "windows/app.h"
#include "windows/desktop_open.h"
#include "windows/error_guard.h"

class Window_Fixture {
  public:
    Fake_Screen Screen;
    QStringList Errors;
    QList<QUrl> Opened;
    int Saves = 0;

    Window_Fixture() {
        old_dir_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        Set_Current_Screen(&Screen);
        Set_Error_Reporter([this](const QString& text) { Errors << text; });
        Set_Desktop_Opener([this](const QUrl& url) { Opened << url; });
        Set_Save_Fault_Hook([this](Save_Point point) {
            if (point == Save_Point::Renamed) ++Saves;
            if (fail_saves_ && point == Save_Point::Temp_Created)
                throw Settings_Save_Error("disk full");
        });
        Reset_Link_State();
        Settings_Dir.clear();
    }

    ~Window_Fixture() {
        Destroy_Windows();
        Set_Save_Fault_Hook(nullptr);
        Set_Desktop_Opener(nullptr);
        Set_Error_Reporter(nullptr);
        Set_Current_Screen(nullptr);
        Reset_Link_State();
        QDir::setCurrent(old_dir_);
    }

    // Writes a valid settings file: all zero but a position of 100, 100, then the edit.
    void Write_Settings(const std::function<void(Settings_Structure&)>& edit = {}) {
        std::memset(&Settings, 0, sizeof Settings);
        Settings.Window_Left = 100;
        Settings.Window_Top = 100;
        if (edit) edit(Settings);
        Save_Settings();
        Saves = 0;
    }

    void Write_File(const QByteArray& bytes) {
        QFile file(QDir::current().filePath(QString::fromLatin1(Settings_File_Name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    // The record as the file holds it now.
    Settings_Structure Saved() const {
        Settings_Structure record{};
        QFile file(QDir::current().filePath(QString::fromLatin1(Settings_File_Name)));
        if (file.open(QIODevice::ReadOnly))
            file.read(reinterpret_cast<char*>(&record), sizeof record);
        return record;
    }

    // Saves counts on from here, so that a test sees the saves of the windows' creation.
    void Start() { Start_Program(); }

    // Every later save fails with an I/O error until switched back.
    void Fail_Saves(bool on) { fail_saves_ = on; }

  private:
    QTemporaryDir dir_;
    QString old_dir_;
    bool fail_saves_ = false;
};
