// The container operations of the player's track store over a temporary saved-games folder.
#include "tests/Source/content/UserTrackFixture.h"

#include "Source/gameplay/Editor/tObjectGroup.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using usertracktest::UserTrackWorld;
using zvtest::FileSizeLimit;

// The ten-character tag and the filler make 40010 bytes here and 50010 in the other track. Both
// exceed the 20000-byte file limit set in FailedWritesLeaveTheOldContainerAndEntry, so writing
// either is cut short there. They differ in tag, filler and length, so a mixed or leftover file
// cannot compare equal to either.
const std::string kTrack = "TRACK-ONE-" + std::string(40000, 'x');
const std::string kOtherTrack = "TRACK-TWO-" + std::string(50000, 'y');

TEST(UserTrackEnumerationTest, EmptyFolderGivesEmptyLists)
{
    UserTrackWorld world;
    zvtest::LogCapture log;
    // An empty folder counts as a success: the enumeration returns 0 and still logs its totals.
    EXPECT_EQ(0, world.manager->enumerateInternal());
    EXPECT_NE(std::string::npos, log.finish().find("track amount 0, unique creators 0\n"));
    EXPECT_EQ(0, world.manager->getUserTrackCount());
    EXPECT_EQ(0, world.manager->getObjectGroupCount());
    EXPECT_TRUE(world.manager->m_requestedCreators.empty());
}

TEST(UserTrackEnumerationTest, RecognisesContainersCountsCreatorsAndLeavesOtherFolders)
{
    UserTrackWorld world;
    // A track folder's name carries its data: sixteen digits of creator, eight of time, one each
    // for world and difficulty, then the type and thirteen digits of online id after the dashes.
    // This one reads as creator 7, time 0x10, world 3, difficulty 2, type 0, online id 5.
    world.makeFolder("00000000000000070000001032-0-0000000000005", {{"displayname", "b"}});
    world.makeFolder("00000000000000070000002032-0-0000000000000", {{"displayname", "A"}});
    // Creator 0 is listed as a track but is not counted as a creator: with two tracks of creator 7
    // beside it, the log gives one unique creator and only 7 is requested.
    world.makeFolder("00000000000000000000003032-0-0000000000000", {{"displayname", "c"}});
    // An object group's name is shorter: creator 7, time 0x10, then the kind, 4, before the
    // ending.
    world.makeFolder("000000000000000700000010-4.o", {{"displayname", "group"}});
    world.makeFolder("notours", {{"data", "kept"}});
    // As long as a valid track name, but with a plus sign where the world digit belongs. A lenient
    // number parser could accept the sign; the enumeration must neither list this folder nor
    // remove it.
    world.makeFolder("000000000000000700000010+2-0-0000000000005", {{"displayname", "bad"}});

    zvtest::LogCapture log;
    EXPECT_EQ(0, world.manager->enumerateInternal());
    EXPECT_NE(std::string::npos, log.finish().find("track amount 3, unique creators 1\n"));
    EXPECT_EQ(std::vector<uint64_t>{7}, world.manager->m_requestedCreators);
    // Ends the test if the count is off, because the lines below dereference entries 0 to 2.
    ASSERT_EQ(3, world.manager->getUserTrackCount());
    // Sorted by name, ignoring case.
    EXPECT_STREQ("A", world.manager->getUserTrackInfoAt(0)->getDisplayName().getData());
    EXPECT_STREQ("b", world.manager->getUserTrackInfoAt(1)->getDisplayName().getData());
    EXPECT_STREQ("c", world.manager->getUserTrackInfoAt(2)->getDisplayName().getData());
    ASSERT_EQ(1, world.manager->getObjectGroupCount());
    EXPECT_EQ(4, world.manager->getObjectGroupInfoAt(0)->kind);
    EXPECT_EQ("kept", UserTrackWorld::readFile(world.savedGames() + "notours/data"));
    EXPECT_TRUE(world.folders().count("000000000000000700000010+2-0-0000000000005")) << "not ours: left alone";

    // A second enumeration gives new running ids.
    const uint16_t first = world.manager->getUserTrackInfoAt(0)->runningId;
    {
        zvtest::LogCapture quiet;
        world.manager->enumerateInternal();
    }
    // A running id holds only until the next enumeration, so whoever keeps one across it must look
    // it up again. The object group test below fetches its id anew for this reason.
    EXPECT_NE(first, world.manager->getUserTrackInfoAt(0)->runningId);
}

