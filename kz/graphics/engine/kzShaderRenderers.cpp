/*
 * Binds shader pass names to factories for their renderer classes through one static table. Each
 * row pairs a name with a function that makes a factory on demand, either for a class built from
 * the shader alone or for one that also takes a traits object. Registration walks the rows in
 * order, keys each factory by the hash of its name and hands it to the material manager. The name
 * list is filled from the same table, so both follow the same order.
 */
#include "kz/graphics/engine/kzShaderRenderers.h"

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzSr2d.h"
#include "kz/graphics/engine/kzSr2dTexCol.h"
#include "kz/graphics/engine/kzSrBilateralBlur.h"
#include "kz/graphics/engine/kzSrDeferredLights.h"
#include "kz/graphics/engine/kzSrDownsampleDepth.h"
#include "kz/graphics/engine/kzSrDrivingLineFill.h"
#include "kz/graphics/engine/kzSrFlashRender.h"
#include "kz/graphics/engine/kzSrFlashRenderBitmap.h"
#include "kz/graphics/engine/kzSrFoliagePasses.h"
#include "kz/graphics/engine/kzSrGeometryAuxiliary.h"
#include "kz/graphics/engine/kzSrGeometryGhost.h"
#include "kz/graphics/engine/kzSrGeometryGhostSkinned.h"
#include "kz/graphics/engine/kzSrGeometryObject.h"
#include "kz/graphics/engine/kzSrGeometryPost.h"
#include "kz/graphics/engine/kzSrGeometryShared.h"
#include "kz/graphics/engine/kzSrGeometryTree.h"
#include "kz/graphics/engine/kzSrGeometryWater.h"
#include "kz/graphics/engine/kzSrGpuCompress.h"
#include "kz/graphics/engine/kzSrLine3D.h"
#include "kz/graphics/engine/kzSrNone.h"
#include "kz/graphics/engine/kzSrParticlePasses.h"
#include "kz/graphics/engine/kzSrPageBlitVT.h"
#include "kz/graphics/engine/kzSrPostEffect.h"
#include "kz/graphics/engine/kzSrProjectorShadowBlur.h"
#include "kz/graphics/engine/kzSrSSAO.h"
#include "kz/graphics/engine/kzSrSky.h"
#include "kz/graphics/engine/kzSrSkyMatte.h"
#include "kz/graphics/kzMaterialManager.h"

