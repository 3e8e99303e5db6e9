/*
 * Feeds small shader definitions as text to the Shader constructor and checks what it makes of
 * them: file names, vertex formats, texture inputs, parameters, constant buffer ranges, render
 * states and stream output. The fixture puts each text in a memory block that is opened like a
 * file, and registers a cache that records the state keys the shader asks for. A shader keeps only
 * the index of a state, so tests follow that index back into the recorded keys. The renderer is
 * looked up separately, by initialize, through the material manager service.
 */
#include "kz/base/kzHashKey.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kz::graphics::BlendStateDesc;
using kz::graphics::DepthStencilStateDesc;
using kz::graphics::RasterizerStateDesc;
using kz::graphics::SamplerStateDesc;
using kz::graphics::Shader;

// A render-state cache that keeps the keys it is asked for, one index per distinct key.
class KeyRecordingCache : public kz::graphics::RenderStateCache {
public:
    // The tests here need no constant buffers, so this only satisfies the interface.
    kz::graphics::ShaderConstantBuffer* createShaderConstantBuffer(Shader*, int32_t, int32_t) override { return nullptr; }
    int32_t getRasterizerState(const RasterizerStateDesc& key) override { return indexOf(m_rasterizers, key); }
    int32_t getBlendState(const BlendStateDesc& key) override { return indexOf(m_blends, key); }
    int32_t getDepthStencilState(const DepthStencilStateDesc& key) override { return indexOf(m_depthStencils, key); }
    int32_t getSamplerState(const SamplerStateDesc& key) override { return indexOf(m_samplers, key); }

    // The position of a key in its table is the state index handed to the shader. The tables are
    // public so that a test can turn such an index back into the full key.
    std::vector<RasterizerStateDesc> m_rasterizers;
    std::vector<BlendStateDesc> m_blends;
    std::vector<DepthStencilStateDesc> m_depthStencils;
    std::vector<SamplerStateDesc> m_samplers;

private:
    // Searches from the front and appends a key that is not there yet: the first key gets 0, an
    // equal one gets 0 again, a different one gets 1. Indices stay valid because nothing is
    // removed.
    template <typename Key>
    static int32_t indexOf(std::vector<Key>& table, const Key& key)
    {
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i] == key)
                return int32_t(i);
        }
        table.push_back(key);
        return int32_t(table.size() - 1);
    }
};

// Definitions given as text, read through the process's file manager from registered memory, with
// the recording cache as service 45.
class ShaderDefinitionTest : public testing::Test {
protected:
    // A file manager that the process already has is used as it is, and one is created only when
    // there is none. The cache has to be registered before the first shader is loaded, because
    // reading techniques and texture inputs asks it for state indices.
    void SetUp() override
    {
        m_savedFiles = kz::file::g_fileManager;
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(&m_cache), kz::ServiceRenderStateCache);
    }
    void TearDown() override
    {
        // The shaders go first, while the cache and the file manager still exist.
        for (Shader* shader : m_shaders)
            shader->release();
        // Null when SetUp found a manager in place, and deleting null does nothing; a manager that
        // belongs to the process is thus left alone.
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }

    // Builds a shader from the text and keeps the reference until TearDown. The vector holds
    // pointers, so the returned reference stays valid when further shaders are loaded.
    Shader& load(std::string text)
    {
        const kz::String path = kz::file::registerMemoryBlock(text.data(), int(text.size()));
        m_shaders.push_back(new Shader(path));
        // The constructor has read the whole definition by now, so the block can go before the
        // text does.
        kz::file::unregisterMemoryBlock(path);
        return *m_shaders.back();
    }
    // A definition with one technique whose blocks are given.
    Shader& loadTechnique(const std::string& blocks)
    {
        return load("<shader filename=\"fx\"><techniques><t ps=\"p\" vs=\"v\">" + blocks + "</t></techniques></shader>");
    }
    const DepthStencilStateDesc& depthStencilOf(const Shader& shader)
    {
        // Follows the first technique's index into the recorded keys. A missing technique or an
        // index outside the table, such as -1, makes at() throw, so the test fails instead of
        // reading past the end.
        return m_cache.m_depthStencils.at(size_t(shader.getTechniques().at(0).m_depthStencilState));
    }
    const BlendStateDesc& blendOf(const Shader& shader)
    {
        return m_cache.m_blends.at(size_t(shader.getTechniques().at(0).m_blendState));
    }

    kz::ServiceRegistry m_services;
    KeyRecordingCache m_cache;
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    // One reference for each shader loaded. A test that releases them itself must also empty this
    // list.
    std::vector<Shader*> m_shaders;
};

