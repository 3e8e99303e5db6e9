#pragma once

#include "kz/base/kzStream.h"

#include <atomic>
#include <cstdint>

namespace kz {

// A log file that takes its lines in groups. The logger flushes its outputs after every line; this
// output holds the lines in memory and hands them to the file in one write on every
// linesPerWrite-th flush, when its memory is full, when it is deleted, and, through the crash
// handler, when the process crashes, so that no line written before a crash is lost; at the end of
// a process that never deletes it, too. Written by one thread at a time (under the logger's lock).
class LogFileOutput : public OutputStream {
public:
    static constexpr int kBufferSize = 64 * 1024;
    // Outputs the crash handler can reach; any further one writes every line at once.
    static constexpr int kMaxHolding = 16;

    // Takes the file stream, which it deletes.
    LogFileOutput(OutputStream* file, uint32_t linesPerWrite);
    ~LogFileOutput() override;

    LogFileOutput(const LogFileOutput&) = delete;
    LogFileOutput& operator=(const LogFileOutput&) = delete;

    // BaseStream
    int getRemaining() override;
    // Ends a line: the held lines go to the file when this is the linesPerWrite-th line.
    void flush() override;
    bool isValid() const override { return m_file->isValid(); }

    // OutputStream
    int write(const void* data, int count) override;
    bool setWritePosition(int position) override;
    int getWritePosition() override;

    uint32_t getLinesPerWrite() const { return m_linesPerWrite; }
    // Bytes held, not yet handed to the file.
    int getHeld() const { return m_held.load(std::memory_order_relaxed); }

    // Hands every output's held lines to its file. Runs in the crash handler: only writes.
    static void writeAllHeld();
    // The same at the normal end of the process; the lines are then no longer held.
    static void writeAllHeldAtExit();

private:
    void writeHeld();

    OutputStream* m_file;
    uint32_t m_linesPerWrite;
    uint32_t m_lines = 0;
    char* m_buffer = nullptr;
    // Raised only after the bytes are in the buffer, so the crash handler sees whole writes.
    std::atomic<int> m_held{0};
    int m_slot = -1;
};

} // namespace kz
