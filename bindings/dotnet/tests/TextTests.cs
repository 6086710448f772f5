using System.Collections.Generic;
using System.Linq;
using Xunit;

namespace Tamsel.Tests
{
    public class TextTests
    {
        // Names, literals and log lines beyond ASCII go both ways unchanged.
        [Theory]
        [InlineData("Ρυθμός", "Νύχτα")]
        [InlineData("モード", "夜")]
        [InlineData("Mode😀", "🌙")]
        public void NonAsciiNamesValuesAndLogLinesArriveExactly(string name, string literal)
        {
            var logger = new RecordingLogger();
            var criteria = Audio.Criteria(Audio.Criterion(name, 0, "Tag", literal));
            using (var manager = new ParameterManager(Audio.Configuration, criteria, logger))
            {
                logger.Clear();
                manager.SetCriterionValue(name, 1);
                manager.SetCriterionValues(new Dictionary<string, uint> { { name, 0 } });
            }
            List<string> texts = logger.Texts;
            Assert.Equal("Criterion '" + name + "' set to " + literal, texts[0].Split('\n')[0]);
            Assert.Equal("Criterion '" + name + "' set to Tag", texts[1].Split('\n')[0]);
        }

        // The facade's message quotes the name as it was given, so it shows what crossed
        // the C interface: every UTF-16 code unit, NULs and lone surrogates included.
        // Empty, an embedded NUL, only a NUL, a lone high and a lone low surrogate, a reversed
        // pair, 1000 units.
        public static TheoryData<string> ExactNames => new TheoryData<string>
        {
            "",
            "Mo\0de",
            "\0",
            "lone \uD800 high",
            "lone \uDC00 low",
            "reversed \uDC00\uD800",
            string.Concat(Enumerable.Repeat("Aé名😀", 200)),
        };

        [Theory]
        [MemberData(nameof(ExactNames))]
        public void TextCrossesTheInterfaceExactly(string name)
        {
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                var error = Assert.Throws<TamselException>(() => manager.SetCriterionValue(name, 0));
                Assert.Equal("Unknown criterion : '" + name + "'", error.Message);
                error = Assert.Throws<TamselException>(
                    () => manager.SetCriterionValues(new Dictionary<string, uint> { { "Mode", 1 }, { name, 0 } }));
                Assert.Equal("Unknown criterion : '" + name + "'", error.Message);
            }
        }

        [Fact]
        public void LongTextArrivesWhole()
        {
            string name = string.Concat(Enumerable.Repeat("Aé名😀", 800));  // 4000 units
            string literal = string.Concat(Enumerable.Repeat("Ωμέγα🌙", 600));
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration,
                                                      Audio.Criteria(Audio.Criterion(name, 0, "Tag", literal)), logger))
            {
                logger.Clear();
                manager.SetCriterionValue(name, 1);
            }
            Assert.Equal("Criterion '" + name + "' set to " + literal, logger.Texts[0].Split('\n')[0]);
        }

        [Fact]
        public void ALongErrorMessageArrivesWhole()
        {
            string name = string.Concat(Enumerable.Repeat("Aé名😀", 800));  // 4000 units
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                string message = Assert.Throws<TamselException>(() => manager.SetCriterionValue(name, 0)).Message;
                Assert.Equal("Unknown criterion : '" + name + "'", message);
            }
        }

        [Fact]
        public void AbsentAndEmptyTextStayApart()
        {
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                Assert.Equal("Supplied criterion name is null",
                                Assert.Throws<TamselException>(() => manager.SetCriterionValue(null, 0)).Message);
                Assert.Equal("Unknown criterion : ''",
                                Assert.Throws<TamselException>(() => manager.SetCriterionValue(string.Empty, 0)).Message);
            }
            Assert.Equal("Supplied configuration file is null",
                            Assert.Throws<TamselException>(() => new ParameterManager(null, Audio.Criteria())).Message);
            // An empty path is the core library's to refuse.
            Assert.NotEqual("Supplied configuration file is null",
                            Assert.Throws<TamselException>(() => new ParameterManager(string.Empty, Audio.Criteria())).Message);
        }
    }
}
