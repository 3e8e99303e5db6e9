/*
 * Covers the path from a file name to a texture: the manager cuts the extension from the name,
 * finds the loader registered for it and lets that loader read the file. It also pins down who
 * owns a loader after registration succeeds or fails, and what is logged for a missing file. A
 * last test checks how a flat image of tiles is rearranged into a volume texture. Tests that open
 * files use a fixture with a file manager and the .tex and .png loaders; the others need no files.
 */
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>
#include <string>

using kz::graphics::ImageLoader;
using kz::graphics::ImageLoaderManager;
using kz::graphics::Texture;

namespace loadermanager {

// A loader that only has extensions; counts its deletions.
class NamedLoader : public ImageLoader {
public:
    NamedLoader(const char* extensions, int* deleted) : m_extensions(extensions), m_deleted(deleted) {}
    // The count lives with the test, so it must outlive the loader, including one that the manager
    // deletes at its own end.
    ~NamedLoader() override { ++*m_deleted; }
    Texture* load(kz::InputStream&) override { return nullptr; }
    Texture* loadInformation(kz::InputStream&) override { return nullptr; }
    Texture* loadInto(Texture&, kz::InputStream&) override { return nullptr; }
    kz::String getExtensions() const override { return kz::String(m_extensions); }
    kz::graphics::ImageSignature getSignature() const override { return {}; }

private:
    const char* m_extensions;
    int* m_deleted;
};

// The process's file manager for the test, opening plain disk paths.
class WithFileManager : public testing::Test {
protected:
    void SetUp() override
    {
        // Uses the process's file manager if there is one and creates one otherwise. In the first
        // case m_manager stays null, so the delete in TearDown does nothing and the existing
        // manager is left alone.
        m_saved = kz::file::g_fileManager;
        m_manager = m_saved != nullptr ? nullptr : kz::file::createFileManager();
        m_images.registerLoader(new kz::graphics::TexImageLoader());
        m_images.registerLoader(new kz::graphics::PNGImageLoader());
    }
    void TearDown() override
    {
        delete m_manager;
        // The global must not keep pointing at the manager just deleted.
        kz::file::g_fileManager = m_saved;
    }

    kz::file::FileManager* m_saved = nullptr;
    kz::file::FileManager* m_manager = nullptr;
    ImageLoaderManager m_images;
    zvtest::ScratchFolder m_folder{"images"};
};

// Takes over one reference and releases it at the end of the scope, also when a failed assertion
// leaves the test early. A copy would release the same reference twice, so these are built in
// place.
struct ManagerHeld {
    Texture* texture = nullptr;
    ~ManagerHeld() { if (texture) texture->release(); }
};

} // namespace loadermanager

using loadermanager::ManagerHeld;
using loadermanager::NamedLoader;
using loadermanager::WithFileManager;

