#include "link/ui_hook.h"

#include <mutex>
#include <utility>

namespace {
// Workers post while the windows may still be installing the hook at start.
std::mutex hook_mutex;
Ui_Hook hook;
} // namespace

void Set_Ui_Hook(Ui_Hook new_hook) {
    std::lock_guard<std::mutex> hold(hook_mutex);
    hook = std::move(new_hook);
}

void Post_To_Ui(Ui_Call call) {
    Ui_Hook current;
    {
        std::lock_guard<std::mutex> hold(hook_mutex);
        current = hook;
    }
    if (current) current(std::move(call));
}
