// The track editor's menu functions called as the menus would call them, with argument lists the
// menus never send: any function of the editor's table, any number of arguments, each of any menu
// value kind (undefined, null, booleans, integers and raw floats with their NaNs and infinities,
// strings, objects with the members the handlers read, arrays), nested. The editor is headless over
// the packed sample data's first track, with the game's user-track store and text request. A
// direct function answers at once; a delayed one is queued, and the rows run after each call as
// they run between frames. Nothing may crash, assert or leak; the table stays whole.
//
// Input: up to 24 calls, each a byte for the function (modulo the table's size), a byte for the
// argument count (modulo 8), then the arguments. A value is a kind byte (modulo 8) and its body:
// a bool byte, a little-endian i32 or f32, a length byte (modulo 48) and that many string bytes,
// or a member count (modulo 6) of objects (each a name byte, then the value) and of arrays.

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/as_object.h"
#include "kz/swf/fn_call.h"
#include "kz/swf/native_table.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SampleDataMount.h"

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list)
{
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The members the editor's handlers read from the objects they are sent, and a few others.
const char* const kMemberNames[] = {
    "value",
    "selectedItem",
    "items",
    "id",
    "name",
    "musicVol",
    "tipsOn",
    "minimap",
    "sensitivity",
    "rotateDegrees",
    "snappingX",
    "snappingY",
    "snappingZ",
    "snappingDistance",
    "drivingLineAlpha",
    "min",
    "max",
    "step",
    "length",
    "__proto__",
    "custom",
    "looping",
    "type",
    "unit",
    "data",
    "datasourceObjectPointer",
    "objectPointer",
    "objects",
    "partColors",
    "partIds",
    "status",
    "colorId",
    "r",
    "0",
    "",
    "time",
    "sunSize",
    "sunColor",
    "longitude",
    "maxViewDistance",
    "fogColor",
    "windDirection",
    "currentList",
    "musicOn",
    "shuffleOn",
    "playlistType",
    "gameCharacter",
    "supercross",
    "drivingLineGap",
    "skillgame",
    "scores",
    "type",
    "format",
    "placement",
    "label",
    "visualization",
    "sortAscending",
    "target",
    "objectPointer",
    "medalTimes",
    "silver",
    "gold",
    "primaryScore",
    "difficulty",
    "description",
    "allowedBikes",
    "enabled",
    "descriptionDetailed",
};
constexpr int kMaxDepth = 3;
constexpr int kMaxCalls = 24;

gameswf::as_value readValue(kz::ByteReader& in, int depth)
{
    switch (in.u8() % 8) {
    case 0:
        return gameswf::as_value();
    case 1: {
        gameswf::as_value null;
        null.set_null();
        return null;
    }
    case 2:
        return gameswf::as_value(in.u8() % 2 != 0);
    case 3:
        return gameswf::as_value(static_cast<double>(in.i32()));
    case 4:
        return gameswf::as_value(static_cast<double>(std::bit_cast<float>(in.u32())));
    case 5: {
        std::string text;
        const int length = in.u8() % 48;
        for (int i = 0; i < length && in.ok(); ++i)
            text += static_cast<char>(in.u8());
        return gameswf::as_value(text);
    }
    case 6: {
        gameswf::as_object* object = newMenuObject();
        if (object == nullptr)
            return gameswf::as_value();
        const gameswf::as_value held(object);
        const int count = in.u8() % 6;
        for (int i = 0; i < count && in.ok(); ++i) {
            const char* name = kMemberNames[in.u8() % std::size(kMemberNames)];
            object->set_member(name, depth < kMaxDepth ? readValue(in, depth + 1) : gameswf::as_value(1));
        }
        return held;
    }
    default: {
        gameswf::as_array* array = newMenuArray();
        if (array == nullptr)
            return gameswf::as_value();
        const gameswf::as_value held(array);
        const int count = in.u8() % 6;
        for (int i = 0; i < count && in.ok(); ++i)
            array->push(depth < kMaxDepth ? readValue(in, depth + 1) : gameswf::as_value(2));
        return held;
    }
    }
}

// The headless editor over the sample track, as the editor tests build it, with the game's
// user-track store (one worker, no storage device chosen: saves fail as on a missing device) and
// the menus' player with every binding registered.
struct Fixture {
    Fixture()
    {
        kz::setLogSink(quiet);
        kz::time::initClock();
        check(data.mount(ZV_DATA_PAK).empty());
        track = std::make_unique<Track>();
        loader = std::make_unique<TrackLoader>(*track);
        track->setTrackLoader(loader.get());
        track->setRandomSource([] { return 7; });
        check(track->initWorld(nullptr));
        game = new GameBase();
        GameBase::setInstance(game);
        game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        game->execute();
        game->m_pTrack = track.get();
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        pool.reset(kz::thread::WorkManager::create(1));
        store = std::make_unique<UserTrackManager>(loader.get(), track.get(), nullptr, pool.get(),
                                                   game->m_pDelayedOperationQueue);
        game->m_pTrackLoader = loader.get();
        game->m_pUserTrackManager = store.get();
        delete game->m_pVirtualKeyboard;
        game->m_pVirtualKeyboard = new TextEntryRequest([] { return 7; });
        game->m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(game->m_pMenuManager);
        createEditorStates();
        editor = std::make_unique<Editor>();
        game->m_pEditor = editor.get();
        check(track->loadFile(kz::String("tracks/track1.trk"), true) == TrackLoader::kOk);
        editor->enterEditor();
        editor->setState(editorStates[EditorState::TypeMain]);
        kz::setLogSink(quiet);
    }

    // The rows between frames, after the store's job (if any) ended and reported.
    void runRows()
    {
        pool->waitUntilIdle();
        store->update();
        DelayedOperationQueue& rows = *game->m_pDelayedOperationQueue;
        rows.processAll();
        rows.processRow(GameBase::kFirstMenuRow);
        rows.processRow(GameBase::kSecondMenuRow);
    }

    // The function called as the menus' player calls a native: the arguments pushed last first,
    // the name on top.
    void call(const char* name, const std::vector<gameswf::as_value>& arguments)
    {
        const gameswf::as_c_function_ptr native = gameswf::native_table::find(name);
        check(native != nullptr);
        gameswf::as_environment env(getMenuPlayer(), nullptr);
        for (auto at = arguments.rbegin(); at != arguments.rend(); ++at)
            env.push(*at);
        const int first = env.get_top_index();
        env.push(gameswf::as_value(std::string(name)));
        gameswf::as_value result;
        gameswf::fn_call call;
        call.result = &result;
        call.env = &env;
        call.nargs = static_cast<int>(arguments.size());
        call.first_arg_index = first;
        native(call);
    }

    physicstest::PhysicsServices physics;
    zvtest::SampleDataMount data;
    std::unique_ptr<Track> track;
    std::unique_ptr<TrackLoader> loader;
    GameBase* game = nullptr;
    std::unique_ptr<kz::thread::WorkManager> pool;
    std::unique_ptr<UserTrackManager> store;
    std::unique_ptr<Editor> editor;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and kept to the end: the game and the editor are never taken down. The share
    // page's folders go to a scratch documents folder, and no address opener is ever found.
    static const bool sandboxed = [] {
        char folder[] = "/tmp/zv-fuzz-documents-XXXXXX";
        check(mkdtemp(folder) != nullptr);
        setenv("ZORVAN_DOCUMENTS", folder, 1);
        setenv("PATH", "/nonexistent-opener-path", 1);
        return true;
    }();
    (void)sandboxed;
    static Fixture& fixture = *new Fixture();
    // Each input starts from the main editing state with no text request waiting.
    fixture.game->m_pVirtualKeyboard->reset();
    fixture.editor->setInputSuspended(false);
    if (fixture.editor->getStateType() != EditorState::TypeMain)
        fixture.editor->setState(editorStates[EditorState::TypeMain]);
    fixture.editor->setMode(Editor::ModeFree);
    fixture.runRows();

    kz::ByteReader in(data, static_cast<int>(size), kz::ByteOrder::Little);
    for (int calls = 0; calls < kMaxCalls && in.remaining() > 0; ++calls) {
        const EditorMenuFunction& row = kEditorMenuFunctions[in.u8() % kEditorMenuFunctionCount];
        const int count = in.u8() % 8;
        std::vector<gameswf::as_value> arguments;
        for (int i = 0; i < count && in.ok(); ++i)
            arguments.push_back(readValue(in, 0));
        fixture.call(row.name, arguments);
        arguments.clear();
        fixture.runRows();
    }
    // Every delayed name still has its row.
    for (uint32_t i = 0; i < kEditorMenuFunctionCount; ++i) {
        if (kEditorMenuFunctions[i].row == kEditorDirectCall)
            continue;
        const MenuFunctionEntry* entry = getMenuFunctionRegistry().findEntry(kz::String(kEditorMenuFunctions[i].name));
        check(entry != nullptr && entry->row == kEditorMenuFunctions[i].row);
    }
    return 0;
}
