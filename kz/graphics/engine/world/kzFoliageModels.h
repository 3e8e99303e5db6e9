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

// The resolver the foliage renderer asks for a grass type's models: libraryGrassModels, installed
// by registerWorldRender(); without one no grass type has a model list.
void setFoliageModelResolver(FoliageModelResolver resolver);
FoliageModelResolver getFoliageModelResolver();

// A grass material's model list as its library entry (the type's model list) keeps it: the "model"
// nodes of the entry's "material" node in their order, each naming its file ("file") and the byte
// ranges of its vertices ("vertexOffset", "vertexBytes") and of its indices ("indexOffset",
// "indexBytes"); a model that names no file is left out. False when the material node holds no
// model node, or the entry has no material node.
bool libraryGrassModels(const FoliageGrassType& type, std::vector<FoliageModel>& models);

} // namespace kz::graphics::engine
