#include "Source/UserInterface/tOverlayTexts.h"

std::vector<OverlayTextEntry>& overlayTextList()
{
    static std::vector<OverlayTextEntry> list = [] {
        std::vector<OverlayTextEntry> made;
        made.reserve(2);
        return made;
    }();
    return list;
}
