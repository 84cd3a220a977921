#pragma once

// Readable names for the cases of parameterised tables, so CTest lists each
// case by what it checks rather than by the bytes of its parameter.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tessoric::test {

// `label` as a gtest name: ASCII letters and digits kept, anything else '_',
// at most `limit` characters; "empty" for an empty label.
inline std::string case_name(std::string_view label, std::size_t limit = 48)
{
    std::string name;
    for (char c : label.substr(0, limit))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name.empty() ? "empty" : name;
}

// The name of a case with a `name` field.
struct ByName {
    template <class Case>
    std::string operator()(testing::TestParamInfo<Case> const& info) const
    {
        return case_name(info.param.name);
    }
};

// The case's position and its label: for tables whose labels may repeat once
// reduced to a name.
inline std::string numbered_case_name(std::size_t index, std::string_view label)
{
    return std::to_string(index) + "_" + case_name(label);
}

} // namespace tessoric::test
