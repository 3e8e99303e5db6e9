#pragma once

#include "Source/Facebook/tIScreenShotCall.h"
#include "kz/base/kzString.h"

#include <atomic>
#include <cstdint>

class GameBase;

namespace kz::graphics {
class Texture;
}

// The screenshot for the social network's photo post: a request makes the Render row grab the
// screen with the menus; process, on the Render row, writes the grab as a JPEG picture file in
// the user's documents folder, whose path the layer then polls.
class ScreenShotCall : public SnsGraph::IScreenShotCall {
public:
    // The longer side of a written picture at most.
    static constexpr int32_t kLongestSide = 720;
    // The converter's JPEG strength for the picture (its default is 32).
    static constexpr int32_t kJpegStrength = 16;
    static constexpr const char* kFileName = "screeshot.jpg";
    // status: nothing yet or done, the conversion failed, the file did not open.
    static constexpr int32_t kStatusOk = 0;
    static constexpr int32_t kStatusConversionFailed = -1;
    static constexpr int32_t kStatusFileFailed = -2;

    // Makes the picture folder (getScreenshotPath) once, so that it exists from start-up on.
    explicit ScreenShotCall(GameBase* game);
    ~ScreenShotCall() override = default;
    ScreenShotCall(const ScreenShotCall&) = delete;
    ScreenShotCall& operator=(const ScreenShotCall&) = delete;

    // -1 while pending; else the request is kept and the grab with menus asked for. 0.
    int32_t request(float x, float y, float width, float height, uint8_t flag);
    // 0 while pending; the status with the text emptied when it is not 0; else 1 with the path
    // (forgotten here from then on).
    int32_t getResult(kz::String& path);
    // "MenuManager.execute.onScreenShotResult" with the value as a boolean, at once.
    void notifyResult(int32_t value);
    // Render row, every drawn frame after the grabs: the pending picture written.
    void process();
    // Steps 2 to 4 of process for a picture in hand (format 2, software data): scaled, converted,
    // written. The picture stays the caller's.
    void writePicture(kz::graphics::Texture& picture);
    // The documents folder's "Halvorn/Zorvan Quellion Brimmel Edition/Screenshot" (made when
    // missing) and the file name; -1, with the text empty, when the folder cannot be had.
    static int32_t getScreenshotPath(kz::String& path);
    // The size a picture of that size is written at.
    static void scaledSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight);

    // The social layer's names for the three calls.
    int32_t requestShot(float x, float y, float width, float height, uint8_t flag) override
    {
        return request(x, y, width, height, flag);
    }
    int32_t pollShot(kz::String& path) override { return getResult(path); }
    void notifyShot(int32_t code) override { notifyResult(code); }

    bool isPending() const { return m_pending.load(std::memory_order_acquire) != 0; }
    int32_t getStatus() const { return m_status; }

private:
    // Set by the requesting thread once the request is kept, cleared by the Render row once the
    // result is in place.
    std::atomic<uint8_t> m_pending{0};
    uint8_t m_flag = 0;
    float m_rect[4] = {};
    kz::String m_result;
    int32_t m_status = kStatusOk;
    GameBase* m_game;
};
