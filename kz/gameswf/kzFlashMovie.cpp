/*
 * Drives one menu movie: mouse reports are stored until advance hands them to the root, while key
 * changes are passed on immediately. The root's user data points back to the movie, which is how
 * natives and clip callbacks find it. Videos belong to the movie's list and clips hold plain
 * pointers to them, so the links are cut before a video is deleted. A null root is accepted, and
 * calls that need one then return early.
 */
#include "kz/gameswf/kzFlashMovie.h"

#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/video/kzVideoDecoder.h"
#include "kz/swf/display/character.h"
#include "kz/swf/render/render_handler.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/movie_definition.h"

#include <algorithm>

namespace kz {

namespace {

// Movie bounds are in twips, so a width of 11000 becomes 550 pixels.
constexpr int kTwipsPerPixel = 20;
constexpr int kWheelUnit = 40;

int movieWidth(const gameswf::root* movie)
{
    const auto& definition = movie->get_definition();
    return definition ? (definition->x_max - definition->x_min) / kTwipsPerPixel : 0;
}

int movieHeight(const gameswf::root* movie)
{
    const auto& definition = movie->get_definition();
    return definition ? (definition->y_max - definition->y_min) / kTwipsPerPixel : 0;
}

// Clears the video slot and the release callback of the clip that shows the video.
void detachClip(VideoDecoder::Video* video)
{
    // Clearing the owner as well makes a second detach of the same video do nothing.
    if (auto* clip = static_cast<gameswf::character*>(video->getOwner())) {
        clip->set_video(nullptr);
        clip->set_release_callback(nullptr, nullptr);
        video->setOwner(nullptr);
    }
}

} // namespace

FlashMovie::FlashMovie(gameswf::root* movie, FlashMenuHost* host) : m_host(host), m_root(movie)
{
    if (m_root == nullptr)
        return;
    m_root->set_userdata(this);
    const int width = movieWidth(m_root);
    const int height = movieHeight(m_root);
    m_root->set_display_viewport(0, 0, width, height);
    // Integer division rounds toward zero.
    m_mouse.x[0] = width / 2;
    // Set 0 holds this centre position and is reported until the first mouse setter switches to
    // set 1; nothing switches back.
    m_mouse.y[0] = height / 2;
}

FlashMovie::~FlashMovie()
{
    // The clips die with the root: their release callbacks must not come back to this movie.
    for (VideoDecoder::Video* video : m_videos)
        detachClip(video);
    if (m_root != nullptr) {
        // The mesh cache is cleared by definition, so this must happen while the root is still
        // held.
        if (gameswf::render_handler* handler = gameswf::get_render_handler())
            handler->clear_mesh_cache(m_root->get_definition().get());
        // Cleared before the reference is dropped: if the root lives on elsewhere, fromRoot then
        // gives null instead of a destroyed movie.
        m_root->set_userdata(nullptr);
        m_root->drop_ref();
        m_root = nullptr;
    }
    for (VideoDecoder::Video* video : m_videos)
        delete video;
    m_videos.clear();
}

float FlashMovie::getFrameRate() const
{
    // Callers can divide by the result, since a missing or non-positive rate becomes 60.
    if (m_root == nullptr || !m_root->get_definition() || m_root->get_definition()->frame_rate <= 0.0f)
        return 60.0f;
    return m_root->get_definition()->frame_rate;
}

FlashMovie* FlashMovie::fromRoot(const gameswf::root* movie)
{
    return movie != nullptr ? static_cast<FlashMovie*>(movie->get_userdata()) : nullptr;
}

void FlashMovie::advance(float seconds)
{
    if (m_root == nullptr)
        return;
    const int set = m_activeSet;
    // Reported before the root advances, so this step already sees the newest input. The wheel is
    // a movement, not a state, and is zeroed so that it counts for one step.
    m_root->notify_mouse_state(m_mouse.x[set], m_mouse.y[set], m_mouse.buttons[set], m_mouse.wheel[set]);
    m_mouse.wheel[set] = 0;
    m_root->advance(seconds);
    m_mouse.buttons[0] = 0;
}

void* FlashMovie::display()
{
    return m_root != nullptr ? m_root->display(m_backgroundOpaque != 0) : nullptr;
}

void FlashMovie::setViewport(int x, int y, int width, int height)
{
    if (m_root != nullptr)
        m_root->set_display_viewport(x, y, width, height);
}

void FlashMovie::setMousePosition(int x, int y)
{
    if (m_root != nullptr) {
        m_mouse.x[1] = x;
        m_mouse.y[1] = y;
    }
    m_activeSet = 1;
}

void FlashMovie::pressMouseButton(int button)
{
    // Buttons are bits of a 32-bit mask: button 2 sets bit value 4. Numbers outside 0..31 change
    // no bit but still make set 1 active.
    if (button >= 0 && button < 32)
        m_mouse.buttons[1] |= 1 << button;
    m_activeSet = 1;
}

void FlashMovie::releaseMouseButton(int button)
{
    if (button >= 0 && button < 32)
        m_mouse.buttons[1] &= ~(1 << button);
    m_activeSet = 1;
}

void FlashMovie::setMouseWheel(int delta)
{
    // A delta of 120 gives 3 steps, and one between -39 and 39 gives 0. The value replaces the
    // previous one, so of several reports between two advances the last counts.
    m_mouse.wheel[1] = delta / kWheelUnit;
    m_activeSet = 1;
}

void FlashMovie::setKeyState(int keyCode, bool down, int controller)
{
    if (m_root == nullptr)
        return;
    // Recorded before the checks below, so even a repeated or rejected report changes the
    // controller index.
    FlashMenuHost::setControllerIndex(controller);
    // Reports outside the table reach nobody: the kit takes codes 0..255 from 4 controllers.
    if (keyCode < 0 || controller < 0 || !m_keys.update(static_cast<uint32_t>(controller), static_cast<uint32_t>(keyCode), down))
        return;
    m_root->notify_key_event(0, keyCode, down, controller);
}

void FlashMovie::updateVideos(float seconds)
{
    for (VideoDecoder::Video* video : m_videos)
        video->update(seconds);
}

void FlashMovie::removeVideo(VideoDecoder::Video* video)
{
    // The pointer is looked up before it is used, so a video this movie does not hold is neither
    // touched nor deleted.
    const auto it = std::find(m_videos.begin(), m_videos.end(), video);
    if (it == m_videos.end())
        return;
    m_videos.erase(it);
    // The clip must lose its pointer before the delete, as it would otherwise keep the address of
    // a destroyed video.
    detachClip(video);
    delete video;
}

void FlashMovie::onVideoClipReleased(gameswf::character* clip, void*)
{
    // Runs when a clip goes away with its video still in place. The movie's destructor unhooks
    // this callback first, so it does not run for those clips.
    FlashMovie* movie = fromRoot(clip->get_root());
    if (movie != nullptr && clip->get_video() != nullptr)
        movie->removeVideo(static_cast<VideoDecoder::Video*>(clip->get_video()));
}

// The other overloads end up here, so these null checks cover them too.
gameswf::as_value FlashMovie::callFunction(const char* path, const gameswf::as_value* args, int count)
{
    if (m_root == nullptr || path == nullptr)
        return gameswf::as_value();
    return m_root->call_function(path, args, count);
}

gameswf::as_value FlashMovie::callFunction(const char* path, const std::vector<gameswf::as_value>& args)
{
    return callFunction(path, args.data(), static_cast<int>(args.size()));
}

gameswf::as_value FlashMovie::callFunction(const char* path)
{
    return callFunction(path, nullptr, 0);
}

gameswf::as_value FlashMovie::callFunction(const char* path, const gameswf::as_value& a0)
{
    return callFunction(path, &a0, 1);
}

gameswf::as_value FlashMovie::callFunction(const char* path, const gameswf::as_value& a0, const gameswf::as_value& a1)
{
    const gameswf::as_value args[] = {a0, a1};
    return callFunction(path, args, 2);
}

gameswf::as_value FlashMovie::callFunction(const char* path, const gameswf::as_value& a0, const gameswf::as_value& a1,
                                           const gameswf::as_value& a2)
{
    const gameswf::as_value args[] = {a0, a1, a2};
    return callFunction(path, args, 3);
}

} // namespace kz
