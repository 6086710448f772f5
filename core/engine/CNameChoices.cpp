/*
 * Builds the tail of an unknown-name message from a list of candidates. Describing a word writes
 * the list first, then runs an edit-distance search over the same names for a suggestion. The
 * search compares vectors of characters rather than bytes, so one wrong accented letter costs one
 * edit, not two. The names are views, whose text must outlive the call.
 */
#include "core/engine/CNameChoices.h"

#include <algorithm>
#include <cstdint>

namespace CoreEngine {

namespace {

// The characters of UTF-8 text; a byte that is not part of a well-formed sequence counts as
// one character (registered names are not checked, the file's are).
std::vector<std::uint32_t> characters(std::string_view text) {
    std::vector<std::uint32_t> result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The bytes are packed side by side, not decoded to a code point: C3 A9 becomes 0xC3A9.
        // Comparing for equality needs no more, and four bytes just fill the 32 bits.
        std::uint32_t character = lead;
        std::size_t taken = 1;
        while (taken < length && i + taken < text.size() &&
               (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
            character = (character << 8) | static_cast<unsigned char>(text[i + taken]);
            ++taken;
        }
        result.push_back(character);
        i += taken;
    }
    return result;
}

// The optimal string alignment distance (insertions, deletions, substitutions and swaps of
// neighbours), or more than `limit` when it exceeds it. Two rows and the one before them.
std::size_t distance(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                     std::size_t limit) {
    const std::size_t lengthGap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (lengthGap > limit) {
        return limit + 1;
    }
    std::vector<std::size_t> beforePrevious(b.size() + 1);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        std::size_t rowBest = current[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], beforePrevious[j - 2] + 1);
            }
            rowBest = std::min(rowBest, current[j]);
        }
        // A row's minimum exceeds that of the row before by at most one. With this row at limit +
        // 2 or more, the row before is at least limit + 1, so even a swap, which reaches back two
        // rows, cannot bring the result down to the limit.
        if (rowBest > limit + 1) {
            return limit + 1;
        }
        // Rotates the rows: the finished one becomes previous, and the oldest is reused as
        // scratch. The result is therefore in previous, also when a is empty and no row was
        // computed.
        std::swap(beforePrevious, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::string quoted(std::string_view text) {
    return std::string(1, '\'').append(text).append(1, '\'');
}

}  // namespace

std::optional<std::size_t> CNameChoices::closest(std::string_view word) const {
    const std::vector<std::uint32_t> wanted = characters(word);
    const std::size_t limit = std::max<std::size_t>(1, wanted.size() / 3);
    std::optional<std::size_t> best;
    // Starting one above the limit lets the strict comparison reject far names and keep the first
    // of equals. For "Ngiht" the limit is 1, and "Night" is found at distance 1 through the swap.
    std::size_t bestDistance = limit + 1;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::size_t found = distance(wanted, characters(names[index]), limit);
        if (found < bestDistance) {
            best = index;
            bestDistance = found;
        }
    }
    return best;
}

std::string CNameChoices::describe(std::string_view word) const {
    std::string text = " (";
    if (names.empty()) {
        text.append(none);
    } else {
        text.append(names.size() == 1 ? one : many).append(1, ' ');
        const std::size_t listed = std::min(names.size(), maxListed);
        for (std::size_t index = 0; index < listed; ++index) {
            if (index > 0) {
                // Tests against the full count, so a cut list has commas throughout: 25 names give
                // 20 with commas, then " and 5 more".
                text.append(index + 1 == names.size() ? " and " : ", ");
            }
            text.append(quoted(names[index]));
        }
        if (listed < names.size()) {
            text.append(" and ").append(std::to_string(names.size() - listed)).append(" more");
        }
    }
    text.append(1, ')');
    // Searches all names, so the suggestion may be one that the list left out.
    if (const auto near = closest(word)) {
        text.append("; did you mean ").append(quoted(names[*near])).append("?");
    }
    return text;
}

}  // namespace CoreEngine
