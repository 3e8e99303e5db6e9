/*
 * Exercises devices that give a folder on disk a drive name: save devices under the saved-games
 * folder and content devices under DLCContent. The fixture moves into a scratch working directory,
 * builds a file manager there and owns the devices a test makes. Tests mount devices, open files
 * through the manager by drive name and compare the result with what lies on disk. In the device
 * calls checked here, 0 means success and 3 a refusal. Further tests cover path confinement,
 * deletion, lifetime, and the staged replacement of one save folder by another with its repair
 * after an interruption.
 */
#include "FileManagerTestSupport.h"

#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileDeviceManager.h"
#include "kz/file/kzFileDeviceManagerStub.h"
#include "kz/base/kzList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

using kz::file::FileDevice;
using kz::file::FileDeviceStub;
using kz::file::FileManager;
using kz::file::FileManagerImpl;

namespace {

namespace fs = std::filesystem;

// Reads straight from disk, past the manager and its mounts, so a check does not depend on the
// code it is checking. "<missing>" keeps an absent file distinct from an empty one.
std::string readFile(const std::string& path)
{
    kz::file::File* file = kz::file::FileWin::create(path.c_str(), kz::file::FILE_MODE_READ, nullptr);
    if (!file)
        return "<missing>";
    std::string bytes = fmtest::readAll(file);
    delete file;
    return bytes;
}

// The saved-games folder lies outside the scratch folder and is shared between tests and runs. The
// tick count separates runs and the counter separates calls within one, as in "save-123456-1".
std::string uniqueName(const char* prefix)
{
    static int s_counter = 0;
    return std::string(prefix) + "-" + std::to_string(platform::os::queryPerformanceCounter()) + "-" +
           std::to_string(++s_counter);
}

// Runs each test in a fresh working directory (downloadable content lives in "./DLCContent/") with
// a file manager; save devices made by a test are deleted at its end.
class FileDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembered before the change, because TearDown has to go back there.
        m_previous = fs::current_path();
        fs::current_path(m_scratch.path());
        m_manager = std::make_unique<FileManagerImpl>();
        // The cast is unchecked: it relies on this manager's device manager being the stub, which
        // is what offers getSavedGamesFolder.
        auto* stub = static_cast<kz::file::FileDeviceManagerStub*>(m_manager->getDeviceManager());
        m_savedGames = stub->getSavedGamesFolder().getData();
    }
    void TearDown() override
    {
        // Devices go first, while the manager they unmount through still exists; their folders are
        // removed after that.
        m_devices.clear();
        // Only names recorded by the tests are touched, since the saved-games folder may hold
        // other saves. A folder may be absent because its device was never mounted or was already
        // deleted.
        for (const std::string& folder : m_saveFolders)
            if (fs::exists(m_savedGames + folder))
                kz::file::removeDirectoryRecursively((m_savedGames + folder).c_str());
        // The engine's removal keeps dot-names; the scratch folder must go whole.
        std::error_code ignored;
        // The error code overload reports a failure through its argument instead of throwing out
        // of TearDown.
        fs::remove_all(m_scratch.path() + "/DLCContent/.svn", ignored);
        m_manager.reset();
        // The working directory must leave the scratch folder before m_scratch is destroyed, which
        // happens after TearDown.
        fs::current_path(m_previous);
    }

    // A new save device owned by the test.
    FileDevice* createSave(const std::string& folder, const char* displayName)
    {
        // The fourth argument is the sub type; 0 yields a device that reports SubTypeSaveFolder.
        FileDevice* device = m_manager->createFileDevice(folder.c_str(), displayName, 7, 0, 0, nullptr, 0);
        if (device) {
            m_devices.emplace_back(device);
            // Recorded now although nothing is on disk yet, so a test that stops early after
            // mounting is still cleaned up.
            m_saveFolders.push_back(folder);
        }
        return device;
    }
    void writeContent(const std::string& relative, const std::string& bytes)
    {
        m_scratch.write("DLCContent/" + relative, bytes);
    }
    // The manager hands out raw pointers and the fixture takes ownership of them. The returned
    // vector only borrows: its pointers dangle once m_devices is cleared.
    std::vector<FileDevice*> enumerate(int subType)
    {
        kz::List<FileDevice*> list;
        m_manager->enumerateFileDevices(subType, list, 32, 0, 253);
        std::vector<FileDevice*> devices;
        for (FileDevice* device : list) {
            m_devices.emplace_back(device);
            devices.push_back(device);
        }
        return devices;
    }
    // Counts the mount records the device manager holds, which shows whether a refused call left
    // one behind.
    int mountCount() { return m_manager->getDeviceManager()->getMountCount(); }

    fmtest::ScratchFolder m_scratch;
    fs::path m_previous;
    std::unique_ptr<FileManagerImpl> m_manager;
    std::string m_savedGames;
    // Folder names relative to m_savedGames, without a path, as TearDown puts that prefix in
    // front.
    std::vector<std::string> m_saveFolders;
    // Destroyed before the manager: a mounted device unmounts itself through it.
    std::vector<std::unique_ptr<FileDevice>> m_devices;
};

