#pragma once

#include "Source/stats/tScoreRepair.h"
#include "Source/stats/tTMSTickerText.h"
#include "Source/stats/tTMSUGC.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"
#include "kz/online/stats/kzOnlineStorage.h"

#include <cstdint>
#include <vector>

namespace kz::system {
class Profile;
}

// The title-managed storage: downloads the package "TMSPackage" from the back end's title
// storage, mounts it as the file pack "tms" and reads its files: the content version, the ticker,
// the online feeds with the kill switch, the developer list, the score repair's rules and the extra
// track pack 99. Polled once a frame on the main thread; the storage's answers arrive on the online
// layer's tick.
class TMSHandler : public kz::online::OnlineStorage::Listener {
public:
    static constexpr uint32_t kPackageCapacity = 2000000;
    static constexpr const char* kPackageType = "TMSPackage";
    static constexpr const char* kDrive = "tms";
    static constexpr int32_t kPackNumber = 99;
    static constexpr int32_t kFirstRetryInterval = 300;
    static constexpr int32_t kLongestRetryInterval = 72000;
    // The failure code of a title storage that holds no package: no retry in this run.
    static constexpr int32_t kCodeNoPackage = 1;
    static constexpr const char* kVersionPath = "tms/version.txt";
    static constexpr const char* kDevelopersPath = "tms/devs.xml";
    static constexpr const char* kContentVersionKey = "ContentVersion";

    TMSHandler();
    ~TMSHandler() override;
    TMSHandler(const TMSHandler&) = delete;
    TMSHandler& operator=(const TMSHandler&) = delete;

    // The log-in step: the package's record type with the back end's title storage (the
    // statistics component's log-in completion registers it too).
    // OnlineLogin::OnLoginComplete (the game's log-in completion) calls it, and so does
    // GMVTitleStorageService::onLoginComplete.
    static void registerPackageType();

    void poll();
    void mountData();
    void downloadFailed(uint32_t code) override;
    void downloadCompleted(uint32_t size);

    void loadContentVersion(const char* path = kVersionPath);
    void loadDevelopers(const char* path = kDevelopersPath);
    // Whether the package announces content the user has not seen.
    bool isContentNewer(kz::system::Profile* user) const;
    void markContentSeen(kz::system::Profile* user);
    // The developer type of a user, 0 for users not listed.
    int32_t getDeveloperType(uint64_t userId) const { return m_developers.findValue(userId); }

    bool isLoaded() const { return m_loaded != 0; }
    bool isBusy() const { return m_busy != 0; }
    bool isRetryPending() const { return m_retryPending != 0; }
    int32_t getRetryInterval() const { return m_retryInterval; }
    uint32_t getContentVersion() const { return m_contentVersion; }
    uint32_t getPackageSize() const { return m_packageSize; }
    const kz::String& getPackagePath() const { return m_packagePath; }
    TMSTickerText& getTicker() { return m_ticker; }
    const TMSUGC& getUGC() const { return m_ugc; }
    TMSUGC& getUGC() { return m_ugc; }
    const kz::HashMap<uint64_t, int32_t>& getDevelopers() const { return m_developers; }
    ScoreRepair& getScoreRepair() { return m_scoreRepair; }

    // OnlineStorage::Listener: reads only.
    void uploadCompleted() override {}
    void uploadFailed(uint32_t) override {}
    void downloadSucceeded(uint32_t bytesRead) override { downloadCompleted(bytesRead); }

private:
    void startDownload();
    void unmountPackage();

    std::vector<char> m_packageBytes;
    uint32_t m_packageSize = 0;
    uint8_t m_loaded = 0;
    uint8_t m_busy = 0;
    uint8_t m_retryPending = 0;
    int32_t m_retryInterval = kFirstRetryInterval;
    int32_t m_pollCount = 0;
    uint32_t m_contentVersion = 0;
    TMSTickerText m_ticker;
    TMSUGC m_ugc;
    kz::HashMap<uint64_t, int32_t> m_developers;
    // The repair the menus reach through ScoreRepair::getCurrent; its rules come with the package.
    ScoreRepair m_scoreRepair;
    // The memory-drive path the package is mounted from; empty while none is.
    kz::String m_packagePath;
    uint32_t m_requestId = 0;
};
