#pragma once

#include "Source/GameUtils/tHashedText.h"

namespace kz::graphics {
class Material;
}

// Ghost materials by key: the see-through stand-in of every library material whose shader is a
// ghost shader, under a text made of the numbers of the material's shader inputs and instance.
// Holds no references: the materials belong to the object library, which outlives the map's
// readers. Entries are only added or replaced.
class GhostMaterialMap {
public:
    // Stores the material under the key, replacing an earlier one.
    void insert(const kz::String& key, kz::graphics::Material* material);
    // The material under the key, or null.
    kz::graphics::Material* find(const kz::String& key) const;

    int getCount() const { return m_map.getCount(); }
    int getCapacity() const { return m_map.getCapacity(); }

private:
    kz::HashMap<HashedText, kz::graphics::Material*> m_map;
};
