#pragma once
// A main window on its own, for tests of what it does with drops and timers: a temporary
// working folder (the settings file lies in the current directory), cleared settings and link
// state, errors recorded instead of shown, and the link connected.

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "link/link_state.h"
#include "settings/settings.h"
#include "windows/error_guard.h"
#include "windows/main_window.h"

class Lone_Main_Window {
  protected:
    QTemporaryDir dir_;
    QString old_cwd_;
    QStringList errors_;
    std::unique_ptr<TfrmMain> w_;

    void Open_Window() {
        QVERIFY(dir_.isValid());
        old_cwd_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        Reset_Link_State();
        Settings = Settings_Structure{};
        Settings_Dir = QDir(dir_.path()).absolutePath().toStdString() + "/";
        errors_.clear();
        Set_Error_Reporter([this](const QString& text) { errors_ << text; });
        w_ = std::make_unique<TfrmMain>();
        Status.State = State_Connected;
    }

    // No error may have reached the dialog.
    void Close_Window() {
        w_.reset();
        QDir::setCurrent(old_cwd_);
        Settings_Dir.clear();
        Set_Error_Reporter(nullptr);
        QCOMPARE(errors_, QStringList());
    }
};
