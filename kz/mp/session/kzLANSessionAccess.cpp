/*
 * Keeps the process-wide pointer to the installed access, which is not owned here, and builds the
 * server settings' schema once, on the first call of schema().
 */
#include "kz/mp/session/kzLANSessionAccess.h"

namespace kz::mp {

namespace {
LANSessionAccess* g_lanSessionAccess = nullptr;
} // namespace

const SettingsSchema& LANSessionServerSettings::schema()
{
    using S = LANSessionServerSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

void setLANSessionAccess(LANSessionAccess* access)
{
    g_lanSessionAccess = access;
}

LANSessionAccess* getLANSessionAccess()
{
    return g_lanSessionAccess;
}

} // namespace kz::mp
