/*
 * Checks how composeObject turns a GLSL program and its spec into a shader object, by parsing the
 * result again with the runtime's parseShaderObject. Composing and parsing are thereby tested
 * against each other: the declarations in the zv comments must come back as the interface, and the
 * source must come back with defines added and includes replaced. Each test ends with a table of
 * inputs that must be refused with a given reason.
 */
#include "GfxTestSupport.h"

#include "platform/gfx/gfxShaderObject.h"
#include "tests/support/ScratchFolder.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

namespace {

// bindings.glsl is not read from a folder: its text is the third argument of composeObject.
const char* const kProgram = "#version 450\n"
                             "// zv: input POSITION 0 0\n"
                             "// zv: cbuffer 2 4\n"
                             "#include \"bindings.glsl\"\n"
                             "void main() {}\n";

TEST(ShaderObjectWriter, ComposesTheHeaderFromTheProgramAndInlinesTheBindings)
{
    std::string object, error;
    // A define without a value stays bare, while NAME=VALUE turns into a name and a value
    // separated by a space.
    ASSERT_TRUE(shaderobjects::composeObject({"water_vs.o", "vertex", "water.glsl", {"SKINNED", "BONES=4"}}, kProgram,
                                             "#define BINDINGS 1", object, error))
        << error;
    gfx::ShaderObject parsed;
    ASSERT_TRUE(gfx::parseShaderObject(object.data(), object.size(), parsed, error)) << error;
    EXPECT_EQ(parsed.name, "water_vs.o");
    EXPECT_EQ(parsed.stage, gfx::ShaderStage::Vertex);
    ASSERT_EQ(parsed.interface.inputs.size(), 1u);
    EXPECT_EQ(parsed.interface.inputs[0].semantic, "POSITION");
    ASSERT_EQ(parsed.interface.constantBuffers.size(), 1u);
    EXPECT_EQ(parsed.interface.constantBuffers[0].slot, 2u);
    // The stage and the defines come right after the version line, the include in its place.
    EXPECT_EQ(parsed.source.rfind("#version 450\n#define ZV_STAGE 1\n#define SKINNED\n#define BONES 4\n", 0), 0u)
        << parsed.source;
    EXPECT_NE(parsed.source.find("#define BINDINGS 1\nvoid main() {}\n"), std::string::npos) << parsed.source;
    EXPECT_EQ(parsed.source.find("#include"), std::string::npos);

    const struct {
        shaderobjects::ObjectSpec spec;
        const char* glsl;
        const char* reason;
    } refused[] = {
        {{"a.o", "hull", "a.glsl", {}}, kProgram, "unknown stage hull"},
        {{"a.o", "pixel", "a.glsl", {}}, "void main() {}\n", "no #version line"},
        {{"a.o", "pixel", "a.glsl", {"2BAD"}}, kProgram, "bad define 2BAD"},
        {{"a.o", "pixel", "a.glsl", {"A B"}}, kProgram, "bad define A B"},
        {{"a.o", "pixel", "a.glsl", {"A=1\nvoid"}}, kProgram, "bad define"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(shaderobjects::composeObject(c.spec, c.glsl, "", object, error)) << c.reason;
        // The reason need only occur somewhere in the message.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Includes come from the program's folder, nested, with their declarations; a name that leaves
// the folder, a missing file and a cycle are refused.
TEST(ShaderObjectWriter, InlinesIncludesOfTheProgramsFolder)
{
    zvtest::ScratchFolder folder("includes");
    folder.write("outer.glsl", "// zv: cbuffer 1 2\nfloat outer() { return inner(); }\n");
    folder.write("inner.glsl", "float inner() { return 1.0; }\n");
    // Includes itself, so the nesting limit is what ends the expansion.
    folder.write("loop.glsl", "#include \"loop.glsl\"\n");
    const std::string program = "#version 450\n#include \"inner.glsl\"\n#include \"outer.glsl\"\nvoid main() {}\n";
    std::string object, error;
    // a.glsl is not written to the folder: the program is passed as text, and the path serves to
    // locate its includes.
    const shaderobjects::ObjectSpec spec{"a.o", "pixel", folder / "a.glsl", {}};
    ASSERT_TRUE(shaderobjects::composeObject(spec, program, "", object, error)) << error;
    gfx::ShaderObject parsed;
    ASSERT_TRUE(gfx::parseShaderObject(object.data(), object.size(), parsed, error)) << error;
    ASSERT_EQ(parsed.interface.constantBuffers.size(), 1u);
    // The declaration stands in outer.glsl alone, so included text must be scanned for
    // declarations too.
    EXPECT_EQ(parsed.interface.constantBuffers[0].slot, 1u);
    EXPECT_NE(parsed.source.find("float inner() { return 1.0; }\n// zv: cbuffer 1 2\nfloat outer()"), std::string::npos) << parsed.source;
    EXPECT_EQ(parsed.source.find("#include"), std::string::npos);

    const struct {
        const char* line;
        const char* reason;
    } refused[] = {
        {"#include \"../inner.glsl\"", "bad include"},
        {"#include \"sub/inner.glsl\"", "bad include"},
        {"#include <inner.glsl>", "bad include"},
        {"#include \"missing.glsl\"", "cannot read the include"},
        {"#include \"loop.glsl\"", "nest deeper"},
    };
    for (const auto& c : refused) {
        // Cleared so that a message left by the previous row cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(shaderobjects::composeObject(spec, std::string("#version 450\n") + c.line + "\n", "", object, error))
            << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
