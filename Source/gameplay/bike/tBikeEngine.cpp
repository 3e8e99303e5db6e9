#include "Source/gameplay/bike/tBike.h"

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSource.h"

#include <algorithm>
#include <cmath>

// The engine and gearbox values of one tick: engine speed, load and traction, the gear changes
// and the rpm the engine sound follows.

namespace {

// The engine sound's "shift" parameter: 1 up, 2 down.
void announceShift(kz::soundsystem::Source* engineSound, int32_t direction)
{
    if (engineSound != nullptr)
        engineSound->setParameter(kz::hashString("shift"), static_cast<float>(direction));
}

} // namespace

float Bike::gearDivisor(float gear) const
{
    const int32_t count = m_bike.rpmGearDiv.getCount();
    if (count == 0)
        return 1.0f;
    const float last = static_cast<float>(count - 1);
    return m_bike.rpmGearDiv[static_cast<int32_t>(std::clamp(gear, 0.0f, last))];
}

void Bike::updateEngine()
{
    const BikeParameters& p = m_bike;
    const float e = p.rpmMin + p.rpmMul * m_engineCurrent * (p.rpmMax - p.rpmMin);
    m_traction = std::min(100.0f, static_cast<float>(m_contacts[0].ticksSinceContact) * 10.0f +
                                      (1.0f - m_throttleAmount) * 100.0f);
    m_engineLoad = (p.rpmMul * m_engineTarget - p.rpmMul * m_engineCurrent + 1.0f) * 0.5f;
    // Without gear divisors (a bike without a usable type) there is no gearbox: the engine speed
    // is the wheel speed and the gear stays.
    const bool gearbox = p.rpmGearDiv.getCount() > 0;
    const float r = std::max(e / gearDivisor(m_gear), p.rpmMin);
    if (!gearbox || m_contacts[0].ticksSinceContact >= 8) {
        m_shiftTimer = 0;
    } else {
        const int32_t shiftDownCount = p.rpmShiftDown.getCount();
        if (m_throttleAmount > 0.0f && shiftDownCount > 0) {
            // r stays as it was: several gears can drop in one tick.
            while (m_gear > 0.0f &&
                   p.rpmShiftDown[static_cast<int32_t>(std::min(m_gear, static_cast<float>(shiftDownCount - 1)))] > r &&
                   p.rpmMax > e / gearDivisor(std::max(m_gear - 1.0f, 0.0f))) {
                m_gear = std::max(m_gear - 1.0f, 0.0f);
                m_shiftLoad = 1.0f;
                m_shiftDirection = 2;
                m_shiftTimer = 0;
                announceShift(m_engineSound, 2);
            }
        }
        ++m_shiftTimer;
        if (m_shiftTimer > 15 && e > m_lastEngineSpeed && (r > p.rpmMax || p.rpmMin > e / gearDivisor(m_gear + 1.0f))) {
            m_gear += 1.0f;
            m_shiftLoad = 1.0f;
            m_shiftDirection = 1;
            announceShift(m_engineSound, 1);
        }
    }
    if (m_simulated)
        m_rpm = std::min(p.rpmMax + p.rpmMaxAdd,
                         (p.rpmMin + (p.rpmMax - p.rpmMin) * m_throttleSmooth) * (1.0f - m_clutch) + m_clutch * r);
    m_lastEngineSpeed = e;
    float spin = 0.0f;
    kz::BaseObject* backWheel = findPart(kPartBackWheel);
    if (kz::BulletObject::isBulletObject(backWheel))
        spin = static_cast<kz::BulletObject*>(backWheel)->getAngularVelocity().getLength();
    m_rpmSeekSpeed = std::max(1.0f - spin * p.rpmSeekSpeedMul, 0.05f);
    m_engineLoad = std::max(0.0f, m_engineLoad - p.shiftLoadReduce * m_shiftLoad);
    m_underwater = std::min(100.0f, m_underwaterDepth * 50.0f);
    m_shiftLoad = p.rpmClutch * m_shiftLoad;
    updateEngineSounds();
    m_underwaterDepth = 0.0f;
}
