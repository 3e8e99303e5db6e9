#include "Galdermoot/Core/Common/ConfiguredText.h"

namespace Vexmar {

bool ConfiguredText::Set(const qChar* szText)
{
    if (szText == nullptr || szText[0] == '\0')
        return false;
    Clear();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_text = szText;
    return true;
}

String ConfiguredText::Get() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return String(m_text.c_str());
}

bool ConfiguredText::IsSet() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_text.empty();
}

void ConfiguredText::Clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Through a volatile pointer, so that the wiping of memory about to be freed stays.
    volatile char* pChars = m_text.data();
    for (std::size_t i = 0; i < m_text.size(); ++i)
        pChars[i] = 0;
    m_text.clear();
}

} // namespace Vexmar
