/*
 * Delivers race notices to whatever receiver the game has installed. The default bodies are empty,
 * so callers can notify without asking whether menus exist. setWorldNotices swaps one process-wide
 * pointer, and worldNotices resolves it at each call, falling back to a static default object.
 */
#include "Source/gameplay/track/tWorldNotices.h"

#include <atomic>

namespace {

WorldNotices g_defaultWorldNotices;
// Atomic, so the receiver can be swapped while other threads notify. Only the pointer is
// protected: a receiver must outlive any reference that worldNotices has handed out.
std::atomic<WorldNotices*> g_worldNotices{nullptr};

} // namespace

void WorldNotices::worldLoadFinished() {}

void WorldNotices::editorWarningMessage(const kz::String&, float, bool) {}

void WorldNotices::faultsLeftWarning(uint32_t, bool) {}

void WorldNotices::secretFound(const char*) {}

void WorldNotices::infoBar(const char*, float) {}

void WorldNotices::bikeResetCalled(int32_t) {}

void WorldNotices::closeObjectProperties() {}

void WorldNotices::showCrashInfo() {}

void WorldNotices::hideCrashInfo() {}

void WorldNotices::trackResetFinished() {}

void WorldNotices::finishDialog(int32_t, int32_t, const char*) {}

void WorldNotices::timeLeftWarning(uint32_t, bool) {}

void WorldNotices::startCount(int8_t) {}

void WorldNotices::inGameLoadingScreen(bool) {}

void WorldNotices::followingLeader(const char*) {}

void WorldNotices::overlaySprite(float, float, float, bool) {}

void WorldNotices::ghostIndicators(const GhostIndicator*, int32_t, const kz::Vector2<float>*) {}

void WorldNotices::ghostNames(const GhostOpponentEntry*, int32_t) {}

void WorldNotices::replayButtonsVisible(bool) {}

void WorldNotices::replayButtons(uint8_t, uint8_t, int8_t, int8_t, bool, bool) {}

void WorldNotices::replayLoadFinished(int32_t) {}

void WorldNotices::message(const char*, const char*) {}

void WorldNotices::friendListLoaded(bool) {}

void WorldNotices::friendStatusChanged(int32_t, uint8_t, const char*) {}

void setWorldNotices(WorldNotices* notices)
{
    g_worldNotices.store(notices);
}

WorldNotices& worldNotices()
{
    // Loaded once into a local, so the null test and the dereference see the same pointer.
    WorldNotices* notices = g_worldNotices.load();
    return notices != nullptr ? *notices : g_defaultWorldNotices;
}
