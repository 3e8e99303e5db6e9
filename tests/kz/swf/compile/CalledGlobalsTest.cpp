#include "kz/swf/compile/compiler.h"

#include <gtest/gtest.h>

namespace gameswf {
namespace {

// The globals a script calls: plain-name calls that no enclosing function (parameters, vars,
// inner declarations, its own name) nor the top level declares; method calls are not listed.
TEST(CalledGlobals, PlainCallsOfUndeclaredNamesOnceInSourceOrder)
{
    const char* source = R"(
function helper(callback) {
    callback();
    var local = function () {};
    local();
    inner();
    function inner() {}
    native1(1);
    return function self() { self(); native2(); arguments.length; };
}
var top = function () { helper(); native1(); };
top();
menu.execute.show();
new Widget();
native3(native4());
)";
    compiled_block block;
    compile_error error;
    ASSERT_TRUE(compiler::compile(source, "globals.as", block, error)) << error.text();
    EXPECT_EQ(block.called_globals, (std::vector<std::string>{"native1", "native2", "native3", "native4"}));
}

} // namespace
} // namespace gameswf
