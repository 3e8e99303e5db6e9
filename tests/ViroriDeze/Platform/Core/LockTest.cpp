#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/qChain.h"
#include "ViroriDeze/Platform/Core/qProtectedList.h"

#include "SdkTestFixture.h"

#include <thread>
#include <vector>

namespace {

using namespace Vexmar;
using LockTest = vxtest::SdkTest;

bool ownedElsewhere(const CriticalSection& cs)
{
    bool owned = true;
    std::thread([&] { owned = cs.ValidateOwnership(true); }).join();
    return owned;
}

TEST_F(LockTest, OwnershipFollowsNestedAcquisitions)
{
    for (const bool singleThreaded : {false, true}) {
        MutexPrimitive::SetSingleThreaded(singleThreaded);
        CriticalSection cs(0x20);
        EXPECT_EQ(cs.GetLevel(), 0x20u);
        EXPECT_FALSE(cs.ValidateOwnership(true));
        EXPECT_TRUE(cs.ValidateOwnership(false));
        cs.Enter();
        cs.Enter();
        cs.Leave();
        EXPECT_TRUE(cs.ValidateOwnership(true)) << "single-threaded " << singleThreaded;
        EXPECT_FALSE(ownedElsewhere(cs));
        EXPECT_EQ(cs.GetRecursionCount(), 1u);
        cs.Leave();
        EXPECT_EQ(cs.GetOwnerThread(), CriticalSection::kNoOwner);
        EXPECT_EQ(cs.GetRecursionCount(), 0u);
        EXPECT_FALSE(cs.ValidateOwnership(true)) << "single-threaded " << singleThreaded;
        {
            ScopedCS scope(cs);
            EXPECT_TRUE(cs.ValidateOwnership(true));
        }
        EXPECT_TRUE(cs.ValidateOwnership(false));
    }
    MutexPrimitive::SetSingleThreaded(false);
}

TEST_F(LockTest, ScopedSectionsExcludeEachOther)
{
    CriticalSection cs;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                ScopedCS outer(cs);
                ScopedCS inner(cs);
                ++counter;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 20000);
}

class Counted : public RefCountedObject {
public:
    explicit Counted(bool& destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { m_destroyed = true; }

private:
    bool& m_destroyed;
};

TEST_F(LockTest, TheLastReleaseDeletesTheObject)
{
    bool destroyed = false;
    Counted* object = new Counted(destroyed);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->AddRef(), object);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_TRUE(destroyed);

    // Destroying a shared object directly is caught.
    bool stackDestroyed = false;
    {
        Counted onStack(stackDestroyed);
        onStack.AddRef();
    }
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"m_refCount<=1"});
}

struct ChainNode {
    int m_value;
    ChainNode* m_next = nullptr;
    ChainNode* m_previous = nullptr;
    bool operator==(const ChainNode& other) const { return m_value == other.m_value; }
};

struct ChainNodePolicy {
    static ChainNode*& Next(ChainNode* node) { return node->m_next; }
    static ChainNode*& Previous(ChainNode* node) { return node->m_previous; }
};

using NodeChain = qChain<ChainNode, ChainNodePolicy>;

std::vector<int> values(const NodeChain& chain)
{
    std::vector<int> out;
    for (ChainNode* it = chain.Begin(); it != chain.End(); it = ChainNodePolicy::Next(it))
        out.push_back(it->m_value);
    return out;
}

TEST_F(LockTest, ChainsLinkEraseAndRemove)
{
    ChainNode a{1}, b{7}, c{3}, d{7}, e{5};
    NodeChain chain;
    chain.PushBack(&b);
    chain.PushBack(&c);
    chain.PushFront(&a);
    chain.PushBack(&d);
    chain.PushBack(&e);
    EXPECT_EQ(values(chain), (std::vector<int>{1, 7, 3, 7, 5}));
    EXPECT_EQ(chain.Size(), 5u);

    chain.Remove(ChainNode{7});
    EXPECT_EQ(values(chain), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(b.m_next, nullptr);
    EXPECT_EQ(d.m_previous, nullptr);

    EXPECT_EQ(chain.Erase(&a, &e), &e);
    EXPECT_EQ(values(chain), (std::vector<int>{5}));
    EXPECT_EQ(chain.Erase(&e), chain.End());
    EXPECT_EQ(chain.Begin(), chain.End());
    EXPECT_EQ(chain.Last(), chain.End());
    EXPECT_EQ(chain.Size(), 0u);
    EXPECT_TRUE(m_checks.take().empty());

    // An element that is still linked is caught by the checks.
    ChainNode linked{9};
    linked.m_next = &e;
    chain.PushBack(&linked);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"ChainPolicy::Next(newItem)==NULL"});
    linked.m_next = nullptr;
    chain.Erase(&linked);
}

TEST_F(LockTest, ProtectedListsAreWalkedUnderTheirLock)
{
    qProtectedList<int> list;
    list.PushBack(1);
    list.PushBack(2);
    list.Begin();
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"m_csList.ValidateOwnership(true)"});
    ScopedCS lock(list.m_csList);
    int sum = 0;
    for (auto it = list.Begin(); it != list.End(); ++it)
        sum += *it;
    EXPECT_EQ(sum, 3);
}

} // namespace
