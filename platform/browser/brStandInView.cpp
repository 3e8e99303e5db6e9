/*
 * Draws one still picture of a page in an X11 window and turns HTML into the plain lines it shows.
 * StandInView::open connects to the display, lays out the title bar, address, page text and notice
 * in an off-screen pixmap, makes that the window's background and maps the window. From then on
 * the server repaints by itself, so the view runs no event loop and only holds its X resources
 * until it is destroyed. pageTextLines and readableAddress supply text reduced to printable ASCII.
 */
#include "platform/browser/brStandInView.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace platform::browser {

namespace {

// The window's colours as 24-bit values; the stand-in's view asks for a true-colour visual.
constexpr unsigned long kPaper = 0xffffff;
constexpr unsigned long kBar = 0x3b5a96;
constexpr unsigned long kBarText = 0xffffff;
constexpr unsigned long kAddressText = 0x606060;
constexpr unsigned long kPageText = 0x101010;
constexpr unsigned long kNoticePaper = 0xfff4d0;
constexpr unsigned long kNoticeText = 0x8a3000;
constexpr int kBarHeight = 24;
constexpr int kMargin = 10;
constexpr size_t kMaxPageLines = 40;

class XStandInView : public StandInView {
public:
    ~XStandInView() override
    {
        // open can stop at an early step, so each resource is tested before release. The
        // connection closes last because the other calls go through it.
        if (m_display == nullptr)
            return;
        if (m_window != 0)
            XDestroyWindow(m_display, m_window);
        if (m_pixmap != 0)
            XFreePixmap(m_display, m_pixmap);
        if (m_font != nullptr)
            XFreeFont(m_display, m_font);
        XCloseDisplay(m_display);
    }

    bool open(const std::string& displayName, const std::string& title, const BrowserWindowPlace& place,
              const std::string& address, const std::string& page, const std::string& notice)
    {
        m_display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
        if (m_display == nullptr)
            return false;
        const int screen = DefaultScreen(m_display);
        // The colour constants go to X directly as pixel values, with no colour map lookup, so a
        // shallower display is refused.
        if (DefaultDepth(m_display, screen) < 24)
            return false;
        const int width = place.width > 0 ? place.width : 700;
        const int height = place.height > 0 ? place.height : 400;
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), place.x, place.y, unsigned(width),
                                       unsigned(height), 0, 0, kPaper);
        XStoreName(m_display, m_window, title.c_str());
        // The server paints the window from this picture whenever it is exposed: nothing to answer.
        m_pixmap = XCreatePixmap(m_display, m_window, unsigned(width), unsigned(height),
                                 unsigned(DefaultDepth(m_display, screen)));
        // Loaded before any measuring, because the line height and charWidth depend on it. Without
        // the font the coloured bands are still drawn and the text is skipped.
        m_font = XLoadQueryFont(m_display, "fixed");
        GC gc = XCreateGC(m_display, m_pixmap, 0, nullptr);
        if (m_font != nullptr)
            XSetFont(m_display, gc, m_font->fid);
        const int ascent = m_font != nullptr ? m_font->ascent : 10;
        const int lineHeight = m_font != nullptr ? m_font->ascent + m_font->descent + 2 : 15;
        auto fill = [&](unsigned long colour, int x, int y, int w, int h) {
            XSetForeground(m_display, gc, colour);
            XFillRectangle(m_display, m_pixmap, gc, x, y, unsigned(w), unsigned(h));
        };
        auto text = [&](unsigned long colour, int x, int y, const std::string& line) {
            if (m_font == nullptr)
                return;
            XSetForeground(m_display, gc, colour);
            XDrawString(m_display, m_pixmap, gc, x, y + ascent, line.c_str(), int(line.size()));
        };
        fill(kPaper, 0, 0, width, height);
        fill(kBar, 0, 0, width, kBarHeight);
        text(kBarText, kMargin, (kBarHeight - lineHeight) / 2 + 1, title);
        // The notice's lines at the foot, the page's lines from the top down to them.
        const size_t columns = size_t(std::max(1, (width - 2 * kMargin) / charWidth()));
        const std::vector<std::string> noticeLines = pageTextLines(notice, columns, 4);
        std::vector<std::string> lines{readableAddress(address)};
        for (std::string& line : pageTextLines(page, columns, kMaxPageLines))
            lines.push_back(std::move(line));
        // For a height of 400, 15-pixel lines and a two-line notice this is 400 - 10 - 30 - 10 =
        // 350, and the notice text starts at 360. Page lines start at 34 and must end by 340,
        // which leaves room for 20, the address included.
        const int noticeTop = height - kMargin - int(noticeLines.size()) * lineHeight - kMargin;
        fill(kNoticePaper, 0, noticeTop, width, height - noticeTop);
        int y = kBarHeight + kMargin;
        for (size_t i = 0; i < lines.size() && y + lineHeight <= noticeTop - kMargin; ++i, y += lineHeight)
            text(i == 0 ? kAddressText : kPageText, kMargin, y, lines[i]);
        y = noticeTop + kMargin;
        for (const std::string& line : noticeLines) {
            text(kNoticeText, kMargin, y, line);
            y += lineHeight;
        }
        XFreeGC(m_display, gc);
        XSetWindowBackgroundPixmap(m_display, m_window, m_pixmap);
        XMapRaised(m_display, m_window);
        // Nothing else flushes the connection while the view lives, so without this the requests
        // could stay in the client's buffer and no window appear.
        XSync(m_display, False);
        return true;
    }

    int charWidth() const { return m_font != nullptr && m_font->max_bounds.width > 0 ? m_font->max_bounds.width : 6; }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    Pixmap m_pixmap = 0;
    XFontStruct* m_font = nullptr;
};

