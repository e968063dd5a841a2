// Linked into every test program: from before main, no socket of the program under test may
// send past loopback, whatever address a test sets up.

#include "platform/udp_socket.h"

namespace {

const bool Restricted = (platform::Restrict_Sends_To_Loopback(true), true);

} // namespace
