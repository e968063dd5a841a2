#pragma once
// How a worker thread hands work to the UI thread: the windows install a hook at start that
// queues the call on the event loop. The worker never waits for it.

#include <functional>

using Ui_Call = std::function<void()>;
using Ui_Hook = std::function<void(Ui_Call)>;

void Set_Ui_Hook(Ui_Hook hook);
// Queues call on the UI thread; without a hook the call is dropped.
void Post_To_Ui(Ui_Call call);
