#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"
#include "kz/online/stats/kzQueryResultListener.h"

#include <cstdint>

// The main menu's ticker line: a weighted playlist of text ids, the keys of the ids that
// tms/ticker.xml defines, and the built-in texts 1-4 filled from the player's profile and the
// statistics board's top player. Texts go to the menus through "MenuManager.execute.sendTicker";
// the empty text is sent whenever there is nothing to show.
class TMSTickerText : public kz::online::QueryResultListener {
public:
    struct Entry {
        uint16_t id = 0;
        uint16_t weight = 0;
    };
    static constexpr const char* kPath = "tms/ticker.xml";
    // How long a fetched top-player name is shown again without a new query, in seconds.
    static constexpr uint32_t kTopPlayerReuseSeconds = 600;

    TMSTickerText();
    ~TMSTickerText() override;

    void loadData(const char* path = kPath);
    // Picks one playlist entry by weight (from the engine's random state) and sends its text.
    void sendRandomMessage();
    virtual void sendMessage(uint16_t id);
    void queryTopPlayer();
    void sendTopPlayerMessage();

    void queryCompleted(const kz::online::StatsQuery& query, kz::online::QueryResultSet* results) override;
    void queryFailed(const kz::online::StatsQuery& query) override;
    void queryCancelled(const kz::online::StatsQuery& query) override;

    const kz::DynamicArray<Entry>& getPlaylist() const { return m_playlist; }
    const kz::HashMap<uint16_t, kz::String>& getTexts() const { return m_texts; }
    const kz::String& getTopPlayerName() const { return m_topPlayerName; }
    bool isQueryRunning() const { return m_queryRunning != 0; }

protected:
    // The online facts the draw depends on; the game's by default.
    virtual bool isConnectedToInternet() const;
    virtual bool isActiveUserSignedIn() const;
    virtual uint64_t currentTimeSeconds() const;
    // Hands the text to the menus.
    virtual void send(const char* text);

private:
    kz::String profileText(uint16_t id) const;

    kz::HashMap<uint16_t, kz::String> m_texts;
    kz::DynamicArray<Entry> m_playlist;
    uint8_t m_queryRunning = 0;
    kz::String m_topPlayerName;
    uint32_t m_lastQueryTime = 0;
    int32_t m_queryId = 0;
};
