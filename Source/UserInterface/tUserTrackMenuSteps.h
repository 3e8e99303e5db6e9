#pragma once

#include <cstdint>
#include <string>

// What the user-track menu functions ask of the content-sharing services: the sharing manager's
// transfers, rating and reporting, the active user track and its details loader. Until those
// services are part of the game each operation answers as without a connection (nothing happens,
// queries answer false or 0); a test installs its own steps to see what is asked.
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

    // ---- The active user track and its details ----
    virtual void rateActiveTrack(uint16_t runningId, uint8_t rating);
    virtual void setActiveTrackByOnlineId(uint64_t onlineId);
    virtual void setActiveTrackByRunningId(uint16_t runningId);
    // The running id of the active user track; 0 for none.
    virtual uint16_t activeTrackRunningId();
    virtual void queryDetails(uint16_t runningId, uint32_t mask);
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

// The steps the menu functions use: the installed ones, else the ones without a connection.
UserTrackMenuSteps& userTrackMenuSteps();
// Installs steps (null: back to the ones without a connection); the caller keeps them.
void setUserTrackMenuSteps(UserTrackMenuSteps* steps);
