/*
 * Gathers a movie function's path and values at construction and makes the call later, from run().
 * The constructors differ only in how they fill m_arguments, whose order is the order the function
 * receives. A shared atomic count rises as each operation is built and falls in the destructor.
 */
#include "Source/DelayedOperation/tDOFlashCallBack.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "kz/swf/as_array.h"

std::atomic<int32_t> DOFlashCallBack::s_liveCount{0};

DOFlashCallBack::DOFlashCallBack(const char* path) : m_path(path) {}

DOFlashCallBack::~DOFlashCallBack()
{
    // Lowering the count here rather than in run() also covers an operation destroyed without
    // running.
    s_liveCount.fetch_sub(1, std::memory_order_acq_rel);
}

DOFlashCallBack::DOFlashCallBack(const char* path, const Value& a0) : m_path(path)
{
    add(a0);
}

DOFlashCallBack::DOFlashCallBack(const char* path, const Value& a0, const Value& a1) : m_path(path)
{
    add(a0);
    add(a1);
}

DOFlashCallBack::DOFlashCallBack(const char* path, const Value& a0, const Value& a1, const Value& a2) : m_path(path)
{
    add(a0);
    add(a1);
    add(a2);
}

// Delegation builds the members once, so the call is counted once; m_framesToWait belongs to the
// base class and is set in the body.
DOFlashCallBack::DOFlashCallBack(const char* path, const Value& a0, const Value& a1, const Value& a2, int32_t frames)
    : DOFlashCallBack(path, a0, a1, a2)
{
    m_framesToWait = frames;
}

DOFlashCallBack::DOFlashCallBack(const char* path, const Value& a0, const Value& a1, const Value& a2, const Value& a3)
    : DOFlashCallBack(path, a0, a1, a2)
{
    add(a3);
}

DOFlashCallBack::DOFlashCallBack(const char* path, const MenuValueArray& arguments) : m_path(path)
{
    for (const Value& value : arguments)
        add(value);
}

DOFlashCallBack::DOFlashCallBack(const char* path, const gameswf::as_array& array) : m_path(path)
{
    for (int i = 0; i < array.size(); ++i)
        add(array.at(i));
}

void DOFlashCallBack::run()
{
    FlashCallBacks::callFunction(m_path.getData(), m_arguments);
}
