/*
 * Looks an attribute's text up in a small keyword table and falls back to the caller's default
 * when nothing matches exactly.
 */
#include "datamodel/param_type_attribute.h"

#include <cstring>

#include "core/named_attributes.h"
#include "datamodel/object_info.h"

namespace Orlo::DataModel::Objects {

int ReadParamType(const Containers::IConstNamedAttributes& attributes, const char* name, int defaultType)
{
    static constexpr struct
    {
        const char* keyword;
        int type;
    } kKeywords[] = {
        {"boolean", kParamTypeBoolean},
        {"integer", kParamTypeDiscrete},
        {"enumeration", kParamTypeDiscrete},
    };
    // A null name counts as an absent attribute and is not passed on to the lookup.
    const char* text = name ? attributes.GetValue(name) : nullptr;
    if (!text)
        return defaultType;
    for (const auto& keyword : kKeywords) {
        if (std::strcmp(text, keyword.keyword) == 0)
            return keyword.type;
    }
    return defaultType;
}

} // namespace Orlo::DataModel::Objects
