#include "Source/content/tScreenshotReceiverSet.h"

#include "Source/content/tScreenshotConvertedReceiver.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct ReceiverSet {
    // Recursive: a receiver's handler may join or leave while the offer holds the lock.
    std::unique_ptr<kz::thread::Mutex> lock{kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)};
    std::vector<ScreenshotConvertedReceiver*> members;
};

ReceiverSet& receiverSet()
{
    static ReceiverSet set;
    return set;
}

} // namespace

void ScreenshotReceiverSet::add(ScreenshotConvertedReceiver* receiver)
{
    ReceiverSet& set = receiverSet();
    kz::thread::LockGuard guard(set.lock.get());
    if (receiver != nullptr && std::find(set.members.begin(), set.members.end(), receiver) == set.members.end())
        set.members.push_back(receiver);
}

void ScreenshotReceiverSet::remove(ScreenshotConvertedReceiver* receiver)
{
    ReceiverSet& set = receiverSet();
    kz::thread::LockGuard guard(set.lock.get());
    set.members.erase(std::remove(set.members.begin(), set.members.end(), receiver), set.members.end());
}

void ScreenshotReceiverSet::offer(const ScreenshotConverted& converted)
{
    ReceiverSet& set = receiverSet();
    kz::thread::LockGuard guard(set.lock.get());
    // Over a copy, so that a handler may join or leave; one that has left in the meantime is
    // skipped.
    const std::vector<ScreenshotConvertedReceiver*> members = set.members;
    for (ScreenshotConvertedReceiver* receiver : members)
        if (std::find(set.members.begin(), set.members.end(), receiver) != set.members.end())
            receiver->handle(converted);
}

int ScreenshotReceiverSet::count()
{
    ReceiverSet& set = receiverSet();
    kz::thread::LockGuard guard(set.lock.get());
    return static_cast<int>(set.members.size());
}