TEST_F(FileDeviceTest, SavedGamesFolderIsUnderTheDocumentsFolder)
{
    // The expected path ends in a slash; the other tests depend on it when they append a folder
    // name directly.
    const std::string expected =
        std::string(FileManagerImpl::getDocumentsFolder().getData()) + "/Halvorn/Zorvan Quellion Brimmel Edition/SavedGames/";
    EXPECT_EQ(expected, m_savedGames);
    EXPECT_TRUE(fs::is_directory(m_savedGames));
}

TEST_F(FileDeviceTest, MountModesDecideWhetherTheDisplayNameIsWritten)
{
    const std::string folder = uniqueName("save");
    FileDevice* device = createSave(folder, "My Save");
    ASSERT_NE(nullptr, device);
    auto* stub = static_cast<FileDeviceStub*>(device);
    // A device made through createFileDevice reports 1, while one found by enumeration reports 0.
    EXPECT_EQ(1, device->isCreated());
    EXPECT_EQ(FileDevice::SubTypeSaveFolder, device->getSubType());
    EXPECT_EQ(m_savedGames, stub->getBasePath().getData());
    EXPECT_FALSE(fs::exists(m_savedGames + folder)) << "nothing is written before the mount";

    const std::string displayFile = m_savedGames + folder + "/displayname";
    // Mounting is the step that creates the folder and writes the display name into it.
    EXPECT_EQ(0, m_manager->mountFileDevice(device, "userTrack", FileDeviceStub::MountNew));
    EXPECT_EQ("My Save", readFile(displayFile));
    EXPECT_EQ("userTrack:\\", std::string(device->getDriveString().getData()));
    EXPECT_EQ(1, mountCount());
    EXPECT_EQ(0, m_manager->unmountFileDevice(device));
    EXPECT_EQ(0, mountCount());
    EXPECT_EQ(3, m_manager->unmountFileDevice(device)) << "no longer mounted";

    // The file is altered on purpose, so each step below shows by its content whether the mount
    // rewrote it.
    ASSERT_TRUE(fmtest::writeDiskFile(displayFile, "changed"));
    struct Step {
        int mode;
        int answer;
        const char* displayName;
        int records;
    };
    // The rows share the folder on disk and must stay in this order: the rewrite turns "changed"
    // back into "My Save", which would break the expectation of a row placed after it.
    const Step steps[] = {
        {FileDeviceStub::MountNew, 3, "changed", 0},     // the folder exists
        {FileDeviceStub::MountExisting, 0, "changed", 1}, // existing folder: file left alone
        {FileDeviceStub::MountRewrite, 0, "My Save", 1},  // rewritten
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        EXPECT_EQ(step.answer, m_manager->mountFileDevice(device, "userTrack", step.mode));
        EXPECT_EQ(step.displayName, readFile(displayFile));
        EXPECT_EQ(step.records, mountCount());
        // A refused mount still leaves the device marked as mounted.
        EXPECT_EQ(step.mode, stub->getMountMode());
        // Only a mount that left a record can be undone: 0 after the two accepted modes, 3 after
        // the refused one.
        EXPECT_EQ(step.records == 1 ? 0 : 3, m_manager->unmountFileDevice(device));
        EXPECT_EQ(0, mountCount());
    }
}