// A temporary is removed only if it is a plain file and its name without the last ".tmp" is a
// member's name. So score.sco.tmp goes, while notes.tmp stays, and so does track.trk.tmp.tmp,
// which leaves track.trk.tmp, no member's name.
TEST(UserTrackEnumerationTest, TheFirstEnumerationRemovesWhatSavesKilledBeforeTheirMoveLeftBesideTheMembers)
{
    UserTrackWorld world;
    const std::string folder = "00000000000000070000001032-0-0000000000005";
    // The score's save killed with its member there, the replay's first save killed, a member name
    // that is a folder, and files that are no member's temporary.
    world.makeFolder(folder, {{"displayname", "b"},
                              {"track.trk", "track bytes"},
                              {"score.sco", "old score"},
                              {"score.sco.tmp", "half a sco"},
                              {"replay.rep.tmp", "half a replay"},
                              {"notes.tmp", "not a member"},
                              {"track.trk.tmp.tmp", "not a member's"}});
    // The name fits a member's temporary, but it is a folder, so the clean-up must pass over it.
    fs::create_directories(world.savedGames() + folder + "/thumbnail.thn.tmp");
    const std::string group = "000000000000000700000010-4.o";
    // A group without leftovers: the same pass must keep both of its members.
    world.makeFolder(group, {{"displayname", "group"}, {"objectgroup.grp", "group bytes"}});

    zvtest::LogCapture log;
    ASSERT_EQ(0, world.manager->enumerateInternal());
    const std::string logged = log.finish();
    EXPECT_NE(std::string::npos, logged.find("score.sco.tmp, left by a save that did not finish")) << logged;
    EXPECT_NE(std::string::npos, logged.find("replay.rep.tmp, left by a save that did not finish")) << logged;
    // Of the seven files only the two leftovers go. The half-written replay is dropped and not
    // turned into replay.rep, and the score keeps its old bytes.
    EXPECT_EQ((std::set<std::string>{"displayname", "track.trk", "score.sco", "notes.tmp", "track.trk.tmp.tmp",
                                     "thumbnail.thn.tmp"}),
              world.members(folder));
    EXPECT_EQ("old score", UserTrackWorld::readFile(world.savedGames() + folder + "/score.sco"));
    EXPECT_EQ("track bytes", UserTrackWorld::readFile(world.savedGames() + folder + "/track.trk"));
    EXPECT_EQ((std::set<std::string>{"displayname", "objectgroup.grp"}), world.members(group));
    ASSERT_EQ(1, world.manager->getUserTrackCount());
    EXPECT_EQ(1, world.manager->getObjectGroupCount());
}

