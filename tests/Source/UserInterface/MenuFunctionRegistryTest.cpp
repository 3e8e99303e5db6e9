/*
 * Checks the table that maps menu function names to a handler and a row, first alone and then
 * through a running menu movie. The table tests compare its hash with a separate Python
 * implementation, then cover growth, replacement and colliding names on fresh registries. The
 * movie tests follow a call from the movie into a queued DOMenuCall, which reaches its handler on
 * the next main pass, and list how each menu name is bound. The name tables are shared by both
 * halves, so adding, removing or reordering names changes expected counts, growth points or the
 * golden list.
 */
#include "Source/DelayedOperation/tDOMenuCall.h"
#include "Source/UserInterface/tLBUIBindings.h"
#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "Source/UserInterface/tMenuFunctionStandIns.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/support/PythonOracle.h"

#include <set>

namespace {

// The hash as published for lookup2, written again in python from its description.
const char* kLookup2Oracle = R"(
import sys
def mix(a, b, c):
    M = 0xffffffff
    a = (a - b - c) & M; a ^= c >> 13
    b = (b - c - a) & M; b ^= (a << 8) & M
    c = (c - a - b) & M; c ^= b >> 13
    a = (a - b - c) & M; a ^= c >> 12
    b = (b - c - a) & M; b ^= (a << 16) & M
    c = (c - a - b) & M; c ^= b >> 5
    a = (a - b - c) & M; a ^= c >> 3
    b = (b - c - a) & M; b ^= (a << 10) & M
    c = (c - a - b) & M; c ^= b >> 15
    return a, b, c
def word(k, i):
    return k[i] | (k[i + 1] << 8) | (k[i + 2] << 16) | (k[i + 3] << 24)
def lookup2(k, initval):
    M = 0xffffffff
    a = b = 0x9e3779b9
    c = initval
    n = len(k)
    i = 0
    while n - i >= 12:
        a = (a + word(k, i)) & M; b = (b + word(k, i + 4)) & M; c = (c + word(k, i + 8)) & M
        a, b, c = mix(a, b, c)
        i += 12
    c = (c + n) & M
    rest = k[i:]
    for j, byte in enumerate(rest):
        if j >= 8: c = (c + (byte << (8 * (j - 7)))) & M
        elif j >= 4: b = (b + (byte << (8 * (j - 4)))) & M
        else: a = (a + (byte << (8 * j))) & M
    a, b, c = mix(a, b, c)
    return c
for line in sys.stdin.read().split():
    print(lookup2(line.encode(), 0xCA379A29))
)";

// Both bodies are empty because the table tests never call a handler; they only compare or store
// the pointers.
void handlerA(const MenuCallArguments&) {}
void handlerB(const MenuCallArguments&) {}

std::vector<std::string> allMenuNames()
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < kDelayedMenuFunctionCount; ++i)
        names.push_back(kDelayedMenuFunctionNames[i]);
    // Added by hand because it comes from none of the three tables; the last test looks it up
    // through the menu manager's string functions instead.
    names.push_back("resetTrack");
    for (uint32_t i = 0; i < kDirectMenuFunctionCount; ++i)
        names.push_back(kDirectMenuFunctionNames[i]);
    for (uint32_t i = 0; i < kLeaderboardMenuFunctionCount; ++i)
        names.push_back(kLeaderboardMenuFunctionNames[i]);
    return names;
}

TEST(MenuFunctionRegistry, HashesEveryMenuNameAsTheReferenceDoes)
{
    const std::vector<std::string> names = allMenuNames();
    ASSERT_EQ(names.size(), 260u);
    // A set drops duplicates, so an equal size proves that no name occurs in two groups.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 260u);
    std::string list;
    for (const std::string& name : names)
        list += name + " ";
    std::string program = kLookup2Oracle;
    // The 16 characters of the read call give way to a quoted Python literal holding the names.
    // This relies on names without quotes, backslashes or spaces, since the script splits the text
    // on whitespace and prints one hash per piece.
    program.replace(program.find("sys.stdin.read()"), 16, "'" + list + "'");
    std::istringstream expected(zvtest::runPython(program));
    for (const std::string& name : names) {
        // Reset for each name, so if the oracle prints too few lines the comparison is made
        // against 0 and not against the previous name's hash.
        uint64_t hash = 0;
        expected >> hash;
        EXPECT_EQ(MenuFunctionRegistry::hashName(name.data(), static_cast<uint32_t>(name.size())), hash) << name;
    }
}

