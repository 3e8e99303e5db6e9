#pragma once

#include "kz/base/kzString.h"

#include <cstdint>
#include <functional>

class ITextInputListener;

// The game's one pending request for a text from the player (owned by GameBase). This platform
// has no on-screen keyboard: the request completes on the first update after it was begun, with
// the default text followed by the millisecond clock's value, so that proposed names differ.
// Used on the main and Menu threads through queued menu calls and the states' updates; no lock.
class TextEntryRequest {
public:
    // UTF-16 code units of each buffer, the terminator included. Longer texts are cut to
    // kBufferUnits - 1 units.
    static constexpr int kBufferUnits = 256;

    // The clock gives the milliseconds appended to the default text; the engine's clock when
    // none is given.
    explicit TextEntryRequest(std::function<int32_t()> clock = nullptr);

    TextEntryRequest(const TextEntryRequest&) = delete;
    TextEntryRequest& operator=(const TextEntryRequest&) = delete;

    // No request waits any more (GameBase's initialisation).
    void reset() { m_open = false; }
    // Waits for the text; a second begin while waiting replaces the listener and the texts.
    // maxLength is not applied.
    void begin(ITextInputListener* listener, int32_t maxLength, const kz::String& defaultText,
               const kz::String& title, const kz::String& description);
    // When a request waits: its listener hears that the text was entered, then the request is
    // idle again.
    void complete();
    // The text as UTF-8 without leading and trailing tabs, line feeds and spaces.
    kz::String getText() const;

    bool isOpen() const { return m_open; }
    ITextInputListener* getListener() const { return m_listener; }
    const char16_t* getTextUnits() const { return m_text; }
    kz::String getTitle() const;
    kz::String getDescription() const;

    // A text with its leading, then its trailing run of tabs, line feeds and spaces cut.
    static kz::String trimBlanks(const kz::String& text);

private:
    bool m_open = false;
    char16_t m_text[kBufferUnits] = {};
    char16_t m_title[kBufferUnits] = {};
    char16_t m_description[kBufferUnits] = {};
    ITextInputListener* m_listener = nullptr;
    std::function<int32_t()> m_clock;
};