TEST_F(FileDeviceTest, EnumerationFindsContentFoldersAndSkipsTheRest)
{
    // The length is given because the literal holds a zero byte: 6 for "Pack A", 1 for the zero
    // and 4 for "tail" make 11. Without it the string would end at the zero and the cut would go
    // untested.
    writeContent("a/displayname", std::string("Pack A\0tail", 11));
    writeContent("a/data/data.pak", "pak-a");
    writeContent("b/data/data.pak", "pak-b");
    // This folder is reported in the log but gets no device; the plain file below it is not even
    // reported.
    writeContent(".svn/entries", "x");
    writeContent("readme.txt", "not a device");

    testing::internal::CaptureStderr();
    const std::vector<FileDevice*> devices = enumerate(FileDevice::SubTypeContent);
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* name : {"found file a\n", "found file b\n", "found file .svn\n"})
        EXPECT_NE(std::string::npos, log.find(name)) << name;
    EXPECT_EQ(std::string::npos, log.find("readme.txt"));

    // The count is asserted, not merely expected, because the lines below index both elements.
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("a", std::string(devices[0]->getFolderName().getData()));
    EXPECT_EQ("b", std::string(devices[1]->getFolderName().getData()));
    EXPECT_EQ("Pack A", std::string(devices[0]->getDisplayName().getData())) << "text up to the first zero";
    EXPECT_EQ("", std::string(devices[1]->getDisplayName().getData())) << "no displayname file";
    for (FileDevice* device : devices) {
        EXPECT_EQ(0, device->isCreated());
        EXPECT_EQ(FileDevice::SubTypeContent, device->getSubType());
        // The base path is relative, which is why the fixture has to change the working directory.
        EXPECT_EQ("DLCContent/", std::string(static_cast<FileDeviceStub*>(device)->getBasePath().getData()));
    }

    // Save folders are enumerated under the saved-games folder, display names read back.
    const std::string folder = uniqueName("enum");
    FileDevice* save = createSave(folder, "Listed Save");
    // Without this mount there would be no folder on disk to enumerate and no display name to read
    // back.
    ASSERT_EQ(0, m_manager->mountFileDevice(save, "userTrack", FileDeviceStub::MountNew));
    bool found = false;
    // Other saves may lie in the same folder, so the test looks for its own name and does not
    // count devices.
    for (FileDevice* device : enumerate(FileDevice::SubTypeSaveFolder)) {
        if (folder == device->getFolderName().getData()) {
            found = true;
            EXPECT_EQ("Listed Save", std::string(device->getDisplayName().getData()));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(FileDeviceTest, LongDisplayNamesAreCut)
{
    writeContent("long/displayname", std::string(600, 'n'));
    const std::vector<FileDevice*> devices = enumerate(FileDevice::SubTypeContent);
    ASSERT_EQ(1u, devices.size());
    // The 600 bytes exceed the limit, and the name must come back at exactly the limit, neither
    // refused nor returned whole.
    EXPECT_EQ(FileDeviceStub::kMaxDisplayNameBytes, devices[0]->getDisplayName().getLength());
}

TEST_F(FileDeviceTest, MountedDevicesAnswerPathsOfTheirDrive)
{
    writeContent("a/data/data.pak", "pak-a");
    writeContent("b/data/data.pak", "pak-b");
    const std::vector<FileDevice*> devices = enumerate(FileDevice::SubTypeContent);
    ASSERT_EQ(2u, devices.size());
    // The path is right and the file exists; the missing mount alone makes this null.
    EXPECT_EQ(nullptr, devices[0]->openFile("data/data.pak", kz::file::FILE_MODE_READ, 0)) << "not mounted";
    ASSERT_EQ(0, m_manager->mountFileDevice(devices[0], "content1", FileDeviceStub::MountExisting));
    ASSERT_EQ(0, m_manager->mountFileDevice(devices[1], "content2", FileDeviceStub::MountExisting));
    EXPECT_FALSE(fs::exists("DLCContent/a/displayname")) << "mode 3 on an existing folder writes nothing";

    EXPECT_EQ("pak-a", fmtest::openAndRead(*m_manager, "content1:/data/data.pak"));
    EXPECT_EQ("pak-b", fmtest::openAndRead(*m_manager, "content2:/data/data.pak"));
    // The drive part may hold a wildcard. Both devices have this file, so the answer shows which
    // one is asked first.
    EXPECT_EQ("pak-a", fmtest::openAndRead(*m_manager, "content*:/data/data.pak")) << "first in mounting order";
    EXPECT_EQ("<null>", fmtest::openAndRead(*m_manager, "content3:/data/data.pak"));

    // A save device holding its own file, mounted beside them.
    const std::string folder = uniqueName("save");
    FileDevice* save = createSave(folder, "Save");
    ASSERT_EQ(0, m_manager->mountFileDevice(save, "userTrack", FileDeviceStub::MountNew));
    // The path names a file that does not exist yet; opening it for writing creates it inside the
    // device's folder.
    kz::file::File* written = m_manager->openFile("userTrack:/track.trk", kz::file::FILE_MODE_WRITE, false);
    ASSERT_NE(nullptr, written) << "writes reach devices";
    written->write("trk", 3);
    // The opened file belongs to the caller, and it is deleted before the checks read the bytes
    // back.
    delete written;
    EXPECT_EQ("trk", readFile(m_savedGames + folder + "/track.trk"));
    EXPECT_EQ("trk", fmtest::openAndRead(*m_manager, "userTrack:/track.trk"));

    // Without a drive, only content devices are searched, and only with SearchAllDrives.
    EXPECT_EQ("<null>", fmtest::openAndRead(*m_manager, "data/data.pak"));
    // The flag stays set for the rest of this test, so the check without it has to come first.
    m_manager->addFlag(FileManager::SearchAllDrives);
    EXPECT_EQ("pak-a", fmtest::openAndRead(*m_manager, "data/data.pak"));
    // track.trk exists on the mounted save device, yet a path without a drive does not find it
    // even with the flag.
    EXPECT_EQ("<null>", fmtest::openAndRead(*m_manager, "track.trk"));

    // The device manager reports the path inside the device.
    kz::String inside;
    // The String argument is an output: it receives the path with the drive and the slash after it
    // removed.
    kz::file::File* file = m_manager->getDeviceManager()->openFile("content2:/data/data.pak", "content2", inside, 8,
                                                                   0, kz::file::FILE_MODE_READ, 0);
    ASSERT_NE(nullptr, file);
    delete file;
    EXPECT_EQ("data/data.pak", std::string(inside.getData()));
}

TEST_F(FileDeviceTest, ListingsGoThroughMatchingDevices)
{
    writeContent("a/data/one.pak", "1");
    writeContent("a/data/two.pak", "2");
    writeContent("a/data/notes.txt", "n");
    const std::vector<FileDevice*> devices = enumerate(FileDevice::SubTypeContent);
    ASSERT_EQ(1u, devices.size());
    ASSERT_EQ(0, m_manager->mountFileDevice(devices[0], "content1", FileDeviceStub::MountExisting));

    kz::DBNode root("root");
    EXPECT_TRUE(m_manager->getDirectoryList("content1:/data/*.pak", &root, false));
    // The entries hang below a drive node that carries the mount name, not the folder name "a".
    EXPECT_EQ(std::vector<std::string>{"content1"}, fmtest::driveNames(&root));
    EXPECT_EQ((std::set<std::string>{"one.pak", "two.pak"}), fmtest::fileNames(&root));

    // The same root is used again, so the earlier results are dropped before they can mix with the
    // next listing.
    root.deleteChildren();
    // True does not mean that something was found: a drive that matches no device also answers
    // true and adds no drive node.
    EXPECT_TRUE(m_manager->getDirectoryList("other:/data/*.pak", &root, false));
    EXPECT_TRUE(fmtest::driveNames(&root).empty());

    root.deleteChildren();
    EXPECT_TRUE(m_manager->getDirectoryList("content1:/../*", &root, false));
    EXPECT_TRUE(fmtest::fileNames(&root).empty()) << "a listing cannot climb out of the device";
}

TEST_F(FileDeviceTest, PathsCannotLeaveTheDeviceFolder)
{
    // Folder a is the mounted device, b a sibling that must stay out of reach, and outside.txt
    // lies two levels above a, in the working directory.
    writeContent("a/inside.txt", "inside");
    writeContent("b/secret.txt", "secret");
    m_scratch.write("outside.txt", "outside");
    const std::vector<FileDevice*> devices = enumerate(FileDevice::SubTypeContent);
    ASSERT_EQ(2u, devices.size());
    ASSERT_EQ(0, m_manager->mountFileDevice(devices[0], "content1", FileDeviceStub::MountExisting));

    EXPECT_EQ("inside", fmtest::openAndRead(*m_manager, "content1:/inside.txt"));
    testing::internal::CaptureStderr();
    // The paths climb to a sibling, climb above DLCContent, climb by way of a folder that does not
    // exist, use backslashes, and start at the root of the disk.
    const char* escapes[] = {"../b/secret.txt", "../../outside.txt", "x/../../b/secret.txt", "..\\b\\secret.txt",
                             "/etc/hostname"};
    for (const char* escape : escapes) {
        SCOPED_TRACE(escape);
        EXPECT_EQ(nullptr, devices[0]->openFile(escape, kz::file::FILE_MODE_READ, 0));
        // Writing is tried as well because an accepted open could create or empty the target; the
        // last check of the test confirms that the secret is unchanged.
        EXPECT_EQ(nullptr, devices[0]->openFile(escape, kz::file::FILE_MODE_WRITE, 0));
    }
    // Through the file manager the same path would fall back to the disk, relative to the
    // working directory: confined opens refuse that.
    EXPECT_EQ("<null>", fmtest::openAndRead(*m_manager, "content1:/../b/secret.txt",
                                            kz::file::FILE_MODE_READ | kz::file::FILE_MODE_CONFINED));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("Refused path outside the device"));
    EXPECT_EQ("secret", readFile("DLCContent/b/secret.txt")) << "nothing was overwritten";
}

TEST_F(FileDeviceTest, BadFolderNamesAreRefused)
{
    // This file is the bait. Joined to the base, several of the names below lead to a real folder:
    // "keep/.." is the base itself and ".." is the scratch folder, so a careless delete would take
    // the file along.
    m_scratch.write("base/keep/file.txt", "keep");
    const std::string base = m_scratch.path() + "/base/";
    const char* names[] = {"", ".", "..", "a/b", "a\\b", "../keep", "keep/..", "/"};
    testing::internal::CaptureStderr();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nullptr, m_manager->createFileDevice(name, "Bad", 0, 0, 0, nullptr, 0));
        // Built directly, the device gets past the refusal in createFileDevice, so delete, mount
        // and open each have to refuse the name on their own.
        FileDeviceStub device(m_manager.get(), FileDevice::SubTypeSaveFolder, base.c_str(), name, "Bad");
        EXPECT_EQ(3, m_manager->deleteFileDevice(&device));
        // MountRewrite accepts a folder that already exists, so this refusal can only come from
        // the name.
        EXPECT_EQ(3, m_manager->mountFileDevice(&device, "bad", FileDeviceStub::MountRewrite));
        // A bad name is refused before the device is marked, unlike a MountNew refused because its
        // folder exists, which leaves the mode set.
        EXPECT_EQ(0, device.getMountMode());
        EXPECT_EQ(nullptr, device.openFile("file.txt", kz::file::FILE_MODE_READ, 0));
        EXPECT_EQ(0, mountCount());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("Refused device folder name"));
    EXPECT_EQ("keep", readFile(base + "keep/file.txt"));
    EXPECT_TRUE(fs::is_directory(base));
    EXPECT_TRUE(fs::is_directory(m_scratch.path()));

    // Without a base folder the device would work in the working directory.
    m_scratch.write("loose/file.txt", "loose");
    FileDeviceStub homeless(m_manager.get(), FileDevice::SubTypeSaveFolder, "", "loose", "Loose");
    testing::internal::CaptureStderr();
    // Called on the device itself, so the refusal is the device's own and not the manager's.
    EXPECT_EQ(3, homeless.deleteDevice());
    EXPECT_EQ(3, homeless.mount("loose", FileDeviceStub::MountRewrite));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ("loose", readFile("loose/file.txt"));
}

