/*
 * Collects log lines in a memory buffer in front of a file stream. write copies bytes in and
 * raises m_held, and flush counts lines and empties the buffer when a group is complete. An output
 * that holds lines occupies a place in s_holding, through which the crash and exit functions find
 * it. Without such a place there is no buffer and write goes straight to the file.
 */
#include "kz/debug/kzLogFileOutput.h"

#include "platform/os/osSignal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kz {

namespace {

std::atomic<LogFileOutput*> s_holding[LogFileOutput::kMaxHolding];
std::once_flag s_exitHook;

} // namespace

LogFileOutput::LogFileOutput(OutputStream* file, uint32_t linesPerWrite)
    : BaseStream(0), m_file(file), m_linesPerWrite(linesPerWrite > 0 ? linesPerWrite : 1)
{
    if (m_linesPerWrite == 1)
        return;
    for (int i = 0; i < kMaxHolding && m_slot < 0; ++i) {
        // Reset on every turn, because a failed exchange stores the pointer it found here.
        LogFileOutput* none = nullptr;
        if (s_holding[i].compare_exchange_strong(none, this))
            m_slot = i;
    }
    if (m_slot < 0) {
        // Lines the crash handler cannot reach are not held.
        m_linesPerWrite = 1;
        return;
    }
    m_buffer = new char[kBufferSize];
    platform::os::setCrashFlush(&LogFileOutput::writeAllHeld);
    // A process that ends without deleting its logger still writes every line.
    std::call_once(s_exitHook, [] { std::atexit(&LogFileOutput::writeAllHeldAtExit); });
}

LogFileOutput::~LogFileOutput()
{
    // The held lines go out while the file still exists, and the slot is emptied before the buffer
    // and file are deleted, since writeAllHeld reaches both through it.
    writeHeld();
    if (m_slot >= 0)
        s_holding[m_slot].store(nullptr);
    delete[] m_buffer;
    delete m_file;
}

void LogFileOutput::writeAllHeld()
{
    for (std::atomic<LogFileOutput*>& slot : s_holding) {
        LogFileOutput* output = slot.load();
        if (output == nullptr)
            continue;
        // Pairs with the release store in write: the bytes up to this count are already in the
        // buffer.
        const int held = output->m_held.load(std::memory_order_acquire);
        if (held > 0)
            output->m_file->write(output->m_buffer, held);
    }
}

void LogFileOutput::writeAllHeldAtExit()
{
    for (std::atomic<LogFileOutput*>& slot : s_holding)
        if (LogFileOutput* output = slot.load())
            output->writeHeld();
}

void LogFileOutput::writeHeld()
{
    const int held = m_held.load(std::memory_order_relaxed);
    if (held > 0) {
        m_file->write(m_buffer, held);
        // Lowered only after the write, so the crash handler still finds the lines if the process
        // crashes during it.
        m_held.store(0, std::memory_order_release);
    }
}

int LogFileOutput::getRemaining() { return m_file->getRemaining() + getHeld(); }

void LogFileOutput::flush()
{
    // With 4 lines per write, three calls return here and the fourth writes the group.
    if (++m_lines < m_linesPerWrite)
        return;
    m_lines = 0;
    writeHeld();
    m_file->flush();
}

int LogFileOutput::write(const void* data, int count)
{
    if (data == nullptr || count <= 0)
        return 0;
    const int held = m_held.load(std::memory_order_relaxed);
    // With 65000 bytes held, 536 are free, so a write of 1000 first empties the buffer. Data
    // larger than the whole buffer goes directly to the file, after the held lines, which keeps
    // the order.
    if (m_buffer == nullptr || count > kBufferSize - held) {
        writeHeld();
        if (m_buffer == nullptr || count > kBufferSize)
            return m_file->write(data, count);
    }
    const int at = m_held.load(std::memory_order_relaxed);
    std::memcpy(m_buffer + at, data, static_cast<size_t>(count));
    m_held.store(at + count, std::memory_order_release);
    return count;
}

bool LogFileOutput::setWritePosition(int position)
{
    // The held bytes belong at the old position, so they must be written before it changes.
    writeHeld();
    return m_file->setWritePosition(position);
}

int LogFileOutput::getWritePosition()
{
    const int position = m_file->getWritePosition();
    // A negative result is passed on unchanged, as adding the held bytes could make it look like a
    // position. Otherwise 1000 in the file and 200 held give 1200.
    return position < 0 ? position : position + getHeld();
}

} // namespace kz
