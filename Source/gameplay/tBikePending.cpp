#include "Source/gameplay/tBike.h"

// Bike operations whose bodies are being written: each answers as a bike that does nothing yet.
// Every entry leaves this file when its real definition lands.

using kz::BaseObject;

// Checkpoints, respawn and reset.
void Bike::startReset(bool, uint32_t, kz::List<Checkpoint*>::Node*, bool) {}
void Bike::requestReset(bool, uint32_t, bool) {}
void Bike::checkCheckpoints() {}
bool Bike::checkpointFinished(kz::List<Checkpoint*>::Node*, float)
{
    return false;
}
void Bike::reset(kz::List<Checkpoint*>::Node*, bool) {}
void Bike::resetToCheckpoint(bool) {}
void Bike::respawn(bool, const kz::Vector3<float>*) {}
void Bike::setRespawnSpeed(kz::Vector3<float>) {}
void Bike::setVelocity(const kz::Vector3<float>&) {}
void Bike::rotateDrivingLine(uint32_t) {}
void Bike::applyCheckpoint() {}
void Bike::placeAtCheckpoint(const Checkpoint&) {}
void Bike::placeAtLinePosition(int32_t) {}
void Bike::placeAtLinePoint(int32_t) {}
void Bike::finish(int32_t) {}
void Bike::finishRace() {}
void Bike::eliminate() {}
void Bike::remove() {}
void Bike::puffSmoke() {}
void Bike::syncForReset() {}
BaseObject* Bike::findLight()
{
    return nullptr;
}