bool startsWithNoCase(const std::string& text, size_t at, const char* word)
{
    // Tests a prefix, not a whole tag name: h matches h1 to h6 and also hr and head. The size
    // check keeps the comparison inside the text, even for a position past its end.
    const size_t length = std::strlen(word);
    return text.size() >= at + length && strncasecmp(text.data() + at, word, length) == 0;
}

} // namespace

std::unique_ptr<StandInView> StandInView::open(const std::string& displayName, const std::string& title,
                                               const BrowserWindowPlace& place, const std::string& address,
                                               const std::string& page, const std::string& notice)
{
    auto view = std::make_unique<XStandInView>();
    if (!view->open(displayName, title, place, address, page, notice))
        return nullptr;
    return view;
}

// Works in two passes: the HTML becomes a list of words in which an empty word marks a paragraph's
// end, then the words are filled into lines of at most columns characters. Lines beyond maxLines
// are dropped.
std::vector<std::string> pageTextLines(const std::string& html, size_t columns, size_t maxLines)
{
    static const struct {
        const char* name;
        char value;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}};
    // The words in reading order; a block-level tag ends a paragraph (an empty word).
    std::vector<std::string> words;
    std::string word;
    auto endWord = [&] {
        if (!word.empty())
            words.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<') {
            for (const char* skipped : {"script", "style"}) {
                if (startsWithNoCase(html, i + 1, skipped)) {
                    // Jumps to the matching closing tag, so a bracket inside a script isn't taken
                    // for a tag; the search for the closing bracket below then consumes that tag.
                    // Without a closing tag the rest of the page is skipped.
                    const size_t end = [&] {
                        for (size_t at = html.find("</", i); at != std::string::npos; at = html.find("</", at + 2))
                            if (startsWithNoCase(html, at + 2, skipped))
                                return at;
                        return html.size();
                    }();
                    i = end;
                }
            }
            const size_t close = html.find('>', i);
            const bool block = startsWithNoCase(html, i + 1, "p") || startsWithNoCase(html, i + 1, "/p") ||
                               startsWithNoCase(html, i + 1, "br") || startsWithNoCase(html, i + 1, "div") ||
                               startsWithNoCase(html, i + 1, "/div") || startsWithNoCase(html, i + 1, "h") ||
                               startsWithNoCase(html, i + 1, "/h") || startsWithNoCase(html, i + 1, "/title") ||
                               startsWithNoCase(html, i + 1, "form") || startsWithNoCase(html, i + 1, "li");
            endWord();
            // No mark is put first or twice in a row, so a closing block tag followed by an
            // opening one ends just one paragraph.
            if (block && !words.empty() && !words.back().empty())
                words.emplace_back();
            i = close == std::string::npos ? html.size() : close + 1;
            continue;
        }
        if (c == '&') {
            bool decoded = false;
            for (const auto& entity : kEntities) {
                if (html.compare(i, std::strlen(entity.name), entity.name) == 0) {
                    word += entity.value;
                    // Stepping past the whole entity means its result isn't decoded again. The
                    // space from a non-breaking space entity joins the word instead of ending it.
                    i += std::strlen(entity.name);
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n')
            endWord();
        else
            word += byte >= 0x20 && byte < 0x7f ? c : '?';
        ++i;
    }
    endWord();
    // Filled lines; a long word is cut across lines.
    std::vector<std::string> lines;
    std::string line;
    auto endLine = [&] {
        if (!line.empty() && lines.size() < maxLines)
            lines.push_back(line);
        line.clear();
    };
    const size_t width = columns > 0 ? columns : 1;
    for (std::string& next : words) {
        if (next.empty()) {
            endLine();
            continue;
        }
        // The 1 is the joining space: "share again" fills a width of 11 exactly, 5 + 1 + 5.
        if (!line.empty() && line.size() + 1 + next.size() > width)
            endLine();
        // With a width of 10, a 25-character word gives two lines of 10, and its last 5 characters
        // begin a line that later words may join.
        while (next.size() > width) {
            endLine();
            line = next.substr(0, width);
            next.erase(0, width);
            endLine();
        }
        if (!next.empty())
            line += (line.empty() ? "" : " ") + next;
    }
    endLine();
    return lines;
}

std::string readableAddress(const std::string& address)
{
    // Drops the query and fragment; with neither, cut is npos and substr keeps the whole address.
    const size_t cut = address.find_first_of("?#");
    std::string shown = address.substr(0, cut);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    return shown;
}

} // namespace platform::browser
