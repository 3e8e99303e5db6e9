/*
 * Runs scripts with classes, attached symbols and with-statements as whole movies and compares
 * what they trace. Each script is compiled to a block, wrapped in a movie, written to file bytes
 * and read back; a fixture then plays the result and joins its trace lines with '|'. The last test
 * stops at the compiler and looks for part of the error message instead.
 */
#include "kz/swf/compile/compiler.h"
#include "kz/swf/compile/menu_movie.h"
#include "kz/swf/swf/swf_reader.h"
#include "kz/swf/swf/swf_writer.h"

#include "tests/kz/swf/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

namespace gameswf {
namespace {

// A menu script made into a movie file and read back, as menuc and the player do it.
std::shared_ptr<const movie_definition> menu_script_movie(const std::string& source)
{
    // A failed compile is reported but does not stop the helper, so the caller goes on with
    // whatever the block holds and may fail a second time.
    compiled_block block;
    compile_error error;
    EXPECT_TRUE(compiler::compile(source, "classes.as", block, error)) << error.text() << "\n" << source;
    // Writing and reading back puts class code and #symbol exports through the file format, so a
    // fault in the writer or the reader shows up in these tests too.
    const std::vector<uint8_t> file = swf_writer::write(menu_movie(std::move(block)), false);
    return swf_reader::read(file.data(), file.size(), "classes.swf");
}

// Shared by the cases of the first test, which append their own lines to it. Dot is empty so that
// construction and describe() both have to come from Circle, two levels above which sits the
// static count.
const char* kShapes = R"(
class Shape {
    static var count = 0;
    var kind = "shape";
    function Shape(name) { this.name = name; Shape.count++; }
    function describe() { return this.kind + " " + this.name; }
    static function made() { return "made " + Shape.count; }
    function get label() { return "<" + this.name + ">"; }
    function set label(value) { this.name = value; }
}
class Circle extends Shape {
    var kind = "circle";
    function Circle(name, r) { super(name); this.r = r; }
    function describe() { return super.describe() + " r=" + this.r; }
}
class Dot extends Circle {
}
)";

// One script with the trace lines it must give, joined with '|'; the name only labels a failure.
struct class_case {
    const char* name;
    const char* script;
    const char* trace;
};

TEST(CompiledClasses, ConstructorsPrototypesSuperAccessorsAndStatics)
{
    // In the statics row new Shape makes count 1 and new Circle reaches the same counter through
    // super, giving "made 2" and 2. In the last row Dot's missing constructor runs Circle's
    // without passing 'q' on, so name and r stay undefined, while count still rises to 1.
    const class_case cases[] = {
        {"constructor and prototype method", "var s = new Shape('a'); trace(s.describe()); trace(s instanceof Shape);", "shape a|true"},
        {"subclass constructor calls super", "var c = new Circle('b', 3); trace(c.describe()); trace(c instanceof Shape); trace(c.name);",
         "circle b r=3|true|b"},
        {"statics live on the class", "new Shape('x'); new Circle('y', 1); trace(Shape.made()); trace(Shape.count);", "made 2|2"},
        {"get and set", "var s = new Shape('a'); trace(s.label); s.label = 'z'; trace(s.name + ' ' + s.label);", "<a>|z <z>"},
        {"a class without a constructor runs its base's", "var d = new Dot('q'); trace(d.describe()); trace(Shape.count);",
         "circle undefined r=undefined|1"},
    };
    for (const class_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::movie_instance_fixture f(menu_script_movie(std::string(kShapes) + c.script));
        EXPECT_EQ(f.joined(), c.trace);
    }
}

TEST(CompiledClasses, SymbolsGetTheirClassWhenAttached)
{
    // The trace order is part of the test. The name "main" and the title from the last argument of
    // attachMovie must be in place before the constructor runs, with "Options" winning over the
    // class's "untitled", and onLoad must come before the statement after attachMovie.
    const char* source = R"(
class Panel extends MovieClip {
    var title = "untitled";
    function Panel() { trace("constructed " + this._name + " " + this.title); }
    function onLoad() { trace("loaded " + this._name); }
    function grow() { this._xscale = 200; return this._xscale; }
}
#symbol "PanelSymbol" Panel
var p = attachMovie("PanelSymbol", "main", 1, {title: "Options"});
trace(p.grow());
trace(p instanceof Panel);
trace(p instanceof MovieClip);
trace(typeof p.attachMovie);
)";
    const auto definition = menu_script_movie(source);
    // Stops here on a null definition, because the next lines read its exports.
    ASSERT_TRUE(definition);
    ASSERT_EQ(definition->exports.size(), 1u);
    EXPECT_EQ(definition->exports[0].name, "PanelSymbol");
    test::movie_instance_fixture f(definition);
    EXPECT_EQ(f.joined(), "constructed main Options|loaded main|200|true|true|function");
}

TEST(CompiledClasses, WithReadsAndWritesMembersOfItsObject)
{
    // Assignment follows the same search as reading: in the first row a = 2 lands in o because o
    // has an a, so the outer variable keeps 'outer'. The return row shows that leaving the
    // function from inside the body works.
    const class_case cases[] = {
        {"reads and writes an existing member", "var o = {a: 1}; var a = 'outer'; with (o) { trace(a); a = 2; } trace(o.a + ' ' + a);", "1|2 outer"},
        {"names not in the object fall through", "var o = {}; var b = 5; with (o) { trace(b); }", "5"},
        {"nested with and clips", "createEmptyMovieClip('m', 1); m.v = 'mv'; with (m) { _x = 30; trace(v); } trace(m._x);", "mv|30"},
        {"inside a function, return leaves the body", "function f(o) { with (o) { return k; } } trace(f({k: 'kv'}));", "kv"},
    };
    for (const class_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::movie_instance_fixture f(menu_script_movie(c.script));
        EXPECT_EQ(f.joined(), c.trace);
    }
}

TEST(CompiledClasses, RefusedForms)
{
    // The messages are only fragments, so the check is a search in the full text and positions are
    // not tested here. The last row refuses a break that would leave a with body for the loop
    // around it, though a return may do so.
    const std::pair<const char*, const char*> cases[] = {
        {"class a.B {}", "a class name is one name"},
        {"class A { x = 1; }", "expected a member"},
        {"#symbol Name A", "expected #symbol \"Name\" Class"},
        {"while (true) { with ({}) { break; } }", "break"},
    };
    for (const auto& [source, message] : cases) {
        std::vector<uint8_t> bytes;
        compile_error error;
        EXPECT_FALSE(compiler::compile(source, "bad.as", bytes, error)) << source;
        EXPECT_NE(error.text().find(message), std::string::npos) << source << ": " << error.text();
    }
}

} // namespace
} // namespace gameswf
