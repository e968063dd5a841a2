/*
 * Routes address opening through a replaceable hook and falls back to QDesktopServices when none
 * is set.
 */
#include "windows/desktop_open.h"

#include <QDesktopServices>

namespace {
std::function<void(const QUrl&)>& Opener() {
    static std::function<void(const QUrl&)> opener;
    return opener;
}
} // namespace

void Set_Desktop_Opener(std::function<void(const QUrl&)> opener) { Opener() = std::move(opener); }

void Open_With_Desktop(const QUrl& url) {
    // An empty function counts as unset.
    if (Opener()) {
        Opener()(url);
        return;
    }
    QDesktopServices::openUrl(url); // the result is not looked at
}
