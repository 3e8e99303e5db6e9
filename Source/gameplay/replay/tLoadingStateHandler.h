#pragma once

#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/stats/kzOnlineStorage.h"

#include <cstdint>

class UserInputRecorder;

// Carries two kinds of background loading between the online clients and the menus: the download
// of a leaderboard row's replay into the input recorder, with a progress estimate and error
// messages, and the loading of the player's friend list. GameBase makes it at start-up; the menus
// start and watch the loads, the online storage and the friends client call it back.
class LoadingStateHandler : public kz::online::OnlineStorage::Listener, public kz::online::FriendsClient::Listener {
public:
    // The first download's expected duration.
    static constexpr uint32_t kInitialExpectedMs = 1100;
    // Controller indices from this one on are no user.
    static constexpr int32_t kMaxUsers = 4;
    // Failure reasons of the storage that the messages tell apart.
    static constexpr uint32_t kReasonNoFile = 1;
    static constexpr uint32_t kReasonCancelled = kz::online::OnlineStorage::kStatusCancelled;

    LoadingStateHandler();
    ~LoadingStateHandler() override;
    LoadingStateHandler(const LoadingStateHandler&) = delete;
    LoadingStateHandler& operator=(const LoadingStateHandler&) = delete;

    // The handler hears the friends client from now on.
    void attachFriendsListener();
    // Downloads the replay of the id (slot: the caller's flag) into the input recorder's buffer.
    void startReplayDownload(uint8_t flag, uint64_t replayId);
    // 0 without a download; else the share of the expected time that has passed, at most 1.
    float getDownloadProgress();
    void cancelDownload();
    void requestFriendList();

    void downloadCompleted(int32_t size);
    void downloadFailed(int32_t reason);
    void onFriendStatusChanged(int32_t index, int32_t status, uint64_t id);
    void onFriendListChanged(bool refresh);
    void onFriendListFailed();
    void onFriendListLoaded();

    // ---- The online storage's listener ----
    void uploadCompleted() override {}
    void downloadSucceeded(uint32_t bytesRead) override;
    void uploadFailed(uint32_t) override {}
    void downloadFailed(uint32_t status) override { downloadFailed(static_cast<int32_t>(status)); }

    // ---- The friends client's listener ----
    void onFriendsChanged() override { onFriendListChanged(true); }
    void onFriendStatusChanged(uint32_t index) override;
    void onFriendsFailed(int32_t) override { onFriendListFailed(); }
    void onFriendsLoaded(uint32_t) override { onFriendListLoaded(); }

    // The multiplayer race flow reports a failed friend list while it is set.
    void setReportFriendListFailure(bool report) { m_reportFriendListFailure = report; }
    bool isReportingFriendListFailure() const { return m_reportFriendListFailure; }
    bool isDownloading() const { return m_downloading != 0; }
    bool isFriendListRequested() const { return m_friendListRequested; }
    uint32_t getExpectedDownloadTime() const { return m_expectedDownloadTime; }
    uint32_t getRequest() const { return m_request; }

protected:
    // ---- The game's answers (virtual so that a test can give its own) ----
    virtual uint32_t nowMs() const;
    // The active user's controller index; kMaxUsers or more when there is none.
    virtual int32_t activeUserIndex() const;
    virtual UserInputRecorder* recorder() const;
    virtual kz::online::OnlineStorage* storage() const;
    virtual kz::online::FriendsClient* friends() const;
    // ---- The menus ----
    virtual void tellLoadFinished(bool failed);
    virtual void showMessage(const char* title, const char* text);
    virtual void tellFriendStatusChanged(int32_t index, int32_t status, const char* name);
    virtual void tellFriendListLoaded(bool loaded);

private:
    void finishDownload();

    bool m_reportFriendListFailure = false;
    int32_t m_downloading = 0;
    uint32_t m_request = 0;
    int32_t m_requestUser = 0;
    bool m_friendListRequested = false;
    uint32_t m_downloadStart = 0;
    uint32_t m_expectedDownloadTime = kInitialExpectedMs;
};
