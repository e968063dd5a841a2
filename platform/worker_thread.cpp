/*
 * Runs the body, then marks it finished; a stop request sets its flag before the hook runs.
 */
#include "platform/worker_thread.h"

namespace platform {

void Worker_Thread::Run_Body() {
    Execute();
    finished_.store(true, std::memory_order_release);
}

void Worker_Thread::Request_Stop() {
    stop_.store(true, std::memory_order_release);
    On_Stop_Requested();
}

} // namespace platform
