/*
 * Exercises the parser for textual shader objects, and then a device's creation of shaders,
 * stream-output geometry shaders and input layouts from such objects. The parser tests work on raw
 * bytes without a device. The Shaders fixture runs its tests on the record and the GL backend, and
 * its helpers check that a call yields an object exactly when it reports Ok. The program texts at
 * the top are shared, so changing a declared input, output or name there changes what the later
 * tests must expect. Refusals are checked through the result and the captured log lines, and a
 * last test reads the record device's counters.
 */
#include "GfxTestSupport.h"

#include "platform/gfx/gfxShaderObject.h"

using namespace gfx;
using gfxtest::Backend;

namespace {

// Ends with the "glsl" line, so whatever a test appends becomes source and not a declaration. The
// two inputs fix the locations the layout tests look for: POSITION0 at 0 and TEXCOORD0 at 1.
const char* const kVertexHeader = "zorvan-shader 1\n"
                                  "name quad_vs.o\n"
                                  "stage vertex\n"
                                  "input POSITION 0 0\n"
                                  "input TEXCOORD 0 1\n"
                                  "cbuffer 0 4\n"
                                  "glsl\n";
const char* const kVertexSource = "#version 450\n"
                                  "layout(location = 0) in vec3 position;\n"
                                  "layout(location = 1) in vec2 texcoord;\n"
                                  "layout(location = 0) out vec2 uv;\n"
                                  "layout(std140, binding = 14) uniform Transform { vec4 offset; };\n"
                                  "out gl_PerVertex { vec4 gl_Position; };\n"
                                  "void main() { uv = texcoord; gl_Position = vec4(position, 1.0) + offset; }\n";

// A single sampler in slot 0 gives a samplerSlots mask of 1 << 0 = 1, which the interface test
// expects.
const char* const kPixel = "zorvan-shader 1\n"
                           "name colour_ps.o\n"
                           "stage pixel\n"
                           "view 0\n"
                           "sampler 0\n"
                           "glsl\n"
                           "#version 450\n"
                           "layout(location = 0) in vec2 uv;\n"
                           "layout(binding = 0) uniform sampler2D image;\n"
                           "layout(location = 0) out vec4 colour;\n"
                           "void main() { colour = texture(image, uv); }\n";

// Writes four points a primitive; POS k is captured for stream output.
const char* const kExport = "zorvan-shader 1\n"
                            "name export_gs.o\n"
                            "stage geometry\n"
                            "output POS 0 exported0\n"
                            "output POS 1 exported1\n"
                            "glsl\n"
                            "#version 450\n"
                            "layout(points) in;\n"
                            "layout(points, max_vertices = 1) out;\n"
                            "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n"
                            "out gl_PerVertex { vec4 gl_Position; };\n"
                            "layout(location = 0) out vec4 exported0;\n"
                            "layout(location = 1) out vec4 exported1;\n"
                            "void main() {\n"
                            "  exported0 = gl_in[0].gl_Position; exported1 = exported0 * 2.0;\n"
                            "  gl_Position = gl_in[0].gl_Position; EmitVertex(); EndPrimitive();\n"
                            "}\n";

// Builds a new string on each call, so callers that need data() and size() to agree keep the
// result in a local first.
std::string vertexObject() { return std::string(kVertexHeader) + kVertexSource; }

TEST(ShaderObjectParser, ReadsTheInterfaceAndTheSource)
{
    // Declarations after "glsl" are source.
    const std::string text = std::string(kVertexHeader) + "view 3\nsampler 15\n";
    // A valid header with CRLF line ends, a comment and a blank line, none of which may disturb
    // the parse. Several numbers are the largest accepted: cbuffer slot 13 with 4096 registers,
    // view 19 and sampler 15. The next test shows 14, 4097, 20 and 16 being refused.
    const std::string header = "zorvan-shader 1\r\nname n.o\r\nstage pixel\r\n# note\r\n\r\ninput TEXCOORD 3 2\r\n"
                         "output POS 2 exported\r\ncbuffer 13 4096\r\nview 3\r\nview 19\r\nsampler 15\r\n"
                         "writes-depth\r\ndiscards\r\nglsl\r\nvoid main() {}\n";
    ShaderObject object;
    std::string error;
    ASSERT_TRUE(parseShaderObject(header.data(), header.size(), object, error)) << error;
    EXPECT_EQ(object.name, "n.o");
    EXPECT_EQ(object.stage, ShaderStage::Pixel);
    ASSERT_EQ(object.interface.inputs.size(), 1u);
    EXPECT_EQ(object.interface.inputs[0].semantic, "TEXCOORD");
    EXPECT_EQ(object.interface.inputs[0].index, 3u);
    EXPECT_EQ(object.interface.inputs[0].location, 2u);
    ASSERT_EQ(object.interface.outputs.size(), 1u);
    EXPECT_EQ(object.interface.outputs[0].variable, "exported");
    ASSERT_EQ(object.interface.constantBuffers.size(), 1u);
    EXPECT_EQ(object.interface.constantBuffers[0].slot, 13u);
    EXPECT_EQ(object.interface.constantBuffers[0].registers, 4096u);
    // Slots are collected as one bit each, so views 3 and 19 give 0x8 | 0x80000 = 0x80008. A
    // repeated "view" line adds to the mask and does not replace it.
    EXPECT_EQ(object.interface.viewSlots, (1u << 3) | (1u << 19));
    EXPECT_EQ(object.interface.samplerSlots, 1u << 15);
    EXPECT_TRUE(object.interface.writesDepth);
    EXPECT_TRUE(object.interface.discards);
    // The source starts right after the line end of "glsl", so neither its CR nor its LF may leak
    // into the text.
    EXPECT_EQ(object.source, "void main() {}\n");

    // Parses into the object filled above on purpose. viewSlots must come back as 0, not 0x80008,
    // so a successful parse has to clear what an earlier one left behind.
    ASSERT_TRUE(parseShaderObject(text.data(), text.size(), object, error)) << error;
    EXPECT_EQ(object.interface.viewSlots, 0u);
    // The line is still present, as plain source text, although it is spelled like a declaration.
    EXPECT_NE(object.source.find("view 3"), std::string::npos);
}

TEST(ShaderObjectParser, RefusesBadDescriptors)
{
    // Three valid lines, so a case built on it has its first fault in the line it adds.
    const std::string head = "zorvan-shader 1\nname bad.o\nstage vertex\n";
    // 65 inputs with different names, A0 to A64. Locations wrap at 64, so the last one reuses
    // location 0 (64 % 64). The case expects "too many inputs", hence the count has to be tested
    // before the repeated location.
    std::string inputs;
    for (int i = 0; i < 65; ++i)
        inputs += "input A" + std::to_string(i) + " 0 " + std::to_string(i % 64) + "\n";
    // 17 outputs, each with its own index and variable, so that their number is the one thing to
    // object to.
    std::string outputs;
    for (int i = 0; i < 17; ++i)
        outputs += "output POS " + std::to_string(i) + " v" + std::to_string(i) + "\n";
    // Each reason is looked up as a part of the error, so the message may carry more around it.
    // The two NUL cases pass a length to std::string, because a plain literal would be cut at the
    // first NUL: "view 1", NUL, newline, "glsl" and newline make 6 + 1 + 1 + 4 + 1 = 13. Inputs
    // clash either by semantic and index, ignoring case, or by location.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "unknown magic"},
        {"zorvan-shader 2\nstage vertex\nglsl\n", "unknown magic"},
        {"zorvan-shader 1", "no glsl section"},
        {head, "no glsl section"},
        {"zorvan-shader 1\nname x.o\nglsl\n", "no stage"},
        {"zorvan-shader 1\nstage hull\nglsl\n", "bad stage"},
        {head + "cbuffer 14 4\nglsl\n", "bad cbuffer"},
        {head + "cbuffer 0 0\nglsl\n", "bad cbuffer"},
        {head + "cbuffer 0 4097\nglsl\n", "bad cbuffer"},
        {head + "cbuffer 1 4\ncbuffer 1 8\nglsl\n", "cbuffer declared twice"},
        {head + "view 20\nglsl\n", "bad view"},
        {head + "sampler 16\nglsl\n", "bad sampler"},
        {head + "sampler -1\nglsl\n", "bad sampler"},
        {head + "input TEXCOORD 64 0\nglsl\n", "bad input"},
        {head + "input TEXCOORD 0 64\nglsl\n", "bad input"},
        {head + "input TEXCOORD 0x1 0\nglsl\n", "bad input"},
        {head + "input TEXCOORD 99999999999 0\nglsl\n", "bad input"},
        {head + "input 0TEX 0 0\nglsl\n", "bad input"},
        {head + "input TEXCOORD 0 0 extra\nglsl\n", "bad input"},
        {head + "input TEXCOORD 0 0\ninput texcoord 0 1\nglsl\n", "input declared twice"},
        {head + "input A 0 0\ninput B 0 0\nglsl\n", "input declared twice"},
        {head + inputs + "glsl\n", "too many inputs"},
        {head + outputs + "glsl\n", "too many outputs"},
        {head + "output POS 0 gl-Position\nglsl\n", "bad output"},
        {head + "export everything\nglsl\n", "unknown declaration"},
        {head + "discards now\nglsl\n", "unknown declaration"},
        {head + std::string("view 1\0\nglsl\n", 13), "NUL byte"},
        {head + std::string("glsl\nvoid main\0", 15), "NUL byte in the source"},
    };
    for (const auto& c : cases) {
        // Exactly sized, so that a read past the end is caught.
        std::vector<char> bytes(c.text.begin(), c.text.end());
        ShaderObject object;
        std::string error;
        // For the empty text data() may be null with a size of 0, so the parser must look at the
        // size before it reads a byte.
        EXPECT_FALSE(parseShaderObject(bytes.data(), bytes.size(), object, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
}

// Fixture for the device tests. GetParam() is the backend, and each test gets a fixture, and so a
// device, of its own.
class Shaders : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use the
        // device without checking it again.
        device = gfxtest::makeDevice(GetParam());
        ASSERT_TRUE(device);
    }

    // Creates a shader and checks that the reference is set exactly when the result is Ok. On
    // failure out is overwritten too, with an empty reference, so a caller's earlier shader does
    // not survive in it.
    Result create(ShaderStage stage, const std::string& text, Ref<Shader>* out = nullptr)
    {
        Ref<Shader> made;
        const Result result = device->createShader(stage, text.data(), text.size(), made);
        EXPECT_EQ(result == Result::Ok, bool(made));
        if (out)
            *out = made;
        return result;
    }

    // Creates the stream-output shader from kExport with a single buffer, which is why the address
    // of one stride and a count of 1 are enough. The entries may be empty; the count passed is
    // then 0.
    Result streamOutput(const std::vector<StreamOutputEntry>& entries, uint32_t stride, uint32_t rasterized = 0)
    {
        Ref<Shader> made;
        const std::string text = kExport;
        const Result result = device->createGeometryShaderWithStreamOutput(
            text.data(), text.size(), entries.data(), uint32_t(entries.size()), &stride, 1, rasterized, made);
        EXPECT_EQ(result == Result::Ok, bool(made));
        return result;
    }

    // Checks the elements against the inputs of vertexObject(), so a layout is accepted here only
    // if it supplies both POSITION0 and TEXCOORD0. As in create(), out is overwritten on failure
    // as well.
    Result layout(const std::vector<InputElementDesc>& elements, Ref<InputLayout>* out = nullptr)
    {
        const std::string program = vertexObject();
        Ref<InputLayout> made;
        const Result result = device->createInputLayout(elements.data(), uint32_t(elements.size()), program.data(),
                                                        program.size(), made);
        EXPECT_EQ(result == Result::Ok, bool(made));
        if (out)
            *out = made;
        return result;
    }

    Ref<Device> device;
};

TEST_P(Shaders, ProgramsOfEachStageAreCreatedWithTheirInterface)
{
    // The counts follow from the program texts: two input lines in the vertex header and two
    // output lines in kExport.
    Ref<Shader> vertex, pixel, geometry;
    ASSERT_EQ(create(ShaderStage::Vertex, vertexObject(), &vertex), Result::Ok);
    ASSERT_EQ(create(ShaderStage::Pixel, kPixel, &pixel), Result::Ok);
    ASSERT_EQ(create(ShaderStage::Geometry, kExport, &geometry), Result::Ok);
    EXPECT_EQ(vertex->name(), "quad_vs.o");
    EXPECT_EQ(vertex->stage(), ShaderStage::Vertex);
    EXPECT_EQ(vertex->interface().inputs.size(), 2u);
    EXPECT_EQ(pixel->interface().samplerSlots, 1u);
    EXPECT_EQ(geometry->interface().outputs.size(), 2u);
}

TEST_P(Shaders, BadObjectsFailWithOneLineNamingThem)
{
    // The header is valid and the fault lies in the GLSL body, so only a backend that compiles the
    // source can notice it.
    const std::string noSource = std::string(kVertexHeader) + "void main() { undeclared = 1; }\n";
    struct Case {
        ShaderStage stage;
        std::string text;
        const char* expected;
        // The record device reads the header only, so a program that does not build passes there.
        bool refusedByRecord;
    };
    const Case cases[] = {
        {ShaderStage::Vertex, std::string("zorvan-shadr 1\n") + kVertexSource, "unknown magic", true},
        {ShaderStage::Pixel, vertexObject(), "quad_vs.o: a vertex program created as pixel", true},
        {ShaderStage::Geometry, "zorvan-shader 1\nname g.o\nstage geometry\ncbuffer 99 1\nglsl\n", "g.o: line 4",
         true},
        {ShaderStage::Vertex, noSource, "quad_vs.o: the program does not compile: ", false},
    };
    for (const Case& c : cases) {
        // Made anew for each case, since the check below wants exactly one line and lines of
        // earlier cases would spoil the count.
        gfxtest::LogCapture log;
        const Result result = create(c.stage, c.text);
        // The one accepted combination: the record device takes the program that does not compile,
        // and must do so without logging anything.
        if (GetParam() == Backend::Record && !c.refusedByRecord) {
            EXPECT_EQ(result, Result::Ok) << c.expected;
            EXPECT_TRUE(log.lines.empty());
            continue;
        }
        EXPECT_NE(result, Result::Ok) << c.expected;
        ASSERT_EQ(log.lines.size(), 1u) << c.expected << ": " << testing::PrintToString(log.lines);
        EXPECT_NE(log.lines[0].find(c.expected), std::string::npos) << log.lines[0];
        // The identifier "undeclared" stands in the source and not in the expected prefix, so
        // finding it shows that the compiler's own message was passed on.
        if (GetParam() == Backend::Gl && !c.refusedByRecord) {
            EXPECT_NE(log.lines[0].find("undeclared"), std::string::npos) << "the GL log is appended: " << log.lines[0];
        }
    }
    Ref<Shader> none;
    // A null pointer with size 0 must be turned down like an empty object.
    EXPECT_NE(device->createShader(ShaderStage::Vertex, nullptr, 0, none), Result::Ok);
}

TEST_P(Shaders, StreamOutputCapturesWholeFloat4OutputsOfStreamZero)
{
    // Builds an entry for a whole four-float output, 16 bytes. POS 0 and POS 1 together therefore
    // need a stride of 2 * 16 = 32. The same pair with a stride of 16 is refused below.
    auto pos = [](uint32_t index) { return StreamOutputEntry{0, "POS", index, 0, 4, 0}; };
    EXPECT_EQ(streamOutput({pos(0), pos(1)}, 32), Result::Ok);
    // A stride past the outputs leaves a gap in each record.
    EXPECT_EQ(streamOutput({pos(1)}, 28), Result::Ok);
    // The semantic is declared as POS in the program, so this match has to ignore case.
    EXPECT_EQ(streamOutput({StreamOutputEntry{0, "pos", 0, 0, 4, 0}}, 16), Result::Ok);

    // Starts capturing after the accepted calls. Each of the nine refused calls below must add one
    // line, so a new refusal here also changes the final count.
    gfxtest::LogCapture log;
    EXPECT_NE(streamOutput({pos(0), pos(1)}, 16), Result::Ok);
    // kExport declares POS 0 and POS 1, so index 2 names an output that does not exist.
    EXPECT_NE(streamOutput({pos(2)}, 16), Result::Ok);
    EXPECT_NE(streamOutput({StreamOutputEntry{1, "POS", 0, 0, 4, 0}}, 16), Result::Ok);
    EXPECT_NE(streamOutput({StreamOutputEntry{0, "POS", 0, 0, 4, 1}}, 16), Result::Ok);
    // Asking for part of an output is the one case here that must give Unsupported exactly; the
    // others may fail with whichever error the device picks.
    EXPECT_EQ(streamOutput({StreamOutputEntry{0, "POS", 0, 1, 3, 0}}, 16), Result::Unsupported);
    EXPECT_NE(streamOutput({StreamOutputEntry{0, nullptr, 0, 0, 4, 0}}, 16), Result::Ok);
    EXPECT_NE(streamOutput({pos(0)}, 16, 1), Result::Ok);
    // The stride of 17 * 16 = 272 has room for all the entries, so it cannot be the cause of the
    // refusal.
    EXPECT_NE(streamOutput(std::vector<StreamOutputEntry>(17, pos(0)), 17 * 16), Result::Ok);
    EXPECT_NE(streamOutput({}, 16), Result::Ok);
    EXPECT_EQ(log.lines.size(), 9u);
}

TEST_P(Shaders, InputLayoutsAreCheckedAgainstTheVertexProgramsInputs)
{
    const InputElementDesc position{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0};
    const InputElementDesc texcoord{"TEXCOORD", 0, Format::R32G32_FLOAT, 0, 12, InputClass::PerVertex, 0};
    const InputElementDesc colour{"COLOR", 0, Format::R8G8B8A8_UNORM, 1, 0, InputClass::PerInstance, 1};

    Ref<InputLayout> made;
    // Given in another order than the program declares them. Attributes keep the order of the
    // elements, while each location comes from the program: TEXCOORD is second here and has
    // location 1, POSITION is third and has location 0. COLOR is not an input of the program,
    // which is allowed and marked kUnread.
    ASSERT_EQ(layout({colour, texcoord, position}, &made), Result::Ok);
    ASSERT_EQ(made->attributes().size(), 3u);
    EXPECT_EQ(made->attributes()[0].location, InputLayout::kUnread);
    EXPECT_EQ(made->attributes()[1].location, 1u);
    EXPECT_EQ(made->attributes()[2].location, 0u);
    EXPECT_EQ(made->attributes()[0].semantic, "COLOR");
    EXPECT_EQ(made->attributes()[0].element.inputSlot, 1u);
    EXPECT_EQ(made->attributes()[1].element.alignedByteOffset, 12u);
    // Semantics match whatever their case.
    EXPECT_EQ(layout({{"position", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0}, texcoord}),
              Result::Ok);

    // Pairs a changed element with a good POSITION, so the refusal can be traced to the one field
    // that was altered.
    auto with = [&](InputElementDesc changed) { return std::vector<InputElementDesc>{position, changed}; };
    InputElementDesc texcoord1 = texcoord;
    texcoord1.semanticIndex = 1;
    InputElementDesc stream4 = texcoord;
    stream4.inputSlot = 4;
    InputElementDesc instanceStep0 = texcoord;
    // Keeps the step rate of 0 from texcoord. Per-instance data needs a step rate other than 0,
    // and per-vertex data, in the next variant, must have 0.
    instanceStep0.inputClass = InputClass::PerInstance;
    InputElementDesc vertexStep1 = texcoord;
    vertexStep1.stepRate = 1;
    InputElementDesc unknownFormat = texcoord;
    unknownFormat.format = Format::BC1_UNORM;
    InputElementDesc misaligned = texcoord;
    misaligned.alignedByteOffset = 2;
    InputElementDesc pastStride = texcoord;
    // 2044 is a multiple of 4, so alignment is not the objection. The eight bytes of the format
    // would end at 2044 + 8 = 2052.
    pastStride.alignedByteOffset = 2044;
    InputElementDesc unnamed = texcoord;
    unnamed.semanticName = nullptr;
    InputElementDesc instancedOnStream0 = texcoord;
    instancedOnStream0.inputClass = InputClass::PerInstance;
    // With a step rate of 1 the element is valid by itself. It is refused because position already
    // makes stream 0 per-vertex.
    instancedOnStream0.stepRate = 1;
    // The 65 copies of texcoord also repeat a semantic and lack POSITION, yet the message must
    // give the number of elements, so that check has to come first.
    const struct {
        std::vector<InputElementDesc> elements;
        const char* what;
    } refused[] = {
        {{position}, "no element for the program's input TEXCOORD0"},
        {with(texcoord1), "no element for the program's input TEXCOORD0"},
        {with(stream4), "stream 4"},
        {with(instanceStep0), "refused"},
        {with(vertexStep1), "refused"},
        {with(unknownFormat), "format 71"},
        {with(misaligned), "offset 2"},
        {with(pastStride), "offset 2044"},
        {with(unnamed), "refused"},
        {with(instancedOnStream0), "stream 0 mixes per-vertex and per-instance elements"},
        {{position, texcoord, texcoord}, "TEXCOORD0 given twice"},
        {std::vector<InputElementDesc>(65, texcoord), "65 elements"},
    };
    for (const auto& c : refused) {
        gfxtest::LogCapture log;
        EXPECT_NE(layout(c.elements), Result::Ok) << c.what;
        ASSERT_EQ(log.lines.size(), 1u) << c.what;
        EXPECT_NE(log.lines[0].find("quad_vs.o"), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.what), std::string::npos) << log.lines[0];
    }
}

