/*
 * Checks how source images become the input textures of a material, from parsing a channel
 * expression to writing the finished files. The fixture has a script write the images into a
 * scratch folder and registers the image loaders, then a builder is given sources, channels and
 * definitions in that order before compose turns the definitions into textures. Composed textures
 * are recorded in the fixture and released by its destructor, so a test must not release them
 * itself. A derived fixture adds a shader, a material entry and a source list to run the same work
 * through the object library, with the scratch folder as the current directory.
 */
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzMaterialChannelExpression.h"
#include "kz/graphics/engine/kzMaterialInputBuilder.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::String;
using kz::graphics::MaterialInputBuilder;
using kz::graphics::Texture;

// Sources are looked up by the hash of their name, and a parsed term keeps the same hash, so both
// can be compared with this value.
uint32_t hashOf(const char* name)
{
    return kz::HashKey(name).getHash();
}

// The four bytes of pixel (x, y) of a level of a 4-byte texture.
std::vector<int> pixelOf(const Texture& texture, int32_t level, uint32_t x, uint32_t y)
{
    const uint8_t* pixels = kz::graphics::level_access::pixelsOfLevel(texture, level);
    const uint32_t width = kz::graphics::level_access::sideOfLevel(texture.getWidth(), level);
    // An empty vector differs from the four expected values, so a texture without pixels fails the
    // comparison instead of being read through null.
    if (pixels == nullptr)
        return {};
    // Rows follow each other without padding, so the width must be that of the level and not of
    // the texture. In a level 128 wide, pixel (5, 9) starts at byte (9 * 128 + 5) * 4 = 4628.
    // Nothing checks that x and y lie inside the level.
    const uint8_t* p = pixels + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A 4-byte texture of format 2 with the pixels given, one level.
Texture* pixelTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes)
{
    auto* texture = new Texture(kz::graphics::TextureStorageCpu, "", int32_t(width), int32_t(height), 2, nullptr, 0, 1);
    // The storage is created for the texture and afterwards reached through it, so this must come
    // before the copy into level 0.
    new kz::graphics::TextureDataSWRaw(*texture);
    // The copy has no bound of its own: bytes may hold at most width * height * 4 values, which is
    // 36 for a 3 x 3 texture. The caller releases the returned texture.
    std::copy(bytes.begin(), bytes.end(), kz::graphics::level_access::pixelsOfLevel(*texture, 0));
    return texture;
}

// The source images the Python script writes, the file manager and the image loaders.
class MaterialInputs : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = kz::file::g_fileManager;
        // A file manager that already exists is used as it is. m_files then stays null, so
        // TearDown deletes just the manager made here.
        m_files = m_saved != nullptr ? nullptr : kz::file::createFileManager();
        m_images.registerLoader(new kz::graphics::TexImageLoader());
        m_images.registerLoader(new kz::graphics::PNGImageLoader());
        // The registry is given the address of a member, so TearDown has to unregister it before
        // the fixture is destroyed.
        kz::registerService(&m_images, kz::ServiceImageLoaderManager);
        const std::string command = "/usr/bin/python3 " ZV_SOURCE_DIR "/tests/kz/graphics/engine/material_sources.py " +
                                    m_folder.path();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override
    {
        // The threaded test unregisters its work manager itself, but an ASSERT can leave that test
        // early. Its workers are then already destroyed, and this call keeps the registry from
        // pointing at them.
        kz::unregisterService(kz::ServiceWorkManager);
        kz::unregisterService(kz::ServiceImageLoaderManager);
        delete m_files;
        // The global is put back after the delete, so it does not go on naming the deleted
        // manager.
        kz::file::g_fileManager = m_saved;
    }

    String path(const std::string& name) const { return String((m_folder / name).c_str()); }
    // Every source added, composed into textures.
    std::vector<Texture*> compose(MaterialInputBuilder& builder)
    {
        kz::List<Texture*> list;
        builder.compose(list);
        std::vector<Texture*> out;
        for (Texture* texture : list)
            out.push_back(texture);
        // The fixture takes over the references here, null entries included. The vector returned
        // to the test just borrows them.
        m_outputs.insert(m_outputs.end(), out.begin(), out.end());
        return out;
    }
    void TearDownOutputs()
    {
        // Compose gives a null entry for a definition that makes no texture, hence the check.
        for (Texture* texture : m_outputs)
            if (texture != nullptr)
                texture->release();
        m_outputs.clear();
    }
    // The body of a destructor runs before the members are destroyed, so the textures go while the
    // image manager and the registry still exist.
    ~MaterialInputs() override { TearDownOutputs(); }

    kz::ServiceRegistry m_registry;
    kz::file::FileManager* m_saved = nullptr;
    kz::file::FileManager* m_files = nullptr;
    kz::graphics::ImageLoaderManager m_images;
    zvtest::ScratchFolder m_folder{"material-inputs"};
    std::vector<Texture*> m_outputs;
    // With zeros the builder takes the common size from its sources, as the size tests below
    // expect.
    const int32_t m_noSize[3] = {0, 0, 0};
};

