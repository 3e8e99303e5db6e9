#pragma once

#include "kz/graphics/engine/kzSrGeometryBase.h"

#include <cstdint>

namespace kz::graphics {

// How one registered member of the per-object geometry passes differs from the others.
struct GeometryObjectTraits {
    // B_i x V for every bone, else W x V.
    bool m_skinned = false;
    // The per-object buffer is keyed on the object only when it carries OBJECT_FLAG_OWN_PARAMETERS.
    bool m_flaggedKey = false;
    // Virtual-texture textures instead of the material's.
    bool m_virtualTextured = false;
    // The material's fourth texture to PS 4 on every draw.
    bool m_reflection = false;
    // SrGeometryBase::setupPass, else nothing.
    bool m_passExtension = false;
};

inline constexpr GeometryObjectTraits kGeometryDeferred{};
inline constexpr GeometryObjectTraits kGeometryDeferredSkinned{true};
inline constexpr GeometryObjectTraits kGeometryDeferredSkinnedVT{true, true, true, false, true};
inline constexpr GeometryObjectTraits kGeometryDeferredReflectionSkinnedVT{true, true, true, true, false};

// The G-buffer passes whose object colour and material parameters live in a per-object buffer
// built once per (mesh part, object) pair: per draw only the transform is uploaded.
class SrGeometryObject : public SrGeometryBase {
public:
    SrGeometryObject(Shader* shader, const GeometryObjectTraits& traits);

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void* record, uint8_t flag) override;

    const GeometryObjectTraits& getTraits() const { return m_traits; }

private:
    GeometryObjectTraits m_traits;
};

} // namespace kz::graphics
