// A received composite state (RemoteCompositeObject::setInitialState) on arbitrary bytes, for a
// remote scene object with 20 dummies, some nested. The first four input bytes give the tick the
// state belongs to; the object is then moved on and applied for a few ticks. Whatever arrives, the
// displayed state must stay at its tick and no member may be written beyond the list.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kz/base/kzLogSink.h"
#include "kz/mp/kzRemoteDummyObject.h"
#include "kz/mp/kzRemoteSceneObject.h"
#include "kz/mp/kzStateReader.h"

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

kz::mp::RemoteSceneObject* makeRemote()
{
    auto* remote = new kz::mp::RemoteSceneObject();
    kz::BaseObject* parent = remote;
    for (int i = 0; i < 20; ++i) {
        auto* dummy = new kz::mp::RemoteDummyObject();
        dummy->setPosition(kz::Vector3<float>(float(i), 0.5f, -float(i)));
        parent->addChild(dummy);
        dummy->release();
        // Every fifth dummy sits inside the one before it.
        parent = (i % 5 == 3) ? static_cast<kz::BaseObject*>(dummy) : static_cast<kz::BaseObject*>(remote);
    }
    return remote;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::setLogSink(&quiet);
    uint32_t tick = 0;
    if (size >= 4) {
        std::memcpy(&tick, data, 4);
        data += 4;
        size -= 4;
    }
    kz::mp::RemoteSceneObject* remote = makeRemote();
    remote->init(100);
    kz::mp::StateReader reader(data, static_cast<int>(size));
    remote->setInitialState(reader, tick);
    for (uint32_t t = 101; t <= 108; ++t) {
        remote->update(t, 0);
        remote->applyState();
        if (remote->getCurrentState().m_tick < t)
            __builtin_trap();
    }
    remote->reset();
    remote->release();
    return 0;
}