TEST(MaterialChannelExpressionTest, TermsAndTheirArithmetic)
{
    struct Case {
        const char* text;
        std::vector<int> bytes; // the byte each source term reads, in term order
        int32_t expected;
    };
    // Products and quotients are scaled so that a byte of 255 acts as one: 200 times 128 gives
    // 100, -5 times 255 stays -5, and 100 over 200 gives 127. Sums are not clamped, so 280 and
    // -290 come out whole. Text without a bracket has no source term, while an unclosed bracket
    // still makes one.
    const Case cases[] = {
        {"base[2]*mask[3]", {200, 128}, 100},
        {"base[0]+50[0]", {230}, 280},
        {"base[0]?64[0]", {255}, 64},
        {"base[0]-300[0]", {10}, -290},
        {"base[0]/mask[0]", {100, 0}, 0},     // a divide term of 0 gives 0
        {"base[0]/mask[0]", {100, 200}, 127},
        {"base[0]%mask[1]", {10, 20}, 30},    // no operator: the one before stays (add)
        {"-5[0]*base[1]trailing", {255}, -5},
        {"no bracket at all", {}, 0},
        {"base[", {7}, 7},
    };
    for (const Case& c : cases) {
        const kz::graphics::MaterialChannelExpression expression(c.text);
        size_t sourceTerms = 0;
        for (const auto& term : expression.getTerms())
            sourceTerms += term.m_constant ? 0 : 1;
        // The lambda below indexes bytes without a check, so the counts have to agree first.
        ASSERT_EQ(sourceTerms, c.bytes.size()) << c.text;
        std::vector<size_t> termToByte(expression.getTerms().size());
        // Evaluate passes the index among all terms, while bytes lists source terms alone. In
        // "-5[0]*base[1]trailing" the source is term 1 but reads byte 0. The 0 stored for a
        // constant is just a filler.
        for (size_t i = 0, next = 0; i < termToByte.size(); ++i)
            termToByte[i] = expression.getTerms()[i].m_constant ? 0 : next++;
        EXPECT_EQ(expression.evaluate([&](size_t term, int32_t) { return c.bytes[termToByte[term]]; }), c.expected)
            << c.text;
        // Narrowing to a byte keeps the low eight bits and does not clamp: 280 becomes 24 and -290
        // becomes 222. The first of these returns below as a composed pixel.
        EXPECT_EQ(uint8_t(expression.evaluate([&](size_t term, int32_t) { return c.bytes[termToByte[term]]; })),
                  uint8_t(c.expected));
    }
    // Operands and components.
    const kz::graphics::MaterialChannelExpression parsed("base[2]* 12[0]");
    ASSERT_EQ(parsed.getTerms().size(), 2u);
    EXPECT_EQ(parsed.getTerms()[0].m_source, hashOf("base"));
    EXPECT_EQ(parsed.getTerms()[0].m_component, 2);
    EXPECT_TRUE(parsed.getTerms()[1].m_constant);
    EXPECT_EQ(parsed.getTerms()[1].m_value, 12);
    EXPECT_EQ(parsed.getTerms()[1].m_operator, kz::graphics::MaterialChannelExpression::Multiply);
    // The accumulator wraps instead of overflowing.
    EXPECT_EQ(kz::graphics::MaterialChannelExpression("2147483647[0]+1[0]").evaluate([](size_t, int32_t) { return 0; }),
              int32_t(0x80000000u));
}

