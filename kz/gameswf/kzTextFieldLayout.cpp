#include "kz/gameswf/kzTextFieldLayout.h"

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/gameswf/kzInlineImages.h"

#include "kz/swf/as_string.h"
#include "kz/swf/display/bitmap_character.h"
#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/display/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace kz {

namespace {

struct TextReference {
    const char* name;
    char32_t code;
};

constexpr TextReference kTextReferences[] = {
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"iexcl", 0xA1},  {"iquest", 0xBF}, {"quot", '"'},    {"ldquo", 0x201C}, {"rdquo", 0x201D},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"laquo", 0xAB},  {"raquo", 0xBB},  {"nbsp", ' '},    {"amp", '&'},      {"cent", 0xA2},
    {"copy", 0xA9},    {"divide", 0xF7},  {"gt", '>'},      {"lt", '<'},      {"micro", 0xB5},  {"middot", 0xB7},  {"para", 0xB6},
    {"plusmn", 0xB1},  {"euro", 0x20AC},  {"pound", 0xA3},  {"reg", 0xAE},    {"sect", 0xA7},   {"trade", 0x2122}, {"yen", 0xA5},
};

// Characters after an "&" among which its ";" must stand.
constexpr size_t kReferenceReach = 11;
// Room kept free at a line's right end, in pixels.
constexpr float kLineEndSlack = 4.0f;
// Advance of a character the font has no glyph for, in ems (512 of the provider's 1024 units).
constexpr float kMissingGlyphEms = 0.5f;

enum FieldTextAlign { FieldAlignLeft = 0, FieldAlignRight = 1, FieldAlignCenter = 2, FieldAlignJustify = 3 };
// Where the records of a line go beside its tallest inline image.
enum LineImageMode { ImageTop = 0, ImageBottom = 1, ImageMiddle = 2 };

void appendReferenceUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int alignOfFormat(const std::string& align)
{
    if (align == "right")
        return FieldAlignRight;
    if (align == "center")
        return FieldAlignCenter;
    if (align == "justify")
        return FieldAlignJustify;
    return FieldAlignLeft;
}

std::string markupValueText(const DBValue* value)
{
    if (value == nullptr)
        return std::string();
    if (value->getType() == DB_TYPE_STRING || value->getType() == DB_TYPE_BINARY) {
        const char* bytes = static_cast<const char*>(value->getData());
        const size_t size = static_cast<size_t>(std::max(value->getSize(), 0));
        return std::string(bytes, bytes != nullptr ? strnlen(bytes, size) : 0);
    }
    return std::string(value->toString().getData());
}

const DBValue* markupAttribute(const DBNode& node, const char* name)
{
    return node.findValue(HashKey(name));
}

// Whether the elements below `node` all have names and nest at most `levels` deep.
bool markupReadable(const DBNode& node, int levels)
{
    for (const DBNode* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getKey().getHash() == DBLoader::kTextKey)
            continue;
        if (levels <= 0 || child->getKey().getName().isEmpty() || !markupReadable(*child, levels - 1))
            return false;
    }
    return true;
}

// One layout pass over a field: the pen, the current line and the pending record of the style.
class TextFieldLayoutPass {
public:
    explicit TextFieldLayoutPass(gameswf::edit_text_character& field)
        : m_field(field), m_style(field.format)
    {
        m_lineHeight = m_style.size;
        m_penX = startX();
        m_recordX = m_penX;
    }

    void layoutPlain()
    {
        layoutRun(m_field.text(), alignOfFormat(m_field.format.align));
        alignLine(alignOfFormat(m_field.format.align), m_penX);
    }

    void walk(const DBNode& node, int align) { walkElement(node.getKey().getHash(), node, align); }

    // The node as an element of that key (the loaded tree's root is walked as a paragraph).
    void walkElement(uint32_t key, const DBNode& node, int align)
    {
        if (key == DBLoader::kTextKey) {
            const size_t before = m_field.runs.size();
            layoutRun(markupValueText(node.findValue(HashKey(DBLoader::kTextKey))), align);
            if (m_field.runs.size() > before + 1)
                m_lineStart = std::max(m_lineStart, m_field.runs.size() - 1);
            return;
        }
        const gameswf::text_format saved = m_style;
        int childAlign = align;
        if (key == hashString("p")) {
            m_lineStart = m_field.runs.size();
            if (const DBValue* value = markupAttribute(node, "align")) {
                const std::string text = markupValueText(value);
                childAlign = text == "left" ? FieldAlignLeft : text == "center" ? FieldAlignCenter : FieldAlignRight;
            }
        } else if (key == hashString("font")) {
            openFont(node);
        } else if (key == hashString("i")) {
            m_style.italic = true;
        } else if (key == hashString("b")) {
            m_style.bold = true;
        } else if (key == hashString("img")) {
            placeImage(node);
        } else if (key == hashString("br")) {
            endMarkupLine(align);
        }
        for (const DBNode* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling())
            walk(*child, childAlign);
        m_style = saved;
        if (key == hashString("i"))
            m_style.italic = false;
        else if (key == hashString("b"))
            m_style.bold = false;
        else if (key == hashString("p"))
            endMarkupLine(childAlign);
        m_pending.clear();
        m_pendingWidths.clear();
        m_recordX = m_penX;
        m_recordY = m_penY;
    }

