/*
 * Turns the blob downloaded with a leaderboard score into the country, ghost, skill score and
 * replay of the row it was requested for. The content-sharing client calls the registered mapper
 * with a blob and a row; the first byte picks one of three layouts, and the size must cover that
 * layout's fixed fields before they are read. What is left after the fixed fields is the variable
 * tail, whose length is found by subtraction. A blob that matches no layout resets the row, so
 * that data from an earlier download does not remain.
 */
#include "Source/sharing/tUserTrackBlobMappers.h"

#include "Source/sharing/tUserTrackLeaderboardEntry.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"

#include <cstdint>

namespace {

// Blob layouts: the version byte, then per version its fixed fields before the tail.
constexpr uint8_t kRowBlobCountryGhost = 1;
constexpr uint8_t kRowBlobGhostReplay = 2;
constexpr uint8_t kRowBlobSkillReplay = 3;
// The version byte and the 4-byte country.
constexpr uint32_t kRowBlobCountryGhostHeader = 5;
// The version byte, a 4-byte country and the replay flag take 6 bytes, which leaves 240 for the
// ghost. This number and kGhostSize have to change together, or the size check no longer covers
// the reads.
constexpr uint32_t kRowBlobGhostReplayHeader = 246;
// 1 version byte, 4 for the country, 1 for the replay flag and 8 for the skill score.
constexpr uint32_t kRowBlobSkillReplayHeader = 14;

void assignRowBlobTail(std::vector<uint8_t>& target, kz::ByteReader& in, uint32_t count)
{
    // Resizing to 0 also drops what an earlier blob left in the row.
    target.resize(count);
    if (count > 0)
        in.bytes(target.data(), static_cast<int>(count));
}

} // namespace

UserTrackReplayMapper::UserTrackReplayMapper()
{
    if (auto* client = kz::online::ContentSharingClient::getInstance()) {
        client->addReplayReceiver(this);
        m_registered = true;
    }
}

UserTrackReplayMapper::~UserTrackReplayMapper()
{
    if (!m_registered)
        return;
    // The client is looked up again, not kept, because it may be gone by the time the mapper is
    // destroyed.
    if (auto* client = kz::online::ContentSharingClient::getInstance())
        client->removeReplayReceiver(this);
}

void UserTrackReplayMapper::onReplayDownloaded(const uint8_t* data, uint32_t size, kz::online::UGCLeaderboardRow* row)
{
    if (row != nullptr)
        handle(data, size, *UserTrackLeaderboardEntry::fromRow(row));
}

void UserTrackReplayMapper::handle(const uint8_t* blob, uint32_t size, UserTrackLeaderboardEntry& entry)
{
    KZ_LOG_INFO("LeaderboardMetadata size: %d ", static_cast<int>(size));
    // An empty or null blob gets version 0, which no layout uses, and so ends in the reset at the
    // bottom.
    const uint8_t version = blob != nullptr && size > 0 ? blob[0] : 0;
    // A size beyond what a reader can address fits no version.
    const bool addressable = size <= 0x7fffffffu;
    kz::ByteReader in(blob, addressable && blob != nullptr ? static_cast<int>(size) : 0);
    // Skips the version byte, already taken from the blob itself, so the next read starts at the
    // country.
    in.u8();
    if (addressable && version == kRowBlobCountryGhost && size >= kRowBlobCountryGhostHeader) {
        entry.country = static_cast<int32_t>(in.u32());
        // The ghost is whatever follows the header: a blob of 245 bytes gives 240. Its length is
        // not checked here, so users of the ghost compare it with kGhostSize.
        assignRowBlobTail(entry.ghost, in, size - kRowBlobCountryGhostHeader);
        entry.hasFullReplay = 0;
        entry.ghostState = UserTrackLeaderboardEntry::GhostLoaded;
        KZ_LOG_INFO("Leaderboard country: %u ", static_cast<unsigned>(entry.country));
        return;
    }
    if (addressable && version == kRowBlobGhostReplay && size >= kRowBlobGhostReplayHeader) {
        // The country stays as the leaderboard task set it from the descriptor.
        in.u32();
        assignRowBlobTail(entry.ghost, in, UserTrackLeaderboardEntry::kGhostSize);
        entry.hasFullReplay = in.u8();
        if (entry.hasFullReplay != 0) {
            assignRowBlobTail(entry.replay, in, size - kRowBlobGhostReplayHeader);
            KZ_LOG_INFO("item contains full replay, size: %d, datastructure size: %d",
                        static_cast<int>(entry.replay.size()), static_cast<int>(size));
        } else {
            // downloadFullReplay takes a filled replay as cached, so an old one must not stay
            // beside a new ghost.
            entry.replay.clear();
            KZ_LOG_INFO("no full replay ");
        }
        entry.ghostState = UserTrackLeaderboardEntry::GhostLoaded;
        return;
    }
    if (addressable && version == kRowBlobSkillReplay && size >= kRowBlobSkillReplayHeader) {
        entry.country = static_cast<int32_t>(in.u32());
        entry.hasFullReplay = in.u8();
        entry.skillScore = in.u64();
        if (entry.hasFullReplay != 0) {
            // A blob of 1014 bytes leaves 1000 for the replay.
            assignRowBlobTail(entry.replay, in, size - kRowBlobSkillReplayHeader);
            entry.ghostState = UserTrackLeaderboardEntry::GhostLoaded;
            KZ_LOG_INFO("SkillGame item contains full replay, size: %d, datastructure size: %d",
                        static_cast<int>(entry.replay.size()), static_cast<int>(size));
        } else {
            KZ_LOG_INFO("SkillGame item does not contain replay.");
        }
        return;
    }
    entry.country = 0;
    entry.ghostState = UserTrackLeaderboardEntry::GhostNotLoaded;
    entry.ghost.clear();
    entry.replay.clear();
    entry.hasFullReplay = 0;
    KZ_LOG_INFO("Leaderboard no country: Blob version: %d, Blob size: %d, Blob address: %d", static_cast<int>(version),
                static_cast<int>(size), static_cast<int>(reinterpret_cast<uintptr_t>(blob) & 0x7fffffff));
}

void UserTrackMetadataMapper::handle(const uint8_t* /*blob*/, uint32_t /*size*/)
{
}
