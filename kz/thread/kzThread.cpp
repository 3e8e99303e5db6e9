/*
 * Fills in the state common to the thread kinds, borrowing runnable and listener as plain
 * pointers.
 */
#include "kz/thread/kzThread.h"

namespace kz::thread {

BaseThread::BaseThread(int32_t number, const String& name, Runnable* runnable, ThreadListener* listener)
    : m_number(number), m_name(name), m_runnable(runnable), m_listener(listener)
{
}

} // namespace kz::thread