    // Every record not yet placed vertically, in the mode of the last image.
    void alignAllVertically() { alignVertically(0); }

    void finish()
    {
        float height = 0, left = 0, right = 0;
        bool measured = false;
        int overflow = 0;
        // In whole twips, as doubles: sizes and leading from scripts may be anything.
        double remaining = std::trunc(static_cast<double>(m_field.field_height()) * 20.0);
        for (const gameswf::edit_text_character::run& r : m_field.runs) {
            if (!r.text.empty() || r.image != nullptr) {
                left = measured ? std::min(left, r.x) : r.x;
                right = measured ? std::max(right, r.x + r.width) : r.x + r.width;
                measured = true;
            }
            height = std::max(height, static_cast<float>(std::trunc((static_cast<double>(r.y) + r.format.size) * 20.0) / 20.0));
            remaining -= std::trunc((static_cast<double>(r.format.size) + r.format.leading) * 20.0);
            if (remaining < 0)
                ++overflow;
        }
        m_field.text_height = height;
        // The width the records cover (the lines as wrapped, not the pen before a wrap).
        m_field.text_width = right - left;
        m_field.overflow = overflow;
        m_field.row_height = m_field.format.size + m_field.format.leading;
        m_field.line_count = m_lines;
    }

private:
    float startX() const { return std::max(m_field.format.left_margin + m_field.format.indent, 0.0f); }
    float lineLimit() const { return m_field.field_width() - m_field.format.right_margin - kLineEndSlack; }
    float lineGap() const { return m_style.leading; }

