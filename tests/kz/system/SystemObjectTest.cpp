/*
 * Checks that the base of waitable objects keeps its kind and handle, starts at index zero and has
 * an onSignal that does nothing until a subclass, here one that counts calls, overrides it.
 */
#include "kz/system/kzSystemObject.h"

#include <gtest/gtest.h>

namespace {

using kz::system::SystemObject;

class CountingObject : public SystemObject {
public:
    CountingObject() : SystemObject(KindWaitableTimer, 7) {}
    void onSignal() override { ++m_signals; }
    int m_signals = 0;
};

TEST(SystemObject, KeepsKindAndHandleAndStartsAtIndexZero)
{
    struct Case {
        int32_t kind;
        kz::system::SystemHandle handle;
    };
    // The last case has an invalid handle, which the constructor keeps as given.
    for (Case c : {Case{SystemObject::KindSocketEvent, 3}, Case{SystemObject::KindWaitableTimer, 12},
                   Case{SystemObject::KindSemaphore, kz::system::kInvalidSystemHandle}}) {
        SystemObject object(c.kind, c.handle);
        EXPECT_EQ(object.getKind(), c.kind);
        EXPECT_EQ(object.getHandle(), c.handle);
        EXPECT_EQ(object.getIndex(), 0);
        // The base's handler does nothing, whatever the object.
        object.onSignal();
        EXPECT_EQ(object.getHandle(), c.handle);
        EXPECT_EQ(object.getIndex(), 0);
    }
}

TEST(SystemObject, SignalReachesTheKindsHandlerThroughTheBase)
{
    auto* counting = new CountingObject();
    SystemObject* object = counting;
    object->onSignal();
    object->onSignal();
    EXPECT_EQ(counting->m_signals, 2);

    object->setIndex(SystemObject::kIndexRemoved);
    // The removed mark is negative, so it cannot be mistaken for a table index, which starts at 0.
    EXPECT_EQ(object->getIndex(), -1);
    // Deleting through the base is sound; the base leaves the handle alone.
    delete object;
}

} // namespace
