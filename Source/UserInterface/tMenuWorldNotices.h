#pragma once

#include "Source/gameplay/track/tWorldNotices.h"

// The world's notices as the menus give them: each through its menu call. GameBase puts them in
// for its lifetime.
class MenuWorldNotices : public WorldNotices {
public:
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
    void timeLeftWarning(uint32_t ticksLeft, bool urgent) override;
};
