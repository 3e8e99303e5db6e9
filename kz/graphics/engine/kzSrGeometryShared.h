#pragma once

#include "kz/graphics/engine/kzSrGeometryBase.h"

#include <cstdint>

namespace kz::graphics {

// How one registered member of the shared-constant geometry passes differs from the others.
struct GeometrySharedTraits {
    enum Transform : uint8_t {
        // Registers 0-3: W x V.
        TransformWorldView,
        // Registers 0-3: W x VP; 4-6: rows 0-2 of W x V.
        TransformClipAndView,
        // Registers 0-3: the translation of W alone.
        TransformTranslation,
    };
    Transform m_transform = TransformWorldView;
    // Pixel registers 0-3 of the pass buffer: the inverse view; the fourth texture to PS 4.
    bool m_reflection = false;
    // SrGeometryBase::setupPass, else nothing.
    bool m_passExtension = false;
};

inline constexpr GeometrySharedTraits kGeometryDeferredVT{};
inline constexpr GeometrySharedTraits kGeometryDeferredReflectionVT{GeometrySharedTraits::TransformWorldView, true};
inline constexpr GeometrySharedTraits kGeometryDeferredReflectionVTQ{GeometrySharedTraits::TransformWorldView, true,
                                                                     true};
inline constexpr GeometrySharedTraits kGeometryDeferredVTQ{GeometrySharedTraits::TransformClipAndView, false, true};
inline constexpr GeometrySharedTraits kGeometryDeferredWorldVT{GeometrySharedTraits::TransformTranslation};

// The virtual-textured G-buffer passes that rewrite the shared object constants (object colour
// and material parameters) at every draw, so that a change shows at the next draw.
class SrGeometryShared : public SrGeometryBase {
public:
    SrGeometryShared(Shader* shader, const GeometrySharedTraits& traits);

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void* record, uint8_t flag) override;

private:
    GeometrySharedTraits m_traits;
};

} // namespace kz::graphics
