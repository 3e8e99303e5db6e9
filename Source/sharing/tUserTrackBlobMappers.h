#pragma once

#include "kz/online/contentsharing/kzContentSharingRecords.h"

#include <cstdint>

struct UserTrackLeaderboardEntry;

// Parses the blob stored with each leaderboard score (country, ghost, skill score, full replay)
// into the row it was downloaded for. The blobs come from the back end: every version is read
// within the blob's size, and a blob that fits no version leaves the row not loaded.
class UserTrackReplayMapper : public kz::online::UGCReplayReceiver {
public:
    // Registers with the content-sharing client while it lives (when there is one).
    UserTrackReplayMapper();
    ~UserTrackReplayMapper() override;
    UserTrackReplayMapper(const UserTrackReplayMapper&) = delete;
    UserTrackReplayMapper& operator=(const UserTrackReplayMapper&) = delete;

    // The replay task's rows are the first members of leaderboard entries.
    void onReplayDownloaded(const uint8_t* data, uint32_t size, kz::online::UGCLeaderboardRow* row) override;

    static void handle(const uint8_t* blob, uint32_t size, UserTrackLeaderboardEntry& entry);

private:
    bool m_registered = false;
};

// The online layer's handler of downloaded track metadata: nothing is kept from it.
class UserTrackMetadataMapper {
public:
    void handle(const uint8_t* blob, uint32_t size);
};