TEST_F(ShaderDefinitionTest, TheFirstShaderElementAnywhereIsRead)
{
    struct Case {
        const char* text;
        std::vector<std::string> fileNames;
        const char* renderer;
    };
    // The search goes in document order and not by depth: the nested shader element comes first in
    // the text and wins over the later one that lies higher up. Element names must match in full,
    // so notashader is passed over.
    const Case cases[] = {
        {"<doc><group><shader filename=\"inner\" renderer=\"2d\"/></group><shader filename=\"second\"/></doc>",
         {"inner"},
         "2d"},
        {"<shader renderer=\"sky\"/>", {""}, "sky"},
        {"<doc><notashader filename=\"x\"/></doc>", {}, ""},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        const Shader& shader = load(c.text);
        std::vector<std::string> names;
        // An empty string may give a null pointer, from which std::string must not be built.
        for (const kz::String& name : shader.getFileNames())
            names.emplace_back(name.getData() != nullptr ? name.getData() : "");
        EXPECT_EQ(names, c.fileNames) << c.text;
        EXPECT_STREQ(shader.getRendererName().getData() != nullptr ? shader.getRendererName().getData() : "", c.renderer);
    }
    // A path nothing opens leaves the shader empty.
    m_shaders.push_back(new Shader(kz::String("mem:/999999.10")));
    EXPECT_TRUE(m_shaders.back()->getFileNames().empty());
    EXPECT_TRUE(m_shaders.back()->getTechniques().empty());
}

TEST_F(ShaderDefinitionTest, VertexFormatsAndStrides)
{
    struct Case {
        const char* hardware;
        uint8_t stride0;
        uint8_t hardwareFlag;
    };
    // HALF3 counts 6 bytes in both formats when there is a hardware format, else 8.
    const Case cases[] = {
        {"<hwvertexformat><vxf format=\"FLOAT3\" name=\"position\"/><vxf format=\"HALF3\" name=\"normal\"/>"
         "<vxfi format=\"FLOAT4\" name=\"inst\" stream=\"1\"/></hwvertexformat>",
         18, 1},
        {"", 20, 0},
    };
    for (const Case& c : cases) {
        // The element called other is skipped, which leaves three. The mixed-case name checks that
        // names are turned to upper case, and it must still pair with the lower-case one in the
        // hardware format.
        const Shader& shader = load(std::string("<shader filename=\"f\"><vertexformat>"
                                                "<vxf format=\"FLOAT3\" name=\"position\"/>"
                                                "<other format=\"FLOAT4\" name=\"skipped\"/>"
                                                "<vxf format=\"HALF3\" name=\"Normal\"/>"
                                                "<vxfi format=\"FLOAT4\" name=\"inst\" stream=\"1\"/>"
                                                "</vertexformat>") +
                                    c.hardware + "</shader>");
        ASSERT_EQ(shader.getVertexFormat().size(), 3u);
        // FLOAT3 takes 12 bytes, so stream 0 is 12 + 6 = 18 with a hardware format and 12 + 8 = 20
        // without. The instanced FLOAT4 lies on stream 1 and counts there alone, 16 bytes.
        EXPECT_EQ(shader.getStreamStride(0), c.stride0);
        EXPECT_EQ(shader.getStreamStride(1), 16);
        EXPECT_EQ(shader.hasHardwareFormat(), c.hardwareFlag != 0);
        const kz::graphics::VertexElement& normal = shader.getVertexFormat()[1];
        EXPECT_STREQ(normal.m_name.getName().getData(), "NORMAL");
        EXPECT_EQ(normal.m_type, kz::graphics::VertexElementHalf3);
        EXPECT_EQ(normal.m_hardware, c.hardwareFlag);
        EXPECT_EQ(shader.getVertexFormat()[2].m_instanced, 1);
        EXPECT_EQ(shader.getVertexFormat()[2].m_stream, 1);
        // Without its own hardware format the hardware format is the software one.
        EXPECT_EQ(shader.getHardwareVertexFormat().size(), 3u);
    }
}