TEST_P(Shaders, InputLayoutsTakeEveryVertexFormatAndSixtyFourElements)
{
    const Format formats[] = {Format::R32_FLOAT,          Format::R32G32_FLOAT,       Format::R32G32B32_FLOAT,
                              Format::R32G32B32A32_FLOAT, Format::R8G8B8A8_UNORM,     Format::R8G8B8A8_UINT,
                              Format::R16G16_UINT,        Format::R16G16B16A16_UINT,  Format::R16G16_SNORM,
                              Format::R16G16B16A16_SNORM, Format::R16G16_UNORM,       Format::R16G16B16A16_UNORM,
                              Format::R10G10B10A2_UINT,   Format::R10G10B10A2_UNORM,  Format::R16G16_FLOAT,
                              Format::R16G16B16A16_FLOAT};
    // The two elements the program reads come first; the rest are unread fillers that are still
    // checked.
    std::vector<InputElementDesc> elements{
        {"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0},
        {"TEXCOORD", 0, Format::R32G32_FLOAT, 0, 12, InputClass::PerVertex, 0}};
    // Starts at 1 because TEXCOORD0 is taken. A braced list is evaluated from left to right, so
    // the stream is computed from the index after its increment: the first filler is TEXCOORD1 on
    // stream 2 % kVertexStreams. The inner size check is needed because the limit can be reached
    // in the middle of a pass over the formats.
    uint32_t index = 1;
    while (elements.size() < kMaxInputElements)
        for (Format format : formats)
            if (elements.size() < kMaxInputElements)
                elements.push_back({"TEXCOORD", index++, format, index % kVertexStreams, 16, InputClass::PerVertex, 0});
    EXPECT_EQ(layout(elements), Result::Ok);

    // A program reading past the attribute count cannot be given a layout.
    const std::string wide = "zorvan-shader 1\nname wide_vs.o\nstage vertex\ninput POSITION 0 16\nglsl\n";
    // Matches the program's input in semantic and index, which leaves location 16 as the reason
    // for the first refusal. The second call fails because a pixel program has no place in a
    // layout.
    const InputElementDesc position{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0};
    Ref<InputLayout> made;
    gfxtest::LogCapture log;
    EXPECT_NE(device->createInputLayout(&position, 1, wide.data(), wide.size(), made), Result::Ok);
    EXPECT_NE(device->createInputLayout(&position, 1, kPixel, std::strlen(kPixel), made), Result::Ok);
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(ShaderRecord, CallsAreCounted)
{
    Ref<Device> device = gfxtest::makeDevice(Backend::Record);
    ASSERT_TRUE(device);
    const std::string vertex = vertexObject();
    Ref<Shader> shader;
    EXPECT_EQ(device->createShader(ShaderStage::Vertex, vertex.data(), vertex.size(), shader), Result::Ok);
    // The text declares a vertex stage, so this call is refused, yet it still counts as a
    // createShader call.
    EXPECT_NE(device->createShader(ShaderStage::Pixel, vertex.data(), vertex.size(), shader), Result::Ok);
    const InputElementDesc position{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0};
    Ref<InputLayout> layout;
    // TEXCOORD0 has no element, which makes this the second refusal. The refused counter is shared
    // by shaders and layouts: 1 + 1 = 2.
    EXPECT_NE(device->createInputLayout(&position, 1, vertex.data(), vertex.size(), layout), Result::Ok);
    const RecordStats& stats = *device->recordStats();
    EXPECT_EQ(stats.createShader, 2u);
    EXPECT_EQ(stats.createInputLayout, 1u);
    EXPECT_EQ(stats.refused, 2u);
}

// Runs each TEST_P of the fixture once for each backend. The plain TEST cases above are not
// affected.
INSTANTIATE_TEST_SUITE_P(Devices, Shaders, testing::Values(Backend::Record, Backend::Gl), gfxtest::backendName);

} // namespace
