#pragma once

#include <cstdint>

// A small game-wide record kept by the game object for the life of the process.
class GameInfo {
public:
    GameInfo() = default;
    virtual ~GameInfo() = default;
    GameInfo(const GameInfo&) = delete;
    GameInfo& operator=(const GameInfo&) = delete;

    // The event selected in the leaderboard menus; 0 until one is chosen.
    uint16_t getSelectedEvent() const { return m_selectedEvent; }
    void setSelectedEvent(uint16_t event) { m_selectedEvent = event; }

private:
    uint16_t m_selectedEvent = 0;
};
