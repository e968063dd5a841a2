/* Loaded into the Wine server for the Windows test run only (scripts/test).
 *
 * Wine 8's server rebinds a UDP socket that a program binds to any address but 0.0.0.0 and
 * 127.0.0.1 to 0.0.0.0 when it cannot match the address to a network interface (later Wine
 * keeps the address then). On loopback the tests bind 127.0.0.N, as Windows allows, and tell
 * the controllers and the program apart by those addresses; rebound, every datagram would come
 * from 127.0.0.1 and every fake controller would sit on 0.0.0.0:65535. With no interface list
 * the server leaves the address as the program gave it, as Windows does. */
#include <errno.h>

struct ifaddrs;

int getifaddrs(struct ifaddrs **list)
{
    *list = 0;
    errno = ENOSYS;
    return -1;
}

void freeifaddrs(struct ifaddrs *list)
{
    (void)list;
}
