/*
 * Runs the garage on small hand-built scene trees, overriding its hooks so that they return fixed
 * data or record what they are given. The bind names in itemsFile() are matched by the child names
 * that createRider() and createLibraryObject() give their trees, so the two must change together.
 * Bikes are owned by m_bikeStore and listed in m_bikes, which getSortedBikes() hands out. A test
 * sets bikes, mouse and rider record first, then reads the recorded calls and colours.
 */
#pragma once

// A garage whose library objects, rider, bikes and menu calls are made by the test, and the gear
// file it is dressed from. Shared by the garage's own tests and the garage menus' tests.

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameStates/tGameStateGarage.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzSerializedObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace garage_test {

using kz::BaseObject;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::SerializedObject;
using Vec3 = kz::Vector3<float>;

// Added to a bike's id to give its model id, so bike 2 has model 502.
constexpr uint32_t kBikeModelBase = 500;

// Rider slots 0 and 1 with bind places in the rider, slot 2 whose bind place the rider lacks, slot
// 11 an outfit of items 2 and 12. Bike 0 has slots 1, 2 (colour group 0), 3 and padding (group
// 1), and the part set slot 9 at position 20: set 190 is parts 101 and 121.
inline std::string itemsFile()
{
    std::string parts = R"(<slot id="1" bindname="PB_FRAME">
<part id="100" default="1" collectionid="2001" variationid="1" biketype="0" color="5:1,1"/>
<part id="101" collectionid="2002" variationid="1" biketype="0" color="5:1,1"/></slot>
<slot id="2" bindname="PB_TANK"><part id="110" default="1" collectionid="2011" variationid="1" biketype="0" color="7:1"/></slot>
<slot id="3" bindname="PB_SEAT">
<part id="120" default="1" collectionid="2021" variationid="1" biketype="0" color="8:1,1"/>
<part id="121" collectionid="2022" variationid="1" biketype="0" color="8:1,1"/></slot>
<slot id="9"><part id="190" biketype="0" outfit="101;121"/></slot>)";
    std::string bikeSlots;
    // The ids 10 to 26 make 17 padding slots. With slots 1, 2 and 3 before them they fill
    // positions 0 to 19, which puts slot 9 at position 20. Each id is declared both as a part slot
    // and in the bike's second category.
    for (int pad = 10; pad < 27; ++pad) {
        parts += "<slot id=\"" + std::to_string(pad) + "\"/>";
        bikeSlots += "<slot id=\"" + std::to_string(pad) + "\"/>";
    }
    return R"(<items><riderGear><slots>
<slot id="0" bindname="BP_HEAD" defaultColorR="255" defaultColorG="0" defaultColorB="0">
<item id="1" default="1" collectionid="1001" variationid="1" color="1,2:0"/>
<item id="2" collectionid="1002" variationid="1" color="3:0"/></slot>
<slot id="1" bindname="BP_BODY" defaultColorR="0" defaultColorG="0" defaultColorB="255">
<item id="11" default="1" collectionid="1011" variationid="1" color="4:1"/>
<item id="12" collectionid="1012" variationid="1"/></slot>
<slot id="2" bindname="BP_MISSING"><item id="21" default="1" collectionid="1021" variationid="1"/></slot>
<slot id="11"><item id="30" outfit="2;12"/></slot>
</slots></riderGear><bikes><bike id="0"><category id="0"><slot id="1"/><slot id="2"/></category>
<category id="1"><slot id="3"/>)" +
           bikeSlots + R"(<slot id="9"/></category></bike></bikes><partSlots>)" + parts +
           "</partSlots><outfits/></items>";
}

// With a parent, the creation reference is released after addChild(), so the parent keeps the
// object alive and the returned pointer is only borrowed. With a null parent the caller receives
// that reference.
inline BaseObject* dummy(BaseObject* parent, const char* name, const Vec3& at = Vec3())
{
    auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    made->setName(kz::HashKey(name));
    made->setPosition(at);
    if (parent != nullptr) {
        parent->addChild(made);
        made->release();
    }
    return made;
}

// Does the same for a node of type T, but the parent must not be null, as it is used without a
// test.
template <typename T>
T* child(BaseObject* parent, const char* name, const Vec3& at = Vec3())
{
    auto* made = new T();
    made->setName(kz::HashKey(name));
    made->setPosition(at);
    parent->addChild(made);
    made->release();
    return made;
}

// The garage with its library, bikes and menu calls made by the test.
class TestGarage : public GameStateGarage {
public:
    using GameStateGarage::GameStateGarage;

