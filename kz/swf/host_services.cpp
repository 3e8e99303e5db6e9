/*
 * Keeps one process-wide copy of the host's callbacks and hands it out by reference.
 */
#include "kz/swf/host_services.h"

namespace gameswf {

namespace {
host_services g_services;
}

void set_host_services(const host_services& services)
{
    g_services = services;
}

const host_services& get_host_services()
{
    return g_services;
}

} // namespace gameswf
