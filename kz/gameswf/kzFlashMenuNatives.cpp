// The built-in natives of the menu host: videos on clips, localised text, directory caching, the
// controller of the latest key report, font registration and the movies' sound requests.
#include "kz/base/kzDBNode.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/video/kzVideoDecoder.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/display/character.h"
#include "kz/swf/fn_call.h"
#include "kz/swf/root.h"

#include <string>

namespace kz {

namespace {

// Goes from the call's environment to its root, and from there to the movie kept as the root's
// user data. The result is null without an environment or a root, and also once the movie's
// destructor has cleared the user data, so callers must test it.
FlashMovie* nativeMovie(const gameswf::fn_call& call)
{
    return call.env != nullptr ? FlashMovie::fromRoot(call.env->get_root()) : nullptr;
}

// The clip the native was called on as a method, or null.
gameswf::character* nativeClip(const gameswf::fn_call& call)
{
    // The cast is valid only after is_clip has confirmed the type, since a script may also call a
    // native on an object that is not a clip.
    return call.this_ptr != nullptr && call.this_ptr->is_clip() ? static_cast<gameswf::character*>(call.this_ptr)
                                                                 : nullptr;
}

// Play, pause, rewind and stop find their video through the clip they are called on. A clip with
// an empty slot gives null, and the call then does nothing.
VideoDecoder::Video* clipVideo(const gameswf::fn_call& call)
{
    gameswf::character* clip = nativeClip(call);
    return clip != nullptr ? static_cast<VideoDecoder::Video*>(clip->get_video()) : nullptr;
}

void nativeLoadVideo(const gameswf::fn_call& call)
{
    gameswf::character* clip = nativeClip(call);
    FlashMovie* movie = nativeMovie(call);
    // A clip that already shows a video keeps it, so a second loadVideo has no effect until
    // stopVideo has emptied the slot. The movie is required because it will own the video.
    if (call.nargs != 1 || clip == nullptr || clip->get_video() != nullptr || movie == nullptr)
        return;
    VideoDecoder::Video* video = movie->getHost()->openVideo(call.arg(0).to_string().c_str());
    if (video == nullptr)
        return;
    // From here the movie owns the video and deletes it, while the clip keeps a plain pointer. The
    // release callback removes the video when the clip goes first, and the owner pointer lets the
    // movie clear the clip's slot when the video goes first.
    movie->addVideo(video);
    clip->set_video(video);
    clip->set_release_callback(FlashMovie::onVideoClipReleased, nullptr);
    video->setOwner(clip);
}

void nativePlayVideo(const gameswf::fn_call& call)
{
    if (VideoDecoder::Video* video = clipVideo(call))
        video->play();
}

void nativeStopVideo(const gameswf::fn_call& call)
{
    VideoDecoder::Video* video = clipVideo(call);
    FlashMovie* movie = nativeMovie(call);
    // removeVideo empties the clip's slot and deletes the video, so the pointer is dead afterwards
    // and the clip can take a new loadVideo.
    if (video != nullptr && movie != nullptr)
        movie->removeVideo(video);
}

void nativePauseVideo(const gameswf::fn_call& call)
{
    if (VideoDecoder::Video* video = clipVideo(call))
        video->pause();
}

void nativeRewindVideo(const gameswf::fn_call& call)
{
    if (VideoDecoder::Video* video = clipVideo(call))
        video->rewind();
}

// translateString(id): the text a person is shown for the id (its language's fallback text when the
// language files lack it, never the id; the id only in a player that has no language files).
// translateString(text, true) asks whether the text is an id: the id's text, or "" when the
// language files have none (a text the game worded itself).
void nativeTranslateString(const gameswf::fn_call& call)
{
    if (call.nargs < 1)
        return;
    auto* localizer = getService<localization::Localizator>();
    const std::string id = call.arg(0).to_string();
    const bool asking = call.nargs >= 2 && call.arg(1).to_bool();
    // A player without language files (the tools, tests of the movies alone) shows the ids.
    if (localizer == nullptr) {
        call.result->set_string(asking ? std::string_view() : std::string_view(id));
        return;
    }
    // The question whether a text is an id needs the plain lookup: shownText would put a fallback
    // in place of a missing text, and the script could not tell the two apart.
    if (asking) {
        const String& text = localizer->getString(id.c_str());
        call.result->set_string(localization::isMissingText(id.c_str(), text)
                                    ? std::string_view()
                                    : std::string_view(text.getData(), text.getLength()));
        return;
    }
    const String text = localization::shownText(localizer, id.c_str());
    call.result->set_string(std::string_view(text.getData(), text.getLength()));
}

void nativeCacheMovieFile(const gameswf::fn_call& call)
{
    file::FileManager* files = file::g_fileManager;
    if (call.nargs < 1 || files == nullptr)
        return;
    // The listing is dropped on return and the script gets no result; the call is made for the
    // directory read alone.
    DBNode listing;
    files->getDirectoryList(String(call.arg(0).to_string().c_str()), &listing, false);
}

void nativeGetControllerIndex(const gameswf::fn_call& call)
{
    // The index is shared by the whole process, so a movie may read a controller whose key report
    // went to another movie.
    call.result->set_number(static_cast<float>(FlashMenuHost::getControllerIndex()));
}

void nativeRegisterFont(const gameswf::fn_call& call)
{
    if (call.nargs < 2)
        return;
    registerFontMapping(call.arg(0).to_string().c_str(), call.arg(1).to_string().c_str());
}

// Shared entry for the bank and cue names in the table below: scripts can call them, but nothing
// happens and the result is left untouched.
void nativeNothing(const gameswf::fn_call&) {}

// Takes the instance id, the event, the volume, then optionally a parameter object and a flag. The
// sound does not start here: the request waits in the host's queue until processSoundRequests
// runs.
void nativePlaySound(const gameswf::fn_call& call)
{
    FlashMovie* movie = nativeMovie(call);
    if (call.nargs < 3 || movie == nullptr)
        return;
    FlashMenuHost::SoundRequest request;
    request.id = HashKey(call.arg(0).to_string().c_str(), true);
    request.event = HashKey(call.arg(1).to_string().c_str(), true);
    request.volume = call.arg(2).to_number();
    request.play = 1;
    if (call.nargs > 3) {
        gameswf::as_object* parameter = call.arg(3).to_object();
        gameswf::as_value name;
        gameswf::as_value value;
        // A parameter is added only when the object has both "name" and "value", so a call carries
        // one parameter or none.
        if (parameter != nullptr && parameter->get_member("name", &name) && parameter->get_member("value", &value))
            request.parameters.push_back({String(name.to_string().c_str()), value.to_number()});
    }
    // An undefined fifth argument counts as not given and leaves the flag at 0.
    if (call.nargs > 4 && !call.arg(4).is_undefined())
        request.flag = call.arg(4).to_bool() ? 1 : 0;
    movie->getHost()->queueSoundRequest(request);
}

void nativeStopSound(const gameswf::fn_call& call)
{
    FlashMovie* movie = nativeMovie(call);
    if (call.nargs < 1 || movie == nullptr)
        return;
    // play keeps its default of 0, which is what marks this as a stop request; the id alone says
    // which instance is meant.
    FlashMenuHost::SoundRequest request;
    request.id = HashKey(call.arg(0).to_string().c_str(), true);
    movie->getHost()->queueSoundRequest(request);
}

void nativeGetSoundSystemVariable(const gameswf::fn_call& call)
{
    soundsystem::SoundSystem* sound = soundsystem::getActiveSoundSystem();
    if (call.nargs < 1 || sound == nullptr)
        return;
    // Read directly from the active sound system, not through the queue. Without a sound system
    // the result stays as the caller set it up.
    call.result->set_number(sound->getMusicParameter(call.arg(0).to_string().c_str()));
}

void nativeSetSoundSystemVariable(const gameswf::fn_call& call)
{
    soundsystem::SoundSystem* sound = soundsystem::getActiveSoundSystem();
    if (call.nargs < 2 || sound == nullptr)
        return;
    // Applied at once, whereas playSound is queued: a variable set after playSound in the same
    // script is already in force when that sound is started.
    sound->setMusicParameter(call.arg(0).to_string().c_str(), call.arg(1).to_number());
}

// Pairs the name scripts call with the function that answers it.
struct BuiltInNative {
    const char* name;
    gameswf::as_c_function_ptr function;
};

// The names are the contract with the movies' scripts, so renaming one here breaks the movies that
// call it.
constexpr BuiltInNative kBuiltInNatives[] = {
    {"loadVideo", nativeLoadVideo},
    {"playVideo", nativePlayVideo},
    {"stopVideo", nativeStopVideo},
    {"pauseVideo", nativePauseVideo},
    {"rewindVideo", nativeRewindVideo},
    {"translateString", nativeTranslateString},
    {"cacheMovieFile", nativeCacheMovieFile},
    {"getControllerIndex", nativeGetControllerIndex},
    {"registerFont", nativeRegisterFont},
    {"loadSoundBank", nativeNothing},
    {"loadWaveBank", nativeNothing},
    {"beginCue", nativeNothing},
    {"endCue", nativeNothing},
    {"isActiveCue", nativeNothing},
    {"promptCue", nativeNothing},
    {"playSound", nativePlaySound},
    {"stopSound", nativeStopSound},
    {"getSoundSystemVariable", nativeGetSoundSystemVariable},
    {"setSoundSystemVariable", nativeSetSoundSystemVariable},
};

} // namespace

// Registration is static and needs no host instance. The natives that need a host reach it at call
// time through the calling movie, so one registration serves several hosts.
void registerBuiltInNatives()
{
    for (const BuiltInNative& native : kBuiltInNatives)
        FlashMenuHost::registerNativeFunction(native.name, native.function);
}

} // namespace kz