TEST_F(MaterialInputs, ChannelsComposeFromSourcesAndExpressions)
{
    MaterialInputBuilder builder(m_noSize, 128);
    for (const char* name : {"base", "mask", "white", "normal"})
        builder.addSource(String(name), path(std::string(name) + ".png"), false);
    builder.addSource(String("reflection"), path("refl.png"), false);
    struct Case {
        const char* text;
        int32_t component;
        int expected;
    };
    // Sources are stored as bytes blue, green, red, alpha.
    const Case cases[] = {
        {"base", 3, 77},
        {"base", 2, 200},
        {"base[2]*mask[3]", 0, 100},
        {"base[0]+50[0]", 0, 24},
        {"white[0]?64[0]", 0, 64},
        {"nothing[0]+5[0]", 0, 5}, // an operand naming no source reads 0
        {"nothing", 0, 0},
        {"base", 7, 0},            // a component past the pixel reads 0
        // The normal map's bytes (128, 128, 255) are encoded again as (127, 127, 254).
        {"normal", 0, 127},
        {"normal", 1, 127},
        {"normal", 2, 254},
    };
    for (const Case& c : cases) {
        builder.setChannel(1, String(c.text), c.component);
        // A definition takes the channels set so far and leaves them cleared. That is why "sizes"
        // below expects 0 in channel 1, although the last case had set it to the normal map.
        builder.addDefinition(String(c.text), 7, 2, 0);
    }
    // Two sizes in one input: the reflection (64 x 64) reads only inside itself.
    builder.setChannel(0, String("base"), 0);
    builder.setChannel(2, String("reflection"), 2);
    builder.addDefinition(String("sizes"), 7, 2, 0);
    // Only expressions: the size of the input before.
    builder.setChannel(0, String("base[0]+1[0]"), 0);
    builder.addDefinition(String("expressions"), 7, 2, 0);

    const std::vector<Texture*> outputs = compose(builder);
    // Outputs follow the order of the definitions: the cases first, then "sizes", then
    // "expressions".
    ASSERT_EQ(outputs.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_NE(outputs[i], nullptr) << cases[i].text;
        EXPECT_EQ(outputs[i]->getFormat(), 7u);
        // Just channel 1 was set, so the other three bytes stay 0. For "base[0]+50[0]" the sum 230
        // + 50 = 280 is stored as 24.
        EXPECT_EQ(pixelOf(*outputs[i], 0, 5, 9), (std::vector<int>{0, cases[i].expected, 0, 0})) << cases[i].text;
    }
    const Texture& sizes = *outputs[std::size(cases)];
    EXPECT_EQ(sizes.getWidth(), 128);
    // Column 10 lies inside the 64 wide reflection and reads its 1. Column 100 lies past its edge
    // and reads 0, while the base goes on giving 230.
    EXPECT_EQ(pixelOf(sizes, 0, 10, 10), (std::vector<int>{230, 0, 1, 0}));
    EXPECT_EQ(pixelOf(sizes, 0, 100, 10), (std::vector<int>{230, 0, 0, 0}));
    const Texture& expressions = *outputs.back();
    // An input made of expressions alone names no source to take a size from, so the definition
    // before it decides the size. Reordering the definitions above would change this result.
    EXPECT_EQ(expressions.getWidth(), sizes.getWidth());
    EXPECT_EQ(expressions.getLevelCount(), sizes.getLevelCount());
    EXPECT_GT(expressions.getLevelCount(), 1);
    // The lower level holds the evaluated value as well: 230 + 1 = 231.
    EXPECT_EQ(pixelOf(expressions, 1, 3, 3), (std::vector<int>{231, 0, 0, 0}));
    // Compose uses up the definitions, so a second call would not make them again.
    EXPECT_TRUE(builder.getDefinitions().isEmpty());
}

TEST_F(MaterialInputs, NoLoadedSourceComposesNothing)
{
    MaterialInputBuilder builder(m_noSize, 128);
    builder.addSource(String("a"), path("missing.png"), false);
    builder.addSource(String("b"), path("broken.png"), false);
    builder.addSource(String("c"), path("none##.png"), false); // an empty atlas is still loaded
    for (const char* name : {"x", "y", "z"}) {
        builder.setChannel(0, String("a"), 0);
        builder.addDefinition(String(name), 7, 2, 0);
    }
    const std::vector<Texture*> outputs = compose(builder);
    // One source counts as loaded, so the list keeps a null entry for each definition. With no
    // loaded source, as in the second builder, the list is empty instead.
    ASSERT_EQ(outputs.size(), 3u);
    // The empty atlas sets no size, and no channel names it: nothing to make.
    for (Texture* output : outputs)
        EXPECT_EQ(output, nullptr);

    // The same missing file, but without the empty atlas beside it.
    MaterialInputBuilder failed(m_noSize, 128);
    failed.addSource(String("a"), path("missing.png"), false);
    failed.setChannel(0, String("a"), 0);
    failed.addDefinition(String("x"), 7, 2, 0);
    EXPECT_TRUE(compose(failed).empty());
}

