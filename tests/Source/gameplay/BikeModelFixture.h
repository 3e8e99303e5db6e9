/*
 * Gives tests real bikes without real bike assets. Setup writes small scene files, lists them in
 * an object library and prepares a track; bikes and placed track objects are then made from that
 * library on demand, and the fixture keeps them until teardown. A bike's physics bodies are
 * switched on by the fixture itself, since no track activation runs here. A second fixture adds a
 * bike catalogue and publishes it through the GameBase singleton, so bikes made under it can be
 * configured from there. Teardown runs against the order of creation: track objects, bikes, track,
 * then library.
 */
#pragma once

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A track beside an object library whose bike model (library id Bike::kDefaultModelId) is a small
// model written by the test: "SceneObject" holding "BikeDummy" (the boxes and spheres "BikeBody",
// "FrontWheel" and "BackWheel", the light "frontlight_spot") and "RiderDummy" ("Spine1", "Head").
// The library also holds the contact effects "riding_smoke_mud_1" and "riding_smoke_rock_1", and
// the track objects "Mud", "Rock" and "Wood" whose definitions name their materials.
class BikeModelFixture : public zvtest::ObjectLibraryFixture {
protected:
    // These ids share one library, so each must differ from the others and from
    // Bike::kDefaultModelId.
    static constexpr uint32_t kMudEffect = 0x0B1E0001u;
    static constexpr uint32_t kRockEffect = 0x0B1E0002u;
    static constexpr uint32_t kMud = 0x0B1E0011u;
    static constexpr uint32_t kRock = 0x0B1E0012u;
    static constexpr uint32_t kWood = 0x0B1E0013u;
    // The model again under the id that the catalogue's bike gives.
    static constexpr uint32_t kCatalogueModel = 0x0B1E0100u;

    BikeModelFixture() : zvtest::ObjectLibraryFixture("bikemodel") {}

    void SetUp() override
    {
        // The base comes first because the scene files and the library below are written through
        // it. The object kinds are registered before any scene is built or read.
        zvtest::ObjectLibraryFixture::SetUp();
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        GameUtils::initObjectKeys();
        writeSceneFile("scenes/bike.scn", buildModel());
        // Each effect has a scene of its own with its own root name, so a test can tell from the
        // created object which effect was chosen.
        writeSceneFile("scenes/mud.scn", zvtest::nameObject(new kz::graphics::engine::DummyObject(), "MudEffect"));
        writeSceneFile("scenes/rock.scn", zvtest::nameObject(new kz::graphics::engine::DummyObject(), "RockEffect"));
        writeSceneFile("scenes/plain.scn", zvtest::nameObject(new kz::graphics::engine::DummyObject(), "Plain"));
        using zvtest::libraryEntry;
        // Both bike entries point to the same scene, so they differ by id and not by shape. Mud,
        // Rock and Wood likewise share the plain scene: what sets them apart is the definition,
        // and Wood is also marked as not solid.
        readLibrary("<collection><categories><category name=\"Root\"><objects>" +
                    libraryEntry("Bike", Bike::kDefaultModelId, "scenes/bike.scn", "<object/>") +
                    libraryEntry("CatalogueBike", kCatalogueModel, "scenes/bike.scn", "<object/>") +
                    libraryEntry("riding_smoke_mud_1", kMudEffect, "scenes/mud.scn", "<object/>") +
                    libraryEntry("riding_smoke_rock_1", kRockEffect, "scenes/rock.scn", "<object/>") +
                    libraryEntry("Mud", kMud, "scenes/plain.scn", "<object material=\"mud\"/>") +
                    libraryEntry("Rock", kRock, "scenes/plain.scn", "<object material=\"rock\"/>") +
                    libraryEntry("Wood", kWood, "scenes/plain.scn", "<object material=\"wood\" solid=\"0\"/>") +
                    "</objects></category></categories></collection>");
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    }
    void TearDown() override
    {
        // The game data is reached through its object, so it is deleted before the release that
        // may destroy that object.
        for (kz::BaseObject* object : m_made) {
            delete TrackObjectData::of(object);
            object->release();
        }
        m_made.clear();
        // Bikes are built on a reference to the track, so they go before it, and both go before
        // the base takes the library down.
        m_bikes.clear();
        m_track.reset();
        zvtest::ObjectLibraryFixture::TearDown();
    }

