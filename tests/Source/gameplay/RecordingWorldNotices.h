/*
 * Turns each call on the world notices interface into one line of text, appended to a list in the
 * order of the calls, so a test can compare what was announced with plain strings. Construction
 * installs the object as the current receiver and destruction clears it. Flags are written as 1 or
 * 0, and floats in a shortened decimal form.
 */
#pragma once

#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/track/tWorldNotices.h"

#include <string>
#include <vector>

namespace zvtest {

// The world's notices written down, one line a notice, for the scope of the object: what the world
// tells the player, without the menus.
class RecordingWorldNotices : public WorldNotices {
public:
    RecordingWorldNotices() { setWorldNotices(this); }
    // Leaves no receiver installed, whichever one was set before this object, so two of these
    // should not overlap in one test.
    ~RecordingWorldNotices() override { setWorldNotices(nullptr); }
    // A copy would not be the installed receiver, yet its destruction would clear the one that is.
    RecordingWorldNotices(const RecordingWorldNotices&) = delete;
    RecordingWorldNotices& operator=(const RecordingWorldNotices&) = delete;

    void startCount(int8_t count) override { heard.push_back("startCount " + std::to_string(count)); }
    void inGameLoadingScreen(bool visible) override { heard.push_back(std::string("loadingScreen ") + flag(visible)); }
    void followingLeader(const char* name) override { heard.push_back(std::string("leader ") + name); }
    void overlaySprite(float x, float y, float depth, bool bailOut) override
    {
        heard.push_back("sprite " + number(x) + " " + number(y) + " " + number(depth) + " " + flag(bailOut));
    }
    void ghostIndicators(const GhostIndicator* indicators, int32_t count, const kz::Vector2<float>* playerBike) override
    {
        std::string line = "markers";
        for (int32_t i = 0; i < count; ++i)
            line += " " + std::to_string(indicators[i].playerId) + "@" + number(indicators[i].x) + "," +
                    number(indicators[i].y) + "," + number(indicators[i].depth);
        line += playerBike != nullptr ? " bike " + number(playerBike->x) + "," + number(playerBike->y) : " no bike";
        heard.push_back(line);
    }
    void ghostNames(const GhostOpponentEntry* entries, int32_t count) override
    {
        std::string line = "ghostNames";
        for (int32_t i = 0; i < count; ++i)
            line += std::string(" ") + entries[i].name;
        heard.push_back(line);
    }
    void replayButtonsVisible(bool visible) override { heard.push_back(std::string("replayButtons ") + flag(visible)); }
    void replayButtons(uint8_t a, uint8_t b, int8_t c, int8_t d, bool flag0, bool flag1) override
    {
        heard.push_back("replayInput " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                        std::to_string(d) + " " + flag(flag0) + " " + flag(flag1));
    }
    void replayLoadFinished(int32_t value) override { heard.push_back("loadFinished " + std::to_string(value)); }
    void message(const char* title, const char* text) override
    {
        heard.push_back(std::string("message ") + title + " " + text);
    }
    void friendListLoaded(bool loaded) override { heard.push_back(std::string("friendListLoaded ") + flag(loaded)); }
    void friendStatusChanged(int32_t index, uint8_t status, const char* name) override
    {
        heard.push_back("friendStatus " + std::to_string(index) + " " + std::to_string(status) + " " + name);
    }

    // Grows until the test clears it; nothing here removes a line.
    std::vector<std::string> heard;

private:
    static const char* flag(bool on) { return on ? "1" : "0"; }
    static std::string number(float value)
    {
        std::string text = std::to_string(value);
        // The text has six decimals, so 2.5 comes as "2.500000" and is cut to "2.5". For 10 the
        // cut stops at the point, leaving "10." and keeping the zero of the whole part; the point
        // is then dropped. Values that round to zero at six decimals lose their digits.
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        return text;
    }
};

} // namespace zvtest