TEST_F(MaterialInputs, SequencesListTheFirstRunOfFrames)
{
    std::vector<std::string> names;
    // The frames come back with their folder, which is the scratch folder, so the file names alone
    // are compared.
    for (const String& frame : MaterialInputBuilder::listFrames(path("tex##.png")))
        names.push_back(std::filesystem::path(frame.getData()).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"tex01.png", "tex02.png", "tex03.png", "tex04.png", "tex05.png"}));
    // A path without # stands for a single image and gives one entry. A pattern that matches no
    // file gives an empty list.
    EXPECT_EQ(MaterialInputBuilder::listFrames(path("plain.png")).size(), 1u);
    EXPECT_TRUE(MaterialInputBuilder::listFrames(path("gone#.png")).empty());
}

TEST_F(MaterialInputs, FramesPackIntoTheFirstAtlasThatHoldsThem)
{
    struct Case {
        int count;
        uint32_t side;
        int32_t width, height;
        std::vector<std::pair<int, int>> places;
    };
    // Frames of 100 pixels sit on a grid of 128 and fill downwards first. A height of 256 holds
    // two of them, so the fifth opens the column at x = 256, and the four cells of 256 x 256 are
    // too few. Four frames of 64 fill 128 x 128 exactly. No frames still give an atlas, of 64 x 64
    // and without regions.
    const Case cases[] = {
        {5, 100, 512, 256, {{0, 0}, {0, 128}, {128, 0}, {128, 128}, {256, 0}}},
        {4, 64, 128, 128, {{0, 0}, {0, 64}, {64, 0}, {64, 64}}},
        {0, 1, 64, 64, {}},
    };
    for (const Case& c : cases) {
        std::vector<Texture*> frames;
        // Each frame has its own value, 10 for the first and 14 for the fifth, so a pixel of the
        // atlas tells which frame it came from.
        for (int i = 0; i < c.count; ++i)
            frames.push_back(
                pixelTexture(c.side, c.side, std::vector<uint8_t>(size_t(c.side) * c.side * 4, uint8_t(10 + i))));
        Texture* atlas = MaterialInputBuilder::packFrames(frames);
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(atlas->getWidth(), c.width) << c.count;
        EXPECT_EQ(atlas->getHeight(), c.height) << c.count;
        // This must hold before the regions and the expected places are indexed below.
        ASSERT_EQ(atlas->getRegionCount(), uint32_t(c.count));
        for (int i = 0; i < c.count; ++i) {
            const kz::graphics::TextureRegion& region = atlas->getRegions()[i];
            EXPECT_EQ(std::make_pair(int(region.m_x), int(region.m_y)), c.places[size_t(i)]) << c.count << " " << i;
            EXPECT_EQ(region.m_width, c.side);
            EXPECT_EQ(region.m_id, i);
            // The last pixel of the region shows that the frame was copied to its far corner.
            EXPECT_EQ(pixelOf(*atlas, 0, region.m_x + c.side - 1, region.m_y + c.side - 1)[0], 10 + i);
        }
        atlas->release();
        // Packing leaves the caller's references alone, so the frames are released apart from the
        // atlas.
        for (Texture* frame : frames)
            frame->release();
    }
    // A frame that cannot be decoded is left out.
    Texture* one = pixelTexture(64, 64, std::vector<uint8_t>(64 * 64 * 4, 1));
    // The null frame takes no region, so the atlas has one and not two.
    Texture* atlas = MaterialInputBuilder::packFrames({nullptr, one});
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getRegionCount(), 1u);
    atlas->release();
    one->release();
}