TEST(MenuFunctionRegistry, GrowsAtTwoThirdsThroughThePowersOfTwo)
{
    MenuFunctionRegistry registry;
    EXPECT_EQ(registry.getCapacity(), 4u);
    EXPECT_EQ(registry.getEmptyCount(), 4u);
    std::vector<uint32_t> grownAt;
    uint32_t capacity = registry.getCapacity();
    for (uint32_t i = 0; i < kDelayedMenuFunctionCount; ++i) {
        EXPECT_TRUE(registry.insert(kz::String(kDelayedMenuFunctionNames[i]), handlerA, 0));
        // Detects growth from outside by comparing the capacity after each insert with the one
        // before, and records the one-based number of the insert that caused it.
        if (registry.getCapacity() != capacity)
            grownAt.push_back(i + 1);
        capacity = registry.getCapacity();
    }
    // A table grows on the insert that brings it to two thirds full. With 4 slots, 2 names give 2
    // * 3 = 6, below 4 * 2 = 8, but 3 names give 9; with 16 slots, 10 names give 30, below 32, and
    // 11 give 33.
    EXPECT_EQ(grownAt, (std::vector<uint32_t>{3, 6, 11, 22}));
    EXPECT_EQ(registry.getCapacity(), 64u);
    // The editor's 51 names (none shared with the main menus) take it to 256.
    for (int i = 0; i < 51; ++i) {
        EXPECT_TRUE(registry.insert(kz::String(("editorFunction" + std::to_string(i)).c_str()), handlerB, 5));
        // The count carries on from the delayed names, so that the recorded numbers are totals:
        // with 38 of them, i = 4 is insert 43 and i = 47 is insert 86.
        if (registry.getCapacity() != capacity)
            grownAt.push_back(kDelayedMenuFunctionCount + i + 1);
        capacity = registry.getCapacity();
    }
    EXPECT_EQ(grownAt, (std::vector<uint32_t>{3, 6, 11, 22, 43, 86}));
    EXPECT_EQ(registry.getCapacity(), 256u);
    EXPECT_EQ(registry.getUsedCount(), 89u);
    // Names inserted before the growths must still be found afterwards, with the row they were
    // given and not the 5 of the later names.
    for (uint32_t i = 0; i < kDelayedMenuFunctionCount; ++i) {
        const MenuFunctionEntry* entry = registry.findEntry(kz::String(kDelayedMenuFunctionNames[i]));
        ASSERT_NE(entry, nullptr) << kDelayedMenuFunctionNames[i];
        EXPECT_EQ(entry->row, 0);
    }
    EXPECT_EQ(registry.findEntry(kz::String("notAMenuFunction")), nullptr);
}

