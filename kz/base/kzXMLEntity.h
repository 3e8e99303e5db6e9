#pragma once

namespace kz {

class OutputStream;

// The character entities shared by the XML writer and the tokenizer: the writer spells every
// character that the reader would drop, split at or turn into something else with one of these,
// and the tokenizer turns exactly these back, so that texts survive a save and a load unchanged.
namespace xml {

// Where a text is written decides which characters the reader would misread there.
enum class EscapeContext {
    Value, // between double quotes
    Text,  // element content
    Name,  // element or attribute name inside a tag
};

// Writes length bytes of text with the characters that need it spelled as entities.
void writeEscaped(OutputStream& out, const char* text, int length, EscapeContext context);

// When text (available bytes) begins with one of the entities above, stores its character in
// decoded and returns the entity's length; otherwise returns 0.
int decodeEntity(const char* text, int available, char& decoded);

} // namespace xml
} // namespace kz
