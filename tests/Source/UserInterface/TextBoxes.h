#pragma once

// Where the texts of a menu screen stand: every shown text field of the movie's display list, its
// laid-out lines against its own box, the box against the screen and against what it is drawn on
// (the shapes of the clip that holds it: a panel, a button's face, a list, the screen's backdrop).
// A finding names the field by its path, its text and the rectangles, in movie pixels. Beside the
// boxes, a shown text that is a text id rather than a text (a word of capitals and digits joined
// by underscores, as "GMV_OFFLINE", or the language's "unknown string[...]" of an id it lacks) is a
// finding of its own.

#include "kz/swf/display/character.h"
#include "kz/swf/display/edit_text_character.h"
#include "kz/swf/display/sprite_instance.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace textboxes {

// Layout rounds to twips and a glyph's pen may stand a pixel past its advance.
constexpr float kSlack = 1.5f;

struct Box {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool holds(const Box& inner) const
    {
        return inner.left >= left - kSlack && inner.top >= top - kSlack && inner.right <= right + kSlack &&
               inner.bottom <= bottom + kSlack;
    }
    bool meets(const Box& other) const
    {
        return other.left < right && other.right > left && other.top < bottom && other.bottom > top;
    }
    std::string describe() const
    {
        char text[96];
        std::snprintf(text, sizeof(text), "(%.0f,%.0f)-(%.0f,%.0f)", left, top, right, bottom);
        return text;
    }
};

inline Box pixels(const gameswf::rect& twips)
{
    return Box{twips.x_min / 20.0f, twips.y_min / 20.0f, twips.x_max / 20.0f, twips.y_max / 20.0f};
}

inline bool shown(const gameswf::character& c)
{
    for (const gameswf::character* at = &c; at != nullptr; at = at->get_parent())
        if (!at->get_visible() || at->get_cxform().a_mul <= 0.0f)
            return false;
    return true;
}

// What a clip draws, in its own twips: its shapes and those of its shown children, texts left out.
inline gameswf::rect drawnBounds(gameswf::sprite_instance& clip)
{
    gameswf::rect r = clip.drawing().bounds();
    for (int i = 0; i < clip.child_count(); ++i) {
        gameswf::character* child = clip.child_at(i);
        if (child == nullptr || !child->get_visible() || dynamic_cast<gameswf::edit_text_character*>(child) != nullptr)
            continue;
        if (auto* inner = dynamic_cast<gameswf::sprite_instance*>(child)) {
            const gameswf::rect drawn = drawnBounds(*inner);
            if (!drawn.empty)
                r.add(drawn.transformed(inner->get_matrix()));
        } else {
            r.add(child->bounds_in_parent());
        }
    }
    return r;
}

struct Finding {
    std::string path, text, what;
};

// The first word of the text that reads as a text id ("MP_SESSION_NOTIFICATION", or the missing
// text's "unknown string"), empty when none does: a word of capitals and digits that has an
// underscore between two of them.
inline std::string rawId(const std::string& text)
{
    for (const char* missing : {"unknown string", "unknown_string"})
        if (text.find(missing) != std::string::npos)
            return missing;
    const auto idLetter = [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
    };
    for (size_t at = 0; at < text.size();) {
        if (!idLetter(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && idLetter(text[end]))
            ++end;
        const std::string word = text.substr(at, end - at);
        // A word glued to lower-case letters ("NEW_eth") is no id.
        const bool alone = (at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]))) &&
                           (end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end])));
        const size_t joint = word.find('_', 1);
        if (alone && joint != std::string::npos && joint + 1 < word.size() && word[joint + 1] != '_' &&
            std::isupper(static_cast<unsigned char>(word[0])))
            return word;
        at = end;
    }
    return "";
}

inline std::string describe(const std::vector<Finding>& findings)
{
    std::string out;
    for (const Finding& f : findings)
        out += "  " + f.path + " \"" + f.text + "\": " + f.what + "\n";
    return out;
}

