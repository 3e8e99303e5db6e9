#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/swf/host_services.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "tests/kz/gameswf/MenuRenderDoubles.h"
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kz::graphics::Texture;

// The menu kit's host services as the first menu host installs them, over the menu render doubles
// (their texture manager hands out the textures named in it, with data once waited for).
class MenuKitServicesTest : public testing::Test {
protected:
    MenuKitServicesTest()
    {
        for (const char* name : {"images/logo.png.tex", "images\\error.png.tex"})
            m_services.textures.m_named[name] = new Texture(kz::graphics::TextureStorageFile, name, 32, 16, 2, &m_services.textures, 0x4000, 1);
    }
    ~MenuKitServicesTest() override
    {
        for (auto& [name, texture] : m_services.textures.m_named)
            texture->release();
    }
    static const gameswf::host_services& kit() { return gameswf::get_host_services(); }
    Texture* named(const char* name) { return m_services.textures.m_named.at(name); }

    menutest::MenuServices m_services;
    kz::FlashMenuHost m_host;
};

TEST_F(MenuKitServicesTest, TexturesByNameCarryAReferenceForTheKit)
{
    ASSERT_NE(kit().get_texture, nullptr);
    struct Case {
        const char* name;
        bool wait;
        bool found;
        bool withData;
    };
    const Case cases[] = {
        {"images/logo.png.tex", false, true, false},
        {"images/logo.png.tex", true, true, true},
        {"images/missing.png.tex", true, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.wait ? " waiting" : ""));
        void* texture = kit().get_texture(c.name, 0x4000, c.wait);
        ASSERT_EQ(texture != nullptr, c.found);
        if (texture == nullptr)
            continue;
        auto* engine = static_cast<Texture*>(texture);
        EXPECT_EQ(engine, named(c.name));
        EXPECT_EQ(engine->getData() != nullptr, c.withData);
        EXPECT_EQ(engine->getReferenceCount(), 2);
        kit().add_texture_ref(texture);
        EXPECT_EQ(engine->getReferenceCount(), 3);
        kit().release_texture(texture);
        kit().release_texture(texture);
        EXPECT_EQ(engine->getReferenceCount(), 1);
    }
}

// A movie loading an image into a clip: the bitmap holds the texture's reference until the clip
// is collected, and the texture outlives it with only its owner's reference.
TEST_F(MenuKitServicesTest, AnImageInAClipHoldsItsTextureUntilTheClipGoes)
{
    if (gameswf::get_render_handler() == nullptr)
        GTEST_SKIP() << "the host made no render handler";
    std::unique_ptr<kz::FlashMovie> movie(
        new kz::FlashMovie(m_host.getPlayer()->create_root(gameswf::test::make_movie({gameswf::test::frame_source("")})), &m_host));
    const auto run = [&](const char* script) { movie->getRoot()->run(gameswf::test::compiled_actions(script, "test").block); };
    // No file manager here: the image falls back to the error texture.
    Texture* fallback = named("images\\error.png.tex");
    {
        zvtest::LogCapture log;
        run("createEmptyMovieClip('t', 1); t.loadMovie('Images/Logo.PNG');");
        EXPECT_NE(log.finish().find("Can't find ANY file for Images/Logo.PNG"), std::string::npos);
    }
    EXPECT_EQ(fallback->getReferenceCount(), 2);
    run("t.loadMovie('');");
    m_host.getPlayer()->collect_garbage();
    EXPECT_EQ(fallback->getReferenceCount(), 1);
}

class NameReporter : public kz::thread::Runnable {
public:
    int32_t run() override
    {
        m_name = gameswf::get_host_services().thread_name();
        return 0;
    }
    const char* m_name = nullptr;
};

TEST_F(MenuKitServicesTest, ThreadNamesAreTheEngineNamesAndOutliveTheirThreads)
{
    ASSERT_NE(kit().thread_name, nullptr);
    EXPECT_EQ(kit().thread_name(), nullptr) << "no thread manager: the thread is not the engine's";

    kz::thread::ThreadManager::createInstance();
    const char* mine = kit().thread_name();
    NameReporter reporter;
    {
        kz::thread::ThreadRef thread = kz::thread::createThread(&reporter, "Menu", true);
        ASSERT_TRUE(thread);
        thread->join();
    }
    kz::thread::ThreadManager::destroyInstance();
    // The kit's lock keeps these pointers after the threads and their manager are gone.
    ASSERT_NE(mine, nullptr);
    EXPECT_STREQ(mine, "main_thread");
    ASSERT_NE(reporter.m_name, nullptr);
    EXPECT_STREQ(reporter.m_name, "Menu");
}

} // namespace
