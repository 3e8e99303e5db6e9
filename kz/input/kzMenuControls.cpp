/*
 * Answers menu queries about game controls given by name. Each query hashes the name, finds its
 * index in the borrowed table and uses that index as the mapper's control number, so both must
 * keep the same order.
 */
#include "kz/input/kzMenuControls.h"

#include "kz/input/kzGameControlMapper.h"

namespace kz::controls {

MenuControls::MenuControls(const uint32_t* nameHashes, int namedCount, GameControlMapper* mapper,
                           CurrentUser currentUser)
    : m_nameHashes(nameHashes),
      m_namedCount(namedCount < 0 ? 0 : (namedCount > kControlNameCount ? kControlNameCount : namedCount)),
      m_mapper(mapper), m_currentUser(std::move(currentUser))
{
}

GameControlMapper* MenuControls::mapper() const
{
    return m_mapper ? m_mapper : GameControlMapper::getGlobal();
}

int MenuControls::findControl(const char* name) const
{
    if (!m_nameHashes)
        return -1;
    // A null name is looked up as the empty name.
    uint32_t hash = String(name ? name : "").hash();
    // If two entries share a hash, the lower index wins.
    for (int j = 0; j < m_namedCount; ++j)
        if (m_nameHashes[j] == hash)
            return j;
    return -1;
}

StaticString<32>& MenuControls::getControlState(StaticString<32>& out, const char* name) const
{
    out = "";
    // The user is asked for on each call, so a change of player takes effect at once.
    uint32_t user = m_currentUser ? m_currentUser() : 0;
    GameControlMapper* controls = mapper();
    if (user > 3 || !controls)
        return out;
    int j = findControl(name);
    if (j >= 0)
        out.setInt(controls->getValue(user, static_cast<uint32_t>(j)));
    return out;
}

StaticString<32>& MenuControls::getControlID(StaticString<32>& out, const char* name) const
{
    int j = findControl(name);
    // Control 52 gives 203, so no control can collide with the 0 of an unknown name.
    out.setInt(j >= 0 ? 255 - j : 0);
    return out;
}

DBNode* MenuControls::getControlInfo(const String& name) const
{
    GameControlMapper* controls = mapper();
    int j = findControl(name.getData());
    if (j < 0 || !controls)
        return nullptr;
    return controls->describeBindings(static_cast<uint32_t>(j));
}

} // namespace kz::controls
