#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace CoreEngine {

/// Hashes every string-like key as a std::string_view, so that maps keyed by std::string
/// can be searched with a std::string_view (a token of the file being parsed) without
/// building a std::string first.
struct CStringHash {
    using is_transparent = void;

    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

/// A name-keyed map with heterogeneous look-up (std::string, std::string_view, const char*).
template <typename Value>
using CStringMap = std::unordered_map<std::string, Value, CStringHash, std::equal_to<>>;

}  // namespace CoreEngine
