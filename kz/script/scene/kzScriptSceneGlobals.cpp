/*
 * Provides the global script functions that load or create scene objects, make and destroy octree
 * items, and read or set the current evaluation values. Loaders turn a path or an open script
 * stream into an engine input stream and share readTree; the object's creation reference then
 * passes to the script's cell. The current object, value and tick length live in a context service
 * that is looked up again on each call.
 */
#include "kz/file/kzFile.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/script/kzScriptFileStreams.h"
#include "kz/script/kzScriptMemoryCharge.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/script/scene/kzScriptSceneApi.h"
#include "kz/script/scene/kzScriptSceneBind.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::script {

namespace {

constexpr const char* kNotScriptMade = "destroyOctreeItem: the item was not made by createOctreeItem";

CurrentContext* context()
{
    return getService<CurrentContext>();
}

// One object tree from the stream; the caller receives its creation reference.
BaseObject* readTree(InputStream& stream)
{
    graphics::engine::ObjectSerializer serializer;
    return serializer.read(stream, nullptr);
}

HeldObjectResult createObjectFromPath(const String& path)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    // Under the machine's path rule: in the sandbox, read-only below its script folder.
    file::File* file = machine != nullptr ? machine->openScriptFile(path, file::FILE_MODE_READ) : nullptr;
    // No running machine and a file that cannot be opened both give script null, not an error.
    if (file == nullptr)
        return HeldObjectResult{};
    // Without FLAG_NOT_OWNER the stream takes the file over, so nothing here closes it.
    FileInputStream stream(file, 0);
    return HeldObjectResult{readTree(stream)};
}

HeldObjectResult createObjectFilenameString(const String& path)
{
    return createObjectFromPath(path);
}

HeldObjectResult createObjectFilenameText(const char* path)
{
    return createObjectFromPath(String(path));
}

HeldObjectResult createObjectStream(InStream* stream)
{
    // A null argument is an error, whereas a stream that no longer has a file just gives null.
    if (stream == nullptr) {
        refuse(sqbind::kBadArgument);
        return HeldObjectResult{};
    }
    if (!stream->m_file)
        return HeldObjectResult{};
    // The file still belongs to the script's stream, which must stay usable after the read, hence
    // FLAG_NOT_OWNER.
    FileInputStream input(stream->m_file.get(), InputStream::FLAG_NOT_OWNER);
    return HeldObjectResult{readTree(input)};
}

HeldSerializedResult createSerializedObject()
{
    // The result stores a void pointer that the cell later casts back to BaseObject, so the
    // address has to be that of the BaseObject part when it is stored.
    return HeldSerializedResult{static_cast<BaseObject*>(new graphics::engine::SerializedObject())};
}

// Charged to the machine while it lives; freed when the script lets go of it outside any octree.
OctreeItemResult createOctreeItem()
{
    // The limit is tested before the allocation, so a refusal leaves nothing to undo.
    if (!MemoryCharge::fits(sizeof(OctreeItem))) {
        refuse(sqbind::kNoMemory);
        return OctreeItemResult{};
    }
    auto* item = new OctreeItem();
    MemoryCharge::setFor(item, sizeof(OctreeItem));
    // Without this mark destroyOctreeItem would refuse the item and deleteAll would pass it over.
    markScriptMadeItem(item);
    return OctreeItemResult{item};
}

void destroyOctreeItem(OctreeItemRef* cell)
{
    OctreeItem* item = argumentObject(cell);
    if (item == nullptr)
        return;
    // Taking the mark is both the test and the removal, so an item can pass here once. Items built
    // by a script constructor carry no mark and are refused, since their instance destroys them.
    if (!takeScriptMadeItem(item)) {
        refuse(kNotScriptMade);
        return;
    }
    destroyScriptItem(item);
}

SceneObjectResult getCurrentObject()
{
    CurrentContext* current = context();
    // Without a context the getters answer null or 0 and the setter drops its value.
    return SceneObjectResult{current != nullptr ? current->m_currentObject : nullptr};
}

float getCurrentValue()
{
    CurrentContext* current = context();
    return current != nullptr ? current->m_currentValue : 0.0f;
}

void setCurrentValue(float value)
{
    if (CurrentContext* current = context())
        current->m_currentValue = value;
}

float getCurrentTickLength()
{
    CurrentContext* current = context();
    return current != nullptr ? current->m_currentTickLength : 0.0f;
}

} // namespace

void registerSceneGlobals(sqvm::Vm& vm)
{
    // One overloaded global: a script string picks the second, a "String" instance the first.
    sqbind::registerGlobalOverload(vm, "createObjectFilename", createObjectFilenameString);
    sqbind::registerGlobalOverload(vm, "createObjectFilename", createObjectFilenameText);
    // From here on functions run through a thunk that turns refuse into a script error; the two
    // filename loaders above never refuse and show failure as null.
    addFunction(vm, "createObjectStream", createObjectStream);
    addFunction(vm, "createSerializedObject", createSerializedObject);
    addFunction(vm, "createOctreeItem", createOctreeItem);
    addFunction(vm, "destroyOctreeItem", destroyOctreeItem);
    addFunction(vm, "getCurrentObject", getCurrentObject);
    addFunction(vm, "getCurrentValue", getCurrentValue);
    addFunction(vm, "setCurrentValue", setCurrentValue);
    addFunction(vm, "getCurrentTickLength", getCurrentTickLength);
}

} // namespace kz::script