class Walk {
public:
    explicit Walk(const Box& screen) : m_screen(screen) {}

    void visit(gameswf::sprite_instance& clip)
    {
        if (!clip.get_visible())
            return;
        for (int i = 0; i < clip.child_count(); ++i) {
            gameswf::character* child = clip.child_at(i);
            if (child == nullptr)
                continue;
            if (auto* field = dynamic_cast<gameswf::edit_text_character*>(child))
                check(*field, clip);
            else if (auto* inner = dynamic_cast<gameswf::sprite_instance*>(child))
                visit(*inner);
        }
    }

    std::vector<Finding> findings;
    // The shown texts that are text ids.
    std::vector<Finding> rawIds;
    // The shown texts the menus shortened with an ellipsis to fit their boxes.
    std::vector<Finding> shortened;
    size_t fieldsChecked = 0;

private:
    void check(gameswf::edit_text_character& field, gameswf::sprite_instance& holder)
    {
        if (!shown(field) || field.text().empty())
            return;
        ++fieldsChecked;
        const std::string id = rawId(field.text());
        if (!id.empty())
            rawIds.push_back({field.dot_path(), field.text(), "shows the text id " + id});
        if (field.text().find("\xE2\x80\xA6") != std::string::npos)
            shortened.push_back({field.dot_path(), field.text(), "is shortened to fit its box"});
        const gameswf::matrix toStage = field.world_matrix();
        const Box own = pixels(field.world_bounds());
        // The laid-out lines, from the field's pixels to the stage's.
        gameswf::rect lines;
        for (const gameswf::edit_text_character::run& r : field.runs) {
            if (r.text.empty() && r.image == nullptr)
                continue;
            lines.add(r.x * 20.0f, r.y * 20.0f);
            lines.add((r.x + r.width) * 20.0f, (r.y + r.format.size) * 20.0f);
        }
        if (lines.empty)
            return;
        const Box drawn = pixels(lines.transformed(toStage));
        if (!own.holds(drawn))
            add(field, "its lines " + drawn.describe() + " leave its box " + own.describe());
        if (!m_screen.holds(drawn))
            add(field, "its lines " + drawn.describe() + " leave the screen");
        // The box it is drawn on: the nearest holder that draws anything, where that drawing
        // meets the field's lines (a heading set above a panel, or a name over the race's bar,
        // stands beside what its clip draws, not on it).
        for (gameswf::sprite_instance* at = &holder; at != nullptr; at = at->get_parent()) {
            const gameswf::rect under = drawnBounds(*at);
            if (under.empty)
                continue;
            const Box panel = pixels(under.transformed(at->world_matrix()));
            if (!panel.meets(drawn))
                break;
            if (!panel.holds(drawn))
                add(field, "its lines " + drawn.describe() + " leave " + at->dot_path() + " " + panel.describe());
            break;
        }
    }
    void add(gameswf::edit_text_character& field, const std::string& what)
    {
        findings.push_back({field.dot_path(), field.text(), what});
    }

    Box m_screen;
};

// The part of the movie a window of that size shows (movie pixels): the 1280 x 720 frame scaled
// whole into the window and centred, with what lies beside it where the window's shape differs.
inline Box shownPart(float windowWidth, float windowHeight)
{
    const float scale = std::min(windowWidth / 1280.0f, windowHeight / 720.0f);
    const float width = windowWidth / scale;
    const float height = windowHeight / scale;
    return Box{(1280.0f - width) / 2.0f, (720.0f - height) / 2.0f, (1280.0f + width) / 2.0f, (720.0f + height) / 2.0f};
}

// The findings of every shown text of the clip's tree in a window of that size (window pixels).
inline Walk walk(gameswf::sprite_instance& root, float windowWidth = 1280, float windowHeight = 720)
{
    Walk w(shownPart(windowWidth, windowHeight));
    w.visit(root);
    return w;
}

} // namespace textboxes