TEST_F(ShaderDefinitionTest, BadVertexElementsAreReported)
{
    // The messages are written while the constructor reads the text, so the capture has to start
    // before the load.
    zvtest::LogCapture log;
    const Shader& shader = load("<shader filename=\"f\"><vertexformat>"
                                "<vxf format=\"FLOAT2\" name=\"uv\" stream=\"4\"/>"
                                "<vxf format=\"FLOAT2\" name=\"uv\" stream=\"258\"/>"
                                "<vxf format=\"NOPE\" name=\"odd\"/>"
                                "</vertexformat><hwvertexformat><vxf format=\"FLOAT4\" name=\"uv\" stream=\"2\"/>"
                                "</hwvertexformat></shader>");
    const std::string text = log.finish();
    // Stream 4 is refused; 258 is stream 2.
    ASSERT_EQ(shader.getVertexFormat().size(), 2u);
    // The refused element is gone, so the one with stream 258 has moved to the front; 258 - 256 =
    // 2 is what the low byte holds.
    EXPECT_EQ(shader.getVertexFormat()[0].m_stream, 2);
    // An unknown format does not drop the element; it stays in the list with the unknown type.
    EXPECT_EQ(shader.getVertexFormat()[1].m_type, kz::graphics::VertexElementUnknown);
    // Two floats of 4 bytes make 8, from the software format.
    EXPECT_EQ(shader.getStreamStride(2), 8);
    EXPECT_EQ(zvtest::countInLog(text, "on stream 4"), 1) << text;
    // Stream 2 is 8 bytes in software and 16 in hardware.
    EXPECT_EQ(zvtest::countInLog(text, "Vertex format strides (hw vertex format vs. sw vertex format) don't match"), 1)
        << text;
}

TEST_F(ShaderDefinitionTest, TextureInputsTakeTheirDefaults)
{
    // The first input has no name and is dropped. Input a has five channels with a state block
    // among them, b sets most of its attributes itself, and c has nothing but a name.
    const Shader& shader = load(
        "<shader filename=\"f\"><textures><sources><s name=\"diffuse\"/><s name=\"normal\"/></sources><inputs>"
        "<in type=\"1\"/>"
        "<in name=\"a\" type=\"5\"><channel source=\"diffuse\" channel=\"r\"/><state filter=\"point\" "
        "addressU=\"clamp\" mipBias=\"248\"/><channel source=\"normal\" channel=\"g\"/><channel source=\"3\"/>"
        "<channel source=\"4\"/><channel source=\"5\"/></in>"
        "<in name=\"b\" type=\"2\" atlasSize=\"512\" pixelFormat=\"3\" matlayer=\"7\" borderWrap=\"2\"/>"
        "<in name=\"c\"/>"
        "</inputs></textures></shader>");
    ASSERT_EQ(shader.getTextureSources().size(), 2u);
    const auto& inputs = shader.getTextureInputs();
    ASSERT_EQ(inputs.size(), 3u);
    // The dropped first input still took layer 0.
    EXPECT_EQ(inputs[0].m_materialLayer, 1);
    EXPECT_EQ(inputs[0].m_atlasSize, 2048);
    EXPECT_EQ(inputs[0].m_pixelFormat, 7);
    EXPECT_FALSE(inputs[0].m_borderWrap);
    // Of the five channels given only the first four are kept, and the state block between them
    // does not disturb their order.
    ASSERT_EQ(inputs[0].m_channels.size(), 4u);
    EXPECT_STREQ(inputs[0].m_channels[1].m_source.getData(), "normal");
    // An explicit layer also moves the count on: b asks for 7, so c, which asks for none, gets 8.
    EXPECT_EQ(inputs[1].m_materialLayer, 7);
    EXPECT_EQ(inputs[1].m_atlasSize, 512);
    EXPECT_EQ(inputs[1].m_pixelFormat, 3);
    // The flag was given as 2, so a value other than 1 can switch it on as well.
    EXPECT_TRUE(inputs[1].m_borderWrap);
    EXPECT_EQ(inputs[2].m_materialLayer, 8);
    EXPECT_EQ(inputs[2].m_pixelFormat, kz::graphics::MaterialManager::kDefaultInputFormat);

    SamplerStateDesc expected;
    // Point filtering is 0, clamp for U is 1 at bit 4, and the bias 248 is 0xF8 at bit 16, which
    // makes 0x00F80010. The other words stay as the constructor sets them, and the whole key is
    // compared.
    expected.m_words[0] = 0u | 1u << 4 | 0xF8u << 16;
    EXPECT_TRUE(m_cache.m_samplers.at(size_t(inputs[0].m_samplerState)) == expected);
    // Inputs without a state block share the default sampler: bilinear, wrap, levels 0 to 255.
    EXPECT_EQ(inputs[1].m_samplerState, inputs[2].m_samplerState);
    EXPECT_EQ(m_cache.m_samplers.at(size_t(inputs[1].m_samplerState)).m_words[0], 1u);
    EXPECT_EQ(m_cache.m_samplers.at(size_t(inputs[1].m_samplerState)).m_words[1], 255u);
}

