/*
 * Feeds damaged and random configuration texts to the engine and checks that each is either
 * rejected with well-formed error text or accepted and able to apply states. One test mutates two
 * seed texts, the other assembles files from format pieces and raw bytes; both pass the text to
 * exercise(), which starts a new engine on it. A single seeded Mutator per test supplies the texts
 * and also the criterion states, so every draw depends on the ones before it. An iteration can
 * therefore be repeated only by running the loop from its start.
 */
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "EngineHarness.h"
#include "reliability/StressSupport.h"

namespace CoreEngineTesting {
namespace {

// Pieces that the format gives meaning to, so that mutations reach deep into the parser
// instead of stopping at the first unknown keyword.
constexpr std::array<std::string_view, 28> dictionary{"domain ",
                                                      "configuration ",
                                                      "rule ",
                                                      "set ",
                                                      "all(",
                                                      "any(",
                                                      ")",
                                                      ",",
                                                      " is ",
                                                      " not ",
                                                      "Mode",
                                                      "Output",
                                                      "Call",
                                                      "Sinks",
                                                      "Night",
                                                      "Headset",
                                                      "Active",
                                                      "Hdmi",
                                                      "\n",
                                                      "\r\n",
                                                      "#",
                                                      "\t",
                                                      " ",
                                                      "\xEF\xBB\xBF",
                                                      "\xC0",
                                                      "\xE2\x82",
                                                      "\xF0\x9F\x8E\xB5",
                                                      "/audio/volume 1\n"};

// Binary mode keeps the line ends as they are in the file. If the file can't be opened the result
// is an empty string, which the caller has to check for.
std::string readExample() {
    std::ifstream in(TAMSEL_EXAMPLES_DIR "/audio/audio.conf", std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : mRandom(seed) {}

    // Gives 0 to bound - 1. A bound of 0 is answered without a draw, because bound - 1 would wrap
    // round to the largest size_t.
    std::size_t below(std::size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(mRandom);
    }

    std::string mutate(std::string text) {
        const std::size_t rounds = 1 + below(8);
        for (std::size_t round = 0; round < rounds; ++round) {
            // The position may equal text.size(), which insert, erase and resize all accept as the
            // end, so an empty text needs no special case here.
            const std::size_t at = below(text.size() + 1);
            switch (below(6)) {
                case 0:  // overwrite one byte
                    if (!text.empty()) {
                        text[below(text.size())] = static_cast<char>(below(256));
                    }
                    break;
                case 1:  // insert a piece of the format
                    text.insert(at, dictionary[below(dictionary.size())]);
                    break;
                case 2:  // delete a range
                    // Removes 0 to 63 bytes; erase stops at the end of the text when fewer are
                    // left.
                    text.erase(at, below(64));
                    break;
                case 3:  // duplicate a range
                    // substr returns a copy, so inserting it into the same text is well defined
                    // even where the ranges overlap. Its length, up to 199, is cut at the end of
                    // the text.
                    text.insert(at, text.substr(below(text.size() + 1), below(200)));
                    break;
                case 4:  // nest deeply
                    // Adds up to 39 openings and no closing brackets. The depth is drawn once,
                    // while the kind is drawn anew for each level.
                    for (std::size_t depth = below(40); depth > 0; --depth) {
                        text.insert(at, below(2) == 0 ? "all(" : "any(");
                    }
                    break;
                default:  // cut the file short
                    // Since at is never above the size, this only shortens the text or leaves it
                    // as it is.
                    text.resize(at);
                    break;
            }
        }
        return text;
    }

    std::string randomFile() {
        std::string text;
        const std::size_t pieces = below(200);
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            // About one piece in four is a raw byte, the rest come from the dictionary. With 0
            // pieces the file is empty, which is a case worth feeding too.
            if (below(4) == 0) {
                text += static_cast<char>(below(256));
            } else {
                text += dictionary[below(dictionary.size())];
            }
        }
        return text;
    }

    // Gives -1 to 3. The cast comes before the subtraction so that a draw of 0 becomes -1 in
    // signed arithmetic.
    std::int32_t state() { return static_cast<std::int32_t>(below(5)) - 1; }

private:
    std::mt19937 mRandom;
};

// Sinks is added because the dictionary and the second seed text name it, and exercise() sets it.
std::vector<CriterionSpec> fuzzCriteria() {
    auto criteria = audioCriteria();
    criteria.push_back({"Sinks", {"Speaker", "Headset", "Hdmi"}, true});
    return criteria;
}

// Starts the engine on `content`; on success applies a few random states. Returns whether
// it started. Any crash, leak or hang is the failure this test looks for.
bool exercise(const std::string& content, Mutator& mutator) {
    EngineHarness engine(content, fuzzCriteria());
    const std::string error = engine.start();
    if (!error.empty()) {
        // One problem a line, each naming the file; at most 50, then the count of the rest.
        std::istringstream lines(error);
        // The count is the index of the current line: 0 to 49 must name the file, and 50 must be
        // the summary. With 53 problems, the 51st line reads "and 3 more". eof() holds there only
        // if nothing follows it, not even a line feed.
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            if (count == 50) {
                EXPECT_TRUE(line.starts_with("and ") && line.ends_with(" more")) << line;
                EXPECT_TRUE(lines.eof()) << error;
            } else {
                EXPECT_TRUE(line.starts_with(engine.path() + ":")) << line;
            }
        }
        EXPECT_GE(count, 1u);
        return false;
    }
    // All four criteria are set before each apply, so one apply sees several changes at once.
    for (int step = 0; step < 4; ++step) {
        engine.set("Mode", mutator.state());
        engine.set("Output", mutator.state());
        engine.set("Call", mutator.state());
        engine.set("Sinks", mutator.state());
        engine.connector().applyConfigurations();
    }
    return true;
}

TEST(ConfigurationFuzz, MutatedExamplesNeverCrash) {
    const std::string example = readExample();
    ASSERT_FALSE(example.empty());
    const std::vector<std::string> seeds{
        example,
        "domain D\n configuration C\n  rule any(all(Mode is Night, Sinks is Hdmi), Call is not "
        "Idle)\n"
        "  set /p v\n configuration E\n  set /p w\n",
    };
    Mutator mutator(20240611);
    std::size_t started = 0;
    const auto iterations = static_cast<int>(TamselFacade::Testing::stressCount(1500, 75));
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const std::string content = mutator.mutate(seeds[mutator.below(seeds.size())]);
        started += exercise(content, mutator) ? 1 : 0;
        // The EXPECT checks inside exercise() record a failure but do not stop the test, so the
        // loop looks for one itself and ends with the number of the iteration that caused it.
        if (HasFailure()) {
            FAIL() << "iteration " << iteration;
        }
    }
    // Small mutations keep some files valid: the apply path is exercised as well.
    RecordProperty("started", static_cast<int>(started));
    // Both outcomes must occur: with no start the apply path would go untested, and with no
    // rejection the error checks would.
    EXPECT_GT(started, 0u);
    EXPECT_LT(started, static_cast<std::size_t>(iterations));
}

// The result of exercise() is ignored here, since random text may well never form a valid file.
TEST(ConfigurationFuzz, RandomFilesNeverCrash) {
    Mutator mutator(7);
    const auto iterations = static_cast<int>(TamselFacade::Testing::stressCount(500, 25));
    for (int iteration = 0; iteration < iterations; ++iteration) {
        exercise(mutator.randomFile(), mutator);
        if (HasFailure()) {
            FAIL() << "iteration " << iteration;
        }
    }
}

}  // namespace
}  // namespace CoreEngineTesting
