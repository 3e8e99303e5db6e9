#pragma once

// Mixed into whatever asks the player for a text: the menus game state and the editor's menu,
// object-property and object-selector states. The text-entry request tells it the outcome; the
// text itself is read from the request (TextEntryRequest::getText).
class ITextInputListener {
public:
    virtual ~ITextInputListener() = default;
    // The player confirmed the text.
    virtual void onTextEntered() = 0;
    virtual void onTextCancelled() = 0;
};
