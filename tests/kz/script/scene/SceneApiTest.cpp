#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "tests/kz/script/scene/SceneScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kz::graphics::engine::ScriptObject;
using scripttest::ScriptCase;

// The current object of every case: a script object "root" holding dummies "a" at (3, 4, 0) and "b".
class SceneApi : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = new ScriptObject();
        m_root->setName(kz::HashKey("root", true));
        for (kz::BaseObject* child : {static_cast<kz::BaseObject*>(scenetest::namedDummy("a", {3.0f, 4.0f, 0.0f})),
                                      static_cast<kz::BaseObject*>(scenetest::namedDummy("b"))}) {
            m_root->addChild(child);
            child->release();
        }
    }
    void TearDown() override { m_root->release(); }

    void expectCases(const std::vector<ScriptCase>& cases)
    {
        for (const ScriptCase& c : cases) {
            m_scene.m_context.m_currentObject = m_root;
            const std::string script = std::string("local o = getCurrentObject();\n") + c.m_script;
            EXPECT_EQ(scripttest::evaluate(*m_scene.m_machine, script.c_str()), c.m_expected) << c.m_script;
        }
    }

    scenetest::SceneMachine m_scene;
    ScriptObject* m_root = nullptr;
};

TEST_F(SceneApi, BoundItemsAndTheirEdges)
{
    expectCases({
        // Constants: classes and kinds share numbers; none can be written.
        {"return OBJECT_TYPE_GRAPHICS * 10 + OBJECT_TYPE_DUMMY", "11"},
        {"return MESH_LAYER_VISIBLE + OBJECT_FLAG_NONE", "0"},
        {"return OBJECT_TYPE_SCRIPT * 10000 + OBJECT_FLAG_ALPHA_BLENDED", "161024"},
        {"::OBJECT_TYPE_SCRIPT = 3", "error: setVar(): Cannot write to constant: OBJECT_TYPE_SCRIPT"},
        // The class byte, not the kind; the flag word keeps 16 bits.
        {"return o.getType()", "1"},
        {"local f = o.getFlags(); o.addFlag(0x10000); return o.getFlags() == f", "true"},
        {"o.addFlag(0xFFFF); local f = o.getFlags(); o.removeFlag(0xFFFF); return f", "65535"},
        // setParent stores the pointer only; a parent that goes first leaves no pointer behind.
        {"local p = createSerializedObject(); local q = createSerializedObject(); q.setParent(p);"
         "local r = p.getChildrenCount() * 100 + (q.getNext() == null ? 10 : 0) + (q.getParent() != null ? 1 : 0);"
         "p.release(); r = r * 10 + (q.getParent() == null ? 1 : 0); q.release(); return r",
         "111"},
        {"o.getFirstChild().setParent(null)", "error: setParent: the object is a child of its parent; removeChild it first"},
        {"local s = createSerializedObject(); local r = s.getFirstChild() == null && s.getParent() == null;"
         "r = r && s.getChildrenBoundingRadius(false, 1.0) == 0.0; s.release(); return r",
         "true"},
        {"return o.getChildrenCount() * 10 + (o.getFirstChild().getNext().getNext() == null ? 1 : 0)", "21"},
        // Missing files give null for both overloads; an integer finds none.
        {"return createObjectFilename(\"missing.obj\") == null && createObjectFilename(String(\"missing.obj\")) == null", "true"},
        {"return createObjectFilename(\"../outside.obj\") == null", "true"},
        {"createObjectFilename(1)", "error: No match for given arguments"},
        {"setCurrentValue(1)", "error: Incorrect function argument"},
        {"setCurrentValue(1.5); return getCurrentValue() == 1.5", "true"},
        // The three constructors of Octree.
        {"return Octree().getMinimumRadius() == 16.0", "true"},
        {"Octree(4096, 16)", "error: No match for given arguments"},
        {"return Octree(1024.0, 8.0).getMinimumRadius() == 8.0", "true"},
        {"return Octree(Octree(1024.0, 8.0)).getMinimumRadius() == 8.0", "true"},
        // The changed flag: set at construction and by removal, not by adding.
        {"local t = Octree(); local a = t.hasChanged(); t.resetChanged(false); local b = t.hasChanged();"
         "local i = OctreeItem(); t.addObject(i); local c = t.hasChanged(); t.removeObject(i);"
         "return (a ? 8 : 0) + (b ? 4 : 0) + (c ? 2 : 0) + (t.hasChanged() ? 1 : 0)",
         "9"},
        {"return Octree().getSize()", "68"},
        {"local t = Octree(); local i = OctreeItem(); i.setRadius(10000.0); local j = OctreeItem(); j.setRadius(10000.0);"
         "t.addObject(i); t.addObject(j); return t.getSize()",
         "92"},
        {"local t = Octree(); local u = Octree(); local i = OctreeItem(); u.addObject(i); local a = t.hasObject(i);"
         "t.addObject(i); local b = t.hasObject(i); t.removeObject(i);"
         "return (a ? 4 : 0) + (b ? 2 : 0) + (i.getCurrentOctree() == null ? 1 : 0)",
         "3"},
        // Links of the script object's own properties; unknown keys give null.
        {"return typeof o.getValueLink(HashKey(\"m_value\").getKey()).getValue()", "userpointer"},
        {"return o.getValueLink(12345) == null", "true"},
        // Names: the item's members' subtrees, and hash keys for BaseObject.
        {"local i = OctreeItem(); i.attachObject(o, 0); local r = i.findObject(\"a\"); local n = i.findObject(\"zz\");"
         "i.detachObject(o, 0); return r.getPosition().x == 3.0 && n == null",
         "true"},
        {"return o.findObject(SimpleHashKey(\"b\")).getName().getKey() == HashKey(\"b\").getKey()", "true"},
        {"return o.findObject(HashKey(\"zz\")) == null", "true"},
        {"local i = OctreeItem(); i.attachObject(o, 1)", "error: the member list index must be 0"},
        {"o.addChild(null)", "error: Incorrect function argument"},
        {"o.addChild(o)", "error: addChild: an object cannot become a child of itself or of its own subtree"},
        {"Octree().addObject(null)", "error: Incorrect function argument"},
        {"return o.getAsGraphicsObject().getName().getKey() == o.getAsPhysicsObject().getName().getKey()", "true"},
        {"return BaseObject().getType()", "error: Invalid Instance Type"},
    });
}

