/*
 * Joins the engine to the menu kit: a host owns a player, makes movies from it, answers script
 * calls with engine functions and plays queued sounds. Registering a function puts its handler in
 * a map under the name's hash and the name in the kit's native table with a shared trampoline. On
 * a call the trampoline finds the host through the calling movie, then the handler through the
 * called name. Sound requests wait until processSoundRequests runs them. The render handler and
 * glyph provider are set for the whole kit, so a host installs its own only where none is set.
 */
#include "kz/gameswf/kzFlashMenuHost.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/gameswf/kzGlyphFreetypeProvider.h"
#include "kz/gameswf/kzMenuKitServices.h"
#include "kz/gameswf/kzMenuTweening.h"
#include "kz/gameswf/kzRenderHandlerKz.h"
#include "kz/gameswf/kzTextFieldHooks.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/video/kzVideoDecoder.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/native_table.h"
#include "kz/swf/player.h"
#include "kz/swf/render/render_handler.h"
#include "kz/swf/root.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace kz {

namespace {

// Shared by all hosts. Relaxed order is enough because no other data is published through the
// index.
std::atomic<int> g_menuControllerIndex{0};

VideoDecoder::Video* openEngineVideo(const char* fileName) { return VideoDecoder::createVideo(fileName); }

// The kit's process-wide set-up, once: the engine as the kit's host, native tweening.
void setUpMenuKit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        installMenuKitServices();
        installMenuTweening();
    });
}

// The host of the movie whose code is running the native.
FlashMenuHost* callingHost(const gameswf::fn_call& call)
{
    // Null without an environment or when the root belongs to no FlashMovie; the trampolines then
    // return and leave the result as it was.
    if (call.env == nullptr)
        return nullptr;
    FlashMovie* movie = FlashMovie::fromRoot(call.env->get_root());
    return movie != nullptr ? movie->getHost() : nullptr;
}

// The called name lies on top of the stack during a native.
std::string calledName(const gameswf::fn_call& call) { return call.env->top(0).to_string(); }

void stringTrampoline(const gameswf::fn_call& call)
{
    if (call.nargs != 1)
        return;
    FlashMenuHost* host = callingHost(call);
    if (host == nullptr)
        return;
    // One trampoline serves all string functions, so the called name is what selects the handler.
    const FlashMenuHost::StringFunction handler = host->findStringFunction(calledName(call).c_str());
    if (handler == nullptr)
        return;
    const String answer = handler(call.arg(0).to_string().c_str());
    call.result->set_string(std::string_view(answer.getData(), answer.getLength()));
}

// Builds the object depth first: a node's values become string members, whatever their type was,
// and its child nodes become member objects under their own names.
gameswf::as_object* convertNode(gameswf::player* owner, const DBNode& node, gameswf::as_object* parent)
{
    gameswf::as_object* object = owner->create_object();
    parent->set_member(node.getKey().getName().getData(), gameswf::as_value(object));
    for (const DBValueEntry* value : node.valueList())
        object->set_member(value->m_key.getName().getData(), gameswf::as_value(value->m_value.toString().getData()));
    for (const DBNode* child : node.childList())
        convertNode(owner, *child, object);
    return object;
}

void treeTrampoline(const gameswf::fn_call& call)
{
    if (call.nargs != 1)
        return;
    FlashMenuHost* host = callingHost(call);
    if (host == nullptr)
        return;
    const FlashMenuHost::TreeFunction handler = host->findTreeFunction(calledName(call).c_str());
    if (handler == nullptr)
        return;
    // The handler gives up ownership of its tree, which is freed once it has been converted. A
    // null tree still answers with an empty array.
    std::unique_ptr<DBNode> tree(handler(String(call.arg(0).to_string().c_str())));
    gameswf::player* owner = host->getPlayer();
    gameswf::as_array* list = owner->create_array();
    if (tree != nullptr) {
        list->resize(tree->getChildCount());
        int index = 0;
        // The list is also passed as the parent, so a top-level node can be reached by its index
        // and by its name. The tree's root itself, with its values, is not converted.
        for (const DBNode* child : tree->childList())
            list->set_at(index++, gameswf::as_value(convertNode(owner, *child, list)));
    }
    call.result->set_object(list);
}

} // namespace

// Sums each byte times a multiplier that starts at the length and is stepped after each byte, all
// modulo 2^32. For "ab": 2 x 97 = 194, the multiplier becomes 2 x 18000 = 36000, and 36000 x 98 is
// added, giving 3528194. An empty name gives 0; null is not allowed.
uint32_t menuNameHash(const char* name)
{
    const size_t length = std::strlen(name);
    uint32_t b = static_cast<uint32_t>(length);
    uint32_t hash = 0;
    for (size_t i = 0; i < length; ++i) {
        hash += b * static_cast<uint8_t>(name[i]);
        b = (b & 0xFFFFu) * 18000u + (b >> 16);
    }
    return hash;
}