TEST_F(FileDeviceTest, DeleteRemovesTheDeviceFolder)
{
    const std::string folder = uniqueName("doomed");
    FileDevice* device = createSave(folder, "Doomed");
    ASSERT_EQ(0, m_manager->mountFileDevice(device, "userTrack", FileDeviceStub::MountNew));
    kz::file::File* file = m_manager->openFile("userTrack:/sub/../track.trk", kz::file::FILE_MODE_WRITE, false);
    EXPECT_EQ(nullptr, file) << "'..' is refused even inside the folder";
    // Written directly to disk, along with a nested folder below, so that the deletion has to work
    // through more than one level.
    ASSERT_TRUE(fmtest::writeDiskFile(m_savedGames + folder + "/track.trk", "t"));
    platform::os::createDirectory((m_savedGames + folder + "/sub").c_str());
    ASSERT_TRUE(fmtest::writeDiskFile(m_savedGames + folder + "/sub/inner.bin", "i"));

    // The device is still mounted at this point; deleting does not need an unmount first.
    EXPECT_EQ(0, m_manager->deleteFileDevice(device));
    EXPECT_FALSE(fs::exists(m_savedGames + folder));
    EXPECT_FALSE(fs::exists(m_savedGames + folder + ".old")) << "moved aside, then removed";
    EXPECT_FALSE(fs::exists(m_savedGames + folder + ".del")) << "moved aside, then removed";
    EXPECT_TRUE(fs::is_directory(m_savedGames)) << "only the device folder goes";
    // The folder is already gone, so a second deletion is refused, as is a null device.
    EXPECT_EQ(3, m_manager->deleteFileDevice(device));
    EXPECT_EQ(3, m_manager->deleteFileDevice(nullptr));
}

