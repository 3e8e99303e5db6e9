/*
 * Holds the one installed platform pointer, unowned, and falls back to a static default object so
 * callers never handle null.
 */
#include "kz/online/kzVelbyPlatform.h"

namespace kz::online {

namespace {

VelbyPlatform g_platformNotUp;
VelbyPlatform* g_installedPlatform = nullptr;

} // namespace

VelbyPlatform& VelbyPlatform::get()
{
    return g_installedPlatform != nullptr ? *g_installedPlatform : g_platformNotUp;
}

void VelbyPlatform::install(VelbyPlatform* platform)
{
    g_installedPlatform = platform;
}

} // namespace kz::online
