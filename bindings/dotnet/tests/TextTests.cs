using System.Collections.Generic;
using System.Linq;
using NUnit.Framework;

namespace Tamsel.Tests
{
    [TestFixture]
    public class TextTests
    {
        // Names, literals and log lines beyond ASCII go both ways unchanged.
        [TestCase("Ρυθμός", "Νύχτα")]
        [TestCase("モード", "夜")]
        [TestCase("Mode😀", "🌙")]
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
            Assert.AreEqual("Criterion '" + name + "' set to " + literal, texts[0].Split('\n')[0]);
            Assert.AreEqual("Criterion '" + name + "' set to Tag", texts[1].Split('\n')[0]);
        }

        // The facade's message quotes the name as it was given, so it shows what crossed
        // the C interface: every UTF-16 code unit, NULs and lone surrogates included.
        private static IEnumerable<TestCaseData> ExactNames()
        {
            yield return new TestCaseData("").SetName("empty");
            yield return new TestCaseData("Mo\0de").SetName("an embedded NUL");
            yield return new TestCaseData("\0").SetName("only a NUL");
            yield return new TestCaseData("lone \uD800 high").SetName("a lone high surrogate");
            yield return new TestCaseData("lone \uDC00 low").SetName("a lone low surrogate");
            yield return new TestCaseData("reversed \uDC00\uD800").SetName("a reversed pair");
            yield return new TestCaseData(string.Concat(Enumerable.Repeat("Aé名😀", 200))).SetName("1000 units");
        }

        [TestCaseSource("ExactNames")]
        public void TextCrossesTheInterfaceExactly(string name)
        {
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                var error = Assert.Throws<TamselException>(() => manager.SetCriterionValue(name, 0));
                Assert.AreEqual("Unknown criterion : '" + name + "'", error.Message);
                error = Assert.Throws<TamselException>(
                    () => manager.SetCriterionValues(new Dictionary<string, uint> { { "Mode", 1 }, { name, 0 } }));
                Assert.AreEqual("Unknown criterion : '" + name + "'", error.Message);
            }
        }

        [Test]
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
            Assert.AreEqual("Criterion '" + name + "' set to " + literal, logger.Texts[0].Split('\n')[0]);
        }

        [Test]
        public void ALongErrorMessageKeepsItsStart()
        {
            // The C interface keeps the first 1023 units of a thread's last error.
            string name = string.Concat(Enumerable.Repeat("Aé名😀", 800));
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                string message = Assert.Throws<TamselException>(() => manager.SetCriterionValue(name, 0)).Message;
                StringAssert.StartsWith(message, "Unknown criterion : '" + name + "'");
                Assert.That(message.Length, Is.InRange(1022, 1023));
            }
        }

        [Test]
        public void AbsentAndEmptyTextStayApart()
        {
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                Assert.AreEqual("Supplied criterion name is null",
                                Assert.Throws<TamselException>(() => manager.SetCriterionValue(null, 0)).Message);
                Assert.AreEqual("Unknown criterion : ''",
                                Assert.Throws<TamselException>(() => manager.SetCriterionValue(string.Empty, 0)).Message);
            }
            Assert.AreEqual("Supplied configuration file is null",
                            Assert.Throws<TamselException>(() => new ParameterManager(null, Audio.Criteria())).Message);
            Assert.AreNotEqual("Supplied configuration file is null",
                               Assert.Throws<TamselException>(() => new ParameterManager(string.Empty, Audio.Criteria())).Message,
                               "an empty path is the core library's to refuse");
        }
    }
}