TEST_F(FileDeviceTest, DestroyingAMountedDeviceUnmountsIt)
{
    writeContent("a/file.txt", "a");
    std::vector<FileDevice*> devices = enumerate(FileDevice::SubTypeContent);
    ASSERT_EQ(1u, devices.size());
    ASSERT_EQ(0, m_manager->mountFileDevice(devices[0], "content1", FileDeviceStub::MountExisting));
    EXPECT_EQ(1, mountCount());
    // This destroys the device, and the pointer left in the local vector must not be used from
    // here on.
    m_devices.clear();
    EXPECT_EQ(0, mountCount());
    // No record may stay behind, or this open would go through a destroyed device.
    EXPECT_EQ("<null>", fmtest::openAndRead(*m_manager, "content1:/file.txt"));
    EXPECT_EQ(3, m_manager->mountFileDevice(nullptr, "content1", FileDeviceStub::MountExisting));
    EXPECT_EQ(3, m_manager->unmountFileDevice(nullptr));
}

TEST_F(FileDeviceTest, DevicesMayOutliveTheFileManager)
{
    writeContent("a/file.txt", "a");
    std::vector<FileDevice*> devices = enumerate(FileDevice::SubTypeContent);
    ASSERT_EQ(1u, devices.size());
    ASSERT_EQ(0, m_manager->mountFileDevice(devices[0], "content1", FileDeviceStub::MountExisting));
    // The manager goes first here, the reverse of the usual order. The mode read next shows that
    // its destruction unmounts the device.
    m_manager.reset();
    EXPECT_EQ(0, static_cast<FileDeviceStub*>(devices[0])->getMountMode());
    // The device's destructor now runs without a manager and must not reach for it; getting
    // through this line is the check.
    m_devices.clear();
}

