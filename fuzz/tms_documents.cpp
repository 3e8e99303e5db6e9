// The title-managed storage's documents, each read from the same bytes: the content version, the
// ticker's defines and playlist, the online feeds with the kill switch (the built-in failsafe
// document standing in for one that does not parse), the developer list and the score repair's
// rules. Whatever the readers keep must be usable as read: the feed table always loaded, track
// lists only on enumerated feeds, no developer or repaired user with user id 0, rules untouched by
// bytes that are no document, and a ticker draw that picks an entry of its playlist.
#include "Source/stats/tScoreRepair.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/stats/tTMSTickerText.h"
#include "Source/stats/tTMSUGC.h"
#include "memory_file.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void quietTms(int, int, int, const char*, const char*, int, const char*, va_list) {}

struct TmsWorld {
    kz::file::FileManager* files;
    TmsWorld() : files(kz::file::createFileManager()) { kz::setLogSink(quietTms); }
};

// The ticker with its online facts fixed and its choice kept.
class CheckedTicker : public TMSTickerText {
public:
    void sendMessage(uint16_t id) override
    {
        chosen = id;
        ++draws;
    }
    bool isConnectedToInternet() const override { return true; }
    bool isActiveUserSignedIn() const override { return signedIn; }
    void send(const char*) override {}

    bool signedIn = true;
    uint16_t chosen = 0;
    int draws = 0;
};

void writeTmsSeed(const char* folder, const char* name, const std::string& text)
{
    const std::string path = std::string(folder) + "/" + name;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS")) {
        writeTmsSeed(folder, "version-hex.txt", "0x0C\n");
        writeTmsSeed(folder, "version-decimal.txt", "-3");
        writeTmsSeed(folder, "ticker.xml",
                     "<ticker><define id=\"10\" key=\"TICKER_A\"/><define id=\"11\"/>"
                     "<playlist><item id=\"10\" weight=\"3\"/><item id=\"0\"/><item id=\"4\" weight=\"2\"/></playlist>"
                     "</ticker>");
        writeTmsSeed(folder, "ugc.xml",
                     "<UGC><killswitch value=\"FALSE\"/><online_feeds>"
                     "<enum name=\"PICKS\" index=\"0\" gfx=\"p\"/>"
                     "<feed name=\"NEW\" index=\"3\" time=\"7\" sort=\"DATE\" gameType=\"ZORVAN\" enabled=\"1\"/>"
                     "<feed name=\"OFF\" index=\"4\" enabled=\"0\"/></online_feeds>"
                     "<PICKS><track id=\"0x1234567890\"/><track id=\"-1\"/></PICKS></UGC>");
        writeTmsSeed(folder, "ugc-failsafe.xml", TMSUGC::failsafeText());
        writeTmsSeed(folder, "devs.xml",
                     "<devs><dev uid=\"0\" type=\"5\"/><dev uid=\"1234\" type=\"1\"/><dev uid=\"0x10000000F\" type=\"2\"/>"
                     "<dev uid=\"1234\" type=\"3\"/></devs>");
        writeTmsSeed(folder, "scorerepair.xml",
                     "<scorerepair><all time=\"20240105\"/><user uid=\"0x1F\" time=\"20240301\"/>"
                     "<user uid=\"0\" time=\"1\"/><user uid=\"-7\" time=\"-1\"/>"
                     "<pack id=\"0\"><lb id=\"3\"/><lb id=\"300\"/></pack><pack id=\"2\"><lb id=\"44\"/></pack>"
                     "</scorerepair>");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TmsWorld world;
    (void)world;
    const fuzzfile::MemoryFile file(data, size);
    const kz::String& path = file.path();

    TMSHandler handler;
    handler.loadContentVersion(path.getData());
    handler.loadDevelopers(path.getData());
    if (handler.getDevelopers().contains(0))
        std::abort();

    ScoreRepair::Rules rules;
    const bool parsed = ScoreRepair::parseRules(data, size, rules);
    if (!parsed && (rules.boards.getCount() != 0 || rules.userDates.getCount() != 0 || rules.allTime != 0))
        std::abort();
    if (rules.userDates.contains(0))
        std::abort();
    for (const ScoreRepair::Board& board : rules.boards)
        if (board.mainPack > 1)
            std::abort();

    TMSUGC ugc;
    ugc.loadData(path.getData());
    // The file or, failing it, the failsafe document: always a table.
    if (ugc.loaded != 1 || ugc.killSwitch > 1 || ugc.feeds.getCount() < 0)
        std::abort();
    for (const TMSUGCFeed& feed : ugc.feeds) {
        if (feed.enumerated == 0 && feed.trackIds.getCount() != 0)
            std::abort();
        if (feed.sort < 0 || feed.sort > 2)
            std::abort();
    }

    for (bool signedIn : {true, false}) {
        CheckedTicker ticker;
        ticker.signedIn = signedIn;
        ticker.loadData(path.getData());
        uint32_t total = 0;
        for (const TMSTickerText::Entry& entry : ticker.getPlaylist())
            if (signedIn || (entry.id != 0 && entry.id != 4))
                total += entry.weight;
        ticker.sendRandomMessage();
        if (ticker.draws != (total > 0 ? 1 : 0))
            std::abort();
        if (ticker.draws == 1 && !signedIn && (ticker.chosen == 0 || ticker.chosen == 4))
            std::abort();
    }
    return 0;
}
