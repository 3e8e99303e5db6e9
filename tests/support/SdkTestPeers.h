#pragma once

// The values every online-SDK test and its peers agree on, read from
// tests/ViroriDeze/peers/sdk-test.json: the test process configures the SDK with them as a host
// would.

#include <cjson/cJSON.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zvtest {

// The text member of the shared file; throws when the file or the member is missing.
inline std::string sdkTestValue(const char* member)
{
    const std::string path = std::string(ZV_SOURCE_DIR) + "/tests/ViroriDeze/peers/sdk-test.json";
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cJSON* root = cJSON_Parse(text.c_str());
    if (root == nullptr)
        throw std::runtime_error("cannot parse " + path);
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, member);
    const std::string value = cJSON_IsString(item) ? item->valuestring : "";
    cJSON_Delete(root);
    if (value.empty())
        throw std::runtime_error(std::string("no text member ") + member + " in " + path);
    return value;
}

} // namespace zvtest