TEST_F(MaterialInputs, SequencesAndTheCommonSize)
{
    MaterialInputBuilder builder(m_noSize, 128);
    // The reflection and the frames come first but do not set the common size. The first source
    // after them does, which is the 384 x 256 image.
    builder.addSource(String("reflection"), path("refl.png"), false);
    builder.addSource(String("frames"), path("tex##.png"), false);
    builder.addSource(String("big"), path("big.png"), false);
    builder.addSource(String("base"), path("base.png"), false);
    // The flag marks the strip as a colour table: it is expected below with type 3 and a depth of
    // 16, not as a flat image.
    builder.addSource(String("colorcorrection"), path("strip.png"), true);
    // Without definitions the call still loads the sources, and that is what the checks below
    // need.
    compose(builder);
    int32_t size[3] = {};
    builder.getCommonSize(size);
    EXPECT_EQ(std::vector<int32_t>(size, size + 3), (std::vector<int32_t>{384, 256, 128}));
    const Texture* big = builder.findSource(hashOf("big"));
    const Texture* base = builder.findSource(hashOf("base"));
    const Texture* reflection = builder.findSource(hashOf("reflection"));
    const Texture* frames = builder.findSource(hashOf("frames"));
    const Texture* table = builder.findSource(hashOf("colorcorrection"));
    ASSERT_TRUE(big && base && reflection && frames && table);
    EXPECT_EQ(std::make_pair(big->getWidth(), big->getHeight()), std::make_pair(384, 256));
    // The base image is brought to the common size. The reflection and the atlas keep their own.
    EXPECT_EQ(std::make_pair(base->getWidth(), base->getHeight()), std::make_pair(384, 256));
    EXPECT_EQ(std::make_pair(reflection->getWidth(), reflection->getHeight()), std::make_pair(64, 64));
    EXPECT_EQ(std::make_pair(frames->getWidth(), frames->getHeight()), std::make_pair(512, 256));
    EXPECT_EQ(frames->getRegionCount(), 5u);
    EXPECT_EQ(base->getFormat(), 2u);
    EXPECT_GT(base->getLevelCount(), 1);
    EXPECT_EQ(String(base->getName()), String("base"));
    EXPECT_EQ(table->getType(), 3);
    EXPECT_EQ(table->getDepth(), 16);
    EXPECT_EQ(builder.getPendingLoads(), 0);
}

TEST_F(MaterialInputs, TheFirstSourceInOrderSetsTheSizeWhateverFinishesFirst)
{
    // The thread manager has to exist before the workers and is destroyed after them.
    kz::thread::ThreadManager::createInstance();
    std::unique_ptr<kz::thread::WorkManager> workers(kz::thread::WorkManager::create(4));
    ASSERT_EQ(workers->getWorkerCount(), 4);
    // The registry gets a plain pointer and the unique_ptr keeps ownership, so the service must be
    // unregistered before the reset below.
    kz::registerService(workers.get(), kz::ServiceWorkManager);
    std::vector<uint8_t> firstBytes;
    // The order in which workers finish can differ from run to run. Repeating the work shows that
    // neither the size nor the pixels depend on it.
    for (int run = 0; run < 3; ++run) {
        MaterialInputBuilder builder(m_noSize, 128);
        // The large image takes longest; the frames and the small one come later in order.
        builder.addSource(String("big"), path("big.png"), false);
        builder.addSource(String("frames"), path("small#.png"), false);
        builder.addSource(String("base"), path("base.png"), false);
        builder.addSource(String("normal"), path("normal.png"), false);
        builder.setChannel(0, String("base"), 2);
        builder.setChannel(1, String("normal"), 0);
        builder.addDefinition(String("out"), 7, 2, 0);
        const std::vector<Texture*> outputs = compose(builder);
        int32_t size[3] = {};
        builder.getCommonSize(size);
        EXPECT_EQ(std::vector<int32_t>(size, size + 2), (std::vector<int32_t>{384, 256})) << run;
        // The atlas keeps its width of 128 and does not decide the size, although it may be ready
        // before the large image.
        EXPECT_EQ(builder.findSource(hashOf("frames"))->getWidth(), 128);
        ASSERT_EQ(outputs.size(), 1u);
        ASSERT_NE(outputs[0], nullptr);
        EXPECT_EQ(outputs[0]->getWidth(), 384);
        const uint8_t* pixels = kz::graphics::level_access::pixelsOfLevel(*outputs[0], 0);
        ASSERT_NE(pixels, nullptr);
        const std::vector<uint8_t> bytes(pixels, pixels + 384 * 256 * 4);
        if (run == 0)
            firstBytes = bytes;
        // The first run compares with itself, the later two with the first. A failure prints the
        // run, not the 393216 bytes.
        EXPECT_TRUE(bytes == firstBytes) << run;
    }
    // The workers finish first, then the service is withdrawn, then they are destroyed, and the
    // thread manager goes last.
    workers->waitUntilIdle();
    kz::unregisterService(kz::ServiceWorkManager);
    workers.reset();
    kz::thread::ThreadManager::destroyInstance();
}

