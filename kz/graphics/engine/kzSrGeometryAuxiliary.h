#pragma once

#include "kz/graphics/engine/kzSrGeometryBase.h"

#include <cstdint>

namespace kz::graphics {

namespace engine {
struct ScenePassState;
}

// How one registered member of the page-request, terrain and shadow geometry passes differs from
// the others.
struct GeometryAuxiliaryTraits {
    enum Constants : uint8_t {
        // Binds no object constants.
        ConstantsNone,
        // The object colour into the shared object constants.
        ConstantsShared,
        // A per-object buffer made on the first draw.
        ConstantsObject,
        // The terrain block's buffer, made by the terrain block manager: found, never made.
        ConstantsTerrain,
    };
    enum Transform : uint8_t {
        TransformWorldClip,   // registers 0-3: W x VP
        TransformTranslation, // registers 0-3: the translation of W
        TransformBonesView,   // registers 4i to 4i + 3: B_i x V
        TransformWorldView,   // registers 0-3: W x V
        TransformWorld,       // registers 0-3: W
    };
    enum Textures : uint8_t {
        TexturesNone,
        // The indirection texture, unless bound.
        TexturesIndirection,
        // The material's first texture to PS 1 always, then the indirection texture unless bound.
        TexturesClipIndirection,
        // The virtual texture's textures, unless bound.
        TexturesVirtual,
        // The material's first texture to PS 0 when present.
        TexturesFirstToPs0,
    };
    Constants m_constants = ConstantsNone;
    Transform m_transform = TransformWorldClip;
    Textures m_textures = TexturesNone;
    // Page-request forms: only the object colour is written; per-object buffers take the
    // page-request key.
    bool m_pageRequest = false;
    // The per-object buffer is keyed on the object only when it carries OBJECT_FLAG_OWN_PARAMETERS.
    bool m_flaggedKey = false;
    // Register 4: the backdrop window of the detail focus.
    bool m_backdropWindow = false;
    // Register 4: the material's "color" parameter.
    bool m_colourParameter = false;
    // SrGeometryBase::setupPass, else nothing.
    bool m_passExtension = false;
};

using GA = GeometryAuxiliaryTraits;
inline constexpr GA kGeometryDeferredVTPR{GA::ConstantsShared, GA::TransformWorldClip, GA::TexturesIndirection, true};
inline constexpr GA kGeometryDeferredClipVTPR{GA::ConstantsShared, GA::TransformWorldClip, GA::TexturesClipIndirection,
                                              true};
inline constexpr GA kGeometryDeferredClipWorldVTPR{GA::ConstantsShared, GA::TransformTranslation,
                                                   GA::TexturesClipIndirection, true};
inline constexpr GA kGeometryDeferredSkinnedVTPR{GA::ConstantsObject, GA::TransformBonesView, GA::TexturesIndirection,
                                                 true, true};
inline constexpr GA kGeometryTerrain{GA::ConstantsTerrain, GA::TransformWorldClip, GA::TexturesVirtual, false, false,
                                     false, false, true};
inline constexpr GA kGeometryTerrainPR{GA::ConstantsTerrain, GA::TransformWorldClip, GA::TexturesIndirection, true};
inline constexpr GA kTerrainShadow{GA::ConstantsTerrain, GA::TransformWorldClip, GA::TexturesNone};
inline constexpr GA kGeometryTerrainBackdrop{GA::ConstantsObject, GA::TransformWorldView, GA::TexturesVirtual, false,
                                             true, true, false, true};
inline constexpr GA kGeometryTerrainBackdropPR{GA::ConstantsObject, GA::TransformWorldClip, GA::TexturesIndirection,
                                               true, true, true};
inline constexpr GA kGeometryShadow{GA::ConstantsNone, GA::TransformWorld, GA::TexturesNone};
inline constexpr GA kGeometryShadowClip{GA::ConstantsNone, GA::TransformWorld, GA::TexturesFirstToPs0, false, false,
                                        false, true};
inline constexpr GA kGeometryShadowSkinned{GA::ConstantsNone, GA::TransformBonesView, GA::TexturesNone};

// The geometry passes that serve the other object passes: the page-request forms, the terrain
// and its backdrop, and the shadow casters of the sun cascades and local lights. During the
// shadow passes the scene renderer's view is the shadow camera's.
class SrGeometryAuxiliary : public SrGeometryBase {
public:
    // The scale of the backdrop window: float bits 0x3F89A4C5.
    static constexpr float kBackdropScale = 1.0753409f;
    static constexpr float kBackdropMargin = 0.03503114f;

    SrGeometryAuxiliary(Shader* shader, const GeometryAuxiliaryTraits& traits);

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void* record, uint8_t flag) override;

    const GeometryAuxiliaryTraits& getTraits() const { return m_traits; }

    // (o.x, o.y, s, s): the window [f + margin, f + 1 - margin] of the detail focus f spans 0 to 1.
    static void backdropWindow(const float* focus, float* out);
    // The position of "color" in the values of the materials drawn with "GeometryShadowClip",
    // looked up on its first draw for the whole process (-1: the first material had none); -2
    // before.
    static int32_t getCachedColourOffset();
    static void resetCachedColourOffset();

private:
    ShaderConstantBuffer* findObjectConstants(Material* material, GraphicsObject* object, PolygonMesh* meshPart,
                                              uint32_t index) const;
    void writeTransform(float* stage, uint32_t room, const engine::ScenePassState& state) const;
    void writeRegister4(float* stage, uint32_t room, engine::SceneRenderer* renderer, Material* material) const;
    void bindTextures(Material* material, uint32_t alreadyBound) const;

    GeometryAuxiliaryTraits m_traits;
};

} // namespace kz::graphics
