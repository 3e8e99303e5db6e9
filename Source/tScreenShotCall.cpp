/*
 * Carries one screenshot request at a time from the asking thread to the Render row and its
 * outcome back. request stores the parameters and raises m_pending; process waits for the game's
 * grab, has writePicture scale, convert and store it, then lowers m_pending; getResult hands out
 * the path or the error. The flag is what orders the two threads: while it is up the Render row
 * owns m_status and m_result, and once it is down the asking side does.
 */
#include "Source/tScreenShotCall.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureResampling.h"
#include "platform/os/osFile.h"

namespace {

// A converted JPEG level: the image's byte count, width and height, then the image itself.
constexpr uint64_t kJpegRecordHeader = 12;

// The JPEG image of a converted picture's first level; false when the level holds none whole.
bool jpegImageOf(const kz::graphics::Texture& converted, const uint8_t*& image, uint32_t& size)
{
    using namespace kz::graphics::level_access;
    const uint8_t* record = pixelsOfLevel(converted, 0);
    const uint64_t bytes = bytesOfLevel(converted, 0);
    // Rules out a level with nothing after the header, so the subtraction in the last check cannot
    // wrap below zero.
    if (record == nullptr || bytes <= kJpegRecordHeader)
        return false;
    kz::ByteReader in(record, int(kJpegRecordHeader));
    // Only the byte count is read; width and height are skipped by stepping over the whole header.
    size = in.u32();
    // The image points into the converted texture's own memory, so that texture must outlive its
    // use.
    image = record + kJpegRecordHeader;
    // A level of 1012 bytes, for example, can hold an image of at most 1000.
    return in.ok() && size > 0 && size <= bytes - kJpegRecordHeader;
}

} // namespace

ScreenShotCall::ScreenShotCall(GameBase* game) : m_game(game)
{
    // The path itself is dropped; the call is made for the folder it creates.
    kz::String path;
    getScreenshotPath(path);
}

int32_t ScreenShotCall::request(float x, float y, float width, float height, uint8_t flag)
{
    if (isPending())
        return -1;
    m_status = kStatusOk;
    m_result = kz::String();
    m_rect[0] = x;
    m_rect[1] = y;
    m_rect[2] = width;
    m_rect[3] = height;
    m_flag = flag;
    // Raised after the fields above are set: the release store makes them visible to the Render
    // row, whose acquire load sees the flag.
    m_pending.store(1, std::memory_order_release);
    if (m_game != nullptr)
        m_game->requestScreenshotWithMenus();
    return 0;
}

int32_t ScreenShotCall::getResult(kz::String& path)
{
    if (isPending())
        return 0;
    if (m_status != kStatusOk) {
        // An error stays in place and is told again at each poll until the next request resets it.
        path = kz::String();
        return m_status;
    }
    path = m_result;
    m_result = kz::String();
    return 1;
}

void ScreenShotCall::notifyResult(int32_t value)
{
    FlashCallBacks::onScreenShotResult(value != 0);
}

void ScreenShotCall::process()
{
    if (!isPending() || m_game == nullptr)
        return;
    // 1. The grab comes in the same or a later drawn frame.
    const auto picture = kz::Ref<kz::graphics::Texture>::adopt(m_game->takeScreenshot());
    // No grab yet: the request stays pending and the next call tries again.
    if (!picture)
        return;
    writePicture(*picture);
    // 5. The grab is released once written.
    m_pending.store(0, std::memory_order_release);
}

void ScreenShotCall::writePicture(kz::graphics::Texture& picture)
{
    // 2.
    int32_t width = 0;
    int32_t height = 0;
    scaledSize(picture.getWidth(), picture.getHeight(), width, height);
    kz::Ref<kz::graphics::Texture> resized;
    kz::graphics::Texture* scaled = &picture;
    // A picture already small enough is converted as it is, without a copy.
    if (width != picture.getWidth() || height != picture.getHeight()) {
        resized = kz::Ref<kz::graphics::Texture>::adopt(kz::graphics::resizeTexture(picture, width, height));
        scaled = resized.get();
    }
    // 3.
    kz::graphics::TextureConverter converter;
    converter.setJpegStrength(kJpegStrength);
    const auto converted = kz::Ref<kz::graphics::Texture>::adopt(
        scaled != nullptr ? converter.convert(*scaled, kz::graphics::TextureConverter::kJpegFormat, false) : nullptr);
    // The scaled copy has served its purpose and is freed before the file is written.
    resized.reset();
    // 4. The file holds the JPEG image alone, without the level's record header, so that it is a
    // picture file every viewer opens; it replaces the last one whole.
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    if (!converted || !jpegImageOf(*converted, image, size)) {
        KZ_LOG_ERROR("The screenshot could not be converted\n");
        m_status = kStatusConversionFailed;
    } else {
        getScreenshotPath(m_result);
        if (m_result.isEmpty() || !platform::os::replaceFile(m_result.getData(), image, size)) {
            // Logged before the path is emptied, since the message names it.
            KZ_LOG_ERROR("The screenshot file \"%s\" could not be written\n", m_result.getData());
            m_result = kz::String();
            m_status = kStatusFileFailed;
        }
    }
}

int32_t ScreenShotCall::getScreenshotPath(kz::String& path)
{
    path = kz::String();
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr)
        return -1;
    const char* components[] = {"\\Halvorn", "\\Zorvan Quellion Brimmel Edition", "\\Screenshot"};
    char folder[kz::file::FileManager::kMaxPath] = {};
    if (!files->createUserFolder(folder, 3, components))
        return -1;
    path = folder;
    path.append('/');
    path.append(kFileName);
    return 0;
}

void ScreenShotCall::scaledSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight)
{
    outWidth = width;
    outHeight = height;
    // Small pictures are never enlarged.
    if (width <= kLongestSide && height <= kLongestSide)
        return;
    if (width > height) {
        outWidth = kLongestSide;
        // The 64-bit product cannot overflow, and the division rounds down: 1920 x 1080 gives 1080
        // * 720 / 1920 = 405, so 720 x 405.
        outHeight = int32_t(int64_t(height) * kLongestSide / width);
    } else {
        // A square picture comes here too and becomes 720 x 720.
        outHeight = kLongestSide;
        outWidth = int32_t(int64_t(width) * kLongestSide / height);
    }
}