TEST_F(ShaderDefinitionTest, DataDescriptorsBecomeParameters)
{
    // The descriptors cover a size of zero, no size, fewer and more initial values than the size,
    // none at all, and a size too large to accept.
    const Shader& shader = load("<shader filename=\"f\"><datadescriptors>"
                                "<d name=\"none\" size=\"0\" init=\"1\"/>"
                                "<d name=\"absent\"/>"
                                "<d name=\"short\" size=\"3\" init=\"1.5,,2\" min=\"-1\" max=\"4\"/>"
                                "<d name=\"long\" size=\"1\" init=\"7,8,9\"/>"
                                "<d name=\"zeros\" size=\"2\"/>"
                                "<d name=\"huge\" size=\"70000\"/>"
                                "</datadescriptors></shader>");
    const kz::graphics::ShaderData& data = *shader.getParameterTemplate();
    // Only short, long and zeros remain, with 3 + 1 + 2 = 6 values.
    ASSERT_EQ(data.getParameterCount(), 3);
    EXPECT_EQ(data.getValueCount(), 6);
    // In 1.5,,2 the empty piece is skipped and not read as 0, so 2 lands in the second place and
    // the third is filled with 0. The parameter of size 1 takes 7 and ignores 8 and 9.
    const float expected[] = {1.5f, 2.0f, 0.0f, 7.0f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(data.getValues()[i], expected[i]) << i;
    EXPECT_EQ(data.getParameter(0).m_min, -1.0f);
    EXPECT_EQ(data.getParameter(0).m_max, 4.0f);
    // Without min and max the range is 0 to 1.
    EXPECT_EQ(data.getParameter(2).m_min, 0.0f);
    EXPECT_EQ(data.getParameter(2).m_max, 1.0f);
}

TEST_F(ShaderDefinitionTest, ConstantBufferRangesNeedTheirStart)
{
    const Shader& shader = load("<shader filename=\"f\"><constantBuffers>"
                                "<c startPS=\"1\" sizePS=\"4\" startVS=\"2\" sizeVS=\"6\"/>"
                                "<c sizePS=\"4\" startVS=\"3\"/>"
                                "<c/><c/></constantBuffers></shader>");
    const auto& ranges = shader.getConstantBufferRanges();
    // Elements without attributes still take an entry, so an index in this list is the position in
    // the document.
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges[0].m_startPS, 1);
    EXPECT_EQ(ranges[0].m_sizePS, 4);
    EXPECT_EQ(ranges[0].m_startVS, 2);
    EXPECT_EQ(ranges[0].m_sizeVS, 6);
    // The size of 4 is ignored because startPS is missing. The reverse is allowed: a start without
    // a size is kept, with size 0.
    EXPECT_EQ(ranges[1].m_sizePS, 0);
    EXPECT_EQ(ranges[1].m_startVS, 3);
    EXPECT_EQ(ranges[1].m_sizeVS, 0);
}

