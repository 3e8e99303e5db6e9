/*
 * Keeps a master line and up to four parallel lanes in step. Adding and removing points reaches
 * the lanes in use at once, while positions and tangents change only in the master and are carried
 * over by update. That call updates the master first, because the lanes are shifted along its
 * freshly sampled directions. A changed lane count rebuilds the lanes from the master; otherwise
 * only the points that were dirty are passed on.
 */
#include "Source/gameplay/drivingline/tDrivingLineSet.h"

#include <algorithm>

DrivingLineSet::DrivingLineSet() = default;

DrivingLine* DrivingLineSet::getLine(int i)
{
    return i >= 0 && i < kMaxLanes ? &m_lanes[i] : nullptr;
}

const DrivingLine* DrivingLineSet::getLine(int i) const
{
    return i >= 0 && i < kMaxLanes ? &m_lanes[i] : nullptr;
}

void DrivingLineSet::setLineCount(int32_t count)
{
    m_lineCount = std::clamp(count, 0, kMaxLanes);
    m_lineCountChanged = 1;
}

float DrivingLineSet::getLaneOffset(int i) const
{
    // Centres the lanes on the master: four lanes with gap 3 lie at -4.5, -1.5, 1.5 and 4.5, and a
    // single lane lies at 0.
    return static_cast<float>(1 - m_lineCount) * m_lineGap * 0.5f + static_cast<float>(i) * m_lineGap;
}

void DrivingLineSet::reset(bool resetGap)
{
    if (resetGap)
        m_lineGap = kDefaultLineGap;
    m_lineCount = 0;
    m_master.reset(true);
    for (DrivingLine& lane : m_lanes)
        lane.reset(true);
}

bool DrivingLineSet::addControlPoint(const kz::BaseObject* object, kz::Vector2<float> position,
                                     const kz::BaseObject* reference)
{
    if (!m_master.addControlPoint(object, position, reference))
        return false;
    // The lanes take the master's unshifted position for now. The new point is dirty in the
    // master, so the next update moves it to its offset.
    for (int i = 0; i < m_lineCount; ++i)
        m_lanes[i].addControlPoint(object, position, reference);
    return true;
}

bool DrivingLineSet::insertControlPointAfter(const kz::BaseObject* after, const kz::BaseObject* object,
                                             kz::Vector2<float> position, const kz::BaseObject* reference)
{
    if (!m_master.insertControlPointAfter(after, object, position, reference))
        return false;
    for (int i = 0; i < m_lineCount; ++i)
        m_lanes[i].insertControlPointAfter(after, object, position, reference);
    return true;
}

bool DrivingLineSet::removeControlPoint(const kz::BaseObject* object)
{
    if (!m_master.removeControlPoint(object))
        return false;
    // Lanes must drop the point here, since carryToLanes only moves points and never removes one.
    for (int i = 0; i < m_lineCount; ++i)
        m_lanes[i].removeControlPoint(object);
    return true;
}

bool DrivingLineSet::setControlPointPosition(const kz::BaseObject* object, kz::Vector2<float> position)
{
    return m_master.setControlPointPosition(object, position);
}

bool DrivingLineSet::setControlPointTangent(const kz::BaseObject* object, float length, bool autoTangent)
{
    // Negated so that NaN, which fails every comparison, takes this branch.
    if (!(length < kMaxTangentLength))
        length = kMaxTangentLength;
    else if (length < kMinTangentLength)
        length = kMinTangentLength;
    return m_master.setControlPointTangent(object, length, autoTangent);
}

void DrivingLineSet::update()
{
    // Returning here leaves m_lineCountChanged set, so a pending rebuild still happens once the
    // master has enough points.
    if (m_master.getControlPoints().getCount() <= 3)
        return;
    std::vector<const DrivingLineControlPoint*> dirtyPoints;
    const bool masterChanged = m_master.update(dirtyPoints);
    if (m_lineCountChanged != 0)
        rebuildLanes();
    else if (masterChanged)
        carryToLanes(dirtyPoints);
    m_lineCountChanged = 0;
}

void DrivingLineSet::rebuildLanes()
{
    for (int i = 0; i < kMaxLanes; ++i) {
        if (i < m_lineCount)
            m_lanes[i].copyFrom(m_master, getLaneOffset(i));
        else
            m_lanes[i].reset(true);
    }
}

void DrivingLineSet::carryToLanes(const std::vector<const DrivingLineControlPoint*>& dirtyPoints)
{
    for (int i = 0; i < m_lineCount; ++i) {
        const float offset = getLaneOffset(i);
        DrivingLine& lane = m_lanes[i];
        for (const DrivingLineControlPoint* point : dirtyPoints) {
            // End points have no object to find them by, and each lane places its own.
            if (point->object == nullptr)
                continue;
            // The dirty points include neighbours of the edited one, whose directions may have
            // turned and with them the lane's shift.
            const kz::Vector2<float> normal(-point->direction.y, point->direction.x);
            lane.setControlPointPosition(point->object, point->position + normal * offset);
            lane.setControlPointTangent(point->object, point->tangentLength, point->autoTangent != 0);
        }
        lane.update();
    }
}

bool DrivingLineSet::allLanesSmooth() const
{
    for (int i = 0; i < m_lineCount; ++i)
        if (!m_lanes[i].isSmooth())
            return false;
    return true;
}

int32_t DrivingLineSet::getLaneStatus() const
{
    for (int i = 0; i < m_lineCount; ++i)
        if (m_lanes[i].getStatus() != DrivingLine::StatusUsable)
            return m_lanes[i].getStatus();
    return DrivingLine::StatusUsable;
}