    static kz::BaseObject* adopt(kz::BaseObject* parent, kz::BaseObject* child, const char* name)
    {
        return zvtest::adoptChild(parent, zvtest::nameObject(child, name));
    }

    // The front of the bike is at positive x. The wheels have their centres at height 0.4 and a
    // radius of 0.4, so they just touch y = 0, with 1.6 between them (0.8 to -0.8).
    static kz::BaseObject* buildModel()
    {
        auto* root = zvtest::nameObject(new kz::graphics::engine::SceneObject(), "SceneObject");
        kz::BaseObject* bike = adopt(root, new kz::graphics::engine::DummyObject(), "BikeDummy");
        kz::BaseObject* rider = adopt(root, new kz::graphics::engine::DummyObject(), "RiderDummy");
        adopt(bike, physicstest::makeBox(kz::Vector3<float>(0, 1, 0), true, kz::Vector3<float>(0.8f, 0.3f, 0.3f)),
              "BikeBody");
        adopt(bike, physicstest::makeSphere(kz::Vector3<float>(0.8f, 0.4f, 0), 0.4f, true), "FrontWheel");
        adopt(bike, physicstest::makeSphere(kz::Vector3<float>(-0.8f, 0.4f, 0), 0.4f, true), "BackWheel");
        auto* light = new kz::graphics::engine::LightObject();
        // The three colour channels differ and the intensity is not 1, so a swapped channel or a
        // dropped factor shows in the result.
        light->setColor(0, kz::Color(0.5f, 0.4f, 0.3f, 1.0f));
        light->m_intensity = 2.0f;
        adopt(bike, light, "frontlight_spot");
        adopt(rider, physicstest::makeBox(kz::Vector3<float>(0, 1.8f, 0), true, kz::Vector3<float>(0.2f, 0.4f, 0.2f)),
              "Spine1");
        adopt(rider, physicstest::makeSphere(kz::Vector3<float>(0, 2.5f, 0), 0.2f, true), "Head");
        return root;
    }

    // The catalogue of the fixture's folder: bike 4 rides the library's model under the id
    // kCatalogueModel and configures the values the tests check; bike 5's configuration is
    // unusable; moreBikes (bike elements) are added, with the configuration "sample.xml" or
    // "broken.xml".
    std::unique_ptr<BikeInfoManager> readCatalogue(const std::string& moreBikes = "")
    {
        m_folder.write("bikes/sample.xml",
                       "<config><rider ejectionForce=\"8\" ejectionForceMin=\"2\" healSpeed=\"0.5\">"
                       "<fakeForceFly front=\"1\" back=\"2\" up=\"3\" down=\"4\"/></rider>"
                       "<bike accelerationPower=\"10\" accelerationBrake=\"4\" brakePowerFront=\"6\" "
                       "brakePowerBack=\"5\" maxReverse=\"3\" frontSpringSoftness=\"2500\" rpmClutch=\"0.8\" "
                       "frontWheelFriction=\"99\" rpmShiftDown=\"0.5,0.6,0.7\" rpmGearDiv=\"2,3\" "
                       "engineSound=\"Engine-1\"><lean><frontPivot><mid x=\"0.5\" y=\"1\"/></frontPivot></lean>"
                       "</bike></config>");
        // The power of 7 differs from the 10 in sample.xml, so a test can see whether a value from
        // this file reached a bike.
        m_folder.write("bikes/broken.xml", "<config><rider/><bike rpmGearDiv=\"0\" accelerationPower=\"7\"/></config>");
        // Configurations are named without the bikes/ folder that holds them. The extra elements
        // land after bikes 4 and 5, inside the same list, so they should bring ids of their own.
        m_folder.write("pack0/bikes.xml", "<bikes><bike id=\"4\" config=\"sample.xml\" gfx=\"" +
                                              zvtest::hexId(kCatalogueModel) +
                                              "\"/><bike id=\"5\" config=\"broken.xml\" gfx=\"" +
                                              zvtest::hexId(kCatalogueModel) + "\"/>" + moreBikes + "</bikes>");
        auto catalogue = std::make_unique<BikeInfoManager>();
        zvtest::LogCapture quiet; // the unusable configuration is reported
        catalogue->readBikes(0, "pack0/bikes.xml");
        quiet.finish();
        return catalogue;
    }

