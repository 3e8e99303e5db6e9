#pragma once

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/BikeModelFixture.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"

#include <vector>

// A test track for the bikes: the library's bike model, one driving line along +x from (0, 0) to
// (80, 0) (its samples about 0.4 apart, starting 20 before the first point; a fixture may lay
// other points), and checkpoints made by the tests. GameBase is the instance without its start-up,
// with a delayed-operation queue.
class BikeTrackFixture : public BikeModelFixture {
protected:
    void SetUp() override
    {
        BikeModelFixture::SetUp();
        m_game = std::make_unique<zvtest::StartedGame>(*m_track);
        DrivingLineSet& lines = m_track->getDrivingLines();
        lines.setLineCount(1);
        const std::vector<zvtest::Vec2> points = linePoints();
        for (size_t i = 0; i < points.size(); ++i)
            lines.addControlPoint(zvtest::lineKey(static_cast<int>(i)), points[i], nullptr);
        lines.update();
        EXPECT_GT(lines.getLine(0)->getSampleCount(), 100);
    }
    virtual std::vector<zvtest::Vec2> linePoints() const { return {{0, 0}, {40, 0}, {80, 0}}; }
    void TearDown() override
    {
        m_game.reset();
        BikeModelFixture::TearDown();
        for (kz::BaseObject* object : m_gates) {
            delete TrackObjectData::of(object);
            object->release();
        }
        m_gates.clear();
    }

    // A checkpoint whose gate object stands at (x, 0, 0), at line position c on lane 0, passed by a
    // head between the heights.
    Checkpoint* addCheckpoint(float x, float c, float floor = 2.0f, float ceiling = 3.0f)
    {
        auto* gate = new kz::graphics::engine::DummyObject();
        gate->setPosition(kz::Vector3<float>(x, 0, 0));
        gate->setGameData(new TrackObjectData());
        m_gates.push_back(gate);
        Checkpoint* checkpoint = m_track->addCheckpoint(gate, true);
        checkpoint->m_linePoint[0] = static_cast<int32_t>(c);
        checkpoint->m_linePosition[0] = c;
        checkpoint->m_floorHeight[0] = floor;
        checkpoint->m_ceilingHeight[0] = ceiling;
        checkpoint->m_index = m_track->getCheckpoints().getCount() - 1;
        return checkpoint;
    }
    kz::List<Checkpoint*>::Node* node(int index)
    {
        kz::List<Checkpoint*>::Node* it = m_track->getStartCheckpointNode();
        for (; index > 0 && it != nullptr; --index)
            it = it->m_next;
        return it;
    }
    // A local bike of the track on lane 0, built from the library's model with its bodies on.
    Bike& localBike(int32_t controller, uint32_t number)
    {
        Bike* bike = m_track->addLocalBike(controller);
        bike->setBikeNumber(number);
        bike->setBikeSettings(4, BikeGear());
        switchBodiesOn(*bike);
        return *bike;
    }
    DelayedOperationQueue& queue() { return m_game->queue(); }

    std::unique_ptr<zvtest::StartedGame> m_game;
    std::vector<kz::BaseObject*> m_gates;
};