TEST_F(SceneApi, ScriptsCannotFreeWhatTheyDoNotHold)
{
    expectCases({
        // The running object is not the script's to give up.
        {"getCurrentObject().release()", "error: release: the script holds no reference to this object"},
        {"o.getFirstChild().release()", "error: release: the script holds no reference to this object"},
        // A reference used after its object went.
        {"local c = createSerializedObject(); o.addChild(c); o.removeChild(c); c.release(); return c.getType()",
         "error: Invalid Instance Type"},
        // Objects the engine placed stay: a script cannot destroy them by taking them out.
        {"o.removeChild(o.getFirstChild())", "error: removeChild: only objects the script holds may leave their last parent"},
        {"o.removeChildren()", "error: removeChild: only objects the script holds may leave their last parent"},
        {"local c = createSerializedObject(); o.addChild(c); c.release(); o.removeChild(c)",
         "error: removeChild: only objects the script holds may leave their last parent"},
        {"local c = o.getFirstChild().getNext().getNext(); c.release()", "error: release: the script holds no reference to this object"},
        {"local c = createSerializedObject(); c.release(); c.release()", "error: Invalid Instance Type"},
        // deleteAll frees only what createOctreeItem made; the script's own item stays, out of the octree.
        {"local t = Octree(); local mine = OctreeItem(); local made = createOctreeItem(); t.addObject(mine);"
         "t.addObject(made); t.deleteAll(); return (mine.getCurrentOctree() == null ? 1 : 0) + (t.getSize() == 68 ? 2 : 0)",
         "3"},
        {"local t = Octree(); local made = createOctreeItem(); t.addObject(made); t.deleteAll(); return made.getRadius()",
         "error: Invalid Instance Type"},
        {"destroyOctreeItem(OctreeItem())", "error: destroyOctreeItem: the item was not made by createOctreeItem"},
        {"local made = createOctreeItem(); destroyOctreeItem(made); return made.getFlags()", "error: Invalid Instance Type"},
        {"destroyOctreeItem(null); return 1", "1"},
        // A copied octree has its own nodes: destroying it first leaves the original whole.
        {"local t = Octree(); local i = OctreeItem(); t.addObject(i); local c = Octree(t); c = null;"
         "return t.hasObject(i) && t.getSize() > 68",
         "true"},
        // An octree the script let go of is no longer reachable through its items.
        {"local i = OctreeItem(); local t = Octree(); t.addObject(i); local g = i.getCurrentOctree(); t = null;"
         "return i.getCurrentOctree() == null",
         "true"},
        {"local i = OctreeItem(); local t = Octree(); t.addObject(i); local g = i.getCurrentOctree(); t = null; return g.getSize()",
         "error: Invalid Instance Type"},
    });
    // The two dummies and the object whose removal was refused.
    EXPECT_EQ(m_root->getChildrenCount(), 3);
}

} // namespace

