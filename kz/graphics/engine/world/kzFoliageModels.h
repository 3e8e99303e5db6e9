#pragma once

#include "kz/base/kzString.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {
class Material;
}

namespace kz::graphics::engine {

struct FoliageGrassType;

// One model of a grass material: raw 16-byte vertices and 16-bit indices at byte ranges of a file,
// and the material whose parameters the foliage passes read.
struct FoliageModel {
    kz::String m_file;
    uint32_t m_vertexOffset = 0;
    uint32_t m_vertexBytes = 0;
    uint32_t m_indexOffset = 0;
    uint32_t m_indexBytes = 0;
    Material* m_material = nullptr; // not counted: the library keeps it
};

// The models of a grass type's model list; false when the type has no model list.
using FoliageModelResolver = bool (*)(const FoliageGrassType& type, std::vector<FoliageModel>& models);

// [call site] Terrain, grass and the virtual texture in the frame: Object library: grass
// materials' model lists. The library installs the resolver that lists a grass material's
// models; until then no grass type has a model list.
void setFoliageModelResolver(FoliageModelResolver resolver);
FoliageModelResolver getFoliageModelResolver();

} // namespace kz::graphics::engine
