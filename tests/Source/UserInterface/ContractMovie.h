#pragma once

// The game with the contract movie as its main menu movie: every menu function the game calls
// writes one line "<row> <path>(<arguments>)" to the trace, where the row is the delayed-operation
// row running the call ("now" for a call made at once); "Lost" log lines and the puppet's native
// results ("=> v") land in the same trace.

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/UserInterface/tUiStateManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/display/character.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/fn_call.h"
#include "kz/swf/native_table.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

inline std::vector<std::string>* g_contractTrace = nullptr;
inline std::vector<std::string>* g_contractLog = nullptr;
// Every log line joins the trace as "log ..." (flow goldens).
inline bool g_contractLogInTrace = false;

inline std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string menuValueText(const gameswf::as_value& value, int depth = 0)
{
    if (value.is_undefined())
        return "undefined";
    if (value.is_null())
        return "null";
    if (value.is_bool())
        return value.to_bool() ? "true" : "false";
    if (value.is_number())
        return gameswf::number_to_string(value.to_number());
    if (value.is_string())
        return jsonText(value.to_string());
    gameswf::as_object* object = value.to_object();
    if (object == nullptr)
        return "?";
    if (depth > 8)
        return "...";
    if (auto* clip = dynamic_cast<gameswf::character*>(object)) {
        std::string path;
        for (gameswf::character* at = clip; at != nullptr && at->get_parent() != nullptr; at = at->get_parent())
            path = "." + at->get_name() + path;
        return "<clip _root" + path + ">";
    }
    if (object->is_function())
        return "<function>";
    std::string out;
    if (object->is_array()) {
        const auto* array = static_cast<gameswf::as_array*>(object);
        for (int i = 0; i < array->size(); ++i)
            out += (i == 0 ? "" : ", ") + menuValueText(array->at(i), depth + 1);
        return "[" + out + "]";
    }
    bool first = true;
    for (int i = 0; i < object->member_count(); ++i) {
        if ((object->member_flags(i) & gameswf::DONT_ENUM) != 0)
            continue;
        out += (first ? "" : ", ") + object->member_name(i) + ": " + menuValueText(object->member_value(i), depth + 1);
        first = false;
    }
    return "{" + out + "}";
}

inline std::string runningRowText()
{
    const int32_t row = DelayedOperationQueue::getRunningRow();
    return row >= 0 ? "row" + std::to_string(row) : "now";
}

// __trace(path, arguments)
inline void contractTrace(const gameswf::fn_call& call)
{
    std::string line = runningRowText() + " " + call.arg(0).to_string() + "(";
    gameswf::as_object* arguments = call.arg(1).to_object();
    if (arguments != nullptr) {
        gameswf::as_value length;
        arguments->get_member("length", &length);
        for (int i = 0; i < static_cast<int>(length.to_number()); ++i) {
            gameswf::as_value element;
            arguments->get_member(std::to_string(i), &element);
            line += (i == 0 ? "" : ", ") + menuValueText(element);
        }
    }
    if (g_contractTrace != nullptr)
        g_contractTrace->push_back(line + ")");
}

// __result(value): the puppet's native result.
inline void contractResult(const gameswf::fn_call& call)
{
    if (g_contractTrace != nullptr)
        g_contractTrace->push_back("=> " + menuValueText(call.arg(0)));
}

// __ready(): the menus report ready (until the first menus bring "menuManagerReady").
inline void contractReady(const gameswf::fn_call&)
{
    if (GameBase* game = GameBase::getInstance())
        game->setMenuManagerReady();
}