TEST(UserTrackSaveTest, NewTrackHasItsMembersAndEntry)
{
    UserTrackWorld world;
    // Difficulty and world are set on the live track and not in the save info, so finding them in
    // the entry shows that the save picked them up from there.
    world.track->getSettings().setDifficulty(2);
    world.track->setWorldNumber(3);
    const uint16_t id = world.saveNew(kTrack, "First");
    // A running id of 0 means no track, so here it marks a failed save.
    ASSERT_NE(0, id);
    const UserTrackInfo* info = world.manager->getUserTrackInfo(id);
    ASSERT_NE(nullptr, info);
    const std::string folder = info->container->getFolderName().getData();
    EXPECT_EQ(UserTrackManager::kTrackNameLength, static_cast<int>(folder.size()));
    EXPECT_EQ(2, info->difficulty);
    EXPECT_EQ(3, info->world);
    // With no creator in the save info, the save stamps the current one. The second save below
    // sets creator 42 and keeps it.
    EXPECT_EQ(UserTrackManager::makeCreatorStamp().creatorId, info->creatorId);
    // "displayname" is the device's own member.
    EXPECT_EQ((std::set<std::string>{"displayname", "metadata.mda", "score.sco", "track.trk"}), world.members(folder));
    EXPECT_EQ(kTrack, world.member(*info, "track.trk"));
    EXPECT_EQ((std::set<std::string>{folder}), world.folders());

    // With a thumbnail and a replay; the save info is cleared afterwards.
    const unsigned char picture[] = {1, 2, 3};
    // The save info holds bare pointers to these arrays, so they must outlive the save. The null
    // replay pointer checked at the end shows that it is not kept afterwards.
    const unsigned char replay[] = {4, 5, 6, 7};
    // A reference to the manager's own save info, so the last checks see what the save did to it.
    UserTrackSaveInfo& save = world.manager->getSaveInfo();
    save.thumbnail = picture;
    save.thumbnailLength = sizeof(picture);
    save.replay = replay;
    save.replayLength = sizeof(replay);
    // With a creator given, creator and creation time are taken as they stand, so a downloaded
    // track keeps its maker and its age.
    save.metadata.creatorId = 42;
    save.metadata.onlineId = 0x77;
    save.creationTime = 1234;
    const uint16_t second = world.saveNew(kOtherTrack, "Second");
    ASSERT_NE(0, second);
    const UserTrackInfo* downloaded = world.manager->getUserTrackInfo(second);
    EXPECT_EQ(42u, downloaded->creatorId);
    EXPECT_EQ(1234u, downloaded->creationTime);
    EXPECT_EQ(0x77u, downloaded->onlineId);
    EXPECT_EQ((std::set<std::string>{"displayname", "metadata.mda", "replay.rep", "score.sco", "thumbnail.thn", "track.trk"}),
              world.members(downloaded->container->getFolderName().getData()));
    EXPECT_EQ(0u, save.thumbnailLength);
    EXPECT_EQ(nullptr, save.replay);
    EXPECT_EQ(0u, save.metadata.creatorId);
}

TEST(UserTrackSaveTest, NamesThatWouldNotBeFoundAgainAreRefused)
{
    UserTrackWorld world;
    world.setTrackBytes(kTrack);
    const struct {
        // Each row exceeds one field of the folder name by the smallest step. World has one
        // hexadecimal digit, so 15 is the last that fits; difficulty and type have one decimal
        // digit, so 9 is. The online id has thirteen hexadecimal digits, or 52 bits, so 1ull << 52
        // is the first value to need a fourteenth.
        uint8_t world;
        uint8_t difficulty;
        uint8_t type;
        uint64_t onlineId;
    } refused[] = {{16, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 10, 0}, {0, 0, 0, 1ull << 52}};
    for (const auto& r : refused) {
        // Filled afresh on each pass, because a refused save clears the save info as well.
        UserTrackSaveInfo& save = world.manager->getSaveInfo();
        save.metadata.creatorId = 5;
        save.metadata.worldId = r.world;
        save.metadata.difficulty = r.difficulty;
        save.metadata.type = r.type;
        save.metadata.onlineId = r.onlineId;
        zvtest::LogCapture log;
        // 3 is the refusal. It leaves no folder and no entry, as the checks after the loop
        // confirm.
        EXPECT_EQ(3, world.manager->saveNewTrackInternal(kz::String("No"), 0));
        EXPECT_NE(std::string::npos, log.finish().find("Refused to save a track"));
        EXPECT_EQ(0u, world.manager->getSaveInfo().metadata.creatorId) << "cleared on the way out";
    }
    EXPECT_TRUE(world.folders().empty());
    EXPECT_EQ(0, world.manager->getUserTrackCount());

    zvtest::LogCapture log;
    // The kind also has a single digit in a group's name, so 10 is the first value refused.
    EXPECT_EQ(3, world.manager->saveNewObjectGroupInternal(10, kz::String("Group"), 0));
    EXPECT_TRUE(world.folders().empty());
}

