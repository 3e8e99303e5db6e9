// The profile sections loading a stored block of arbitrary bytes. Nothing may crash; the options
// keep their ranges (voice-over, speaker, a terminated token, every device with one player); what
// the sections write back loads again as the same values.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Source/metagame/tGamePermanentVariables.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSaveSlots.h"
#include "kz/system/kzStubProfileSettings.h"
#include "kz/system/kzSystem.h"

namespace {

void check(bool condition)
{
    // A trap ends the process in every build, where an assert would vanish under NDEBUG.
    if (!condition)
        __builtin_trap();
}

// The process's system with a profile manager whose slots are never written here, and the profile
// data over it.
struct ProfileSetup {
    // The manager is handed the address of slots, so slots must stay declared before profiles:
    // members are built in declaration order, whatever the order written here.
    ProfileSetup() : slots(kz::String("/nonexistent/profile-fuzz")), profiles(&slots)
    {
        profiles.init();
        system.m_profileManager = &profiles;
        kz::system::System::setInstance(&system);
        data.createSections();
    }

    kz::system::SaveSlots slots;
    kz::system::GMVProfileManager profiles;
    kz::system::System system;
    PlayerProfileData data;
};

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

void checkOptions(const OptionsHandler& options)
{
    check(options.m_voiceOver <= OptionsHandler::kVoiceOverOff);
    check(options.m_speaker <= OptionsHandler::kMaxSpeaker);
    // The search stops at kTokenSize, so a token that fills its array without a zero fails here.
    // The strcmp after the reload relies on this.
    check(std::memchr(options.m_youtubeRefreshToken, 0, OptionsHandler::kTokenSize) != nullptr);
    // Tallies each device over all players. A final count of 0 means a device was lost, 2 that it
    // was listed twice; the range check must come before kind is used as an index.
    int seen[OptionsHandler::kDeviceCount] = {};
    for (uint32_t player = 0; player < OptionsHandler::kPlayerCount; ++player)
        for (uint8_t kind : options.getPlayerDevices(player)) {
            check(kind < OptionsHandler::kDeviceCount);
            ++seen[kind];
        }
    for (int count : seen)
        check(count == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // Built on the first input and kept for the whole run, so section objects carry over from one
    // input to the next.
    static ProfileSetup* setup = [] {
        kz::setLogSink(quiet);
        return new ProfileSetup();
    }();
    PlayerProfileData& data = setup->data;
    uint32_t blockSize = 0;
    uint8_t* block = setup->profiles.getStubSettings()->getBlock(nullptr, 0, blockSize);
    // Clearing first keeps the previous input's tail out of this one: a 10-byte input leaves zeros
    // from byte 10 on. Input longer than the block is cut to blockSize.
    std::memset(block, 0, blockSize);
    std::memcpy(block, bytes, size < blockSize ? size : blockSize);

    data.loadAll();
    OptionsHandler& options = *data.m_options;
    checkOptions(options);
    kz::String names[OptionsHandler::kPlayerCount];
    options.getPlayerControllerNames(names);
    // The bound is inclusive on purpose, so the last call passes an index one past the last
    // player. The result is ignored; the call only has to return.
    for (uint32_t player = 0; player <= OptionsHandler::kPlayerCount; ++player)
        options.isPlayerControlEnabled(player);

    // Written back and loaded again: the same values.
    const uint32_t voiceOver = options.m_voiceOver;
    // Copies are needed because the second loadAll refills these same objects.
    const uint32_t ghost = options.m_ghostOpponent;
    uint8_t bindings[OptionsHandler::kDeviceCount][OptionsHandler::kBindingCount];
    std::memcpy(bindings, options.m_bindings, sizeof(bindings));
    char token[OptionsHandler::kTokenSize];
    std::memcpy(token, options.m_youtubeRefreshToken, sizeof(token));
    const int64_t money = data.m_money->m_money;
    const uint64_t playtime = data.m_stats->m_playtime;
    const uint64_t variable = data.m_permanentVariables->get(7);
    options.save();
    data.m_money->save();
    data.m_stats->writeData();
    data.m_permanentVariables->store(7, variable);
    data.loadAll();
    checkOptions(options);
    // The comparison is with what the first load produced, not with the raw input, so a load may
    // adjust a value as long as the result then survives saving.
    check(options.m_voiceOver == voiceOver && options.m_ghostOpponent == ghost);
    check(std::memcmp(bindings, options.m_bindings, sizeof(bindings)) == 0);
    // Only the text up to the terminator has to match; the bindings above are compared byte for
    // byte.
    check(std::strcmp(token, options.m_youtubeRefreshToken) == 0);
    check(data.m_money->m_money == money && data.m_stats->m_playtime == playtime);
    check(data.m_permanentVariables->get(7) == variable);
    return 0;
}