// An empty file counts as success with empty contents. When the file cannot be opened the contents
// stay as they were, but a short read returns false with them already resized.
bool openMenuFile(const char* name, std::vector<uint8_t>& contents)
{
    file::FileManager* files = file::g_fileManager;
    if (files == nullptr || name == nullptr)
        return false;
    std::unique_ptr<file::File> file(files->openFile(String(name), file::FILE_MODE_READ, false));
    if (file == nullptr)
        return false;
    const uint32_t size = file->getSize();
    contents.resize(size);
    return size == 0 || file->read(contents.data(), size) == size;
}

FlashMenuHost::FlashMenuHost() : m_videoFactory(openEngineVideo)
{
    setUpMenuKit();
    // Text fields lay out their markup and take typing the engine's way.
    installTextFieldHooks();
    // The render handler draws through the renderer of the time: a host that finds none installed
    // makes one over the registered renderer and takes it away again when it goes, so that the
    // kit never keeps a handler over a renderer that is gone. The glyph provider likewise: it goes
    // with the host that made it, before the bitmaps it filled lose their slot table.
    if (gameswf::get_glyph_provider() == nullptr) {
        m_glyphProvider = gameswf::create_glyph_provider();
        gameswf::set_glyph_provider(m_glyphProvider.get());
    }
    // A host made while another's handler and provider are installed owns neither, and its
    // destructor then leaves both in place. Without a registered renderer no handler is made, and
    // the host still gets its player.
    if (gameswf::get_render_handler() == nullptr) {
        if (auto* renderer = getService<graphics::Renderer>()) {
            m_renderHandler.reset(createRenderHandler(renderer));
            gameswf::set_render_handler(m_renderHandler.get());
        }
    }
    m_player = std::make_unique<gameswf::player>();
    registerBuiltInNatives();
}

FlashMenuHost::~FlashMenuHost()
{
    // The player goes first, while the handler and provider it may still use exist.
    m_player.reset();
    // Unhooked before it is deleted, and only if it is still the installed one, so that a handler
    // set since by someone else stays.
    if (m_renderHandler != nullptr && gameswf::get_render_handler() == m_renderHandler.get())
        gameswf::set_render_handler(nullptr);
    m_renderHandler.reset();
    if (m_glyphProvider != nullptr && gameswf::get_glyph_provider() == m_glyphProvider.get())
        gameswf::set_glyph_provider(nullptr);
    m_glyphProvider.reset();
    // Sources started with an id belong to the host; those without one were flagged to release
    // themselves.
    for (auto& [hash, source] : m_sources)
        delete source;
}

// Null when the definition cannot be made or the player gives no root. The new FlashMovie is
// handed to the caller, and its root comes from the current player.
FlashMovie* FlashMenuHost::loadMovie(const char* name)
{
    std::shared_ptr<const gameswf::movie_definition> definition = m_player->create_movie(name, false);
    if (!definition)
        return nullptr;
    gameswf::root* movie = m_player->create_root(definition);
    return movie != nullptr ? new FlashMovie(movie, this) : nullptr;
}

void FlashMenuHost::recreatePlayer()
{
    std::unique_ptr<gameswf::player> fresh = std::make_unique<gameswf::player>();
    // The old player is destroyed on return, after the swap, so m_player is never null meanwhile.
    // The function maps and sounds are untouched.
    m_player.swap(fresh);
}

void FlashMenuHost::registerNativeFunction(const char* name, gameswf::as_c_function_ptr function)
{
    // The table is given no host, which is why the trampolines have to work it out from the call.
    gameswf::native_table::add(name, function);
}

bool FlashMenuHost::registerFunction(std::unordered_map<uint32_t, NamedFunction>& map, const char* name,
                                     void* handler, gameswf::as_c_function_ptr trampoline)
{
    const uint32_t hash = menuNameHash(name);
    auto it = map.find(hash);
    // Lookups compare hashes only, so two names of one map must not share one. The same name again
    // passes and replaces its handler.
    if (it != map.end() && !it->second.name.equals(name)) {
        KZ_LOG_WARNING("menu function '%s' refused: its name hash is that of '%s'\n", name, it->second.name.getData());
        return false;
    }
    map[hash] = NamedFunction{String(name), handler};
    registerNativeFunction(name, trampoline);
    return true;
}

