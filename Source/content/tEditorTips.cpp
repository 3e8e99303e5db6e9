#include "Source/content/tEditorTips.h"

#include "Source/content/tContentXml.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzSort.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/system/kzSystem.h"

#include <memory>

namespace {

// By mode, then id: the same order as id + 10000 x mode for the ids below 10000 the files use, and
// a larger id from a content pack still cannot carry its tip among a higher mode's, where the
// level counts would show it to the wrong editor.
int32_t sortKey(uint32_t tip) { return EditorTips::idOf(tip) + 0x10000 * EditorTips::modeOf(tip); }

} // namespace

bool EditorTips::readTips(int32_t pack, const kz::String& path)
{
    std::unique_ptr<kz::XMLDocument> document = content::openDocument(path);
    if (document == nullptr)
        return false;
    const kz::XMLNode* root = document->getRoot();
    for (const kz::XMLNode* element = root->getFirstChild(); element != nullptr; element = root->getNextChild()) {
        if (element->getName() != "tip")
            continue;
        const int32_t id = content::intOf(*element, "id");
        const int32_t mode = content::intOf(*element, "mode");
        // A mode has a counter only for the three editor levels.
        if (mode < 0 || mode >= kModeCount) {
            KZ_LOG_WARNING("Editor tip %d of %s has mode %d; it is skipped\n", static_cast<int>(id), path.getData(),
                           static_cast<int>(mode));
            continue;
        }
        ++m_counts[mode];
        m_tips.pushBack(static_cast<uint32_t>(id & 0xFFFF) | static_cast<uint32_t>(mode) << 16 |
                        static_cast<uint32_t>(pack & 0xFF) << 24);
    }
    kz::sort(m_tips.getData(), m_tips.getCount(), [](uint32_t a, uint32_t b) { return sortKey(a) < sortKey(b); });
    return true;
}

int32_t EditorTips::countTips(int32_t level) const
{
    int32_t count = 0;
    for (int32_t mode = 0; mode < level && mode < kModeCount; ++mode)
        count += m_counts[mode];
    return count;
}

bool EditorTips::getRandomTip(int32_t level, uint32_t& tip)
{
    const int32_t count = countTips(level);
    if (count == 0)
        return false;
    int32_t index = static_cast<int32_t>((kz::nextRandomState() >> 8) % static_cast<uint32_t>(count));
    if (static_cast<int16_t>(idOf(m_tips[index])) == m_lastTip)
        index = (index + 1) % count;
    tip = m_tips[index];
    m_lastTip = static_cast<int16_t>(idOf(tip));
    return true;
}