    void openFont(const DBNode& node)
    {
        if (!m_pending.empty())
            appendRecord();
        if (const DBValue* value = markupAttribute(node, "size")) {
            const float size = value->getFloat();
            if (size > 0 && size < 4096) {
                m_style.size = size;
                m_lineHeight = std::max(m_lineHeight, size);
            }
        }
        if (const DBValue* value = markupAttribute(node, "color")) {
            const std::string text = markupValueText(value);
            // The first character is taken for the "#".
            if (text.size() > 1)
                m_style.color = static_cast<uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 16)) & 0xFFFFFFu;
        }
    }

    // An "img" with a "src" the image cache finds: its own record, an instance of the image in
    // the field at the pen, the pen past it and the line as tall as the image.
    void placeImage(const DBNode& node)
    {
        const DBValue* src = markupAttribute(node, "src");
        if (src == nullptr)
            return;
        const gameswf::bitmap_ref bitmap = findInlineImage(markupValueText(src));
        if (!bitmap || m_field.get_root() == nullptr)
            return;
        if (!m_pending.empty())
            appendRecord();
        const DBValue* mode = markupAttribute(node, "align");
        const std::string modeText = mode != nullptr ? markupValueText(mode) : std::string("left");
        auto* instance = new gameswf::bitmap_character(m_field.get_root(), m_field.get_parent(), bitmap);
        m_field.inline_images.push_back(gameswf::as_value(static_cast<gameswf::as_object*>(instance)));
        const float width = static_cast<float>(bitmap.get()->get_width());
        const float height = static_cast<float>(bitmap.get()->get_height());
        instance->set_position(m_penX * 20.0f, (m_penY + 2.0f * lineGap()) * 20.0f);
        gameswf::edit_text_character::run r;
        r.x = m_penX;
        r.y = m_penY;
        r.width = width;
        r.format = m_style;
        r.image = instance;
        m_field.runs.push_back(std::move(r));
        m_aligned.push_back(false);
        m_placed.push_back(false);
        m_penX += width;
        m_imageMode = modeText == "middle" ? ImageMiddle : modeText == "bottom" ? ImageBottom : ImageTop;
        m_lineHeight = std::max(m_lineHeight, height);
        m_recordX = m_penX;
        m_recordY = m_penY;
        alignVertically(m_lineStart);
    }

    // Moves the records from `first` on that are not placed vertically yet down beside the line's
    // image: to the line's bottom, or its middle; at the top nothing moves.
    void alignVertically(size_t first)
    {
        for (size_t i = first; i < m_field.runs.size(); ++i) {
            if (m_placed[i])
                continue;
            gameswf::edit_text_character::run& r = m_field.runs[i];
            if (m_imageMode == ImageBottom)
                r.y += m_lineHeight - r.format.size;
            else if (m_imageMode == ImageMiddle)
                r.y += std::floor(m_lineHeight / 2.0f) - r.format.size / 2.0f;
            m_placed[i] = true;
        }
    }

    void appendRecord()
    {
        gameswf::edit_text_character::run r;
        r.x = m_recordX;
        r.y = m_recordY;
        r.text = gameswf::utf16_to_utf8(m_pending);
        for (float w : m_pendingWidths)
            r.width += w;
        r.format = m_style;
        m_field.runs.push_back(std::move(r));
        m_aligned.push_back(false);
        m_placed.push_back(false);
        m_pending.clear();
        m_pendingWidths.clear();
        m_lastBreak = -1;
        m_recordX = m_penX;
        m_recordY = m_penY;
    }

    // Shifts the records of the current line not yet aligned by the slack its end leaves.
    void alignLine(int align, float endX)
    {
        const float slack = lineLimit() - endX;
        const float shift = align == FieldAlignRight ? slack : align == FieldAlignCenter ? slack / 2.0f : 0.0f;
        for (size_t i = m_lineStart; i < m_field.runs.size(); ++i) {
            if (m_aligned[i])
                continue;
            gameswf::edit_text_character::run& r = m_field.runs[i];
            r.x += shift;
            if (r.image != nullptr)
                r.image->set_position(r.image->x() + shift * 20.0f, r.image->y());
            m_aligned[i] = true;
        }
        if (m_caretLine == m_lines)
            m_field.caret_x += shift;
        alignVertically(m_lineStart);
    }

    void newLine()
    {
        m_penX = startX();
        m_penY += lineGap() + m_lineHeight;
        m_lineHeight = m_style.size;
        m_lineStart = m_field.runs.size();
        m_recordX = m_penX;
        m_recordY = m_penY;
        m_imageMode = ImageTop;
        ++m_lines;
    }

    // "br" and the end of a paragraph: the pending glyphs close the line.
    void endMarkupLine(int align)
    {
        alignLine(align, m_penX);
        if (!m_pending.empty())
            appendRecord();
        newLine();
    }

    // The caret stands after the cursor's unit: updated while the units laid out reach the cursor.
    void updateCaret()
    {
        if (m_unitsSeen > m_field.cursor)
            return;
        m_field.caret_x = m_penX;
        m_field.caret_y = m_lineHeight + m_penY - m_style.size;
        m_field.caret_height = m_lineHeight * 1.2f;
        m_caretLine = m_lines;
    }

    void wrap(int align)
    {
        size_t from = m_lastBreak > 0 ? static_cast<size_t>(m_lastBreak) : m_pending.size() - 1;
        if (m_lastBreak == 0)
            from = 0;
        std::u16string moved = m_pending.substr(from);
        std::vector<float> movedWidths(m_pendingWidths.begin() + static_cast<std::ptrdiff_t>(from), m_pendingWidths.end());
        m_pending.resize(from);
        m_pendingWidths.resize(from);
        float movedWidth = 0;
        for (float w : movedWidths)
            movedWidth += w;
        const float oldEnd = m_penX - movedWidth;
        if (!moved.empty() && gameswf::is_break_character(moved.front())) {
            moved.erase(0, 1);
            movedWidth -= movedWidths.front();
            movedWidths.erase(movedWidths.begin());
        }
        appendRecord();
        alignLine(align, oldEnd);
        newLine();
        m_pending = std::move(moved);
        m_pendingWidths = std::move(movedWidths);
        m_penX += movedWidth;
    }

    void layoutRun(const std::string& source, int align)
    {
        std::string text = replaceTextReferences(source);
        if (m_field.password)
            std::fill(text.begin(), text.end(), '*');
        const gameswf::font f = m_field.font_of(m_style);
        const float size = m_style.size;
        updateCaret();
        std::u16string units = gameswf::utf8_to_utf16(text);
        if (units.size() > static_cast<size_t>(kMaxTextFieldUnits))
            units.clear();
        char16_t previous = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            const char16_t c = units[i];
            if (previous != 0) {
                // The kerning moves the pen and, inside a record, belongs to its width: the
                // renderer draws the glyphs kerned, and a record measured without it would stand
                // past its line's end once aligned right.
                const float kerning = f.get_kerning(previous, c, size);
                m_penX += kerning;
                if (!m_pendingWidths.empty())
                    m_pendingWidths.back() += kerning;
            }
            if (c == 8) {
                if (!m_pending.empty()) {
                    m_penX -= m_pendingWidths.back();
                    m_pending.pop_back();
                    m_pendingWidths.pop_back();
                    // A break at or past the glyph taken back is gone with it.
                    if (m_lastBreak >= static_cast<int>(m_pending.size()))
                        m_lastBreak = -1;
                }
            } else if (c == 10 || c == 13) {
                appendRecord();
                alignLine(align, m_penX);
                newLine();
            } else {
                float advance = 0;
                const gameswf::bitmap_ref glyph(f.get_glyph(c, size, nullptr, &advance));
                if (!glyph && advance <= 0)
                    advance = size * kMissingGlyphEms;
                if (gameswf::is_break_character(c) || (previous != 0 && !gameswf::is_break_character(previous) && gameswf::may_break_between(previous, c)))
                    m_lastBreak = static_cast<int>(m_pending.size());
                m_pending += c;
                m_pendingWidths.push_back(advance);
                m_penX += advance;
                if (m_penX >= lineLimit() && m_field.multiline)
                    wrap(align);
            }
            previous = c;
            ++m_unitsSeen;
            updateCaret();
        }
        // The pending glyphs go into this record only: text standing before a "br" or a "font"
        // is laid out once.
        appendRecord();
    }

    gameswf::edit_text_character& m_field;
    gameswf::text_format m_style;
    std::u16string m_pending;
    std::vector<float> m_pendingWidths;
    std::vector<bool> m_aligned;
    std::vector<bool> m_placed;
    int m_imageMode = ImageTop;
    int m_lastBreak = -1;
    float m_penX = 0, m_penY = 0;
    float m_recordX = 0, m_recordY = 0;
    float m_lineHeight = 0;
    size_t m_lineStart = 0;
    int m_lines = 1;
    int m_caretLine = 1;
    int m_unitsSeen = 0;
};

