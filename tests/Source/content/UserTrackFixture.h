/*
 * Gives the user-track tests a real saved-games folder on disk and a manager working over it, with
 * some of the manager's calls to other code recorded in fields. UserTrackWorld prepares the folder
 * before it builds the manager over the loader and the track, whose raw pointers it passes on, so
 * both must outlive the manager. A test puts bytes in the loader's track buffer, has the manager
 * save them, and reads the folder back with the plain file helpers, so its checks do not go
 * through the manager's own loading.
 */
#pragma once

#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/race/tTrackScore.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/support/LogCapture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace usertracktest {

namespace fs = std::filesystem;

// The manager with the sharing code's and the name cache's steps recorded.
class RecordingManager : public UserTrackManager {
public:
    RecordingManager(TrackLoader* loader, Track* track) : UserTrackManager(loader, track, nullptr) {}

    int m_metadataUpdates = 0;
    bool m_metadataOk = false;
    TrackMetadata m_metadata;
    int m_scoreUpdates = 0;
    bool m_scoreLoaded = false;
    std::vector<uint64_t> m_requestedCreators;
    // The player-name cache's names; a creator not here has no known name.
    std::map<uint64_t, std::string> m_creatorNames;

protected:
    // Copies the metadata, so a test can look at it after the call; the counter tells a call with
    // ok false from no call at all.
    void updateActiveTrackMetadata(const TrackMetadata& metadata, bool ok) override
    {
        ++m_metadataUpdates;
        m_metadataOk = ok;
        m_metadata = metadata;
    }
    // Keeps whether a score came and not the pointer, so nothing here depends on how long the
    // score lives.
    void setActiveTrackScore(const TrackScore* score) override
    {
        ++m_scoreUpdates;
        m_scoreLoaded = score != nullptr;
    }
    void requestCreatorNames(const std::vector<uint64_t>& creatorIds) override { m_requestedCreators = creatorIds; }
    kz::String getCreatorName(uint64_t creatorId) override
    {
        const auto found = m_creatorNames.find(creatorId);
        return found != m_creatorNames.end() ? kz::String(found->second.c_str()) : kz::String();
    }
};

// A fresh saved-games folder (through ZORVAN_DOCUMENTS) with a track, its loader and the manager
// over them.
class UserTrackWorld {
public:
    UserTrackWorld() : m_documents("usertracks")
    {
        fs::create_directories(savedGames());
        manager = std::make_unique<RecordingManager>(loader.get(), track.get());
    }
    // Drops the manager while the loader, the track and the folder it works on still exist.
    ~UserTrackWorld() { manager.reset(); }

    std::string savedGames() const
    {
        return m_documents.path() + "/Halvorn/Zorvan Quellion Brimmel Edition/SavedGames/";
    }
    // The track buffer holds the bytes, as the editor's save leaves it.
    void setTrackBytes(const std::string& bytes)
    {
        // The bytes must fit the track buffer; the length set next marks how many of them count.
        std::memcpy(loader->getTrackBuffer(), bytes.data(), bytes.size());
        loader->setTrackBufferLength(static_cast<int>(bytes.size()));
    }
    // A container folder made on disk with its members.
    void makeFolder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members)
    {
        fs::create_directories(savedGames() + name);
        for (const auto& member : members)
            writeFile(savedGames() + name + "/" + member.first, member.second);
    }
    static void writeFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A mark of its own, since an absent file must not read the same as an empty one, which
        // gives an empty string.
        if (!in)
            return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string member(const UserTrackInfo& info, const char* name) const
    {
        return readFile(savedGames() + info.container->getFolderName().getData() + "/" + name);
    }
    std::set<std::string> folders() const
    {
        // A set, because directory order is unspecified and tests compare whole listings.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(savedGames()))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> members(const std::string& folder) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(savedGames() + folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Saves the track buffer as a new track, quietly; the running id or 0.
    uint16_t saveNew(const std::string& bytes, const char* name)
    {
        setTrackBytes(bytes);
        zvtest::LogCapture quiet;
        // Zero is success here. The 0 returned on failure cannot be mistaken for a track, as
        // running ids start at 1.
        if (manager->saveNewTrackInternal(kz::String(name), 0) != 0)
            return 0;
        return manager->getLastHandledRunningId();
    }

private:
    zvtest::DocumentsFolder m_documents;

public:
    // Order matters: the loader's initialiser dereferences the track, so the track must be
    // declared above it.
    std::unique_ptr<Track> track = std::make_unique<Track>();
    std::unique_ptr<TrackLoader> loader = std::make_unique<TrackLoader>(*track);
    std::unique_ptr<RecordingManager> manager;
};

} // namespace usertracktest