TEST(UserTrackSaveTest, SaveOverKeepsRunningIdAndNameAndNamesTheCurrentUser)
{
    zvtest::ScratchFolder slots("slots");
    // Provides the active profile whose id the save-over must stamp. The slots folder is declared
    // first so that it outlives the profile system that uses it.
    zvtest::ProfileSystem system(slots.path());
    UserTrackWorld world;
    UserTrackSaveInfo& save = world.manager->getSaveInfo();
    // The track starts as another creator's with an old time, so that the change of both by the
    // save-over can be seen.
    save.metadata.creatorId = 99;
    save.creationTime = 1234;
    const uint16_t id = world.saveNew(kTrack, "Kept name");
    ASSERT_NE(0, id);
    const std::string oldFolder = world.manager->getUserTrackInfo(id)->container->getFolderName().getData();

    // The editor starts from a reset save info.
    world.setTrackBytes(kOtherTrack);
    // Taken before the save, so that together with a stamp taken after it the new creation time is
    // held between two bounds, without a fixed clock.
    const uint32_t before = UserTrackManager::makeCreatorStamp().creationTime;
    {
        zvtest::LogCapture quiet;
        // Only the id is passed: the name comes from the existing entry, the bytes from the
        // loader's buffer, and creator and time from the current user.
        ASSERT_EQ(0, world.manager->saveOverTrackInternal(id));
    }
    ASSERT_EQ(1, world.manager->getUserTrackCount());
    const UserTrackInfo* info = world.manager->getUserTrackInfo(id);
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("Kept name", info->getDisplayName().getData());
    EXPECT_EQ(system.profiles->getActiveProfile()->getId(), info->creatorId);
    EXPECT_NE(99u, info->creatorId);
    EXPECT_GE(info->creationTime, before);
    EXPECT_LE(info->creationTime, UserTrackManager::makeCreatorStamp().creationTime);
    EXPECT_EQ(kOtherTrack, world.member(*info, "track.trk"));
    EXPECT_EQ((std::set<std::string>{info->container->getFolderName().getData()}), world.folders());
    // Creator and time are part of the folder name and both have changed, so the track moves to a
    // new folder. The check above shows that the old one is gone.
    EXPECT_NE(oldFolder, info->container->getFolderName().getData());

    // Resave with the online id an upload gave it: same running id, the id in the name.
    save.metadata.creatorId = info->creatorId;
    // Creator and time are carried over from the entry, so the online id is the only part of the
    // folder name that changes, to end in 0000000001234.
    save.creationTime = info->creationTime;
    save.metadata.onlineId = 0x1234;
    {
        zvtest::LogCapture quiet;
        ASSERT_EQ(0, world.manager->resaveTrackInternal(id, kz::String("Uploaded")));
        // An unknown running id gives 3 from both calls, the same code as a refused name.
        EXPECT_EQ(3, world.manager->resaveTrackInternal(999, kz::String("None")));
        EXPECT_EQ(3, world.manager->saveOverTrackInternal(999));
    }
    // Looked up again, because the resave may have replaced the entry behind the old pointer.
    info = world.manager->getUserTrackInfo(id);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(0x1234u, info->onlineId);
    EXPECT_STREQ("Uploaded", info->getDisplayName().getData());
    EXPECT_EQ(1u, world.folders().size());
    EXPECT_EQ(id, world.manager->findTrack(0x1234));
}

TEST(UserTrackSaveTest, FailedWritesLeaveTheOldContainerAndEntry)
{
    UserTrackWorld world;
    const uint16_t id = world.saveNew(kTrack, "Safe");
    ASSERT_NE(0, id);
    const std::string folder = world.manager->getUserTrackInfo(id)->container->getFolderName().getData();
    const std::set<std::string> members = world.members(folder);

    world.setTrackBytes(kOtherTrack);
    {
        // The disk takes no more than 20000 bytes per file: the track file is cut short.
        FileSizeLimit full(20000);
        zvtest::LogCapture log;
        // 2 is a failed write. Save-over and resave cannot store the 50010 new bytes, and the
        // rename cannot copy the 40010 old ones, so each of the three fails on the track file.
        EXPECT_EQ(2, world.manager->saveOverTrackInternal(id));
        // Another online id means another folder name, so a half-written container left under it
        // would show up in the folder check below.
        world.manager->getSaveInfo().metadata.onlineId = 5;
        EXPECT_EQ(2, world.manager->resaveTrackInternal(id, kz::String("Other")));
        EXPECT_EQ(2, world.manager->saveTrackRenameInternal(id, kz::String("Other")));
        EXPECT_NE(std::string::npos, log.finish().find("Save track internal failed \n"));
    }
    ASSERT_EQ(1, world.manager->getUserTrackCount());
    const UserTrackInfo* info = world.manager->getUserTrackInfo(id);
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("Safe", info->getDisplayName().getData());
    EXPECT_EQ(folder, info->container->getFolderName().getData());
    EXPECT_EQ((std::set<std::string>{folder}), world.folders()) << "no staging folder is left";
    EXPECT_EQ(members, world.members(folder));
    EXPECT_EQ(kTrack, world.member(*info, "track.trk"));
    // The name on disk is checked as well, since an entry that still says "Safe" would not reveal
    // an overwritten displayname.
    EXPECT_EQ("Safe", world.member(*info, "displayname"));
}