TEST(FileDeviceManagerTest, TheBaseManagerKnowsNoDeviceKind)
{
    // Implements enumeration with an empty body but keeps the inherited createFileDevice, which is
    // the method under test.
    struct Bare : kz::file::FileDeviceManager {
        Bare() : FileDeviceManager(nullptr) {}
        void enumerateFileDevices(int32_t, kz::List<FileDevice*>&, int, int, int) override {}
    } bare;
    testing::internal::CaptureStderr();
    // The fourth argument, 5, is the sub type, and the message has to repeat it.
    EXPECT_EQ(nullptr, bare.createFileDevice("save", "Save", 0, 5, 0, nullptr, 0));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Unhandled FileDevice sub type 5\n"));
}

// Writes one member of a device mounted for writing through the manager.
bool writeMember(FileManager& manager, const char* name, const std::string& bytes)
{
    // Needs a device mounted as userTrack. The path uses the backslash form that getDriveString
    // returns, where other tests use a slash.
    kz::file::File* file = manager.openFile((std::string("userTrack:\\") + name).c_str(), kz::file::FILE_MODE_WRITE, false);
    if (!file)
        return false;
    // A short write counts as failure, so true means that all the bytes were taken.
    const bool written = file->write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
    delete file;
    return written;
}

// Searching backwards from position 0 can only match at the start, so this is a prefix test. It
// hides unrelated saves but still shows names with an added ending such as ".tmp".
std::set<std::string> folderNames(const std::string& base, const std::string& prefix)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.insert(entry.path().filename().string());
    return names;
}

