#pragma once
// Opening a web address or a document with the desktop's default application. Tests replace
// the opener so that no browser or editor is ever started.

#include <QUrl>
#include <functional>

void Open_With_Desktop(const QUrl& url);
// nullptr restores QDesktopServices.
void Set_Desktop_Opener(std::function<void(const QUrl&)> opener);
