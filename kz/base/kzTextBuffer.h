#pragma once

#include <cstdarg>

namespace kz {

// Bounded text over caller storage. It never allocates, and the text is always terminated inside
// the storage; the storage belongs to the caller (often an array beside the buffer).
class TextBuffer {
public:
    // The terminator is written at storage[length].
    TextBuffer(char* storage, int capacity, int length = 0);
    ~TextBuffer() {}

    // Copies would write into the original's storage.
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Appends the whole formatted text and returns its length, or returns -1 and leaves the text as
    // it was when it does not fit in the room left.
    int appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int appendFormatV(const char* format, va_list args);
    // Appends count copies of c, cut to the room left; returns the number appended.
    int appendFill(char c, int count);
    // Appends text, cut to the room left; returns the number of characters appended.
    int append(const char* text);
    void clear();

    const char* getData() const { return m_data; }
    int getLength() const { return m_length; }
    int getCapacity() const { return m_capacity; }

private:
    int roomLeft() const { return m_capacity - m_length - 1; }

    char* m_data;
    int m_length;
    int m_capacity;
};

} // namespace kz