TEST(UserTrackRenameTest, RenameCopiesWhatIsThereAndCreatesNothingElse)
{
    UserTrackWorld world;
    const uint16_t id = world.saveNew(kTrack, "Before");
    ASSERT_NE(0, id);
    UserTrackInfo* info = world.manager->getUserTrackInfo(id);
    const std::string folder = info->container->getFolderName().getData();
    // A member that the new save did not write; the rename must carry it over with its bytes.
    UserTrackWorld::writeFile(world.savedGames() + folder + "/leaderboard_g.lbd", "global board");
    // The opposite case: a member that is missing must stay missing, and not be written anew from
    // the entry's data.
    fs::remove(world.savedGames() + folder + "/metadata.mda");

    {
        zvtest::LogCapture log;
        ASSERT_EQ(0, world.manager->saveTrackRenameInternal(id, kz::String("After")));
        EXPECT_NE(std::string::npos, log.finish().find("Renaming " + std::to_string(id) + " to After\n"));
    }
    info = world.manager->getUserTrackInfo(id);
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("After", info->getDisplayName().getData());
    // The display name is no part of the folder name, so the renamed container ends up in the same
    // folder.
    EXPECT_EQ(folder, info->container->getFolderName().getData());
    EXPECT_EQ((std::set<std::string>{"displayname", "leaderboard_g.lbd", "score.sco", "track.trk"}), world.members(folder));
    EXPECT_EQ("global board", world.member(*info, "leaderboard_g.lbd"));
    EXPECT_EQ(kTrack, world.member(*info, "track.trk"));
    EXPECT_EQ("After", world.member(*info, "displayname"));
    EXPECT_EQ((std::set<std::string>{folder}), world.folders());

    zvtest::LogCapture quiet;
    EXPECT_EQ(1028, world.manager->saveTrackRenameInternal(999, kz::String("x")));
    // Without its track file a container cannot be renamed. The result is 1028, as for an unknown
    // id, and the name on disk stays "After".
    fs::remove(world.savedGames() + folder + "/track.trk");
    EXPECT_EQ(1028, world.manager->saveTrackRenameInternal(id, kz::String("x"))) << "no track file to copy";
    EXPECT_EQ("After", world.member(*info, "displayname"));
}

TEST(UserTrackLoadTest, OnlyTheTrackFileDecidesTheOutcome)
{
    UserTrackWorld world;
    world.manager->getSaveInfo().metadata.onlineId = 0;
    world.manager->getSaveInfo().metadata.leaderboardId = 55;
    const uint16_t id = world.saveNew(kTrack, "Read me");
    ASSERT_NE(0, id);
    // Empties the loader's buffer, so the bytes compared below must come from the disk and not be
    // left over from the save.
    world.setTrackBytes("");
    {
        zvtest::LogCapture quiet;
        ASSERT_EQ(0, world.manager->loadTrackInternal(id));
    }
    EXPECT_EQ(kTrack, std::string(reinterpret_cast<const char*>(world.loader->getTrackBuffer()),
                                  static_cast<size_t>(world.loader->getTrackBufferLength())));
    EXPECT_EQ(1, world.manager->m_metadataUpdates);
    EXPECT_TRUE(world.manager->m_metadataOk);
    EXPECT_EQ(id, world.manager->m_metadata.runningId);
    // Nothing in the folder name holds this number, so it shows that metadata.mda was read.
    EXPECT_EQ(55u, world.manager->m_metadata.leaderboardId);
    EXPECT_TRUE(world.manager->m_scoreLoaded);

    // Without metadata and score: read, the active state keeps its metadata, the score is cleared.
    const std::string folder = world.manager->getUserTrackInfo(id)->container->getFolderName().getData();
    fs::remove(world.savedGames() + folder + "/metadata.mda");
    fs::remove(world.savedGames() + folder + "/score.sco");
    {
        zvtest::LogCapture quiet;
        EXPECT_EQ(0, world.manager->loadTrackInternal(id));
    }
    // The two optional members differ when missing. Metadata gives no further update, so the count
    // stays at 1; the score gives a second one with nothing loaded, so that an earlier track's
    // score does not remain.
    EXPECT_EQ(1, world.manager->m_metadataUpdates);
    EXPECT_EQ(2, world.manager->m_scoreUpdates);
    EXPECT_FALSE(world.manager->m_scoreLoaded);

    zvtest::LogCapture quiet;
    EXPECT_EQ(1028, world.manager->loadTrackInternal(999));
    fs::remove(world.savedGames() + folder + "/track.trk");
    EXPECT_EQ(1028, world.manager->loadTrackInternal(id));
}