TEST_F(ShaderDefinitionTest, DefaultStateWordsAreTheHandComputedKeys)
{
    const Shader& shader = loadTechnique("");
    ASSERT_EQ(shader.getTechniques().size(), 1u);
    EXPECT_STREQ(shader.getTechniques()[0].m_ps.getData(), "p");
    // The fixture builds a new cache for every test, so entry 0 is the key this shader asked for.
    EXPECT_EQ(m_cache.m_rasterizers.at(0).m_words[0], 36u);
    // The write masks are four bits wide and follow one another from bit 26. The first fills bits
    // 26 to 29, and the second has only two bits left here, hence 3u << 30; its other two open the
    // next word, followed by two more full masks.
    const uint32_t blend0 = 1u << 7 | 1u << 11 | 1u << 18 | 1u << 22 | 15u << 26 | 3u << 30;
    // Pins the sum of shifts to a literal, so that a slip in the expression above does not go
    // unnoticed.
    EXPECT_EQ(blend0, 0xFC440880u);
    EXPECT_EQ(blendOf(shader).m_words[0], blend0);
    EXPECT_EQ(blendOf(shader).m_words[1], 3u | 15u << 2 | 15u << 6);
    // Depth read and write, less, hierarchical depth read and write; masks 255; both faces keep
    // and always.
    const uint32_t flags = 1u | 1u << 1 | 4u << 2 | 1u << 6 | 1u << 7;
    const uint32_t face = 1u << 9;
    const DepthStencilStateDesc& depth = depthStencilOf(shader);
    // The flags add up to 1 + 2 + 16 + 64 + 128 = 211, or 0xD3, and with both masks the word is
    // 0xFFFF00D3.
    EXPECT_EQ(depth.m_words[0], flags | 255u << 16 | 255u << 24);
    // The two faces use the same 16-bit layout, one in the upper half of this word and the other
    // in the lower half of the next.
    EXPECT_EQ(depth.m_words[1], face << 16);
    EXPECT_EQ(depth.m_words[2], face);
    EXPECT_EQ(depth.m_words[3], 0u);
}

