#pragma once

#include "Source/Facebook/tISocialCallbacks.h"

class GameBase;

// The three listeners through which the video-sharing and social-network task managers report
// back; GameBase makes them at the end of its initialisation and deletes them at its shutdown.
// They run on the main thread, where the task managers are processed.
class YoutubeListener : public SnsGraph::IYoutubeCallback {
public:
    static constexpr int32_t kKindSignIn = 1;
    static constexpr int32_t kKindUpload = 2;
    // Between the two texts of a sign-in's result.
    static constexpr const char* kSeparator = "<SEP>";

    explicit YoutubeListener(GameBase* game) : m_game(game) {}

    // The result reaches the menus at once: a sign-in's two texts joined by the separator (the
    // empty text unless both are there), an upload's first text, else the empty text.
    void onResult(int32_t kind, int32_t code, const SnsGraph::YoutubeResult* result) override;
    // The text handed to the menus for the result.
    static kz::String resultText(int32_t kind, const SnsGraph::YoutubeResult* result);

private:
    GameBase* m_game;
};

class FacebookListener : public SnsGraph::IFacebookCallback {
public:
    explicit FacebookListener(GameBase* game) : m_game(game) {}
    virtual ~FacebookListener() = default;

    // Every result but a successful sign-in (kind 1, code 0) reaches the menus at once.
    void onResult(int32_t kind, int32_t code, void* detail) override;

private:
    GameBase* m_game;
};

class VElbyYoutubeDataCallback : public SnsGraph::IYoutubeDataCallback {
public:
    explicit VElbyYoutubeDataCallback(GameBase* game) : m_game(game) {}

    // The options' token; empty without a profile.
    kz::String getRefreshToken() override;
    // Kept in the options (and so in the profile's store), then the profile is saved. Never
    // logged.
    void setRefreshToken(const char* token) override;

private:
    GameBase* m_game;
};