TEST(UserTrackDeleteTest, DeleteRemovesContainerAndEntry)
{
    UserTrackWorld world;
    const uint16_t first = world.saveNew(kTrack, "a");
    const uint16_t second = world.saveNew(kOtherTrack, "b");
    ASSERT_NE(0, second);
    // Saved in the same second by the same user: each has a container of its own.
    EXPECT_EQ(2u, world.folders().size());
    // A name made of creator and time alone would be the same for both tracks. The first one's
    // bytes show that the second save did not write over it.
    EXPECT_EQ(kTrack, world.member(*world.manager->getUserTrackInfo(first), "track.trk"));
    EXPECT_EQ(0, world.manager->deleteTrackInternal(first));
    // Deleting an id that is already gone gives 1 and leaves the other track in place.
    EXPECT_EQ(1, world.manager->deleteTrackInternal(first));
    ASSERT_EQ(1, world.manager->getUserTrackCount());
    EXPECT_EQ(second, world.manager->getUserTrackInfoAt(0)->runningId);
    EXPECT_EQ(1u, world.folders().size());
}

TEST(UserTrackObjectGroupTest, GroupsSaveRenameReloadAndDelete)
{
    UserTrackWorld world;
    // Returns false on success. It fills the group buffer that the save below writes out, so it
    // has to come first.
    ASSERT_FALSE(world.loader->saveObjectGroupToBuffer());
    // A copy of the buffer, to compare with the file after the save and again after the rename.
    const std::string bytes(reinterpret_cast<const char*>(world.loader->getObjectGroupBuffer()),
                            static_cast<size_t>(world.loader->getObjectGroupBufferLength()));
    zvtest::LogCapture quiet;
    ASSERT_EQ(0, world.manager->saveNewObjectGroupInternal(4, kz::String("Fence"), 0));
    ASSERT_EQ(1, world.manager->getObjectGroupCount());
    const uint16_t id = world.manager->getObjectGroupInfoAt(0)->id;
    const std::string folder = world.manager->getObjectGroupInfoAt(0)->container->getFolderName().getData();
    EXPECT_EQ(UserTrackManager::kObjectGroupNameLength, static_cast<int>(folder.size()));
    EXPECT_EQ((std::set<std::string>{"displayname", "objectgroup.grp"}), world.members(folder));
    EXPECT_EQ(bytes, UserTrackWorld::readFile(world.savedGames() + folder + "/objectgroup.grp"));

    ASSERT_EQ(0, world.manager->saveObjectGroupRenameInternal(id, kz::String("Wall")));
    ASSERT_NE(nullptr, world.manager->getObjectGroupInfo(id));
    EXPECT_EQ("Wall", UserTrackWorld::readFile(world.savedGames() + folder + "/displayname"));
    EXPECT_EQ(bytes, UserTrackWorld::readFile(world.savedGames() + folder + "/objectgroup.grp"));
    EXPECT_EQ((std::set<std::string>{folder}), world.folders());

    world.manager->enumerateInternal();
    ASSERT_EQ(1, world.manager->getObjectGroupCount());
    // The enumeration hands out new ids, so the one from before it must not be used from here on.
    const uint16_t found = world.manager->getObjectGroupInfoAt(0)->id;
    EXPECT_STREQ("Wall", world.manager->getObjectGroupInfoAt(0)->container->getDisplayName().getData());
    ObjectGroup group;
    EXPECT_EQ(0, world.manager->loadObjectGroupInternal(&group, found));
    EXPECT_EQ(1028, world.manager->loadObjectGroupInternal(&group, 999));
    // The group rename gives 1 for an unknown id, as the deletes do, where the track rename gives
    // 1028.
    EXPECT_EQ(1, world.manager->saveObjectGroupRenameInternal(999, kz::String("x")));

    // A group file larger than the group buffer is refused, not read past it.
    UserTrackWorld::writeFile(world.savedGames() + folder + "/objectgroup.grp",
                              std::string(TrackLoader::kObjectGroupBufferSize + 1, 'g'));
    // One byte over the buffer size is the smallest file that must be refused; 1025 sets this
    // apart from the 1028 of an unknown group.
    EXPECT_EQ(1025, world.manager->loadObjectGroupInternal(&group, found));

    EXPECT_EQ(0, world.manager->deleteObjectGroupInternal(found));
    EXPECT_EQ(1, world.manager->deleteObjectGroupInternal(found));
    EXPECT_TRUE(world.folders().empty());
}