TEST_F(ShaderDefinitionTest, StateBlocksApplyInDocumentOrder)
{
    using kz::graphics::StateField;
    struct Case {
        const char* blocks;
        StateField field;
        uint32_t expected;
        int kind; // 0 rasterizer, 1 blend, 2 depth-stencil
    };
    // Attributes are written into the key as they are met, so a later element wins, but only for
    // the fields it names: a2cEnable survives a second element that sets blendEnable alone.
    // stencilRef and hiStencilRef share one field, so 3 then 9 leaves 9, and 9 then 3 leaves 3. A
    // mask of 21 is binary 10101, of which the four-bit field keeps 5.
    const Case cases[] = {
        {"<rasterizer><a cullMode=\"front\"/><b cullMode=\"none\" fillMode=\"wireframe\"/></rasterizer>",
         RasterizerStateDesc::kCullMode, 0, 0},
        {"<rasterizer><a cullMode=\"front\" cullMode2=\"none\"/></rasterizer>", RasterizerStateDesc::kCullMode, 2, 0},
        {"<rasterizer><a scissorEnable=\"true\"/></rasterizer>", RasterizerStateDesc::kScissorEnable, 1, 0},
        {"<rasterizer><a msaaEnable=\"yes\"/></rasterizer>", RasterizerStateDesc::kMsaaEnable, 0, 0},
        {"<depthstencil><s stencilRef=\"3\" hiStencilRef=\"9\"/></depthstencil>", DepthStencilStateDesc::kStencilRef, 9, 2},
        {"<depthstencil><s hiStencilRef=\"9\"/><t stencilRef=\"3\"/></depthstencil>", DepthStencilStateDesc::kStencilRef, 3, 2},
        {"<depthstencil><s backStencilFunc=\"notequal\" backStencilOpPass=\"incr\"/></depthstencil>",
         DepthStencilStateDesc::kBackStencilFunc, 3, 2},
        {"<depthstencil><s depthFunc=\"unknown\"/></depthstencil>", DepthStencilStateDesc::kDepthFunc, 0, 2},
        {"<blend><b blendSrcRGB=\"invdestcolor\"/></blend>", BlendStateDesc::kBlendSrcRGB, 0, 1},
        {"<blend><b blendSrcRGB=\"destalpha\"/></blend>", BlendStateDesc::kBlendSrcRGB, 8, 1},
        {"<blend><b rtWriteMask1=\"21\"/></blend>", BlendStateDesc::kRtWriteMask1, 5, 1},
        {"<blend><b a2cEnable=\"true\" blendEnable=\"1\"/><c blendEnable=\"0\"/></blend>", BlendStateDesc::kA2cEnable, 1, 1},
        {"<blend><b blendEnable=\"1\"/><c blendEnable=\"0\"/></blend>", BlendStateDesc::kBlendEnable, 0, 1},
    };
    for (const Case& c : cases) {
        const Shader& shader = loadTechnique(c.blocks);
        // The index has to come from the technique: the cache lives through all the cases, and a
        // key met before returns its earlier index and not the last one.
        const kz::graphics::Technique& technique = shader.getTechniques().at(0);
        uint32_t value = 0;
        if (c.kind == 0)
            value = m_cache.m_rasterizers.at(size_t(technique.m_rasterizerState)).get(c.field);
        else if (c.kind == 1)
            value = m_cache.m_blends.at(size_t(technique.m_blendState)).get(c.field);
        else
            value = m_cache.m_depthStencils.at(size_t(technique.m_depthStencilState)).get(c.field);
        EXPECT_EQ(value, c.expected) << c.blocks;
    }
    // Mask 1 straddles the two blend words.
    const Shader& straddling = loadTechnique("<blend><b rtWriteMask1=\"6\"/></blend>");
    // 6 is binary 0110: the low pair 10 goes to the top of the first word as 2, and the high pair
    // 01 to the bottom of the second as 1.
    EXPECT_EQ(blendOf(straddling).m_words[0] >> 30, 2u);
    EXPECT_EQ(blendOf(straddling).m_words[1] & 3u, 1u);
}

// The texts a definition's checker refuses are those the reader takes otherwise than written: a
// depth test given as "1" reads as off, a filter word outside the table reads as point sampling.
TEST(ShaderStateTexts, OnlyTextsReadOtherwiseThanWrittenAreNamed)
{
    struct Case {
        const char* attribute;
        const char* text;
        // The attribute name expected back, or null when the text is read as written.
        const char* named;
    };
    // The attributes differ in what they accept: the depth flags and msaaEnable want true, while
    // blendEnable wants a number, so 1 is named for one and true for the other. A depth flag of 0
    // passes because it reads as off, which is what it says. The attribute vs is no state and is
    // not judged.
    const Case cases[] = {
        {"depthReadEnable", "1", "depthReadEnable"},
        {"depthReadEnable", "true", nullptr},
        {"depthWriteEnable", "false", nullptr},
        {"depthWriteEnable", "0", nullptr},
        {"msaaEnable", "yes", "msaaEnable"},
        {"blendEnable", "1", nullptr},
        {"blendEnable", "true", "blendEnable"},
        {"rtWriteMask0", "", "rtWriteMask0"},
        {"filter", "linear", "filter"},
        {"filter", "bilinear", nullptr},
        {"depthFunc", "lessequal", nullptr},
        {"vs", "anything", nullptr},
    };
    for (const Case& c : cases) {
        const char* named = kz::graphics::misreadStateAttribute(kz::hashString(c.attribute), c.text);
        // This comparison takes two null pointers as equal and a null against a text as different,
        // so the cases without a name need no branch.
        EXPECT_STREQ(named, c.named) << c.attribute << "=\"" << c.text << "\"";
    }
}

