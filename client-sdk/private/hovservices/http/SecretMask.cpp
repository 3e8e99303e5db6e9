/*
 * Produces log-ready forms of bodies, header lines and URLs. A body is parsed into a cJSON tree,
 * maskItem swaps secret members for "****" in place, and the tree is printed again, so the
 * original spacing is lost. Header lines are recognised by their prefix, and URLs are left to
 * HTTPURL.
 */
#include "client-sdk/private/hovservices/http/SecretMask.h"

#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/StringStream.h"

#include <cjson/cJSON.h>

#include <cstring>

namespace hs {

namespace {

bool isSecretName(const char* szName)
{
    // Array elements have no name in cJSON.
    if (szName == nullptr)
        return false;
    for (const char* szSecret : {"password", "token", "hovAccountToken", "externalAccountUserToken"}) {
        if (std::strcmp(szName, szSecret) == 0)
            return true;
    }
    return false;
}

// Replaces a secret member's whole value, whether text, object or array, and descends into the
// others: {"a":{"token":[1,2]}} becomes {"a":{"token":"****"}}.
void maskItem(cJSON* pItem)
{
    cJSON* pChild = pItem->child;
    while (pChild != nullptr) {
        // Read first, because replacing pChild also deletes it.
        cJSON* pNext = pChild->next;
        if (isSecretName(pChild->string)) {
            cJSON* pMask = cJSON_CreateString("****");
            // The member keeps its name: the replacement takes over the name's text.
            pMask->string = pChild->string;
            // Cleared so that deleting the old member does not free the name its replacement now
            // owns.
            pChild->string = nullptr;
            cJSON_ReplaceItemViaPointer(pItem, pChild, pMask);
        } else {
            maskItem(pChild);
        }
        pChild = pNext;
    }
}

} // namespace

Vexmar::String maskJsonSecrets(const Vexmar::String& body)
{
    cJSON* pRoot = body.GetLength() != 0 ? cJSON_Parse(body.CStr()) : nullptr;
    if (pRoot == nullptr) {
        Vexmar::StringStream text;
        text << "(" << body.GetLength() << " bytes, not JSON)";
        return Vexmar::String(text.CStr());
    }
    maskItem(pRoot);
    char* szText = cJSON_PrintUnformatted(pRoot);
    const Vexmar::String masked(szText != nullptr ? szText : "");
    cJSON_free(szText);
    cJSON_Delete(pRoot);
    return masked;
}

Vexmar::String maskHeaderLine(const Vexmar::String& line)
{
    // 7 is the length of "Token: ", the prefix that JobHttpRequest writes; the comparison is
    // case-sensitive.
    if (std::strncmp(line.CStr() != nullptr ? line.CStr() : "", "Token: ", 7) == 0)
        return Vexmar::String("Token: ****");
    return line;
}

Vexmar::String redactUrl(const Vexmar::String& url) { return Vexmar::HTTPURL(url.CStr()).ToRedactedString(); }

} // namespace hs