TEST(UserTrackSortTest, SortKeysAndDirections)
{
    UserTrackWorld world;
    // Creators 2, 3 and 1; types 2, 1, 1; difficulties 0, 2, 1; times 0x10, 0x30, 0x20.
    world.makeFolder("00000000000000020000001110-2-0000000000000", {{"displayname", "beta"}});
    world.makeFolder("00000000000000030000003332-1-0000000000000", {{"displayname", "Alpha"}});
    world.makeFolder("00000000000000010000002221-1-0000000000000", {{"displayname", "gamma"}});
    // Creator names compare byte for byte ("Zed" before "bob"); creator 1 has no known name.
    world.manager->m_creatorNames = {{2, "bob"}, {3, "Zed"}};
    zvtest::LogCapture quiet;
    world.manager->enumerateInternal();
    // Joins the display names in list order with a space after each, hence the trailing space in
    // the expected strings.
    auto order = [&] {
        std::string names;
        for (int i = 0; i < world.manager->getUserTrackCount(); ++i)
            names += std::string(world.manager->getUserTrackInfoAt(i)->getDisplayName().getData()) + " ";
        return names;
    };
    // In order: each case sorts the order the one before it left.
    const struct {
        // 0 sorts by name, 1 by type, 2 by difficulty, 4 by time and 5 by creator name; 3 and 9
        // come out in name order too. For key 1, direction 1, Alpha and gamma share type 1 and go
        // by name, and beta with type 2 comes last.
        int key;
        int direction;
        // For key 5, gamma comes first as its creator has no name, then Alpha by "Zed" and beta by
        // "bob", as Z is 0x5A and b is 0x62. The time row between the two key 5 rows changes the
        // list, so the second cannot pass on a leftover order.
        const char* expected;
    } cases[] = {
        {0, 1, "Alpha beta gamma "},
        {0, 0, "gamma beta Alpha "},
        {3, 1, "Alpha beta gamma "},
        {9, 0, "gamma beta Alpha "},
        // Equal types and difficulties go by name in the same direction.
        {1, 1, "Alpha gamma beta "},
        {1, 0, "beta gamma Alpha "},
        {2, 1, "beta gamma Alpha "},
        {2, 0, "Alpha gamma beta "},
        // Direction 1 is newest first.
        {4, 1, "Alpha gamma beta "},
        {4, 0, "beta gamma Alpha "},
        // Unknown creators first, then the names; both directions alike.
        {5, 1, "gamma Alpha beta "},
        {4, 1, "Alpha gamma beta "},
        {5, 0, "gamma Alpha beta "},
        // Any other direction leaves the list as it is, for every key.
        {0, 2, "gamma Alpha beta "},
        {1, 7, "gamma Alpha beta "},
        {5, -1, "gamma Alpha beta "},
        // A key of -1 keeps the current one (here 5).
        {-1, 1, "gamma Alpha beta "},
        {1, 1, "Alpha gamma beta "},
        {-1, 0, "beta gamma Alpha "},
    };
    for (const auto& c : cases) {
        // List and key carry over from row to row, so rows cannot be moved freely: the last one,
        // {-1, 0}, sorts by type only because the row before it chose key 1.
        world.manager->setSortOrder(c.key, c.direction);
        EXPECT_EQ(c.expected, order()) << "key " << c.key << " direction " << c.direction;
    }
}

} // namespace