TEST_F(ShaderDefinitionTest, TechniquesKeepTheirStreamOutputAndFlags)
{
    // Two techniques describe a stream output, but the shader has room for one: the later, FLOAT4
    // x 4, replaces FLOAT2 x 3. The third technique has none and does not clear it.
    const Shader& shader = load("<shader filename=\"f\"><flags tessellation=\"1\"/><techniques>"
                                "<t ps=\"a\"><memexport format=\"FLOAT2\" count=\"3\"/></t>"
                                "<t gs=\"g\"><memexport format=\"FLOAT4\" count=\"4\"/></t>"
                                "<t vs=\"v\"/></techniques></shader>");
    ASSERT_EQ(shader.getTechniques().size(), 3u);
    EXPECT_STREQ(shader.getTechniques()[1].m_gs.getData(), "g");
    EXPECT_EQ(shader.getStreamOutputType(), kz::graphics::VertexElementFloat4);
    EXPECT_EQ(shader.getStreamOutputCount(), 4u);
    EXPECT_EQ(shader.getFlags(), Shader::kFlagTessellation);
    // An unknown format leaves the stream output at 0, and a tessellation value of 2 does not set
    // the flag that 1 sets.
    const Shader& unknown = load("<shader><flags tessellation=\"2\"/><techniques><t><memexport format=\"NOPE\"/></t>"
                                 "</techniques></shader>");
    EXPECT_EQ(unknown.getStreamOutputType(), 0);
    EXPECT_EQ(unknown.getStreamOutputCount(), 0u);
    EXPECT_EQ(unknown.getFlags(), 0u);
}

// A renderer that does nothing: it overrides what the base class demands so that the factory has
// something to create, and the base constructor stores the shader that the test reads back.
struct NamedRenderer : kz::graphics::ShaderRenderer {
    using ShaderRenderer::ShaderRenderer;
    void setupObject(kz::graphics::engine::SceneRenderer*, kz::graphics::Material*, kz::graphics::GraphicsObject*,
                     kz::graphics::PolygonMesh*, int32_t, uint32_t, uint32_t, uint32_t) override
    {
    }
    void setupPass(const void*, uint8_t) override {}
};
struct NamedRendererFactory : kz::graphics::ShaderRendererFactoryBase {
    // Returns a new renderer for the shader at hand; the test does not delete it.
    kz::graphics::ShaderRenderer* create(Shader* shader) override { return new NamedRenderer(shader); }
};

TEST_F(ShaderDefinitionTest, InitializeFindsTheRendererByName)
{
    kz::graphics::MaterialManager manager(0, nullptr);
    // Has to happen before initialize, which finds the factories through this service.
    kz::registerService(&manager, kz::ServiceMaterialManager);
    // Factories are filed under the hash of the renderer name, the same text the definition gives
    // in its renderer attribute.
    ASSERT_TRUE(manager.registerShaderRendererFactory(kz::String("known").hash(), new NamedRendererFactory()));
    Shader& known = load("<shader filename=\"f\" renderer=\"known\"/>");
    // Loading only stores the renderer's name; the renderer itself is made here.
    known.initialize();
    ASSERT_NE(known.getRenderer(), nullptr);
    EXPECT_EQ(known.getRenderer()->getShader(), &known);

    // Started after the successful case, so the count below covers the failing shader alone.
    zvtest::LogCapture log;
    Shader& missing = load("<shader filename=\"f\" renderer=\"unknown\"/>");
    missing.initialize();
    EXPECT_EQ(missing.getRenderer(), nullptr);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "MISSING SHADER RENDERER [unknown] FOR SHADER [mem:/"), 1);
    // The manager is a local and dies at the end of this test, before TearDown runs, so the
    // shaders are released here while it still exists.
    for (Shader* shader : m_shaders)
        shader->release();
    // Keeps TearDown from releasing the same shaders a second time.
    m_shaders.clear();
    // Takes the manager out of the registry before it is destroyed, so that no pointer to it is
    // left behind.
    kz::unregisterService(kz::ServiceMaterialManager);
}

} // namespace
