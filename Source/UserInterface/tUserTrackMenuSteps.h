#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the user-track and track hub menu functions ask of the content-sharing services: the
// sharing manager's transfers, rating, reporting, moderation, searches, feeds and cross
// promotion, the active user track and its details loader. The operations the game's sharing
// manager offers go to it (nothing happens while the game has none); the others answer as without
// a connection until their services are part of the game (nothing happens, queries answer false,
// 0 or nothing). A test installs its own steps to see what is asked.
class UserTrackMenuSteps {
public:
    virtual ~UserTrackMenuSteps() = default;

    // ---- The sharing manager ----
    virtual void downloadTrack(uint64_t onlineId);
    virtual void cancelDownload();
    // tags: four tag numbers, -1 for none.
    virtual void uploadTrack(uint16_t runningId, const std::string& name, int32_t mode, int32_t secondMode,
                             const int32_t (&tags)[4], int32_t visibility);
    virtual void cancelUpload();
    virtual void startPlayingTrack(uint16_t runningId, uint64_t onlineId, uint64_t number, bool ghostSelected,
                                   int32_t ghostValue, int32_t row);
    virtual void reportTrack(uint64_t onlineId, uint8_t reason);
    virtual void rateTrack(uint64_t onlineId, uint8_t rating, uint16_t runningId);
    virtual void downloadFullReplayForActiveTrack(int32_t view, int32_t row);
    virtual void downloadLeaderboardForActiveTrack(int32_t a, int32_t b, int32_t c, int32_t d);
    // The signed-in profile is online and sharing is not switched off.
    virtual bool isOnline();
    virtual int32_t getTMSDataState();
    virtual void moderatorRestoreTrack(uint64_t onlineId);
    virtual void moderatorRemoveTrack(uint64_t onlineId);

    // ---- Searches and feeds ----
    // feedId -1: every feed.
    virtual void getFeeds(int32_t feedId);
    virtual void enumerateTracksByName(const std::string& name);
    virtual void enumerateTracks(int32_t mode, int32_t difficulty, int32_t tag, uint64_t author, int32_t time,
                                 int32_t sort);
    virtual void enumerateTracks(int32_t mode, int32_t difficulty, int32_t tag, const std::string& text, int32_t time,
                                 int32_t sort, const std::string& secondText);
    // The names of the last search's results in their order.
    virtual std::vector<std::string> searchResultNames();
    virtual void requestScreenshots(const std::vector<uint64_t>& onlineIds);

    // ---- Cross promotion ----
    virtual void openCrossPromo(int32_t index);
    virtual void startCrossPromoLoad();
    virtual void clearCrossPromo();

    // ---- The active user track and its details ----
    virtual void rateActiveTrack(uint16_t runningId, uint8_t rating);
    virtual void setActiveTrackByOnlineId(uint64_t onlineId);
    virtual void setActiveTrackByRunningId(uint16_t runningId);
    // The running id of the active user track; 0 for none.
    virtual uint16_t activeTrackRunningId();
    virtual void queryDetails(uint16_t runningId, uint32_t mask);
    // Drops every queued details and screenshot query of the track.
    virtual void removeQueries(uint16_t runningId);
    // The active track's last result: its medal (-1 none, 0 bronze .. 3 platinum), the medal held
    // before, the score-format word and the five medal limit pairs.
    struct ActiveTrackResult {
        int32_t medal = -1;
        int32_t medalOld = -1;
        uint64_t scoreFormat = 0;
        int32_t limits[5][2] = {};
    };
    // False without an active track.
    virtual bool activeTrackResult(ActiveTrackResult& result);
};

// The steps the menu functions use: the installed ones, else the game's.
UserTrackMenuSteps& userTrackMenuSteps();
// Installs steps (null: back to the game's); the caller keeps them.
void setUserTrackMenuSteps(UserTrackMenuSteps* steps);
