// The game's terrain and grass definitions (data/shaders) agree with what their drawers write: the
// terrain blocks' four-byte vertices and eight block constants, the grass export's stream-output
// records against the drawing's instance stream, and the pass blocks' register counts.

#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzSrFoliagePasses.h"
#include "kz/graphics/kzShader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace world_definitions_test {

using kz::graphics::Shader;

class WorldShaderDefinitions : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedFiles = kz::file::g_fileManager;
        m_files.reset(m_savedFiles != nullptr ? nullptr : kz::file::createFileManager());
    }
    void TearDown() override
    {
        for (Shader* shader : m_shaders)
            shader->release();
    }

    const Shader& load(const char* name)
    {
        m_shaders.push_back(new Shader(kz::String((std::string(ZV_SOURCE_DIR) + "/data/shaders/" + name).c_str())));
        return *m_shaders.back();
    }

    static std::string rendererOf(const Shader& shader)
    {
        return shader.getRendererName().getData() != nullptr ? shader.getRendererName().getData() : "";
    }

    kz::file::FileManager* m_savedFiles = nullptr;
    std::unique_ptr<kz::file::FileManager> m_files;
    std::vector<Shader*> m_shaders;
};

// Each of the six definitions the block manager loads draws with its pass, reads the blocks'
// four-byte vertices, and has room for the block's two constant registers (range 1 of the
// low-detail geometry shader makes every block's buffer) and the pass's matrix.
TEST_F(WorldShaderDefinitions, TerrainDefinitionsTakeTheBlocksVerticesAndConstants)
{
    struct Case {
        const char* file;
        const char* renderer;
    };
    for (const Case& c :
         {Case{"geometryTerrainGameHigh.sd", "GeometryTerrain"}, Case{"geometryTerrainGameLow.sd", "GeometryTerrain"},
          Case{"vtPageRequestTerrainGameHigh.sd", "GeometryTerrainPR"},
          Case{"vtPageRequestTerrainGameLow.sd", "GeometryTerrainPR"}, Case{"shadowTerrainHigh.sd", "TerrainShadow"},
          Case{"shadowTerrainLow.sd", "TerrainShadow"}}) {
        SCOPED_TRACE(c.file);
        const Shader& shader = load(c.file);
        EXPECT_EQ(rendererOf(shader), c.renderer);
        ASSERT_EQ(shader.getTechniques().size(), 1u);
        EXPECT_EQ(shader.getStreamStride(0), 4);
        const auto& ranges = shader.getConstantBufferRanges();
        ASSERT_EQ(ranges.size(), 3u);
        EXPECT_EQ(ranges[1].m_sizeVS, 2);
        EXPECT_EQ(ranges[2].m_sizeVS, 4);
    }
}

// The export writes three FLOAT4 records an instance, which the drawing reads as its instance
// stream; the export reads one instance word a vertex, the drawing the 16-byte type vertices; the
// layouts hold the registers the two passes write.
TEST_F(WorldShaderDefinitions, GrassExportRecordsAreTheDrawingsInstances)
{
    const Shader& exporter = load("foliageLightExport.sd");
    const Shader& drawing = load("foliageRender.sd");
    EXPECT_EQ(rendererOf(exporter), "FoliageLightExport");
    EXPECT_EQ(rendererOf(drawing), "FoliageRender");
    EXPECT_EQ(exporter.getStreamStride(0), 4);
    EXPECT_EQ(drawing.getStreamStride(0), 16);
    EXPECT_EQ(exporter.getStreamOutputCount() * 16, uint32_t(drawing.getStreamStride(1)));

    using Export = kz::graphics::SrFoliageLightExport;
    const auto& exportRanges = exporter.getConstantBufferRanges();
    ASSERT_EQ(exportRanges.size(), 3u);
    EXPECT_EQ(uint32_t(exportRanges[0].m_sizeVS), Export::kBlock0Registers);
    EXPECT_EQ(uint32_t(exportRanges[1].m_sizeVS), Export::kBlock1Registers);
    EXPECT_EQ(uint32_t(exportRanges[2].m_sizeVS), Export::kBlock2Registers);
    const auto& drawRanges = drawing.getConstantBufferRanges();
    ASSERT_EQ(drawRanges.size(), 1u);
    EXPECT_EQ(uint32_t(drawRanges[0].m_sizeVS), kz::graphics::SrFoliageRender::kVertexRegisters);
    EXPECT_EQ(uint32_t(drawRanges[0].m_sizePS), kz::graphics::SrFoliageRender::kPixelRegisters);
}

} // namespace world_definitions_test