TEST_F(FileDeviceTest, StagedDevicesMoveIntoPlaceAndRetireWhatTheyReplace)
{
    // Both names start with it, so a single folderNames call sees the old folder, the new one and
    // any leftovers.
    const std::string prefix = uniqueName("stage");
    const std::string oldName = prefix + "a";
    const std::string newName = prefix + "b";
    FileDevice* old = createSave(oldName, "Old");
    // MountRewrite also works where no folder exists yet: it creates one.
    ASSERT_EQ(0, m_manager->mountFileDevice(old, "userTrack", FileDeviceStub::MountRewrite));
    ASSERT_TRUE(writeMember(*m_manager, "track.trk", "v1"));
    ASSERT_EQ(0, m_manager->unmountFileDevice(old));

    // Another name: the new folder is built aside, moved in, and the old one goes.
    FileDevice* staged = createSave(newName, "New");
    // Has to come before the mount, as it redirects the device's folder to the name with ".tmp"
    // added.
    ASSERT_EQ(0, staged->beginStaging());
    ASSERT_EQ(0, m_manager->mountFileDevice(staged, "userTrack", FileDeviceStub::MountRewrite));
    ASSERT_TRUE(writeMember(*m_manager, "track.trk", "v2"));
    // While the new save is being written the old one stays untouched in its place, so an
    // interruption here would not lose it.
    EXPECT_EQ((std::set<std::string>{oldName, newName + ".tmp"}), folderNames(m_savedGames, prefix));
    // The commit refuses a device that is still mounted, as the end of this test shows.
    ASSERT_EQ(0, m_manager->unmountFileDevice(staged));
    // Moves the ".tmp" folder to its final name and removes the folder of the device passed in.
    // The marker file "replaces" must not remain afterwards.
    ASSERT_EQ(0, staged->commitStaging(old));
    EXPECT_EQ((std::set<std::string>{newName}), folderNames(m_savedGames, prefix));
    EXPECT_EQ("v2", readFile(m_savedGames + newName + "/track.trk"));
    EXPECT_EQ("New", readFile(m_savedGames + newName + "/displayname"));
    EXPECT_FALSE(fs::exists(m_savedGames + newName + "/replaces"));

    // The same name: the folder is replaced whole.
    FileDevice* again = createSave(newName, "Renamed");
    ASSERT_EQ(0, again->beginStaging());
    ASSERT_EQ(0, m_manager->mountFileDevice(again, "userTrack", FileDeviceStub::MountRewrite));
    ASSERT_TRUE(writeMember(*m_manager, "track.trk", "v3"));
    ASSERT_EQ(0, m_manager->unmountFileDevice(again));
    ASSERT_EQ(0, again->commitStaging(staged));
    EXPECT_EQ((std::set<std::string>{newName}), folderNames(m_savedGames, prefix));
    EXPECT_EQ("v3", readFile(m_savedGames + newName + "/track.trk"));
    EXPECT_EQ("Renamed", readFile(m_savedGames + newName + "/displayname"));

    // Not staged, mounted, or replacing a folder elsewhere: refused, nothing moves.
    FileDevice* plain = createSave(prefix + "c", "Plain");
    EXPECT_EQ(3, plain->commitStaging(nullptr));
    ASSERT_EQ(0, plain->beginStaging());
    ASSERT_EQ(0, m_manager->mountFileDevice(plain, "userTrack", FileDeviceStub::MountRewrite));
    EXPECT_EQ(3, plain->commitStaging(nullptr)) << "still mounted";
    ASSERT_EQ(0, m_manager->unmountFileDevice(plain));
    // Its base is the scratch folder, not the saved-games folder, and that difference is what the
    // commit refuses.
    FileDeviceStub elsewhere(m_manager.get(), 0, kz::String((m_scratch.path() + "/").c_str()), kz::String("x"),
                             kz::String("x"));
    EXPECT_EQ(3, plain->commitStaging(&elsewhere));
    EXPECT_TRUE(fs::exists(m_savedGames + prefix + "c.tmp"));
    // A failed staging is removed as the device's folder.
    EXPECT_EQ(0, plain->deleteDevice());
    EXPECT_EQ((std::set<std::string>{newName}), folderNames(m_savedGames, prefix));
}

