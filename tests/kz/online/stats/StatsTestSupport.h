/*
 * Test doubles for the stats tests. The three listeners turn each callback into one line of text
 * in m_events, so a test can check both which events came and in what order with a single vector
 * comparison. TestFriends plays the friends component: the test sets its public fields, and the
 * code under test reads them through the virtual methods. Nothing here clears a log, so a test
 * with several phases still sees the earlier events unless it empties the vector itself.
 */
#pragma once

// Listeners that record what they hear, and a friends component whose list the test makes ready.

#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/stats/kzOnlineStorage.h"
#include "kz/online/stats/kzQueryResultListener.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace statstest {

// Every event as "<what> <id>".
class RecordingQueryListener : public kz::online::QueryResultListener {
public:
    void queryCompleted(const kz::online::StatsQuery& query, kz::online::QueryResultSet* results) override
    {
        m_events.push_back("completed " + std::to_string(query.id));
        // Only the pointer is kept. A later completion overwrites it, while a failure or a
        // cancellation leaves the earlier one standing, so read it together with m_events.
        m_lastResults = results;
    }
    void queryFailed(const kz::online::StatsQuery& query) override
    {
        m_events.push_back("failed " + std::to_string(query.id));
    }
    void queryCancelled(const kz::online::StatsQuery& query) override
    {
        m_events.push_back("cancelled " + std::to_string(query.id));
    }
    std::vector<std::string> m_events;
    kz::online::QueryResultSet* m_lastResults = nullptr;
};

class RecordingWriteListener : public kz::online::StatsWriter::Listener {
public:
    void statsWriteCompleted(uint32_t id) override { m_events.push_back("stats ok " + std::to_string(id)); }
    void statsWriteFailed(uint32_t id) override { m_events.push_back("stats failed " + std::to_string(id)); }
    void blobWriteCompleted(uint32_t id) override { m_events.push_back("blob ok " + std::to_string(id)); }
    void blobWriteFailed(uint32_t id) override { m_events.push_back("blob failed " + std::to_string(id)); }
    std::vector<std::string> m_events;
};

class RecordingStorageListener : public kz::online::OnlineStorage::Listener {
public:
    void uploadCompleted() override { m_events.push_back("uploaded"); }
    void downloadSucceeded(uint32_t bytes) override { m_events.push_back("downloaded " + std::to_string(bytes)); }
    void uploadFailed(uint32_t status) override { m_events.push_back("upload failed " + std::to_string(status)); }
    void downloadFailed(uint32_t status) override { m_events.push_back("download failed " + std::to_string(status)); }
    std::vector<std::string> m_events;
};

// The friends component the by-players queries ask: not ready until the test says so.
class TestFriends : public kz::online::FriendsClient {
public:
    // Construction alone hands the object to setInstance, so a test has to create it before
    // running code that looks for the friends component.
    TestFriends() { setInstance(this); }
    bool isFriendListReady(uint32_t) override { return m_ready; }
    // Records the request and leaves m_ready alone, so a query stays waiting until the test sets
    // the flag.
    void refreshFriends(uint32_t user) override { m_refreshes.push_back(user); }
    int32_t getFriendCount() override { return static_cast<int32_t>(m_friends.size()); }
    // An index past the end gives 0 instead of reading outside the vector: with two friends, index
    // 2 returns 0.
    uint64_t getFriendId(uint32_t index) override { return index < m_friends.size() ? m_friends[index] : 0; }

    bool m_ready = false;
    std::vector<uint32_t> m_refreshes;
    std::vector<uint64_t> m_friends;
};

} // namespace statstest
