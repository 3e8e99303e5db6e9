// The allowed bikes that resetting a track's options refills from the game's bike catalogue.

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace track_settings_bikes_test {

const char* const kConfig = "<config><rider/><bike rpmShiftDown=\"1\" rpmGearDiv=\"1\"/></config>";

std::string bikesFile(int id)
{
    return "<bikes><bike id=\"" + std::to_string(id) + "\" config=\"sample.xml\"/></bikes>";
}

TEST(TrackSettingsBikesTest, ResetFillsTheAllowedBikesInCatalogueOrder)
{
    zvtest::ScratchFolder scratch{"track-settings-bikes"};
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    files->setWorkingDirectory(kz::String(scratch.path().c_str()));
    scratch.write("bikes/sample.xml", kConfig);
    scratch.write("pack0/bikes.xml", bikesFile(3));
    scratch.write("pack1/bikes.xml", bikesFile(2));
    BikeInfoManager catalogue;
    ASSERT_TRUE(catalogue.readBikes(0, "pack0/bikes.xml"));
    ASSERT_TRUE(catalogue.readBikes(1, "pack1/bikes.xml"));

    GameBase game;
    GameBase::setInstance(&game);
    TrackSettings settings;
    kz::DynamicArray<int32_t> earlier(1);
    earlier.pushBack(9);
    settings.setAllowedBikes(earlier);

    // Without a catalogue the list is emptied.
    settings.resetTrackOptions();
    EXPECT_EQ(settings.getAllowedBikes().getCount(), 0);

    // Bike 3 of pack 0 sorts before bike 2 of pack 1; a second reset does not add them twice.
    game.m_pBikeInfoManager = &catalogue;
    settings.resetTrackOptions();
    settings.resetTrackOptions();
    const kz::DynamicArray<int32_t> allowed = settings.getAllowedBikes();
    ASSERT_EQ(allowed.getCount(), 2);
    EXPECT_EQ(allowed[0], 3);
    EXPECT_EQ(allowed[1], 2);

    game.m_pBikeInfoManager = nullptr;
    GameBase::setInstance(nullptr);
}

} // namespace track_settings_bikes_test
