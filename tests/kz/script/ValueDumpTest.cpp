#include "kz/base/kzDBNode.h"
#include "kz/script/kzScriptValueDump.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using kz::SquirrelError;
using kz::SquirrelObject;
using kz::SquirrelVirtualMachine;

// The value a script returns (run with the root table as `this`).
SquirrelObject valueOf(SquirrelVirtualMachine& machine, const std::string& script)
{
    SquirrelObject function;
    SquirrelObject result;
    SquirrelError error;
    EXPECT_TRUE(machine.compileScript(script.c_str(), function, error)) << error.getText();
    EXPECT_TRUE(machine.run(function, SquirrelObject(), result, error)) << error.getText();
    return result;
}

std::string dump(SquirrelVirtualMachine& machine, const std::string& script)
{
    const kz::String text = machine.serializeObject(valueOf(machine, script));
    return std::string(text.getData(), text.getLength());
}

// Runs text with a fresh table as `this`; the table, or null when the text does not compile or run.
SquirrelObject restore(SquirrelVirtualMachine& machine, const std::string& text)
{
    SquirrelObject function;
    SquirrelObject result;
    SquirrelError error;
    SquirrelObject table = machine.createTable();
    if (!machine.compileScript(text.c_str(), function, error) || !machine.run(function, table, result, error)) {
        ADD_FAILURE() << error.getText() << "\n" << text;
        return SquirrelObject();
    }
    return table;
}