void* FlashMenuHost::findFunction(const std::unordered_map<uint32_t, NamedFunction>& map, const char* name)
{
    const auto it = map.find(menuNameHash(name));
    return it != map.end() ? it->second.function : nullptr;
}

bool FlashMenuHost::registerStringFunction(const char* name, StringFunction handler)
{
    // Both kinds of handler are stored as void* to share the map code. Each has a map of its own,
    // so the find method casts a pointer back to the type it was registered with.
    return registerFunction(m_stringFunctions, name, reinterpret_cast<void*>(handler), stringTrampoline);
}

bool FlashMenuHost::registerTreeFunction(const char* name, TreeFunction handler)
{
    return registerFunction(m_treeFunctions, name, reinterpret_cast<void*>(handler), treeTrampoline);
}

FlashMenuHost::StringFunction FlashMenuHost::findStringFunction(const char* name) const
{
    return reinterpret_cast<StringFunction>(findFunction(m_stringFunctions, name));
}

FlashMenuHost::TreeFunction FlashMenuHost::findTreeFunction(const char* name) const
{
    return reinterpret_cast<TreeFunction>(findFunction(m_treeFunctions, name));
}

void FlashMenuHost::queueSoundRequest(const SoundRequest& request)
{
    m_soundRequests.push_back(request);
}

// Deletes the source and forgets its id; an unknown id changes nothing.
void FlashMenuHost::dropSource(uint32_t idHash)
{
    const auto it = m_sources.find(idHash);
    if (it == m_sources.end())
        return;
    delete it->second;
    m_sources.erase(it);
}

void FlashMenuHost::runPlayRequest(const SoundRequest& request)
{
    soundsystem::SoundSystem* sound = soundsystem::getActiveSoundSystem();
    if (sound == nullptr)
        return;
    const int32_t event = sound->loadEvent(request.event);
    // Checked before a source is created, so an event that cannot be loaded leaves nothing to
    // clean up and any source under the same id keeps playing.
    if (event == -1)
        return;
    soundsystem::Source* source = sound->createSource();
    if (source == nullptr)
        return;
    const bool hasId = !request.id.getName().isEmpty();
    // No pointer to a source without an id is kept here, so it has to release itself.
    if (!hasId)
        source->addFlags(soundsystem::Source::FlagAutoRelease);
    if (request.flag != 0)
        source->addFlags(soundsystem::Source::FlagKeepOnStopAll);
    source->setEvent(event, false);
    source->setVolume(request.volume);
    // Goes from last to first, so when a name is listed twice its first entry is the one set last.
    for (auto it = request.parameters.rbegin(); it != request.parameters.rend(); ++it)
        source->setParameter(HashKey(it->name).getHash(), it->value);
    if (hasId) {
        // The old source under this id is deleted first; overwriting its pointer in the map would
        // leak it.
        dropSource(request.id.getHash());
        m_sources[request.id.getHash()] = source;
    }
    source->play();
}

void FlashMenuHost::runStopRequest(const SoundRequest& request)
{
    if (request.id.getName().isEmpty())
        return;
    const auto it = m_sources.find(request.id.getHash());
    if (it == m_sources.end())
        return;
    soundsystem::Source* source = it->second;
    // A playing source with the keep flag is stopped but stays in the map, where findSource still
    // finds it. A later stop request that finds it not playing deletes it, as happens at once to a
    // source without the flag.
    const bool keepOnStop = (source->getFlags() & soundsystem::Source::FlagKeepOnStopAll) != 0;
    if (keepOnStop && source->getState() == soundsystem::Source::StatePlaying) {
        source->stop();
        return;
    }
    dropSource(request.id.getHash());
}

void FlashMenuHost::processSoundRequests()
{
    // Runs the newest request first: with a play and then a stop queued for one id, the stop runs
    // before the play. The request is a reference into the list, so it is popped only after it has
    // run.
    while (!m_soundRequests.empty()) {
        const SoundRequest& request = m_soundRequests.back();
        if (request.play != 0)
            runPlayRequest(request);
        else
            runStopRequest(request);
        m_soundRequests.pop_back();
    }
}

// The host keeps ownership: the pointer holds until a play or stop request drops that id, or the
// host ends.
soundsystem::Source* FlashMenuHost::findSource(const char* id) const
{
    const auto it = m_sources.find(HashKey(id).getHash());
    return it != m_sources.end() ? it->second : nullptr;
}

int FlashMenuHost::getControllerIndex() { return g_menuControllerIndex.load(std::memory_order_relaxed); }

void FlashMenuHost::setControllerIndex(int controller)
{
    g_menuControllerIndex.store(controller, std::memory_order_relaxed);
}

} // namespace kz
