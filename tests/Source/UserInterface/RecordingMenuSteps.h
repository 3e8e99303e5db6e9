/*
 * Stands in for the user-track menu steps in a test: the steps that would act only leave text
 * behind, so a test can run menu code and then compare what it asked for, in order. Each acting
 * step builds one line from its arguments and passes it to a shared private helper, which appends
 * it to the public list. The queries leave no line; they answer from public fields the test fills
 * beforehand, or with a fixed value.
 */
#pragma once

// The user-track menu steps as a recording double: each step the menu functions ask for becomes a
// line of its name and arguments; the queries answer what the test sets.

#include "Source/UserInterface/tUserTrackMenuSteps.h"

#include <string>
#include <vector>

namespace zvtest {

// Each step as a line of its name and arguments.
class RecordingMenuSteps : public UserTrackMenuSteps {
public:
    // Nothing here empties the list, so lines from earlier calls stay in front until the test
    // clears it.
    std::vector<std::string> calls;
    std::vector<std::string> results;
    // Only the test changes this: the steps that set the active track record a line and leave the
    // value alone.
    uint16_t active = 0;
    bool hasRun = false;
    ActiveTrackResult run;

    void downloadTrack(uint64_t id) override { add("downloadTrack " + std::to_string(id)); }
    void cancelDownload() override { add("cancelDownload"); }
    // The tags come as a reference to an array of exactly four, so the fixed indexes stay in
    // range. Arguments 7, "Hill", 1, 2, {3, 4, 0, 0}, 1 give "uploadTrack 7 Hill 1 2 [3, 4, 0, 0]
    // 1".
    void uploadTrack(uint16_t runningId, const std::string& name, int32_t mode, int32_t secondMode,
                     const int32_t (&tags)[4], int32_t visibility) override
    {
        add("uploadTrack " + std::to_string(runningId) + " " + name + " " + std::to_string(mode) + " " +
            std::to_string(secondMode) + " [" + std::to_string(tags[0]) + ", " + std::to_string(tags[1]) + ", " +
            std::to_string(tags[2]) + ", " + std::to_string(tags[3]) + "] " + std::to_string(visibility));
    }
    void cancelUpload() override { add("cancelUpload"); }
    void startPlayingTrack(uint16_t runningId, uint64_t onlineId, uint64_t number, bool ghost, int32_t value,
                           int32_t row) override
    {
        add("startPlayingTrack " + std::to_string(runningId) + " " + std::to_string(onlineId) + " " +
            std::to_string(number) + " " + (ghost ? "ghost" : "no-ghost") + " " + std::to_string(value) + " " +
            std::to_string(row));
    }
    void reportTrack(uint64_t id, uint8_t reason) override
    {
        // The uint8_t promotes to int in to_string, so a reason of 5 is written as the digit 5,
        // not as a character.
        add("reportTrack " + std::to_string(id) + " " + std::to_string(reason));
    }
    void rateTrack(uint64_t id, uint8_t rating, uint16_t runningId) override
    {
        add("rateTrack " + std::to_string(id) + " " + std::to_string(rating) + " " + std::to_string(runningId));
    }
    void rateActiveTrack(uint16_t runningId, uint8_t rating) override
    {
        add("rateActiveTrack " + std::to_string(runningId) + " " + std::to_string(rating));
    }
    void downloadFullReplayForActiveTrack(int32_t view, int32_t row) override
    {
        // The line's name is shorter than the method's, and expectations must match the shorter
        // one.
        add("downloadFullReplay " + std::to_string(view) + " " + std::to_string(row));
    }
    void downloadLeaderboardForActiveTrack(int32_t a, int32_t b, int32_t c, int32_t d) override
    {
        add("downloadLeaderboard " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
            std::to_string(d));
    }
    void setActiveTrackByOnlineId(uint64_t id) override { add("activeOnline " + std::to_string(id)); }
    void setActiveTrackByRunningId(uint16_t id) override { add("activeRunning " + std::to_string(id)); }
    uint16_t activeTrackRunningId() override { return active; }
    void queryDetails(uint16_t runningId, uint32_t mask) override
    {
        add("queryDetails " + std::to_string(runningId) + " " + std::to_string(mask));
    }
    bool activeTrackResult(ActiveTrackResult& out) override
    {
        // Copied even when hasRun is false, so the caller's struct is overwritten either way.
        out = run;
        return hasRun;
    }
    void removeQueries(uint16_t runningId) override { add("removeQueries " + std::to_string(runningId)); }
    void moderatorRestoreTrack(uint64_t id) override { add("restoreTrack " + std::to_string(id)); }
    void moderatorRemoveTrack(uint64_t id) override { add("removeTrack " + std::to_string(id)); }
    void getFeeds(int32_t feedId) override { add("getFeeds " + std::to_string(feedId)); }
    // The bars keep an empty name or outer spaces visible: an empty name gives "enumerateTracks
    // name ||".
    void enumerateTracksByName(const std::string& name) override { add("enumerateTracks name |" + name + "|"); }
    void enumerateTracks(int32_t mode, int32_t difficulty, int32_t tag, uint64_t author, int32_t time,
                         int32_t sort) override
    {
        // The word "author" tells this overload from the text one: 1, 2, 3, 44, 5, 6 gives
        // "enumerateTracks 1 2 3 author 44 time 5 sort 6".
        add("enumerateTracks " + std::to_string(mode) + " " + std::to_string(difficulty) + " " + std::to_string(tag) +
            " author " + std::to_string(author) + " time " + std::to_string(time) + " sort " + std::to_string(sort));
    }
    void enumerateTracks(int32_t mode, int32_t difficulty, int32_t tag, const std::string& text, int32_t time,
                         int32_t sort, const std::string& secondText) override
    {
        add("enumerateTracks " + std::to_string(mode) + " " + std::to_string(difficulty) + " " + std::to_string(tag) +
            " |" + text + "| time " + std::to_string(time) + " sort " + std::to_string(sort) + " |" + secondText + "|");
    }
    std::vector<std::string> searchResultNames() override { return results; }
    void requestScreenshots(const std::vector<uint64_t>& ids) override
    {
        // Each id brings its own leading space, so an empty list leaves the bare name and 4, 9
        // gives "requestScreenshots 4 9".
        std::string line = "requestScreenshots";
        for (uint64_t id : ids)
            line += " " + std::to_string(id);
        add(line);
    }
    void openCrossPromo(int32_t index) override { add("openCrossPromo " + std::to_string(index)); }
    void startCrossPromoLoad() override { add("startCrossPromoLoad"); }
    void clearCrossPromo() override { add("clearCrossPromo"); }
    // Fixed, so menu code run against this class takes its online branch.
    bool isOnline() override { return true; }
    int32_t getTMSDataState() override { return 3; }

private:
    void add(const std::string& line) { calls.push_back(line); }
};

} // namespace zvtest