TEST_F(FileDeviceTest, EnumerationRepairsInterruptedStaging)
{
    const std::string p = uniqueName("repair");
    // Lays out by hand the folders an interrupted commit or deletion would leave. The name is
    // recorded first, so TearDown also cleans up after a failed write.
    auto make = [&](const std::string& folder, const std::string& track) {
        m_saveFolders.push_back(folder);
        fs::create_directories(m_savedGames + folder);
        ASSERT_TRUE(fmtest::writeDiskFile(m_savedGames + folder + "/track.trk", track));
    };
    // Moved aside with its name free: back. Moved aside beside its replacement: gone.
    make(p + "a.old", "a");
    make(p + "b.old", "b-old");
    make(p + "b", "b-new");
    // Unfinished: gone, also when it names a folder it would replace.
    make(p + "c.tmp", "c-new");
    // c.tmp never reached its place, so its marker must not count: d has to survive.
    ASSERT_TRUE(fmtest::writeDiskFile(m_savedGames + p + "c.tmp/replaces", p + "d"));
    make(p + "d", "d");
    // In place with its marker: what it names goes, in place or moved aside, and the marker too.
    make(p + "e", "e-new");
    ASSERT_TRUE(fmtest::writeDiskFile(m_savedGames + p + "e/replaces", p + "f"));
    make(p + "f", "f-old");
    make(p + "g", "g-new");
    // h.old looks just like a.old above, moved aside with its name free, and only the marker in g
    // tells them apart. Markers therefore have to take effect before folders moved aside are put
    // back.
    ASSERT_TRUE(fmtest::writeDiskFile(m_savedGames + p + "g/replaces", p + "h"));
    make(p + "h.old", "h-old");
    // Being removed: gone, even with its name free (its removal may have begun).
    make(p + "j.del", "j");
    // A marker naming something outside the folder is not followed.
    make(p + "i", "i");
    ASSERT_TRUE(fmtest::writeDiskFile(m_savedGames + p + "i/replaces", "../" + p + "d"));

    std::set<std::string> found;
    // The enumeration itself performs the repair, and the names it returns must already reflect
    // the result.
    for (FileDevice* device : enumerate(FileDevice::SubTypeSaveFolder))
        if (std::string(device->getFolderName().getData()).rfind(p, 0) == 0)
            found.insert(device->getFolderName().getData());
    const std::set<std::string> expected{p + "a", p + "b", p + "d", p + "e", p + "g", p + "i"};
    // Repair brings back "a", which was recorded only as "a.old". The other names are now listed
    // twice, which does no harm because TearDown checks that a folder exists.
    m_saveFolders.insert(m_saveFolders.end(), expected.begin(), expected.end());
    EXPECT_EQ(expected, found);
    // The disk must agree with the devices returned, which also shows that no folder ending in
    // ".old", ".tmp" or ".del" is left.
    EXPECT_EQ(expected, folderNames(m_savedGames, p));
    EXPECT_EQ("a", readFile(m_savedGames + p + "a/track.trk"));
    EXPECT_EQ("b-new", readFile(m_savedGames + p + "b/track.trk"));
    EXPECT_FALSE(fs::exists(m_savedGames + p + "e/replaces"));
    EXPECT_FALSE(fs::exists(m_savedGames + p + "g/replaces"));
    // A marker that is not followed is left where it is, unlike the two that were carried out.
    EXPECT_TRUE(fs::exists(m_savedGames + p + "i/replaces"));
}

} // namespace