TEST(ImageLoaderManager, ExtensionIsTheTextAfterTheLastDot)
{
    // The search for the dot doesn't stop at a slash, hence d/file. Case is kept, and a name
    // without a dot gives N/A, which differs from the empty text after a trailing dot.
    const std::pair<const char*, const char*> cases[] = {
        {"images/a.tex", "tex"},
        {"images/a.PNG", "PNG"},
        {"noextension", "N/A"},
        {"folder.d/file", "d/file"},
        {"archive.tar.png", "png"},
        {"trailing.", ""},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_STREQ(ImageLoaderManager::getExtension(name).getData(), extension) << name;
}

// Registration is all or nothing; the manager deletes each loader it took once, whatever number of
// extensions it stands under.
TEST(ImageLoaderManager, RegistrationIsAllOrNothing)
{
    int deleted = 0;
    int keptByCaller = 0;
    {
        ImageLoaderManager manager;
        EXPECT_TRUE(manager.registerLoader(new NamedLoader("tex", &deleted)));
        EXPECT_TRUE(manager.registerLoader(new NamedLoader("png", &deleted)));
        // PNG collides with the png registered above, so this comparison ignores case. The refused
        // loader stays with the caller, which is why it may live on the stack.
        NamedLoader clash("PNG;jpg", &keptByCaller);
        EXPECT_FALSE(manager.registerLoader(&clash));
        // Separators alone name no extension, and a loader without one is refused.
        NamedLoader empty(";;", &keptByCaller);
        EXPECT_FALSE(manager.registerLoader(&empty));
        // jpg stayed free: a loader of jpg alone is taken.
        EXPECT_TRUE(manager.registerLoader(new NamedLoader("JPG;jpeg", &deleted)));
    }
    // One each for tex, png and the JPG;jpeg loader, which is deleted once although it stands
    // under two extensions.
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(keptByCaller, 2);
}

TEST_F(WithFileManager, LoadsByExtension)
{
    // A 4 x 2 format-2 .tex file, stored, one level.
    const std::string tex = m_folder.path() + "/a.tex";
    {
        std::ofstream out(tex, std::ios::binary);
        // Width and height are stored low byte first: 4, 0 is 4 and 2, 0 is 2. The 32 bytes
        // written next are 4 x 2 pixels of 4 bytes, so index 31 below is the last one.
        const unsigned char header[] = {'T', '8', 'X', 2, 4, 0, 2, 0, 2, 1, 0, 0, 0};
        out.write(reinterpret_cast<const char*>(header), sizeof(header));
        out.write(std::string(32, '\x42').data(), 32);
    }
    ManagerHeld loaded{m_images.loadImage(tex.c_str())};
    ASSERT_NE(loaded.texture, nullptr);
    EXPECT_EQ(loaded.texture->getWidth(), 4);
    EXPECT_EQ(loaded.texture->getData()->getLevel0()->m_pixels[31], 0x42);

    ManagerHeld information{m_images.loadImageInformation(tex.c_str())};
    ASSERT_NE(information.texture, nullptr);
    EXPECT_EQ(information.texture->getData(), nullptr);

    // Loading into a texture refills that same object: the pointer comes back unchanged and its
    // height goes from 1 to 2.
    ManagerHeld into{new Texture(1, "", 1, 1, 7, nullptr, 0, 1)};
    EXPECT_EQ(m_images.loadImageInto(*into.texture, tex.c_str()), into.texture);
    EXPECT_EQ(into.texture->getHeight(), 2);

    // Capitals find no loader; nor does a name without a dot.
    const std::string upper = m_folder.path() + "/b.TEX";
    // The copy really exists, so the null result comes from the extension and not from a missing
    // file. Lookup is case-sensitive, unlike the clash check at registration.
    std::filesystem::copy_file(tex, upper);
    EXPECT_EQ(m_images.loadImage(upper.c_str()), nullptr);
    EXPECT_EQ(m_images.loadImage((m_folder.path() + "/none").c_str()), nullptr);
}

TEST_F(WithFileManager, MissingFileForInformationIsLogged)
{
    zvtest::LogCapture log;
    const std::string missing = m_folder.path() + "/missing.png";
    EXPECT_EQ(m_images.loadImageInformation(missing.c_str()), nullptr);
    EXPECT_EQ(m_images.loadImage(missing.c_str()), nullptr);
    const std::string text = log.finish();
    EXPECT_NE(text.find("FILE \"" + missing + "\" is not FOUND"), std::string::npos) << text;
    // The word occurs once although two loads failed: loadImage returns null without logging this
    // message.
    EXPECT_EQ(text.find("FOUND", text.find("FOUND") + 1), std::string::npos);
}

// Tile t of the 8 x 2 grid becomes slice t; slice 9 comes from the tile at (16, 16).
TEST(ImageLoaderManager, VolumeFromTiles)
{
    // The image is 8 x 2 tiles of 16 x 16 pixels. Each pixel stores its own x and y, so any byte
    // of the volume tells which source pixel it came from.
    std::vector<uint8_t> image(128 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x)
            for (int c = 0; c < 4; ++c)
                image[size_t((y * 128 + x) * 4 + c)] = uint8_t(c == 0 ? x : c == 1 ? y : c == 2 ? x ^ y : 7);
    ManagerHeld volume{kz::graphics::createVolumeTextureFromTiles(image.data(), 128, 4)};
    Texture& t = *volume.texture;
    EXPECT_EQ(t.getType(), 3);
    EXPECT_EQ(t.getDepth(), 16);
    EXPECT_EQ(t.getFormat(), 2u);
    EXPECT_EQ(t.getRegions()[0].m_width, 16);
    const uint8_t* pixels = t.getData()->getLevel0()->m_pixels;
    // Tile 9 is 1 * 8 + 1, so row 1, column 1. A slice takes 16 * 16 * 4 = 1024 bytes, which puts
    // this one at byte 9216.
    const uint8_t* slice9 = pixels + 9 * 16 * 16 * 4;
    EXPECT_EQ(slice9[0], 16);
    EXPECT_EQ(slice9[1], 16);
    // Slice 9, row 3, column 5: source pixel (21, 19).
    const uint8_t* p = slice9 + (3 * 16 + 5) * 4;
    EXPECT_EQ(p[0], 21);
    EXPECT_EQ(p[1], 19);
    EXPECT_EQ(p[2], 21 ^ 19);
    EXPECT_EQ(p[3], 7);
}