TEST(MaterialInputPixels, TransparentPixelsTakeTheirNeighboursColour)
{
    std::vector<uint8_t> bytes(3 * 3 * 4, 0);
    for (size_t i = 0; i < 9; ++i)
        bytes[i * 4 + 3] = uint8_t(i); // alpha below 16 everywhere but the centre
    // Pixel 4 is the centre, row 1 and column 1. It is the sole opaque pixel, so the other eight,
    // corners included, can take a colour from it alone.
    bytes[4 * 4 + 0] = 30, bytes[4 * 4 + 1] = 60, bytes[4 * 4 + 2] = 90, bytes[4 * 4 + 3] = 255;
    Texture* texture = pixelTexture(3, 3, bytes);
    MaterialInputBuilder::fillTransparentPixels(*texture);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            if (x != 1 || y != 1)
                EXPECT_EQ(pixelOf(*texture, 0, x, y), (std::vector<int>{30, 60, 90, int(y * 3 + x)})) << x << y;
    texture->release();

    // Alpha of exactly 16 neither lends nor takes; one pass spreads one pixel.
    Texture* row = pixelTexture(3, 1, {9, 9, 9, 16, 50, 50, 50, 200, 0, 0, 0, 0});
    Texture* wide = pixelTexture(4, 1, {100, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    MaterialInputBuilder::fillTransparentPixels(*row);
    MaterialInputBuilder::fillTransparentPixels(*wide);
    EXPECT_EQ(pixelOf(*row, 0, 0, 0), (std::vector<int>{9, 9, 9, 16}));
    EXPECT_EQ(pixelOf(*row, 0, 2, 0), (std::vector<int>{50, 50, 50, 0}));
    EXPECT_EQ(pixelOf(*wide, 0, 1, 0), (std::vector<int>{100, 0, 0, 0}));
    // Before the pass both neighbours of pixel 2 were transparent. The colour that pixel 1 gains
    // during the pass is not handed on.
    EXPECT_EQ(pixelOf(*wide, 0, 2, 0), (std::vector<int>{0, 0, 0, 0}));
    row->release();
    wide->release();
}

// A material entry over a shader whose inputs are given, with sources listed in its definition.
class MaterialBuild : public MaterialInputs {
protected:
    void SetUp() override
    {
        // An ASSERT that fails in the base leaves just that function. The lines below still run,
        // so TearDown finds a shader to release.
        MaterialInputs::SetUp();
        m_shader = new kz::graphics::Shader(String("shaders/inputs.sd"));
        auto* material = new kz::graphics::Material();
        material->setShader(m_shader);
        m_entry.m_type = 1;
        m_entry.m_name = kz::HashKey("painted", true);
        // The reference from creating the material passes to the entry, so TearDown does not
        // release it. The shader is different: m_shader holds a reference of its own.
        m_entry.m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(material);
        m_sources = new kz::DBNode("sources");
        m_entry.m_definition.addChild(m_sources);
        m_savedPath = std::filesystem::current_path();
        // The library writes its files under a relative path, so the scratch folder becomes the
        // current directory. This holds for the whole process, and TearDown has to undo it before
        // the folder object is destroyed.
        std::filesystem::current_path(m_folder.root());
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_savedPath);
        m_shader->release();
        MaterialInputs::TearDown();
    }
    // The key decides whether the node counts: "source" and "data" are read as sources, while
    // "other" is passed over.
    void source(const char* key, const char* name, const std::string& file, const char* type = nullptr)
    {
        auto* child = new kz::DBNode(key);
        child->addValue("name", false, kz::DBValue(name));
        child->addValue("filename", false, kz::DBValue(path(file).getData()));
        if (type != nullptr)
            child->addValue("type", false, kz::DBValue(type));
        m_sources->addChild(child);
    }
    void input(const char* name, int32_t type, int32_t format,
               const std::vector<std::pair<const char*, const char*>>& channels)
    {
        kz::graphics::TextureInput made;
        made.m_name = name;
        made.m_type = type;
        made.m_pixelFormat = format;
        // The component is given as text, the way a shader definition would hold it.
        for (const auto& [text, component] : channels)
            made.m_channels.push_back({String(text), String(component)});
        m_shader->getTextureInputs().push_back(made);
    }
    std::string fileOf(size_t input) const
    {
        return m_library.makeTextureFileName(m_entry, m_shader->getTextureInputs()[input]).getData();
    }
    static std::string bytesOf(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened gives an empty string, so a test must check for that before
        // comparing two results.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    kz::graphics::engine::ObjectCollection m_library;
    kz::graphics::engine::ObjectCollection::ObjectInfo m_entry;
    kz::graphics::Shader* m_shader = nullptr;
    // The definition holds this node as a child, and the pointer here is for adding sources to it.
    kz::DBNode* m_sources = nullptr;
    std::filesystem::path m_savedPath;
};

TEST_F(MaterialBuild, WritesOneTexFilePerInput)
{
    source("source", "base", "base.png");
    source("data", "mask", "mask.png");
    source("source", "colorcorrection", "strip.png", "image");
    source("other", "white", "white.png"); // not a source element
    // The channels are listed as red, green, blue, alpha, but a pixel of format 2 starts with
    // blue. The first entry therefore ends up in byte 2 and the third in byte 0.
    input("diffuse", 2, 2, {{"base", "2"}, {"base[2]*mask[3]", "0"}, {"white", "0"}, {"mask", "3"}});
    input("lut", 5, 2, {{"colorcorrection", "2"}});
    std::filesystem::create_directories(m_folder.root() / "images/materials");
    // Both flags start opposite to what a successful build leaves, so the checks below show that
    // the build changed them.
    m_entry.m_needsUpdate = 1;
    m_entry.m_isNew = 0;
    ASSERT_TRUE(m_library.buildMaterialInputTextures(&m_entry, 1234));
    EXPECT_EQ(m_entry.m_date, 1234u);
    EXPECT_EQ(m_entry.m_needsUpdate, 0);
    EXPECT_EQ(m_entry.m_isNew, 1);

    const std::string first = fileOf(0);
    // The file is read back through the loaders the fixture registered, so writing and reading are
    // checked together.
    Texture* diffuse = m_images.loadImage(first.c_str());
    ASSERT_NE(diffuse, nullptr) << first;
    EXPECT_EQ(diffuse->getWidth(), 128);
    EXPECT_EQ(diffuse->getFormat(), 2u);
    // Format 2 holds blue, green, red, alpha: red 200, green 100, blue 0 (white is no source), alpha 128.
    EXPECT_EQ(pixelOf(*diffuse, 0, 20, 30), (std::vector<int>{0, 100, 200, 128}));
    diffuse->release();
    Texture* lut = m_images.loadImage(fileOf(1).c_str());
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->getType(), 3);
    EXPECT_EQ(lut->getDepth(), 16);
    lut->release();

    // The same material again writes the same bytes.
    const std::string before = bytesOf(first);
    // Two unreadable files would compare as equal, so the first result must not be empty.
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(m_library.buildMaterialInputTextures(&m_entry, 1234));
    EXPECT_EQ(bytesOf(first), before);
}

TEST_F(MaterialBuild, SourcesThatAllFailWriteNothing)
{
    source("source", "base", "missing.png");
    source("source", "mask", "broken.png");
    for (const char* name : {"a", "b", "c"})
        input(name, 2, 2, {{"base", "0"}});
    // The folder has to exist, because is_empty throws for a path that does not.
    std::filesystem::create_directories(m_folder.root() / "images/materials");
    EXPECT_FALSE(m_library.buildMaterialInputTextures(&m_entry, 1));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.root() / "images/materials"));

    kz::graphics::engine::ObjectCollection::ObjectInfo object;
    // A default entry has neither a prototype nor a source list, and the build reports failure for
    // it.
    EXPECT_FALSE(m_library.buildMaterialInputTextures(&object, 1));
    m_entry.m_definition.removeChild(m_sources);
    EXPECT_FALSE(m_library.buildMaterialInputTextures(&m_entry, 1));
    // Removing the child did not delete it, so the node goes back to the definition as SetUp had
    // left it.
    m_entry.m_definition.addChild(m_sources);
}

} // namespace