    std::vector<int32_t> m_sentBikes;
    int m_readyCalls = 0;
    // Every colour list applied, by bind-place name.
    std::map<uint32_t, std::vector<ObjectColorList>> m_colored;
    // The bikes of the sorted list, by id (before init).
    void useBikes(std::initializer_list<uint16_t> ids)
    {
        // This destroys the BikeInfo objects that m_bikes still points to, so both lists are
        // emptied together. Pointers already fetched through getSortedBikes() would dangle, hence
        // the call before init.
        m_bikeStore.m_owned.clear();
        m_bikes.clear();
        for (const uint16_t id : ids) {
            m_bikeStore.m_owned.push_back(std::make_unique<BikeInfo>());
            m_bikeStore.m_owned.back()->m_id = id;
            m_bikeStore.m_owned.back()->m_graphics = kBikeModelBase + id;
            // The pointer stays valid while m_owned grows, because only the unique_ptrs move. The
            // order of the ids is kept: {2, 0} lists bike 2 first.
            m_bikes.push_back(m_bikeStore.m_owned.back().get());
        }
    }
    // The game record the rider is made with (none by default), owned by the test.
    TrackObjectData* m_riderRecord = nullptr;
    // The default position is the centre of the 1280 by 720 display.
    float m_mouseX = 640.0f;
    float m_mouseY = 360.0f;
    // When set, mousePosition() replaces both coordinates, which needs a camera and a bike object
    // at index 1.
    bool m_mouseOnBike1 = false;

protected:
    BaseObject* createLibraryObject(uint32_t id, uint32_t) override
    {
        if (id == kGarageSceneId) {
            BaseObject* scene = dummy(nullptr, "SceneObject");
            dummy(scene, "CHAR_0_POS", Vec3(0, 0, 0));
            // The bike places stand at x = 5, 10 and 15.
            for (int i = 0; i < 3; ++i)
                dummy(scene, ("BIKE_" + std::to_string(i) + "_POS").c_str(), Vec3(5.0f * (i + 1), 0, 0));
            child<LightObject>(scene, "HIGHLIGHT_SPOT", Vec3(0, 15, 0));
            return scene;
        }
        BaseObject* bike = dummy(nullptr, "SceneObject");
        // Any id but the scene's builds a bike, and the variation keeps that id, so a test can
        // tell which model was asked for.
        bike->setVariation(id);
        child<LightObject>(bike, "frontlight_spot", Vec3(1, 0.5f, 0));
        for (const char* place : {"PB_FRAME", "PB_TANK", "PB_SEAT"})
            child<SerializedObject>(bike, place);
        // Only PB_FRAME gets a _TARGET and _POS pair, so the bike also covers places without one.
        dummy(bike, "PB_FRAME_TARGET", Vec3(0.5f, 0.7f, 0));
        dummy(bike, "PB_FRAME_POS", Vec3(2, 1, 0));
        return bike;
    }
    SerializedObject* createRider() override
    {
        auto* rider = new SerializedObject();
        rider->setName(kz::HashKey("RiderDummy"));
        // The record is read here once, so m_riderRecord must be set before the garage makes its
        // rider.
        rider->setGameData(m_riderRecord);
        for (const char* place : {"BP_HEAD", "BP_BODY"})
            child<SerializedObject>(rider, place);
        dummy(rider, "BP_HEAD_TARGET", Vec3(0.3f, 1.7f, 0.2f));
        dummy(rider, "BP_HEAD_POS", Vec3(0, 1.8f, -1.5f));
        return rider;
    }
    void getSortedBikes(kz::DynamicArray<BikeInfo*>& bikes) const override
    {
        for (BikeInfo* bike : m_bikes)
            bikes.pushBack(bike);
    }
    // Goes by bike id and not by list position, so bike 2 reports 2 wherever useBikes() puts it.
    int32_t bikeLockState(uint16_t id) const override { return id == 2 ? 2 : 0; }
    void applyItemColors(BaseObject* bindPlace, const ObjectColorList& list) override
    {
        // Lists are appended, so the last entry is the newest. Bikes share their place names, so
        // PB_FRAME of different bikes lands under one key.
        m_colored[bindPlace->getName().getHash()].push_back(list);
    }
    void sendGarageReady() override { ++m_readyCalls; }
    void sendSelectedBike(int32_t index) override { m_sentBikes.push_back(index); }
    void displaySize(float& width, float& height) const override
    {
        width = 1280.0f;
        height = 720.0f;
    }
    void mousePosition(float& x, float& y) const override
    {
        x = m_mouseX;
        y = m_mouseY;
        if (!m_mouseOnBike1)
            return;
        // Where bike 1 shows through the camera as it stands when the pick is made.
        const kz::graphics::engine::Camera& camera = *getCamera();
        const Vec3 ndc = (camera.getView() * camera.getProjection())
                             .transformProjectVector(getBikeObject(1)->getTransformedPosition());
        // Maps -1..1 to pixels of the size displaySize() reports, with y flipped because pixels
        // count downwards. For example, (0.5, 0.5) becomes x = 960 and y = 180.
        x = (ndc.x + 1.0f) * 0.5f * 1280.0f;
        y = (1.0f - ndc.y) * 0.5f * 720.0f;
    }

private:
    struct Bikes {
        Bikes()
        {
            for (uint16_t id = 0; id < 3; ++id) {
                m_owned.push_back(std::make_unique<BikeInfo>());
                m_owned.back()->m_id = id;
                m_owned.back()->m_graphics = kBikeModelBase + id;
            }
        }
        std::vector<std::unique_ptr<BikeInfo>> m_owned;
    };
    // Must stay declared before m_bikes, whose initializer reads it: members are initialized in
    // declaration order.
    Bikes m_bikeStore;
    std::vector<BikeInfo*> m_bikes = [this] {
        std::vector<BikeInfo*> list;
        for (auto& bike : m_bikeStore.m_owned)
            list.push_back(bike.get());
        return list;
    }();
};


} // namespace garage_test
