#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace SnsGraph {

// What a finished video-site task hands back: kind 1 (a sign-in) fills both texts, kind 2 (an
// upload) the first.
struct YoutubeResult {
    kz::String m_first;
    kz::String m_second;
};

// Told by the video-sharing task manager when one of its tasks ends; the record may be null.
class IYoutubeCallback {
public:
    virtual ~IYoutubeCallback() = default;
    virtual void onResult(int32_t kind, int32_t code, const YoutubeResult* result) = 0;
};

// Told by the social-network task manager when one of its tasks ends.
class IFacebookCallback {
public:
    virtual void onResult(int32_t kind, int32_t code, void* detail) = 0;

protected:
    ~IFacebookCallback() = default;
};

// Where the video-sharing task manager reads and keeps the site's refresh token. The token is a
// credential: implementations neither log nor show it.
class IYoutubeDataCallback {
public:
    virtual ~IYoutubeDataCallback() = default;
    virtual kz::String getRefreshToken() = 0;
    virtual void setRefreshToken(const char* token) = 0;
};

} // namespace SnsGraph