    // A bike of the track, built from the library's model, its bodies in the physics world.
    Bike& makeBike(uint32_t number = 0)
    {
        // Held by pointer, so the returned reference stays valid when a later call grows the
        // vector.
        m_bikes.push_back(std::make_unique<Bike>(*m_track, 0));
        Bike& bike = *m_bikes.back();
        bike.setBikeNumber(number);
        // Every bike made here takes the settings of bike 4; the number passed in is separate from
        // that id. Bodies are switched on last, so they belong to the model the bike has after its
        // settings.
        bike.setBikeSettings(4, BikeGear());
        switchBodiesOn(bike);
        return bike;
    }
    // What the track's physics activation does for the bike's bodies.
    static void switchBodiesOn(Bike& bike)
    {
        // A bike without a model has no bodies to switch on and is left as it is.
        if (bike.getModel() == nullptr)
            return;
        kz::ObjectList bodies;
        // The list is restricted to bullet objects, which is what makes the cast below valid.
        bike.getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            auto* body = static_cast<kz::BulletObject*>(bodies[i]);
            body->addPhysicsFlags(kz::BulletObject::InWorld);
            // An existing body is kept, so a second call on the same bike does not create another.
            if (body->getBody() == nullptr)
                body->createBody();
        }
    }

    // A placed track object of the library entry, as the track keeps one.
    kz::BaseObject* trackObject(uint32_t id)
    {
        // The id must be one of the library's, as the result is used unchecked. For example, kMud
        // gives an object whose entry has the material "mud". The fixture keeps the reference and
        // the attached data, so a test must not release the object itself.
        kz::BaseObject* object = m_library->createObject(id, 1, true);
        auto* data = new TrackObjectData();
        data->entry = m_library->findEntry(id, false);
        object->setGameData(data);
        m_made.push_back(object);
        return object;
    }

    static kz::BulletObject* body(Bike& bike, const char* name)
    {
        // Gives null when the named part is not a bullet object, as with "frontlight_spot", so
        // tests should check the result before using it.
        kz::BaseObject* part = bike.findPart(name);
        return kz::BulletObject::isBulletObject(part) ? static_cast<kz::BulletObject*>(part) : nullptr;
    }

    // Declared before the track and the bikes, so the physics services are constructed first and
    // destroyed last.
    physicstest::PhysicsServices m_physics;
    // Constructed with the fixture, before SetUp has read the library; its scene object table
    // therefore follows at the end of SetUp.
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::vector<std::unique_ptr<Bike>> m_bikes;
    std::vector<kz::BaseObject*> m_made;
};

// The same with the fixture's bike catalogue (readCatalogue) in GameBase.
class BikeCatalogueFixture : public BikeModelFixture {
protected:
    void SetUp() override
    {
        BikeModelFixture::SetUp();
        // Needs the base's SetUp done, since it writes into the fixture's folder. GameBase gets
        // only a plain pointer; the fixture remains the owner.
        m_catalogue = readCatalogue();
        GameBase::createInstance()->m_pBikeInfoManager = m_catalogue.get();
    }
    void TearDown() override
    {
        // The bikes are destroyed here, while GameBase and the catalogue they may refer to still
        // exist. The pointer is then cleared before the singleton goes, and the catalogue is freed
        // last.
        BikeModelFixture::TearDown();
        GameBase::getInstance()->m_pBikeInfoManager = nullptr;
        GameBase::destroyInstance();
        m_catalogue.reset();
    }

    std::unique_ptr<BikeInfoManager> m_catalogue;
};
