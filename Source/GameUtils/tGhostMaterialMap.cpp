/*
 * Wraps each string key in a HashedText, so storing and lookup hash alike.
 */
#include "Source/GameUtils/tGhostMaterialMap.h"

void GhostMaterialMap::insert(const kz::String& key, kz::graphics::Material* material)
{
    m_map.insert(HashedText{key}, material);
}

kz::graphics::Material* GhostMaterialMap::find(const kz::String& key) const
{
    return m_map.findValue(HashedText{key});
}
