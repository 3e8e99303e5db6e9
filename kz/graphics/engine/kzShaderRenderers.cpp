#include "kz/graphics/engine/kzShaderRenderers.h"

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzSr2d.h"
#include "kz/graphics/engine/kzSr2dTexCol.h"
#include "kz/graphics/engine/kzSrDrivingLineFill.h"
#include "kz/graphics/engine/kzSrFlashRender.h"
#include "kz/graphics/engine/kzSrFlashRenderBitmap.h"
#include "kz/graphics/engine/kzSrGpuCompress.h"
#include "kz/graphics/engine/kzSrLine3D.h"
#include "kz/graphics/engine/kzSrNone.h"
#include "kz/graphics/engine/kzSrPageBlitVT.h"
#include "kz/graphics/kzMaterialManager.h"

namespace kz::graphics {

namespace {

template <typename T>
ShaderRendererFactoryBase* factoryOf()
{
    return new ShaderRendererFactory<T>();
}

struct Row {
    const char* m_name;
    // Null while the pass class has not been written; its renderer issue fills the row.
    ShaderRendererFactoryBase* (*m_make)();
};

const Row kRows[] = {
    {"2d", factoryOf<Sr2d>},
    {"2dTexCol", factoryOf<Sr2dTexCol>},
    {"DeferredLights", nullptr},
    {"FlashRender", factoryOf<SrFlashRender>},
    {"FlashRenderBitmap", factoryOf<SrFlashRenderBitmap>},
    {"BillboardProcess", nullptr},
    {"ParticleProcess", nullptr},
    {"ParticleRender", nullptr},
    {"BillboardShadowRender", nullptr},
    {"FoliageLightExport", nullptr},
    {"FoliageRender", nullptr},
    {"GeometryPost", nullptr},
    {"Sky", nullptr},
    {"SkyMatte", nullptr},
    {"None", factoryOf<SrNone>},
    {"DrivingLineFill", factoryOf<SrDrivingLineFill>},
    {"GeometryTree", nullptr},
    {"GeometryWater", nullptr},
    {"PostEffect", nullptr},
    {"Line3D", factoryOf<SrLine3D>},
    {"PageBlitVT", factoryOf<SrPageBlitVT>},
    {"gpuCompress", factoryOf<SrGpuCompress>},
    {"SSAO", nullptr},
    {"BilateralBlur", nullptr},
    {"DownsampleDepth", nullptr},
    {"GeometryTerrain", nullptr},
    {"GeometryTerrainPR", nullptr},
    {"GeometryTerrainBackdrop", nullptr},
    {"GeometryTerrainBackdropPR", nullptr},
    {"TerrainShadow", nullptr},
    {"GeometryDeferred", nullptr},
    {"GeometryDeferredSkinned", nullptr},
    {"GeometryGhost", nullptr},
    {"GeometryGhostSkinned", nullptr},
    {"GeometryDeferredVT", nullptr},
    {"GeometryDeferredVTQ", nullptr},
    {"GeometryDeferredReflectionVT", nullptr},
    {"GeometryDeferredReflectionVTQ", nullptr},
    {"GeometryDeferredWorldVT", nullptr},
    {"GeometryDeferredSkinnedVT", nullptr},
    {"GeometryDeferredReflectionSkinnedVT", nullptr},
    {"GeometryDeferredVTPR", nullptr},
    {"GeometryDeferredClipVTPR", nullptr},
    {"GeometryDeferredClipWorldVTPR", nullptr},
    {"GeometryDeferredSkinnedVTPR", nullptr},
    {"GeometryShadow", nullptr},
    {"GeometryShadowClip", nullptr},
    {"GeometryShadowSkinned", nullptr},
    {"GeometryProjectorShadowBlur", nullptr},
};
constexpr int32_t kRowCount = int32_t(sizeof(kRows) / sizeof(kRows[0]));

const char* const* nameTable()
{
    static const char* s_names[kRowCount] = {};
    static const bool s_filled = [] {
        for (int32_t i = 0; i < kRowCount; ++i)
            s_names[i] = kRows[i].m_name;
        return true;
    }();
    (void)s_filled;
    return s_names;
}

} // namespace

const char* const* getShaderRendererNames(int32_t& count)
{
    count = kRowCount;
    return nameTable();
}

int32_t registerShaderRenderers(MaterialManager& manager)
{
    int32_t taken = 0;
    for (const Row& row : kRows) {
        if (row.m_make == nullptr)
            continue;
        ShaderRendererFactoryBase* factory = row.m_make();
        if (manager.registerShaderRendererFactory(String(row.m_name).hash(), factory))
            ++taken;
        else
            delete factory;
    }
    return taken;
}

} // namespace kz::graphics
