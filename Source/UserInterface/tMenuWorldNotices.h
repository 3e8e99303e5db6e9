/*
 * Declares the receiver through which the world's code reaches the menus without depending on
 * them: it calls the WorldNotices interface and this class supplies the menu side. The class adds
 * no fields of its own, so an instance holds no menu state.
 */
#pragma once

#include "Source/gameplay/track/tWorldNotices.h"

// The world's notices as the menus give them: each through its menu call. GameBase puts them in
// for its lifetime.
class MenuWorldNotices : public WorldNotices {
public:
    // Each method is marked override, so a signature changed in the base class alone stops the
    // build instead of leaving a notice unconnected.
    void worldLoadFinished() override;
    void editorWarningMessage(const kz::String& text, float seconds, bool forced) override;
    void faultsLeftWarning(uint32_t faultsLeft, bool urgent) override;
    void secretFound(const char* text) override;
    void infoBar(const char* text, float duration) override;
    void bikeResetCalled(int32_t trackState) override;
    void closeObjectProperties() override;
    void showCrashInfo() override;
    void hideCrashInfo() override;
    void trackResetFinished() override;
    void finishDialog(int32_t value, int32_t failure, const char* text) override;
    // Counted in ticks, unlike the seconds of editorWarningMessage.
    void timeLeftWarning(uint32_t ticksLeft, bool urgent) override;
    void startCount(int8_t count) override;
    void inGameLoadingScreen(bool visible) override;
    void followingLeader(const char* name) override;
    void overlaySprite(float x, float y, float depth, bool bailOut) override;
    // The count belongs to the indicators; playerBike is a separate pointer to one position.
    void ghostIndicators(const GhostIndicator* indicators, int32_t count,
                         const kz::Vector2<float>* playerBike) override;
    void ghostNames(const GhostOpponentEntry* entries, int32_t count) override;
    void replayButtonsVisible(bool visible) override;
    void replayButtons(uint8_t a, uint8_t b, int8_t c, int8_t d, bool flag0, bool flag1) override;
    void replayLoadFinished(int32_t value) override;
    void message(const char* title, const char* text) override;
    void friendListLoaded(bool loaded) override;
    void friendStatusChanged(int32_t index, uint8_t status, const char* name) override;
};
