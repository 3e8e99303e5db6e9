/*
 * install() stores the pointer without owning it; get() returns that wrapper or falls back to a
 * static base-class instance.
 */
#include "kz/online/kzGMVWrapper.h"

namespace kz::online {

namespace {

GMVWrapper g_notLoggedIn;
GMVWrapper* g_installedWrapper = nullptr;

} // namespace

GMVWrapper& GMVWrapper::get()
{
    return g_installedWrapper != nullptr ? *g_installedWrapper : g_notLoggedIn;
}

void GMVWrapper::install(GMVWrapper* wrapper)
{
    g_installedWrapper = wrapper;
}

} // namespace kz::online
