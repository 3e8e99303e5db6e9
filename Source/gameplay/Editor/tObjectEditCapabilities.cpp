/*
 * Decides which numbered editing capabilities a single track object offers and adds one to the
 * counter of each. The entry point gathers what the rules need into a constant Subject, wraps the
 * caller's counters in an Adder and walks a fixed table of rule functions. A rule either returns
 * false with the counters untouched, or adds its whole set and returns true, which ends the walk.
 * The order of the table is therefore part of the behaviour, and the last rule accepts whatever
 * the earlier ones declined.
 */
#include "Source/gameplay/Editor/tObjectEditCapabilities.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <initializer_list>

namespace object_edit_capabilities {

using Indices = std::initializer_list<int32_t>;

// Either bit of the mask is enough: the terrain stamp rule only tests that the masked flags are
// not zero.
constexpr uint32_t kFlagsTerrainStamp = 0x300;

// Shared tails of the capability lists, each contained in the one before it. A rule must not
// repeat an index that its tail already holds: the counter would rise twice for one object and no
// longer tell how many members have the capability.
constexpr Indices kTailA = {24, 25, 12, 38, 39, 40, 57, 56, 41};
constexpr Indices kTailB = {38, 39, 40, 57, 56, 41};
constexpr Indices kTailC = {57, 56, 41};

// What the rules read of one object.
struct Subject {
    kz::BaseObject* object;
    uint32_t type;
    uint32_t flags;
    const Editor* editor;
    // Null without a game or a track, so rules that need one of its managers test it first.
    Track* track;
    bool cameraView;
};

// Indices go straight into the caller's array, so each one used by a rule must lie below
// ObjectEditCapabilities::kCount, which is 59. Returning the adder lets a rule chain its own list
// and a shared tail.
class Adder {
public:
    explicit Adder(int32_t* counters) : m_counters(counters) {}
    Adder& add(Indices indices)
    {
        for (int32_t index : indices)
            ++m_counters[index];
        return *this;
    }

private:
    int32_t* m_counters;
};

bool isCameraKind(uint32_t type)
{
    return type == librarytypes::kPlacedCamera;
}

bool isDefaultCameraKind(uint32_t type)
{
    return type == librarytypes::kDefaultCamera;
}

// While the editor checks a camera's view: the view tools, and following when it has a target.
void addCameraViewTools(const Subject& s, Adder& adder)
{
    adder.add({2});
    const CameraObjectManager* cameras = s.track != nullptr ? s.track->getCameraObjectManager() : nullptr;
    const CameraObject* camera = cameras != nullptr ? cameras->findCamera(s.object) : nullptr;
    if (camera != nullptr && camera->getTargetObject() != nullptr)
        adder.add({3});
    adder.add({12, 38, 41});
}

// Comes first in the table, so a child whose parent has a glue group gets this set whatever its
// own type is. The one exception is a placed camera during a view check, which gets the view tools
// instead.
bool gluedChild(const Subject& s, Adder& adder)
{
    const GlueGroupManager* glue = s.track != nullptr ? s.track->getGlueGroupManager() : nullptr;
    kz::BaseObject* parent = s.object->getParent();
    if (glue == nullptr || parent == nullptr || glue->findGroup(parent) == nullptr)
        return false;
    if (isCameraKind(s.type) && s.cameraView)
        addCameraViewTools(s, adder);
    else
        adder.add({2, 3, 4, 6}).add(kTailA);
    return true;
}

bool drivingLinePoint(const Subject& s, Adder& adder)
{
    if (s.type != librarytypes::kDrivingLinePoint)
        return false;
    adder.add({2, 21, 20, 17, 24, 19}).add(kTailB);
    return true;
}

bool areaSelector(const Subject& s, Adder& adder)
{
    if (s.type != librarytypes::kAreaSelector)
        return false;
    adder.add({2});
    // With the selector mode on and variation 1, the rule adds 2, 3, 4, 6, 25, 12, 31, 32, 57, 56
    // and 41. With the mode off, or without an editor, 8 and 7 take the place of 3, 4 and 6.
    if (s.editor != nullptr && s.editor->getAreaSelectorMode())
        adder.add({3, 4, 6});
    else
        adder.add({8, 7});
    if (s.object->getVariation() != 1)
        adder.add({23});
    adder.add({25, 12, 31, 32}).add(kTailC);
    return true;
}

bool areaVolume(const Subject& s, Adder& adder)
{
    if (s.type != librarytypes::kAreaClear && s.type != librarytypes::kAreaCondition)
        return false;
    adder.add({2, 7}).add(kTailA);
    return true;
}

// A placed camera outside a view check goes on to the later rules.
bool camera(const Subject& s, Adder& adder)
{
    if (!isCameraKind(s.type) && !isDefaultCameraKind(s.type))
        return false;
    if (s.cameraView) {
        addCameraViewTools(s, adder);
        return true;
    }
    // Declining adds nothing, so a placed camera can still match a seed, connection or logic rule
    // before anyOther takes it.
    if (!isDefaultCameraKind(s.type))
        return false;
    adder.add({2, 3, 24, 25, 12, 38}).add(kTailC);
    return true;
}

bool cameraTarget(const Subject& s, Adder& adder)
{
    if (s.type != librarytypes::kDefaultCameraTarget)
        return false;
    adder.add({2, 24, 12, 38}).add(kTailC);
    return true;
}

bool physicsActivation(const Subject& s, Adder& adder)
{
    if (s.type != librarytypes::kPhysicsActivation)
        return false;
    adder.add({2, 7, 24, 25, 12, 38}).add(kTailC);
    return true;
}

bool respawnMarker(const Subject& s, Adder& adder)
{
    if (s.type != librarytypes::kCheckpointMarker)
        return false;
    adder.add({2, 3, 24, 38}).add(kTailC);
    return true;
}

// A block of any building seed.
bool seedBlock(const Subject& s, Adder& adder)
{
    const BuildingSeedManager* seeds = s.track != nullptr ? s.track->getBuildingSeedManager() : nullptr;
    if (seeds == nullptr || !seeds->isObjectInAnySeed(s.object))
        return false;
    adder.add({24, 25, 38, 45, 46}).add(kTailC);
    return true;
}

// In a building's object set, or a seed object that no building holds yet.
bool seedSetOrSource(const Subject& s, Adder& adder)
{
    const BuildingSeedManager* seeds = s.track != nullptr ? s.track->getBuildingSeedManager() : nullptr;
    if (seeds == nullptr || !(seeds->isObjectInAnySeedSecondSet(s.object) || seeds->isSeedSource(s.object)))
        return false;
    adder.add({2, 3, 4, 6, 12, 38, 39, 40, 56, 41});
    return true;
}

// An object that a physics connection joins.
bool connectedObject(const Subject& s, Adder& adder)
{
    const PhysicsConnectionManager* connections =
        s.track != nullptr ? s.track->getPhysicsConnectionManager() : nullptr;
    // Needed only as an output argument: the rule depends on whether connections were found, not
    // on which ones.
    PhysicsConnectionManager::Connections joined;
    if (connections == nullptr || !connections->collectConnections(s.object, joined))
        return false;
    adder.add({2, 3, 4, 6, 24, 12, 15, 16, 38}).add(kTailC);
    return true;
}

bool terrainStamp(const Subject& s, Adder& adder)
{
    if ((s.flags & kFlagsTerrainStamp) == 0)
        return false;
    // Without an editor the mode counts as 0. Indices 22, 24 and 25 are added in every mode, and
    // modes 0 to 2 each bring three more of their own.
    switch (s.editor != nullptr ? s.editor->getDecalMode() : 0) {
    case 0:
        adder.add({2, 3, 12, 22, 24, 25});
        break;
    case 1:
        adder.add({9, 10, 13, 22, 24, 25});
        break;
    case 2:
        adder.add({2, 11, 14, 22, 24, 25});
        break;
    default:
        adder.add({22, 24, 25});
        break;
    }
    adder.add(kTailB);
    return true;
}

bool bikeOrRiderPlaceholder(const Subject& s, Adder& adder)
{
    // Both keys are built on the first call and kept, so later calls only compare.
    static const kz::HashKey bikeDummy("BikeDummy");
    static const kz::HashKey riderDummy("RiderDummy");
    const kz::HashKey& name = s.object->getName();
    if (name != bikeDummy && name != riderDummy)
        return false;
    adder.add({38, 25, 24, 57, 41});
    return true;
}

bool physicsConnectionObject(const Subject& s, Adder& adder)
{
    if (s.type != librarytypes::kPhysicsConnection)
        return false;
    adder.add({2}).add(kTailA);
    return true;
}

bool isTriggerAreaType(uint32_t type)
{
    for (uint32_t area : librarytypes::kTriggerAreaTypes)
        if (type == area)
            return true;
    return false;
}

// Nodes of the logic graph, except checkpoints and area triggers, which the last rule serves.
bool logicNode(const Subject& s, Adder& adder)
{
    const TriggerSystemManager* logic = TriggerSystemManager::current();
    if (logic == nullptr)
        return false;
    kz::BaseObject* object = s.object;
    const bool hasNode = logic->findTrigger(object) != nullptr || logic->findEvent(object) != nullptr ||
                         logic->findFilter(object) != nullptr || logic->findDataSource(object) != nullptr;
    // An object without a library entry has type 0 and is not treated as served, so as a logic
    // node it still gets the set below.
    const bool served = s.type != 0 && ((s.flags & Track::kCheckpointGroup) != 0 || isTriggerAreaType(s.type));
    if (!hasNode || served)
        return false;
    adder.add({2}).add(kTailA);
    return true;
}

// Returns true for every object, so the walk in count ends with exactly one rule applied. It has
// to stay last: a rule placed after it would not be reached.
bool anyOther(const Subject& s, Adder& adder)
{
    if (s.type == librarytypes::kGlueHandle)
        adder.add({2, 24, 25, 12, 38, 39});
    else if (s.type == librarytypes::kSnapMarker)
        adder.add({2, 3, 4, 6, 24, 12, 38, 39});
    else
        adder.add({2, 3, 4, 6, 24, 25, 12, 38, 39, 40, 52});
    adder.add(kTailC);
    return true;
}

using Rule = bool (*)(const Subject&, Adder&);
// In order: the first rule that applies adds its capabilities and ends the count.
constexpr Rule kRules[] = {
    gluedChild,      drivingLinePoint,       areaSelector,  areaVolume,     camera,
    cameraTarget,    physicsActivation,      respawnMarker, seedBlock,      seedSetOrSource,
    connectedObject, terrainStamp,           bikeOrRiderPlaceholder,        physicsConnectionObject,
    logicNode,       anyOther,
};

} // namespace object_edit_capabilities
using namespace object_edit_capabilities;

// Counters are added to, not reset, so one array can gather a whole selection. Take a default
// camera target and a checkpoint marker, neither of them glued: counters 2, 24, 38, 57, 56 and 41
// reach 2, the number of members, and are shared, while 12 and 3 stay at 1.
void ObjectEditCapabilities::count(kz::BaseObject* object, int32_t* counters)
{
    if (object == nullptr || counters == nullptr)
        return;
    const Editor* editor = Editor::current();
    const Subject subject{object,
                          object_group::typeOf(object),
                          object_group::definitionFlagsOf(object),
                          editor,
                          object_group::currentTrack(),
                          editor != nullptr && editor->isCameraViewCheck()};
    Adder adder(counters);
    for (Rule rule : kRules)
        if (rule(subject, adder))
            return;
}