namespace kz::graphics {

namespace {

// Returns a heap factory that the caller owns until the manager accepts it. Each instantiation is
// a plain function without parameters, which is what lets it stand in a row as a pointer.
template <typename T>
ShaderRendererFactoryBase* factoryOf()
{
    return new ShaderRendererFactory<T>();
}

// The passes that one class serves under several names, told apart by their traits.
template <typename T, const auto& kTraits>
class TraitsFactory : public ShaderRendererFactoryBase {
public:
    // Returns null when memory runs out, since the allocation does not throw. The traits are bound
    // at compile time by reference, so they must be objects with static storage; the factory
    // itself carries no state.
    ShaderRenderer* create(Shader* shader) override { return new (std::nothrow) T(shader, kTraits); }
};

// The traits object is part of the instantiation. SrGeometryAuxiliary with kTerrainShadow and with
// kGeometryShadow are therefore two functions making two kinds of factory for one class, both with
// the signature a row expects.
template <typename T, const auto& kTraits>
ShaderRendererFactoryBase* factoryWith()
{
    return new TraitsFactory<T, kTraits>();
}

// A row holds only pointers, so the table costs no factory until registration calls m_make.
struct Row {
    // Given out uncopied by the name list, so it has to stay valid for the whole run, as a string
    // literal does.
    const char* m_name;
    // Null while the pass class has not been written; its renderer issue fills the row.
    ShaderRendererFactoryBase* (*m_make)();
};

// Row order is the order of registration and of the name list. Names must be unique, because the
// hash of the name is the key and a later duplicate would lose to the earlier row. A class that
// serves several names needs a row for each, with its own traits.
const Row kRows[] = {
    {"2d", factoryOf<Sr2d>},
    {"2dTexCol", factoryOf<Sr2dTexCol>},
    {"DeferredLights", factoryOf<SrDeferredLights>},
    {"FlashRender", factoryOf<SrFlashRender>},
    {"FlashRenderBitmap", factoryOf<SrFlashRenderBitmap>},
    {"BillboardProcess", factoryOf<SrBillboardProcess>},
    {"ParticleProcess", factoryOf<SrParticleProcess>},
    {"ParticleRender", factoryOf<SrParticleRender>},
    {"BillboardShadowRender", factoryOf<SrBillboardShadowRender>},
    {"FoliageLightExport", factoryOf<SrFoliageLightExport>},
    {"FoliageRender", factoryOf<SrFoliageRender>},
    {"GeometryPost", factoryOf<SrGeometryPost>},
    {"Sky", factoryOf<SrSky>},
    {"SkyMatte", factoryOf<SrSkyMatte>},
    {"None", factoryOf<SrNone>},
    {"DrivingLineFill", factoryOf<SrDrivingLineFill>},
    {"GeometryTree", factoryOf<SrGeometryTree>},
    {"GeometryWater", factoryOf<SrGeometryWater>},
    {"PostEffect", factoryOf<SrPostEffect>},
    {"Line3D", factoryOf<SrLine3D>},
    {"PageBlitVT", factoryOf<SrPageBlitVT>},
    {"gpuCompress", factoryOf<SrGpuCompress>},
    {"SSAO", factoryOf<SrSSAO>},
    {"BilateralBlur", factoryOf<SrBilateralBlur>},
    {"DownsampleDepth", factoryOf<SrDownsampleDepth>},
    {"GeometryTerrain", factoryWith<SrGeometryAuxiliary, kGeometryTerrain>},
    {"GeometryTerrainPR", factoryWith<SrGeometryAuxiliary, kGeometryTerrainPR>},
    {"GeometryTerrainBackdrop", factoryWith<SrGeometryAuxiliary, kGeometryTerrainBackdrop>},
    {"GeometryTerrainBackdropPR", factoryWith<SrGeometryAuxiliary, kGeometryTerrainBackdropPR>},
    {"TerrainShadow", factoryWith<SrGeometryAuxiliary, kTerrainShadow>},
    {"GeometryDeferred", factoryWith<SrGeometryObject, kGeometryDeferred>},
    {"GeometryDeferredSkinned", factoryWith<SrGeometryObject, kGeometryDeferredSkinned>},
    {"GeometryGhost", factoryOf<SrGeometryGhost>},
    {"GeometryGhostSkinned", factoryOf<SrGeometryGhostSkinned>},
    {"GeometryDeferredVT", factoryWith<SrGeometryShared, kGeometryDeferredVT>},
    {"GeometryDeferredVTQ", factoryWith<SrGeometryShared, kGeometryDeferredVTQ>},
    {"GeometryDeferredReflectionVT", factoryWith<SrGeometryShared, kGeometryDeferredReflectionVT>},
    {"GeometryDeferredReflectionVTQ", factoryWith<SrGeometryShared, kGeometryDeferredReflectionVTQ>},
    {"GeometryDeferredWorldVT", factoryWith<SrGeometryShared, kGeometryDeferredWorldVT>},
    {"GeometryDeferredSkinnedVT", factoryWith<SrGeometryObject, kGeometryDeferredSkinnedVT>},
    {"GeometryDeferredReflectionSkinnedVT", factoryWith<SrGeometryObject, kGeometryDeferredReflectionSkinnedVT>},
    {"GeometryDeferredVTPR", factoryWith<SrGeometryAuxiliary, kGeometryDeferredVTPR>},
    {"GeometryDeferredClipVTPR", factoryWith<SrGeometryAuxiliary, kGeometryDeferredClipVTPR>},
    {"GeometryDeferredClipWorldVTPR", factoryWith<SrGeometryAuxiliary, kGeometryDeferredClipWorldVTPR>},
    {"GeometryDeferredSkinnedVTPR", factoryWith<SrGeometryAuxiliary, kGeometryDeferredSkinnedVTPR>},
    {"GeometryShadow", factoryWith<SrGeometryAuxiliary, kGeometryShadow>},
    {"GeometryShadowClip", factoryWith<SrGeometryAuxiliary, kGeometryShadowClip>},
    {"GeometryShadowSkinned", factoryWith<SrGeometryAuxiliary, kGeometryShadowSkinned>},
    {"GeometryProjectorShadowBlur", factoryOf<SrProjectorShadowBlur>},
};
// Derived from the table, so a new row is counted without further edits.
constexpr int32_t kRowCount = int32_t(sizeof(kRows) / sizeof(kRows[0]));

// Copies the name pointers into one flat array, since callers want plain strings and not rows.
const char* const* nameTable()
{
    static const char* s_names[kRowCount] = {};
    // The initializer of a local static runs once, at the first call, even if several threads
    // arrive together; later calls just return the filled array.
    static const bool s_filled = [] {
        for (int32_t i = 0; i < kRowCount; ++i)
            s_names[i] = kRows[i].m_name;
        return true;
    }();
    (void)s_filled;
    return s_names;
}

} // namespace

// The array has static storage and is not to be freed. It has no null terminator, so count is its
// only bound. It covers every row, including one without a maker, and can therefore be longer than
// the number registered.
const char* const* getShaderRendererNames(int32_t& count)
{
    count = kRowCount;
    return nameTable();
}

int32_t registerShaderRenderers(MaterialManager& manager)
{
    int32_t taken = 0;
    for (const Row& row : kRows) {
        // A row without a maker keeps its name in the list but registers nothing.
        if (row.m_make == nullptr)
            continue;
        ShaderRendererFactoryBase* factory = row.m_make();
        // Ownership depends on the answer: an accepted factory passes to the manager, a refused
        // one is still ours and is deleted. The key comes from the exact text of the row, so
        // renaming a row changes what a lookup has to ask for.
        if (manager.registerShaderRendererFactory(String(row.m_name).hash(), factory))
            ++taken;
        else
            delete factory;
    }
    // Lower than the row count when a row has no maker or its name was already taken, so comparing
    // the two shows whether everything was registered.
    return taken;
}

} // namespace kz::graphics