TEST(ScriptValueDump, StatementTexts)
{
    SquirrelVirtualMachine machine(scripttest::longRuns({}));
    struct Case {
        const char* m_script;
        const char* m_expected;
    };
    const Case cases[] = {
        {"return {a = 1, b = \"x\", c = [1.5, true], d = null, e = {f = 2}};",
         "a<-1;\r\nb<-\"x\";\r\nc<-[1.500000,1];\r\nd<-null;\r\ne<-{f=2};\r\n"},
        {"return {t = {k = [1, 2, 3]}};", "t<-{k=[1,2,3]};\r\n"},
        {"return [1, 2, 3];", "1;\r\n2;\r\n3;\r\n"},
        {"return 5;", ""},
        {"return null;", ""},
        {"return \"text\";", ""},
        {"return {};", ""},
        {"return {n = -7, m = -2147483647 - 1};", "n<--7;\r\nm<-(-2147483647-1);\r\n"},
        // What writes nothing is left out inside the braces; at the top it is an empty statement.
        {"return {f = function() {}};", ";\r\n"},
        {"return {t = {a = 1, f = function() {}, b = 2, g = print}};", "t<-{a=1,b=2};\r\n"},
        {"return {t = [function() {}, 1, blob(2)]};", "t<-[1];\r\n"},
        {"class C { x = 1 } return {i = C(), t = {i = C()}};", ";\r\nt<-{};\r\n"},
        // Names that are no identifier and integer keys of tables.
        {"local t = {}; t[\"a b\"] <- 1; t[\"if\"] <- 2; t[3] <- 4; return t;",
         "this[\"a b\"]<-1;\r\nthis[\"if\"]<-2;\r\nthis[3]<-4;\r\n"},
        {"local t = {}; t[\"\\\"\"] <- {}; t[\"\\\"\"][7] <- \"x\"; return t;", "this[\"\\\"\"]<-{[7]=\"x\"};\r\n"},
        // Strings are escaped.
        {"return {s = \"q\\\"b\\\\\\x01\\x0a\\x00z\"};", "s<-\"q\\\"b\\\\\\x01\\x0a\\x00z\";\r\n"},
        // Nor may the preprocessor that reads them back see a directive or a comment.
        {"return {s = \"\\x23include x\\n\\x2f\\x2f\"};", "s<-\"\\x23include x\\x0a\\x2f\\x2f\";\r\n"},
        // Floats: "%f" when exact, else a float literal that is.
        {"return {a = 0.1, b = 1e-30, c = -0.0, d = 16777216.0};",
         "a<-0.100000;\r\nb<-1e-30;\r\nc<--0.000000;\r\nd<-16777216.000000;\r\n"},
        // A table met again on its own path writes nothing; shared elsewhere it is written again.
        {"local t = {a = 1}; t.self <- t; return t;", "a<-1;\r\n"},
        {"local t = {a = 1}; t.b <- [t, 2]; return {t = t};", "t<-{a=1,b=[2]};\r\n"},
        {"local s = {x = 1}; return {p = s, q = [s, s]};", "p<-{x=1};\r\nq<-[{x=1},{x=1}];\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dump(machine, c.m_script), c.m_expected) << c.m_script;
}

TEST(ScriptValueDump, NonFiniteFloatsBecomeNull)
{
    SquirrelVirtualMachine machine(scripttest::longRuns({}));
    EXPECT_EQ(dump(machine, "local big = 1e38 * 10.0; return {a = big, b = [-big, big - big], c = {d = big}};"),
              "a<-null;\r\nb<-[null,null];\r\nc<-{d=null};\r\n");
}

TEST(ScriptValueDump, TreeCarriesSerialsNamesAndIndices)
{
    SquirrelVirtualMachine machine(scripttest::longRuns({}));
    const SquirrelObject value =
        valueOf(machine, "local s = {}; class C {} return {p = s, q = [s, C(), print], r = true};");
    kz::DBNode root("root");
    kz::scriptValueToDBNode(root, value, false);
    ASSERT_EQ(root.getKey().getHash(), kz::HashKey("TABLE").getHash());
    EXPECT_EQ(root.findValue("ID")->getUInt(), 1u);
    const kz::DBNode* p = root.getFirstChild();
    const kz::DBNode* q = p->getNextSibling();
    const kz::DBNode* r = q->getNextSibling();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(p->findValue("ID")->getUInt(), 2u);
    EXPECT_EQ(q->getChildCount(), 3);
    EXPECT_EQ(q->getFirstChild()->findValue("ID")->getUInt(), 2u) << "the same table, the same serial";
    EXPECT_EQ(q->getFirstChild()->getNextSibling()->findValue("index")->getInt(), 1);
    EXPECT_EQ(q->getLastChild()->getKey().getHash(), kz::HashKey("NATIVECLOSURE").getHash());
    EXPECT_EQ(r->getKey().getHash(), kz::HashKey("BOOL").getHash());
    EXPECT_EQ(r->findValue("value")->getInt(), 1);

    // Dropping native values takes the instance and the native function out of the array.
    kz::DBNode dropped("root");
    kz::scriptValueToDBNode(dropped, value, true);
    EXPECT_EQ(dropped.getFirstChild()->getNextSibling()->getChildCount(), 1);

    kz::String text;
    EXPECT_TRUE(kz::writeScriptValue(text, *q, true));
    EXPECT_STREQ(text.getData(), "q=[{}]");
}

TEST(ScriptValueDump, DeepAndLongValuesStayReadable)
{
    SquirrelVirtualMachine machine(scripttest::longRuns({}));
    // Deeper than the bound: the part within it is kept and still compiles.
    const std::string deep =
        dump(machine, "local t = {v = 0}; for (local i = 1; i < 300; ++i) t = {v = i, n = t}; return {t = t};");
    ASSERT_FALSE(deep.empty());
    const SquirrelObject back = restore(machine, deep);
    EXPECT_FALSE(back.isNull());
    // Statements that do not fit the engine string are left out whole.
    const std::string longText =
        dump(machine, "local s = \"0123456789\"; for (local i = 0; i < 12; ++i) s += s; "
                      "return {a = 1, b = s, c = s, d = 2};");
    EXPECT_EQ(longText.substr(0, 15), "a<-1;\r\nb<-\"0123");
    EXPECT_EQ(longText.size(), 7u + 3 + 40962 + 3 + 7);
    EXPECT_EQ(longText.substr(longText.size() - 7), "d<-2;\r\n");
    // A table shared down every level is written a bounded number of times.
    const std::string shared =
        dump(machine, "local t = {}; for (local i = 0; i < 40; ++i) t = {a = t, b = t}; return {t = t};");
    EXPECT_LE(shared.size(), static_cast<size_t>(kz::StringBase::kMaxLength));
}

// The key of a table's entry that refers back to the table.
constexpr const char* kCycle = "cycle\x02";

// Random values for the round trip: what is put in, and what reading the dump back must give.
class RandomValues {
public:
    explicit RandomValues(uint32_t seed) : m_random(seed) {}

    // Builds a table 8 deep on top of the machine's stack.
    void pushTable(sqvm::Vm& vm) { pushContainer(vm, true, 0, true); }

    // Checks the restored value at the top of the stack against the source value below it.
    static void expectRestored(sqvm::Vm& vm, const std::string& path);

private:
    void pushContainer(sqvm::Vm& vm, bool table, int depth, bool deepest)
    {
        if (table)
            vm.newTable();
        else
            vm.newArray(0);
        const int entries = depth >= 8 ? 0 : 1 + static_cast<int>(m_random() % 3);
        for (int i = 0; i < entries; ++i) {
            if (table)
                pushName(vm);
            const bool goDeeper = (deepest && i == 0) || (depth < 8 && m_random() % 4 == 0 && m_nodes < 200);
            ++m_nodes;
            if (goDeeper)
                pushContainer(vm, m_random() % 3 != 0, depth + 1, deepest && i == 0);
            else
                pushScalar(vm);
            if (table)
                vm.newSlot(-3);
            else
                vm.arrayAppend(-2);
        }
        // A way back up to the table itself: a cycle the dump must end.
        if (table && depth > 0 && m_random() % 4 == 0) {
            vm.pushString(kCycle);
            vm.push(-2);
            vm.newSlot(-3);
        }
    }

    void pushName(sqvm::Vm& vm)
    {
        static const char* const kNames[] = {"a", "if", "null", "a b", "q\"", "b\\", "_x9", "9x", "this", "", "\x01"};
        std::string name = kNames[m_random() % (sizeof(kNames) / sizeof(kNames[0]))];
        name += std::to_string(m_serial++);
        if (m_random() % 8 == 0)
            name.push_back('\0');
        vm.pushString(name);
    }

    void pushScalar(sqvm::Vm& vm)
    {
        static const float kFloats[] = {
            1.5f, -0.0f, 0.1f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
            std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), 1e-30f, 123456.789f,
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::quiet_NaN()};
        switch (m_random() % 6) {
        case 0: vm.pushNull(); break;
        case 1: vm.pushBool(m_random() % 2 != 0); break;
        case 2: vm.pushInteger(m_random() % 2 ? static_cast<int32_t>(m_random()) : INT32_MIN); break;
        case 3: {
            const uint32_t bits = m_random();
            float any;
            std::memcpy(&any, &bits, sizeof(any));
            vm.pushFloat(m_random() % 2 && std::isfinite(any) ? any : kFloats[m_random() % (sizeof(kFloats) / sizeof(kFloats[0]))]);
            break;
        }
        default: {
            std::string text;
            const int length = static_cast<int>(m_random() % 12);
            static const char kBytes[] = {'"', '\\', '\0', '\x01', '\n', '\r', '\x7f', 'a', 'f', '0', '#', '/', '*', '\xc3', '\xa9'};
            for (int i = 0; i < length; ++i)
                text.push_back(kBytes[m_random() % sizeof(kBytes)]);
            vm.pushString(text);
            break;
        }
        }
    }

    std::mt19937 m_random;
    int m_nodes = 0;
    int m_serial = 0;
};

std::string describe(sqvm::Vm& vm, int32_t index)
{
    switch (vm.getType(index)) {
    case sqvm::Type::Integer: {
        int32_t i = 0;
        vm.getInteger(index, i);
        return "i" + std::to_string(i);
    }
    case sqvm::Type::Bool: {
        bool b = false;
        vm.getBool(index, b);
        return b ? "i1" : "i0";
    }
    case sqvm::Type::Float: {
        float f = 0;
        vm.getFloat(index, f);
        if (!std::isfinite(f))
            return "null";
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        return "f" + std::to_string(bits);
    }
    case sqvm::Type::String: {
        std::string_view s;
        vm.getString(index, s);
        return "s" + std::string(s);
    }
    case sqvm::Type::Null: return "null";
    default: return "container";
    }
}

void RandomValues::expectRestored(sqvm::Vm& vm, const std::string& path)
{
    // Source at -2, restored at -1.
    const sqvm::Type type = vm.getType(-2);
    if (type != sqvm::Type::Table && type != sqvm::Type::Array) {
        EXPECT_EQ(describe(vm, -1), describe(vm, -2)) << path;
        return;
    }
    ASSERT_EQ(vm.getType(-1), type) << path;
    int sourceEntries = 0;
    vm.push(-2);
    vm.pushNull();
    while (vm.next(-2)) {
        std::string key = describe(vm, -2);
        // A cycle back up is left out.
        if (key == std::string("s") + kCycle) {
            vm.pop(2);
            continue;
        }
        ++sourceEntries;
        // Stack: ... source restored source iterator key value; look the key up in the restored one.
        vm.push(-2);
        if (!vm.rawGet(-6)) {
            ADD_FAILURE() << path << " lost " << key;
            vm.pop(2);
            continue;
        }
        expectRestored(vm, path + "/" + key);
        vm.pop(3);
    }
    vm.pop(2);
    int restoredEntries = 0;
    vm.push(-1);
    vm.pushNull();
    while (vm.next(-2)) {
        ++restoredEntries;
        vm.pop(2);
    }
    vm.pop(2);
    EXPECT_EQ(restoredEntries, sourceEntries) << path;
}

TEST(ScriptValueDump, RandomTablesReadBack)
{
    SquirrelVirtualMachine machine(scripttest::longRuns({}));
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        RandomValues values(seed);
        SquirrelObject source;
        {
            auto held = machine.lock();
            sqvm::Vm& vm = machine.getVm();
            const int32_t top = vm.getTop();
            vm.pushRootTable();
            vm.pushString("source");
            values.pushTable(vm);
            vm.newSlot(-3);
            vm.setTop(top);
            source = machine.getSlot(machine.getRootTable(), "source");
        }
        const kz::String text = machine.serializeObject(source);
        const SquirrelObject back = restore(machine, std::string(text.getData(), text.getLength()));
        ASSERT_FALSE(back.isNull()) << "seed " << seed;
        auto held = machine.lock();
        sqvm::Vm& vm = machine.getVm();
        const int32_t top = vm.getTop();
        source.push(vm);
        back.push(vm);
        RandomValues::expectRestored(vm, "seed " + std::to_string(seed));
        vm.setTop(top);
    }
}

} // namespace