// The element the markup is read inside, so that text after its last element is kept; a stray
// closing tag in the markup does not match it and is skipped.
constexpr const char* kMarkupWrapper = "kztextfieldmarkup";

// The field's markup as a tree, or null when it has none that can be read.
std::unique_ptr<DBNode> loadTextMarkup(const std::string& text, const DBNode*& content)
{
    std::string markup = text;
    std::replace(markup.begin(), markup.end(), '{', '<');
    std::replace(markup.begin(), markup.end(), '}', '>');
    if (markup.find('<') == std::string::npos)
        return nullptr;
    markup = std::string("<") + kMarkupWrapper + ">" + markup + "</" + kMarkupWrapper + ">";
    MemoryStream stream(markup.data(), static_cast<int>(markup.size()), InputStream::FLAG_NOT_OWNER);
    DBLoader loader;
    std::unique_ptr<DBNode> tree(loader.load(&stream));
    content = tree ? tree->getFirstChild() : nullptr;
    if (content == nullptr || content->getKey().getHash() != hashString(kMarkupWrapper) || content->getNextSibling() != nullptr)
        return nullptr;
    bool hasElement = false;
    for (const DBNode* child = content->getFirstChild(); child != nullptr; child = child->getNextSibling())
        hasElement = hasElement || child->getKey().getHash() != DBLoader::kTextKey;
    if (!hasElement || !markupReadable(*content, kMaxTextMarkupDepth))
        return nullptr;
    return tree;
}

} // namespace

std::string replaceTextReferences(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text[i] == '&' ? text.find(';', i + 1) : std::string_view::npos;
        if (end == std::string_view::npos || end - i > kReferenceReach) {
            out += text[i++];
            continue;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        for (const TextReference& reference : kTextReferences) {
            if (name == reference.name) {
                appendReferenceUtf8(out, reference.code);
                break;
            }
        }
        i = end + 1;
    }
    return out;
}

void formatTextField(gameswf::edit_text_character& field)
{
    field.runs.clear();
    field.inline_images.clear();
    field.caret_x = field.caret_y = field.caret_height = 0;
    TextFieldLayoutPass pass(field);
    const DBNode* content = nullptr;
    std::unique_ptr<DBNode> tree = field.html ? loadTextMarkup(field.text(), content) : nullptr;
    if (tree) {
        pass.walkElement(hashString("p"), *content, alignOfFormat(field.format.align));
        pass.alignAllVertically();
    } else {
        pass.layoutPlain();
    }
    pass.finish();
}

} // namespace kz