// "Lost" lines join the trace; the rest of the log is dropped.
inline void contractLogSink(int, int, int, const char*, const char*, int, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // Lines come from every thread that logs (the menus' lock is taken off the Menu row too).
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (g_contractTrace != nullptr && g_contractLogInTrace)
        g_contractTrace->push_back("log " + line);
    else if (g_contractTrace != nullptr && line.rfind("Lost ", 0) == 0)
        g_contractTrace->push_back(line);
    if (g_contractLog != nullptr)
        g_contractLog->push_back(line);
}

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines against tests/Source/UserInterface/golden/<name>.golden; ZV_UPDATE_GOLDEN=1 writes
// them there instead. A mismatch leaves <name>.actual and <name>.diff in the working folder.
inline void expectGolden(const std::string& name, const std::vector<std::string>& lines)
{
    std::string actual;
    for (const std::string& line : lines)
        actual += line + "\n";
    const std::filesystem::path golden =
        std::filesystem::path(ZV_SOURCE_DIR) / "tests/Source/UserInterface/golden" / (name + ".golden");
    const char* update = std::getenv("ZV_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    const std::string expected = readWholeFile(golden.string());
    if (expected == actual)
        return;
    const std::string actualPath = std::filesystem::absolute(name + ".actual").string();
    std::ofstream(actualPath, std::ios::binary) << actual;
    const std::string diffPath = std::filesystem::absolute(name + ".diff").string();
    const std::string command = "diff -u '" + golden.string() + "' '" + actualPath + "' > '" + diffPath + "'";
    (void)std::system(command.c_str());
    ADD_FAILURE() << name << " differs from its golden; see " << diffPath << "\n" << readWholeFile(diffPath);
}

// A native of a binding table called directly with the arguments given, its result returned
// (objects are made on the menus' player); undefined, with a failure, for a name not in the table.
template <typename Binding>
gameswf::as_value callNative(const Binding* table, uint32_t count, std::string_view name,
                             std::vector<gameswf::as_value> arguments)
{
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
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].name == name) {
            table[i].function(call);
            return result;
        }
    }
    ADD_FAILURE() << name << " is not in the table";
    return result;
}

// A game that was never initialised, with a delayed-operation queue, the main host bound as
// start-up binds it, and the contract movie loaded as "GameEntry.swf".
class ContractMovie : public testing::Test {
protected:
    void SetUp() override
    {
        m_scratch.write("GameEntry.swf", readWholeFile(ZV_CONTRACT_MOVIE));
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        m_game = new GameBase();
        GameBase::setInstance(m_game);
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        m_game->m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(m_game->m_pMenuManager);
        kz::FlashMenuHost::registerNativeFunction("__trace", contractTrace);
        kz::FlashMenuHost::registerNativeFunction("__result", contractResult);
        kz::FlashMenuHost::registerNativeFunction("__ready", contractReady);
        m_game->m_pMenuMovie = m_game->m_pMenuManager->loadMovie("GameEntry.swf");
        ASSERT_NE(m_game->m_pMenuMovie, nullptr);
        UiStateManager::clear();
        g_contractTrace = &m_trace;
        g_contractLog = &m_log;
        m_previousSink = kz::setLogSink(contractLogSink);
    }
    void TearDown() override
    {
        kz::setLogSink(m_previousSink);
        g_contractLogInTrace = false;
        g_contractTrace = nullptr;
        g_contractLog = nullptr;
        UiStateManager::clear();
        GameBase::setInstance(nullptr);
        delete m_game;
        kz::unregisterService(kz::ServiceFileManager);
    }

    void ready() { m_game->m_pMenuMovie->callFunction("Contract.ready"); }
    // The Menu row's pass over rows 6 and 7, as the Menu thread runs it.
    void menuPass()
    {
        m_game->m_pDelayedOperationQueue->processRow(GameBase::kFirstMenuRow);
        m_game->m_pDelayedOperationQueue->processRow(GameBase::kSecondMenuRow);
    }
    // Rows 0 to 5 between frames.
    void mainPass() { m_game->m_pDelayedOperationQueue->processAll(); }
    std::vector<std::string> takeTrace() { return std::exchange(m_trace, {}); }
    bool logged(const std::string& piece) const
    {
        for (const std::string& line : m_log)
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }

    ScratchFolder m_scratch{"contract"};
    kz::ServiceRegistry m_registry;
    std::unique_ptr<kz::file::FileManager> m_files;
    GameBase* m_game = nullptr;
    std::vector<std::string> m_trace;
    std::vector<std::string> m_log;
    kz::LogSink m_previousSink = nullptr;
};

} // namespace zvtest
