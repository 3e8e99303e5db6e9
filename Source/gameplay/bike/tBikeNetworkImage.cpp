// The bike's network images: the owner's networked image, the remote image that drives an image
// bike, their registration with the state synchroniser and their resets.
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeRemoteImage.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/mp/kzRemoteDummyObject.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateSynchronizer.h"
#include "kz/mp/kzStateWriter.h"

namespace {

// Takes the object out of the synchroniser when the synchroniser still lists it under its id.
void leave(kz::mp::StateSynchronizer*& synchronizer, kz::mp::NetworkObject& object)
{
    kz::mp::StateSynchronizer* held = synchronizer;
    synchronizer = nullptr;
    if (held != nullptr && held->getObject(object.getId()) == &object)
        held->removeObject(object.getId());
}

} // namespace

// ---- The owner's networked image ----

Bike::NetworkedImage::~NetworkedImage()
{
    leaveSynchronization();
}

void Bike::NetworkedImage::saveState(kz::mp::StateWriter& writer)
{
    m_owner->writeImageHead(writer);
    NetworkedSceneObject::saveState(writer);
}

void Bike::NetworkedImage::setupSynchronization(kz::mp::StateSynchronizer& synchronizer)
{
    KZ_LOG_INFO("Setting up synchronization for networked bike image %u\n", m_owner->m_bikeNumber);
    leaveSynchronization();
    setId(m_owner->m_bikeNumber);
    setRootObject(m_owner->findPart(kPartSceneObject));
    if (synchronizer.addObject(this))
        m_synchronizer = &synchronizer;
}

void Bike::NetworkedImage::leaveSynchronization()
{
    leave(m_synchronizer, *this);
}

void Bike::NetworkedImage::sendReset()
{
    reset();
    setRootObject(m_owner->findPart(kPartSceneObject));
    const uint32_t tick = m_owner->m_track->getRaceTicks();
    init(tick);
    if (m_synchronizer != nullptr)
        m_synchronizer->sendReset(getId(), tick);
}

// ---- The remote image of an image bike ----

Bike::RemoteImage::~RemoteImage()
{
    leaveSynchronization();
}

void Bike::RemoteImage::createRemoteObjects(kz::BaseObject* model)
{
    replaceSceneObject(model, this);
    kz::mp::ObjectCollection<kz::mp::RemoteDummyObject*> dummies;
    kz::mp::RemoteDummyObject::replacePhysicsObjects(this, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, dummies);
    m_remoteObjects = static_cast<uint32_t>(dummies.getCount());
    KZ_LOG_INFO("Created %u remote rider objects for player %u\n", m_remoteObjects, m_owner->m_bikeNumber);
}

void Bike::RemoteImage::reset()
{
    if (!m_leaving)
        m_owner->puffSmoke();
    // The cleared state is no pose to show: the scene objects keep the last one shown.
    m_posePending = false;
    RemoteSceneObject::reset();
}

void Bike::RemoteImage::setInitialState(kz::mp::StateReader& reader, uint32_t tick)
{
    if (readHead(reader))
        RemoteSceneObject::setInitialState(reader, tick);
}

void Bike::RemoteImage::update(uint32_t tick, int32_t delay)
{
    RemoteSceneObject::update(tick, delay);
    m_posePending = true;
}

bool Bike::RemoteImage::showPendingPose()
{
    if (!m_posePending)
        return false;
    m_posePending = false;
    applyState();
    m_owner->commitAttachments();
    return true;
}

void Bike::RemoteImage::setupSynchronization(kz::mp::StateSynchronizer& synchronizer)
{
    leaveSynchronization();
    setId(m_owner->m_bikeNumber);
    if (synchronizer.addObject(this))
        m_synchronizer = &synchronizer;
}

// The synchroniser resets what it lets go of; an image taken out by its bike puffs no smoke (the
// bike may be going with its track).
void Bike::RemoteImage::leaveSynchronization()
{
    m_leaving = true;
    leave(m_synchronizer, *this);
    m_leaving = false;
}

// ---- The bike's joins ----

kz::mp::StateSynchronizer* Bike::processSynchronizer()
{
    kz::mp::MultiplayerSubSystem* subsystem = kz::mp::MultiplayerSubSystem::getInstance();
    return subsystem != nullptr ? &subsystem->getStateSynchronizer() : nullptr;
}

void Bike::setupSynchronization()
{
    if (kz::mp::StateSynchronizer* synchronizer = processSynchronizer())
        setupSynchronization(*synchronizer);
}

void Bike::setupSynchronization(kz::mp::StateSynchronizer& synchronizer)
{
    if (m_simulated) {
        m_networkedImage.setupSynchronization(synchronizer);
        return;
    }
    if (m_networkState == nullptr)
        return;
    // Parts are found among the image's objects from now on.
    clearPartCache();
    m_networkState->setupSynchronization(synchronizer);
}

void Bike::leaveSynchronization()
{
    m_networkedImage.leaveSynchronization();
    if (m_networkState != nullptr)
        m_networkState->leaveSynchronization();
}

void Bike::createRemoteImage(kz::BaseObject*& model)
{
    releaseRemoteImage();
    auto* image = new RemoteImage(*this);
    // The tree takes the creator's reference with the model; the bike holds one of its own.
    m_networkState = kz::Ref<RemoteImage>(image);
    KZ_LOG_INFO("Initializing remote bike %u\n", m_bikeNumber);
    image->createRemoteObjects(model);
    model = image;
}

void Bike::releaseRemoteImage()
{
    // Out of the field first: the image leaves its synchroniser before the bike's reference goes.
    const kz::Ref<RemoteImage> image = std::move(m_networkState);
    if (image)
        image->leaveSynchronization();
}

void Bike::sendResetImage()
{
    m_networkedImage.sendReset();
}

// The shown state carries no velocity: the velocity is that of the state the display moves to.
kz::Vector3<float> Bike::imageVelocity(bool head)
{
    if (m_networkState == nullptr)
        return kz::Vector3<float>();
    kz::Vector3<float> velocity = m_networkState->getInterpolationTarget().m_linearVelocity;
    if (!head)
        return velocity;
    const auto* part = dynamic_cast<kz::mp::RemoteDummyObject*>(findPart(kPartHead));
    if (part != nullptr)
        velocity += part->getInterpolationTarget().m_linearVelocity;
    return velocity;
}
