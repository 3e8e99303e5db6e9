/*
 * Exercises the Direct3D 11 shader code against a device that records calls. The first tests check
 * free-standing helpers through tables of cases: vendor paths, object file names, vertex formats
 * and stream-output declarations. The fixture tests write shader objects and an XML definition
 * into a scratch folder, load the definition, then inspect the stages, input layout, log text or
 * pipeline state that result. Objects have to be on disk before the definition is loaded, because
 * the tests read the stages as soon as the shader is constructed.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Shader.h"
#include "kz/graphics/kzMaterialManager.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::WinDX11Shader;

// A shader object the record device accepts: the stage and the declarations given.
std::string shaderObject(const std::string& name, const char* stage, const std::string& declarations = "")
{
    // Declarations go in unchanged just before the "glsl" line, so each one must end with its own
    // newline, as in "input POSITION 0 0\n".
    return "zorvan-shader 1\nname " + name + "\nstage " + stage + "\n" + declarations + "glsl\nvoid main() {}\n";
}

// Definitions and objects written into a scratch folder, read through the process's file manager;
// the renderer on the record device, with the render-state cache as service 45.
class DeviceShaderTest : public zvtest::BackEndFixture {
protected:
    // The order matters: the cache is built on the renderer's device, so the renderer must exist
    // first, and the cache must be registered before a test loads a shader or binds one.
    void SetUp() override
    {
        BackEndFixture::SetUp();
        makeRenderer();
        m_cache = std::make_unique<kz::graphics::WinDX11RenderStateCache>(*m_renderer->getDevice());
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(m_cache.get()), kz::ServiceRenderStateCache);
        m_savedFiles = kz::file::g_fileManager;
        // A file manager is created only when the process has none. Otherwise m_files stays null,
        // which makes the delete in TearDown a no-op and leaves the existing manager alone.
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
    }
    // Takes things down in reverse order of use: shaders while the cache and device still exist,
    // then the file manager, then the cache, and the renderer's fixture last.
    void TearDown() override
    {
        for (WinDX11Shader* shader : m_shaders)
            shader->release();
        delete m_files;
        // Puts back the pointer found in SetUp, which is null if this fixture made the manager, so
        // the global never refers to the deleted object.
        kz::file::g_fileManager = m_savedFiles;
        // Unregistered before the cache is destroyed, so the service table does not keep a
        // dangling pointer.
        kz::unregisterService(kz::ServiceRenderStateCache);
        m_cache.reset();
        BackEndFixture::TearDown();
    }

    // The path stem that definitions name. An object's file is the stem, an underscore, the entry
    // and ".o", so entry "vs" is looked up as "fx_vs.o", the name object() writes.
    std::string base() const { return m_folder.path() + "/fx"; }
    void object(const std::string& entry, const char* stage, const std::string& declarations = "")
    {
        m_folder.write("fx_" + entry + ".o", shaderObject("fx_" + entry + ".o", stage, declarations));
    }
    // The shader of the definition whose body (inside the shader element) is given.
    WinDX11Shader& load(const std::string& body)
    {
        // The number of shaders loaded so far keeps file names distinct within a test: def0.sd,
        // then def1.sd.
        const std::string path =
            m_folder.write("def" + std::to_string(m_shaders.size()) + ".sd", "<shader filename=\"" + base() + "\">" + body + "</shader>");
        // The vector keeps the raw pointer until TearDown releases it. References returned earlier
        // stay valid when the vector grows, because only the pointers move.
        m_shaders.push_back(new WinDX11Shader(kz::String(path.c_str())));
        return *m_shaders.back();
    }
    const gfx::RecordStats& stats() const { return *m_renderer->getDevice()->recordStats(); }
    const gfx::PipelineBindings& pipeline() const { return zvtest::pipelineOf(m_renderer->getContext()); }

    // The global file manager as it was before the test, possibly null.
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    zvtest::ScratchFolder m_folder{"shaders"};
    // Holds one reference to each shader made by load(); TearDown gives them up.
    std::vector<WinDX11Shader*> m_shaders;
};

TEST(VendorShaderPath, ListedNamesMoveToTheVendorFolder)
{
    struct Case {
        const char* base;
        const char* expected;
    };
    // Matching ignores case but the result keeps the given spelling. In the third row both slashes
    // give way to a single backslash, and everything from the first dot is replaced by ".fx". A
    // listed name two folders deep or with no folder comes back unchanged, as does an unlisted
    // one.
    const Case cases[] = {
        {"shaders/geometryTerrainGameHigh.fx", "shaders\\nVidia\\geometryTerrainGameHigh.fx"},
        {"shaders\\GEOMETRYSTREEBARK.fx", "shaders\\nVidia\\GEOMETRYSTREEBARK.fx"},
        {"a//geometryparallaxvtq.x.y", "a\\nVidia\\geometryparallaxvtq.fx"},
        {"a/b/geometryparallaxvtq.fx", "a/b/geometryparallaxvtq.fx"},
        {"shaders/geometryParallaxTileVTQ", "shaders\\nVidia\\geometryParallaxTileVTQ.fx"},
        {"shaders/geometryWater.fx", "shaders/geometryWater.fx"},
        {"geometryterraingamehigh", "geometryterraingamehigh"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(kz::graphics::getVendorShaderPath(kz::String(c.base)).getData(), c.expected) << c.base;
}

TEST(VendorShaderPath, OnlyPixelObjectsOfOtherVendorsUseIt)
{
    struct Case {
        gfx::ShaderStage stage;
        uint32_t vendor;
        const char* expected;
    };
    // The path moves only for a pixel object with vendor 0x8086; vendor 0x1002, or another stage,
    // keeps the plain folder. The entry and ".o" are appended after the folder is chosen.
    const Case cases[] = {
        {gfx::ShaderStage::Pixel, 0x1002, "dir/geometryTerrainGameHigh.fx_main.o"},
        {gfx::ShaderStage::Pixel, 0x8086, "dir\\nVidia\\geometryTerrainGameHigh.fx_main.o"},
        {gfx::ShaderStage::Vertex, 0x8086, "dir/geometryTerrainGameHigh.fx_main.o"},
        {gfx::ShaderStage::Geometry, 0x8086, "dir/geometryTerrainGameHigh.fx_main.o"},
    };
    for (const Case& c : cases) {
        const kz::String name = WinDX11Shader::objectFileName(kz::String("dir/geometryTerrainGameHigh.fx"),
                                                              kz::String("main"), c.stage, c.vendor);
        // The vendor prints in decimal on failure, so 0x8086 appears as 32902.
        EXPECT_STREQ(name.getData(), c.expected) << c.vendor;
    }
}

TEST(DXVertexFormat, TypesMapToDeviceFormats)
{
    struct Case {
        int32_t type;
        bool known;
        gfx::Format format;
        uint32_t size;
    };
    // Half3 takes 8 bytes rather than 6, because there is no three-component 16-bit float format
    // and the four-component one stands in. UByte4N is expected as UINT, so the shader reads whole
    // numbers from 0 to 255, not fractions.
    const Case cases[] = {
        {kz::graphics::VertexElementFloat3, true, gfx::Format::R32G32B32_FLOAT, 12},
        {kz::graphics::VertexElementUByte4N, true, gfx::Format::R8G8B8A8_UINT, 4},
        {kz::graphics::VertexElementHalf3, true, gfx::Format::R16G16B16A16_FLOAT, 8},
        {kz::graphics::VertexElementNone, false, gfx::Format::Unknown, 0},
        {kz::graphics::VertexElementQPack, false, gfx::Format::Unknown, 0},
        {kz::graphics::VertexElementUnknown, false, gfx::Format::Unknown, 0},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps one type's log line out of the next type's count.
        zvtest::LogCapture log;
        gfx::Format format = gfx::Format::Unknown;
        uint32_t size = 0;
        EXPECT_EQ(kz::graphics::getDXVertexFormat(c.type, format, size), c.known) << c.type;
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(size, c.size);
        // An unmapped type must log its number exactly once, and a mapped one must log nothing.
        EXPECT_EQ(zvtest::countInLog(log.finish(), "FORMAT=" + std::to_string(uint32_t(c.type))), c.known ? 0 : 1);
    }
}

TEST(StreamOutputDeclaration, FourFloat4RecordsArePositions)
{
    gfx::StreamOutputEntry entries[WinDX11Shader::kMaxStreamOutputEntries];
    uint32_t stride = 0;
    ASSERT_TRUE(kz::graphics::makeStreamOutputDeclaration(4, kz::graphics::VertexElementFloat4, entries, stride));
    // Four records of four 4-byte floats: 4 * 16 = 64 bytes.
    EXPECT_EQ(stride, 64u);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_STREQ(entries[k].semanticName, "POS");
        EXPECT_EQ(entries[k].semanticIndex, k);
        EXPECT_EQ(entries[k].componentCount, 4);
        EXPECT_EQ(entries[k].startComponent, 0);
        EXPECT_EQ(entries[k].outputSlot, 0);
        EXPECT_EQ(entries[k].stream, 0u);
    }
    // The array holds kMaxStreamOutputEntries elements, so the function has to refuse a count it
    // cannot fit; 17 is refused.
    EXPECT_FALSE(kz::graphics::makeStreamOutputDeclaration(17, kz::graphics::VertexElementFloat4, entries, stride));
}

TEST_F(DeviceShaderTest, InputLayoutFollowsTheHardwareFormat)
{
    object("vs", "vertex", "input POSITION 0 0\ninput TEXCOORD 0 1\ninput INST 0 2\n");
    object("ps", "pixel");
    WinDX11Shader& shader = load("<vertexformat><vxf format=\"FLOAT3\" name=\"position\"/>"
                                 "<vxf format=\"FLOAT2\" name=\"texcoord\"/>"
                                 "<vxfi format=\"FLOAT4\" name=\"inst\" stream=\"1\"/></vertexformat>"
                                 "<techniques><t ps=\"ps\" vs=\"vs\"/></techniques>");
    EXPECT_TRUE(shader.isDone());
    ASSERT_NE(shader.getInputLayout(), nullptr);
    const auto& attributes = shader.getInputLayout()->attributes();
    ASSERT_EQ(attributes.size(), 3u);
    struct Expected {
        const char* semantic;
        uint32_t slot, offset;
        gfx::InputClass inputClass;
        uint32_t step;
    };
    // TEXCOORD starts at 12, just after the three floats of POSITION. INST sits in stream 1, where
    // offsets start again at 0, and its vxfi element makes it advance once per instance.
    const Expected expected[] = {{"POSITION", 0, 0, gfx::InputClass::PerVertex, 0},
                                 {"TEXCOORD", 0, 12, gfx::InputClass::PerVertex, 0},
                                 {"INST", 1, 0, gfx::InputClass::PerInstance, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(attributes[i].semantic, expected[i].semantic);
        EXPECT_EQ(attributes[i].element.inputSlot, expected[i].slot);
        EXPECT_EQ(attributes[i].element.alignedByteOffset, expected[i].offset);
        EXPECT_EQ(attributes[i].element.inputClass, expected[i].inputClass);
        EXPECT_EQ(attributes[i].element.stepRate, expected[i].step);
    }
    EXPECT_NE(shader.getStage(gfx::ShaderStage::Pixel, 0), nullptr);
    EXPECT_NE(shader.getStage(gfx::ShaderStage::Vertex, 0), nullptr);
    // The technique names no geometry entry, so that stage stays null.
    EXPECT_EQ(shader.getStage(gfx::ShaderStage::Geometry, 0), nullptr);
}

TEST_F(DeviceShaderTest, MissingObjectsLeaveTheirStagesEmptyQuietly)
{
    object("vs", "vertex", "input POSITION 0 0\n");
    // Capturing starts before load(), since loading is where a missing object would be reported.
    zvtest::LogCapture log;
    WinDX11Shader& shader = load("<vertexformat><vxf format=\"FLOAT3\" name=\"position\"/></vertexformat>"
                                 "<techniques><t ps=\"absentpixel\" vs=\"vs\" gs=\"absentgeometry\"/></techniques>");
    const std::string text = log.finish();
    EXPECT_EQ(shader.getStage(gfx::ShaderStage::Pixel, 0), nullptr);
    EXPECT_EQ(shader.getStage(gfx::ShaderStage::Geometry, 0), nullptr);
    EXPECT_NE(shader.getStage(gfx::ShaderStage::Vertex, 0), nullptr);
    EXPECT_NE(shader.getInputLayout(), nullptr);
    // Both missing entries contain "absent", so one search covers the pixel and the geometry
    // object.
    EXPECT_EQ(text.find("absent"), std::string::npos) << text;
}

TEST_F(DeviceShaderTest, AnUnmappableElementFailsTheLayoutWithItsLine)
{
    // The object declares ODD as well, so the layout fails over the element's format and not over
    // an input the shader lacks.
    object("vs", "vertex", "input POSITION 0 0\ninput ODD 0 1\n");
    zvtest::LogCapture log;
    WinDX11Shader& shader = load("<vertexformat><vxf format=\"FLOAT3\" name=\"position\"/>"
                                 "<vxf format=\"QPACK\" name=\"odd\"/></vertexformat>"
                                 "<techniques><t vs=\"vs\"/></techniques>");
    const std::string text = log.finish();
    // One bad element costs the whole layout, even though POSITION alone could be mapped.
    EXPECT_EQ(shader.getInputLayout(), nullptr);
    // 19 is the numeric value of the QPACK type. The newline in the search text stops a longer
    // number such as 190 from matching.
    EXPECT_EQ(zvtest::countInLog(text, "FORMAT=19\n"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Failed to create input layout for shader "), 1) << text;
}

TEST_F(DeviceShaderTest, GeometryStagesExportWhatTheDefinitionSays)
{
    object("vs", "vertex", "input POSITION 0 0\n");
    // The four POS outputs, indexed 0 to 3, line up with the entries that a FLOAT4 export with
    // count 4 declares.
    object("gs", "geometry", "output POS 0 a\noutput POS 1 b\noutput POS 2 c\noutput POS 3 d\n");
    WinDX11Shader& shader = load("<vertexformat><vxf format=\"FLOAT3\" name=\"position\"/></vertexformat>"
                                 "<techniques><t vs=\"vs\" gs=\"gs\"><memexport format=\"FLOAT4\" count=\"4\"/></t>"
                                 "</techniques>");
    EXPECT_NE(shader.getStage(gfx::ShaderStage::Geometry, 0), nullptr);

    // Started after the first load, so only messages from the second definition are counted.
    zvtest::LogCapture log;
    WinDX11Shader& tooMany = load("<techniques><t gs=\"gs\"><memexport format=\"FLOAT4\" count=\"17\"/></t></techniques>");
    // The same object loaded above with count 4, so the export count alone is what leaves the
    // stage empty.
    EXPECT_EQ(tooMany.getStage(gfx::ShaderStage::Geometry, 0), nullptr);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "exports 17 outputs"), 1);
}

TEST_F(DeviceShaderTest, BindingAppliesTechniquesThroughTheRenderer)
{
    object("vs", "vertex", "input POSITION 0 0\n");
    object("ps", "pixel");
    object("ps2", "pixel");
    WinDX11Shader& shader = load("<vertexformat><vxf format=\"FLOAT3\" name=\"position\"/></vertexformat>"
                                 "<techniques><t ps=\"ps\" vs=\"vs\"/>"
                                 "<t ps=\"ps2\" vs=\"vs\"><rasterizer><r cullMode=\"none\"/></rasterizer></t>"
                                 "</techniques>");
    // The first bind returns false; binding the same shader again returns true, even when its
    // technique has changed in between.
    EXPECT_FALSE(m_renderer->bindShader(&shader));
    EXPECT_EQ(pipeline().shaders[uint32_t(gfx::ShaderStage::Pixel)].get(), shader.getStage(gfx::ShaderStage::Pixel, 0));
    EXPECT_EQ(pipeline().layout.get(), shader.getInputLayout());
    EXPECT_EQ(pipeline().topology, gfx::Topology::TriangleList);
    // Compares pointers, so the cache must hand back the same state object each time it is asked
    // for the same description.
    EXPECT_EQ(pipeline().rasterizer.get(), m_cache->getRasterizer(shader.getTechniques()[0].m_rasterizerState));

    // The same technique again sets nothing.
    const uint64_t shaders = stats().setShader;
    shader.setTechnique(0);
    EXPECT_TRUE(m_renderer->bindShader(&shader));
    EXPECT_EQ(stats().setShader, shaders);

    shader.setTechnique(1);
    EXPECT_TRUE(m_renderer->bindShader(&shader));
    // Three calls are expected although only the pixel entry differs between the two techniques;
    // skipping unchanged stages would alter this count.
    EXPECT_EQ(stats().setShader - shaders, 3u);
    EXPECT_EQ(shader.getBoundTechnique(), 1);
    EXPECT_EQ(pipeline().shaders[uint32_t(gfx::ShaderStage::Pixel)].get(), shader.getStage(gfx::ShaderStage::Pixel, 1));
    EXPECT_EQ(pipeline().rasterizer->desc().cull, gfx::CullMode::None);
}

TEST_F(DeviceShaderTest, TheMaterialManagerMakesDeviceShaders)
{
    object("vs", "vertex", "input POSITION 0 0\n");
    m_folder.write("lower.sd", "<shader filename=\"" + base() + "\"><vertexformat><vxf format=\"FLOAT3\" "
                                                                "name=\"position\"/></vertexformat>"
                                                                "<techniques><t vs=\"vs\"/></techniques></shader>");
    // Declared before the manager that holds its address, so it is destroyed after it.
    kz::graphics::WinDX11GraphicsBackEnd backEnd;
    kz::graphics::MaterialManager manager(0, &backEnd);
    kz::graphics::Shader* shader = manager.getShader(kz::String((m_folder.path() + "/lower.sd").c_str()));
    // The manager returns the base type; the cast shows that the back end chose the concrete
    // class.
    auto* device = dynamic_cast<WinDX11Shader*>(shader);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device->getStage(gfx::ShaderStage::Vertex, 0), nullptr);
    EXPECT_EQ(manager.getShaderCount(), 1);
    // This shader did not come from load(), so the test releases it itself. The count falling to 0
    // shows that the manager keeps no reference of its own that would hold the shader alive.
    shader->release();
    EXPECT_EQ(manager.getShaderCount(), 0);
}

} // namespace
