/*
 * Follows the reference count of small counted objects through the smart pointer's construction,
 * copying, moving, assignment, reset and detach. Held starts with one reference for its creator
 * and adds to a counter in the test when it is destroyed, so each test can tell both how many
 * references exist and when an object went.
 */
#include "kz/base/kzRef.h"

#include <gtest/gtest.h>

#include <utility>

namespace ref_test {

// A counted class as every one is written: the new object holds its creator's reference.
class Held : public kz::ReferenceCounted {
public:
    // The counter is kept by reference, so it must outlive the object.
    explicit Held(int& destroyed) : m_destroyed(destroyed) { addRef(); }
    ~Held() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

class DerivedHeld : public Held {
public:
    using Held::Held;
};

TEST(Ref, AdoptCopyMoveAndResetKeepTheCountRight)
{
    int destroyed = 0;
    {
        // makeRef takes over the creator's reference instead of adding one, hence the count of 1.
        kz::Ref<Held> first = kz::makeRef<Held>(destroyed);
        EXPECT_EQ(first->getReferenceCount(), 1);
        kz::Ref<Held> copy = first;
        EXPECT_EQ(first->getReferenceCount(), 2);
        kz::Ref<Held> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.get(), first.get());
        EXPECT_EQ(first->getReferenceCount(), 2);
        moved = moved; // self-assignment keeps the reference
        EXPECT_EQ(first->getReferenceCount(), 2);
        moved.reset();
        EXPECT_EQ(first->getReferenceCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(Ref, AssignmentGivesBackTheOldObjectAndARawPointerGetsItsOwnReference)
{
    int destroyed = 0;
    Held* raw = new Held(destroyed);
    {
        // The creator's reference stays with raw, so it still has to be released by hand at the
        // end.
        kz::Ref<Held> shared(raw);
        EXPECT_EQ(raw->getReferenceCount(), 2);
        kz::Ref<Held> other = kz::makeRef<Held>(destroyed);
        other = shared;
        EXPECT_EQ(destroyed, 1); // the object other held went with its last reference
        EXPECT_EQ(raw->getReferenceCount(), 3);
    }
    EXPECT_EQ(raw->getReferenceCount(), 1);
    raw->release();
    EXPECT_EQ(destroyed, 2);
}

TEST(Ref, DerivedConvertsAndDetachHandsTheReferenceOn)
{
    int destroyed = 0;
    kz::Ref<DerivedHeld> derived = kz::makeRef<DerivedHeld>(destroyed);
    kz::Ref<Held> base = derived;
    EXPECT_EQ(base->getReferenceCount(), 2);
    kz::Ref<Held> taken = std::move(derived);
    EXPECT_FALSE(derived);
    EXPECT_EQ(taken->getReferenceCount(), 2);
    // detach empties the pointer without lowering the count: base and handed now hold one
    // reference each.
    Held* handed = taken.detach();
    EXPECT_FALSE(taken);
    EXPECT_EQ(handed->getReferenceCount(), 2);
    base.reset();
    EXPECT_EQ(destroyed, 0);
    handed->release();
    EXPECT_EQ(destroyed, 1);
}

} // namespace ref_test