TEST(MenuFunctionRegistry, ASecondRegistrationReplacesHandlerAndRow)
{
    MenuFunctionRegistry registry;
    EXPECT_TRUE(registry.insert(kz::String("loadWorld"), handlerA, 0));
    // False means the name was already present, not that the call was refused: the used count
    // stays at 1 while handler and row take the new values. The two strings are separate objects,
    // so the match is by text.
    EXPECT_FALSE(registry.insert(kz::String("loadWorld"), handlerB, 5));
    EXPECT_EQ(registry.getUsedCount(), 1u);
    const MenuFunctionEntry* entry = registry.findEntry(kz::String("loadWorld"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->handler, &handlerB);
    EXPECT_EQ(entry->row, 5);
}

TEST(MenuFunctionRegistry, NamesSharingAHomeSlotAreBothFound)
{
    MenuFunctionRegistry registry;
    // The third insert doubles the table from 4 to 8 slots, so the mask taken below is 7. Two more
    // names make 5, and 5 * 3 = 15 stays under 16, so the table keeps its size; a sixth name would
    // grow it.
    for (uint32_t i = 0; i < 3; ++i)
        registry.insert(kz::String(kDelayedMenuFunctionNames[i]), handlerA, 0);
    // Two more names with the same home slot at the current capacity.
    const uint32_t mask = registry.getCapacity() - 1;
    std::vector<std::string> sharing;
    for (int i = 0; sharing.size() < 2; ++i) {
        const std::string name = "shared" + std::to_string(i);
        const uint32_t home = MenuFunctionRegistry::hashName(name.data(), static_cast<uint32_t>(name.size())) & mask;
        // The empty check has to come first, as it keeps sharing[0] from being read before it
        // exists. It also accepts the first candidate, whose home slot the second name must then
        // match.
        if (sharing.empty() || home == (MenuFunctionRegistry::hashName(sharing[0].data(),
                                                                       static_cast<uint32_t>(sharing[0].size())) & mask))
            sharing.push_back(name);
    }
    registry.insert(kz::String(sharing[0].c_str()), handlerA, 1);
    registry.insert(kz::String(sharing[1].c_str()), handlerB, 2);
    // Had the table grown, the two hashes could differ in the newly used bit and the names would
    // no longer be certain to collide.
    ASSERT_EQ(registry.getCapacity() - 1, mask);
    const uint32_t first = registry.find(kz::String(sharing[0].c_str()));
    const uint32_t second = registry.find(kz::String(sharing[1].c_str()));
    EXPECT_STREQ(registry.getEntry(first).name.getData(), sharing[0].c_str());
    EXPECT_STREQ(registry.getEntry(second).name.getData(), sharing[1].c_str());
    EXPECT_EQ(registry.getEntry(second).row, 2);
    EXPECT_NE(first, second);
}

// Handlers are passed as plain functions and cannot capture a local, so the recorder reaches the
// test's vector through this pointer. It must point to a live vector whenever recordDelayedCall
// can run.
std::vector<std::string>* g_delayedCalls = nullptr;

// Writes a call as text, for example setGarageType("two") on row 0. The row is read from the queue
// while the operation runs, not from the call's arguments, so it also shows which row the queue
// was working on.
void recordDelayedCall(const MenuCallArguments& call)
{
    std::string line = std::string(call.name.getData()) + "(";
    for (uint32_t i = 0; i < call.count; ++i)
        line += (i == 0 ? "" : ", ") + zvtest::menuValueText(call.get(i));
    g_delayedCalls->push_back(line + ") on row " + std::to_string(DelayedOperationQueue::getRunningRow()));
}

using zvtest::ContractMovie;

// Calls of one delayed name before a frame each run, in call order, between frames; the movie
// gets undefined at once; a name the registry does not hold runs nothing.
TEST_F(ContractMovie, DelayedMenuCallsRunInCallOrderBetweenFramesAndAnswerUndefined)
{
    std::vector<std::string> calls;
    g_delayedCalls = &calls;
    registerDelayedMenuFunction(m_game->m_pMenuManager, "setGarageType", recordDelayedCall, 0);
    m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("setGarageType"), gameswf::as_value(1));
    m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("setGarageType"), gameswf::as_value("two"));
    m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("setGarageType"));
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"=> undefined", "=> undefined", "=> undefined"}));
    // The three calls exist as separate queued objects, so repeated calls of one name are not
    // merged, and the recorder has seen none of them yet.
    EXPECT_EQ(DOMenuCall::getLiveCount(), 3);
    EXPECT_TRUE(calls.empty());
    mainPass();
    EXPECT_EQ(calls, (std::vector<std::string>{"setGarageType(1) on row 0", "setGarageType(\"two\") on row 0",
                                               "setGarageType() on row 0"}));
    EXPECT_EQ(DOMenuCall::getLiveCount(), 0);
    // Takes the recorder out of the registry before the local vector goes away, so a later call of
    // this name cannot reach it.
    registerDelayedMenuFunction(m_game->m_pMenuManager, "setGarageType", delayedMenuFunctionNotBuilt, 0);

    // A call reaching the trampoline under a name outside the registry logs once and runs nothing.
    DOMenuCall stray(kz::String("notRegistered"), {});
    stray.run();
    EXPECT_TRUE(logged("No delayed menu function notRegistered"));
    g_delayedCalls = nullptr;
}

// The kit's natives of the game after start-up, with how each is bound.
TEST_F(ContractMovie, TheGamesNativesAfterStartUp)
{
    std::vector<std::string> lines;
    const std::shared_ptr<const gameswf::native_table::map> table = gameswf::native_table::snapshot();
    for (const std::string& name : allMenuNames()) {
        if (name == "resetTrack") {
            lines.push_back(name + " string" +
                            (m_game->m_pMenuManager->findStringFunction("resetTrack") != nullptr ? "" : " missing"));
            continue;
        }
        const gameswf::as_c_function_ptr function = gameswf::native_table::find(name);
        // The order matters: null is ruled out first, then the two shared functions are recognised
        // by address, and whatever remains counts as direct. A further shared placeholder would
        // therefore be listed as direct until it gets its own case here.
        const char* kind = function == nullptr                  ? "missing"
                           : function == menuCallTrampoline     ? "delayed"
                           : function == menuFunctionNotBuilt   ? "direct, not built yet"
                                                                : "direct";
        lines.push_back(name + " " + kind);
    }
    zvtest::expectGolden("natives", lines);
}

} // namespace