namespace {

// What a script makes and drops goes; what the engine keeps for it is charged to its machine until
// it goes: items made by createOctreeItem, and children added to an object the engine keeps.
TEST_F(SceneApi, MadeItemsAndKeptChildrenAreChargedAndFreed)
{
    sqvm::Vm& vm = m_scene.m_machine->getVm();
    m_scene.m_context.m_currentObject = m_root;
    vm.collectGarbage();
    const size_t before = vm.memoryUsed();
    EXPECT_EQ(scripttest::evaluate(*m_scene.m_machine, "kept <- []; for (local i = 0; i < 100; ++i) kept.append(createOctreeItem()); return 1;"),
              "1");
    vm.collectGarbage();
    EXPECT_GE(vm.memoryUsed(), before + 100 * sizeof(kz::OctreeItem));
    // Dropped outside any octree, they go with their last reference; a thousand made and dropped
    // leave nothing behind.
    EXPECT_EQ(scripttest::evaluate(*m_scene.m_machine, "kept = null; for (local i = 0; i < 1000; ++i) createOctreeItem(); return 1;"), "1");
    vm.collectGarbage();
    EXPECT_LE(vm.memoryUsed(), before + 1024);

    // Children the kept object holds after the script let go of them stay charged until they go.
    EXPECT_EQ(scripttest::evaluate(*m_scene.m_machine,
                                   "local o = getCurrentObject(); for (local i = 0; i < 50; ++i) o.addChild(createSerializedObject());"
                                   "return o.getChildrenCount();"),
              "52");
    vm.collectGarbage();
    EXPECT_GE(vm.memoryUsed(), before + 50 * 1024);
    // A cap a few children above what is used refuses the child that does not fit.
    vm.setMemoryCap(vm.memoryUsed() + 20 * 1024);
    EXPECT_EQ(scripttest::evaluate(*m_scene.m_machine,
                                   "local o = getCurrentObject(); try { for (local i = 0; i < 50; ++i) o.addChild(createSerializedObject()); }"
                                   " catch (e) { return e + \" \" + (o.getChildrenCount() > 58 && o.getChildrenCount() < 75); }"),
              "Failed to allocate memory true");
    vm.setMemoryCap(32u * 1024 * 1024);
    m_root->removeChildren();
    vm.collectGarbage();
    EXPECT_LE(vm.memoryUsed(), before + 1024);
}

} // namespace
