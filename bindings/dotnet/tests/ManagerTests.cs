using System;
using System.Collections.Generic;
using System.Linq;
using NUnit.Framework;

namespace Tamsel.Tests
{
    [TestFixture]
    public class ManagerTests
    {
        [Test]
        public void ConstructionSetAndDisposeEachLogOneEntry()
        {
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                manager.SetCriterionValue("Mode", 1);
                manager.Dispose();
                manager.Dispose();  // idempotent
            }
            List<Entry> entries = logger.Entries;
            Assert.AreEqual(3, entries.Count, string.Join("\n", entries));
            Assert.IsTrue(entries.All(entry => !entry.IsWarning));
            StringAssert.StartsWith("Loaded configuration file '" + Audio.Configuration + "' (3 domains, ",
                                    entries[0].Text);
            StringAssert.StartsWith("Criterion 'Mode' set to Night\n", entries[1].Text);
            Assert.AreEqual("Stopped engine for '" + Audio.Configuration + "'", entries[2].Text);
        }

        [Test]
        public void WorksWithoutALogger()
        {
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                manager.SetCriterionValue("Call", 2);
                manager.SetCriterionValues(new Dictionary<string, uint> { { "Mode", 1 } });
            }
        }

        [Test]
        public void TheConfigurationPathIsTrimmed()
        {
            var logger = new RecordingLogger();
            using (new ParameterManager("  " + Audio.Configuration + "\t", Audio.Criteria(), logger))
            {
            }
            StringAssert.StartsWith("Loaded configuration file '" + Audio.Configuration + "'", logger.Texts[0]);
        }

        // A list of criteria that the constructor refuses, and the facade's message.
        private static IEnumerable<TestCaseData> RefusedConstructions()
        {
            yield return new TestCaseData(null, Audio.Criteria()).Returns("Supplied configuration file is null")
                .SetName("a null configuration file");
            yield return new TestCaseData("x.conf", null).Returns("Supplied criterion list is null")
                .SetName("a null criterion list");
            yield return new TestCaseData("x.conf", Audio.Criteria(Audio.Criterion(null, 0, "A")))
                .Returns("Supplied string is null").SetName("a null criterion name");
            yield return new TestCaseData("x.conf", Audio.Criteria(Audio.Criterion("Extra", 0, "A", null)))
                .Returns("Supplied string is null").SetName("a null literal");
            yield return new TestCaseData("x.conf", Audio.Criteria(Audio.Criterion("Mode", 0, "A")))
                .Returns("Criterion already added: 'Mode'").SetName("a repeated name");
        }

        [TestCaseSource("RefusedConstructions")]
        public string ConstructionRefusesBadArguments(string configurationFile, List<CriterionDescription> criteria)
        {
            return Assert.Throws<TamselException>(() => new ParameterManager(configurationFile, criteria)).Message;
        }

        [Test]
        public void ANullElementOfTheListIsAnArgumentError()
        {
            var criteria = Audio.Criteria();
            criteria.Add(null);
            Assert.Throws<ArgumentException>(() => new ParameterManager(Audio.Configuration, criteria));
        }

        [Test]
        public void AFailedStartGivesTheCoreLibrarysMessage()
        {
            var error = Assert.Throws<TamselException>(() => new ParameterManager("/no/such/file.conf", Audio.Criteria()));
            Assert.AreEqual("/no/such/file.conf: cannot open the file: No such file or directory", error.Message);
        }

        [Test]
        public void SetCriterionValueRefusesAbsentUnknownAndDisposed()
        {
            var manager = new ParameterManager(Audio.Configuration, Audio.Criteria());
            Assert.AreEqual("Supplied criterion name is null",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue(null, 0)).Message);
            Assert.AreEqual("Unknown criterion : 'Volume'",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue("Volume", 0)).Message);
            Assert.AreEqual("Unknown criterion : ''",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue("", 0)).Message);
            manager.Dispose();
            Assert.AreEqual("Object is disposed.",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue("Mode", 0)).Message);
            Assert.AreEqual("Object is disposed.",
                            Assert.Throws<TamselException>(
                                () => manager.SetCriterionValues(new Dictionary<string, uint>())).Message);
        }

        [Test]
        public void AddValueRefusesARepeatedLiteral()
        {
            var criterion = Audio.Criterion("Mode", 0, "Day", null, "");
            Assert.AreEqual("The value 'Day' of criterion 'Mode' has alread been added",
                            Assert.Throws<TamselException>(() => criterion.AddValue("Day")).Message);
            Assert.AreEqual("The value '' of criterion 'Mode' has alread been added",
                            Assert.Throws<TamselException>(() => criterion.AddValue(null)).Message);
            Assert.Throws<TamselException>(() => criterion.AddValue(""));
            criterion.AddValue("day");  // ordinal: case counts
            CollectionAssert.AreEqual(new[] { "Day", null, "", "day" }, criterion.Values);
        }

        [Test]
        public void ABatchIsOneUpdateWithOneEntry()
        {
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                logger.Clear();
                manager.SetCriterionValues(new Dictionary<string, uint> { { "Mode", 1 }, { "Output", 1 } });
                List<string> texts = logger.Texts;
                Assert.AreEqual(1, texts.Count, string.Join("\n---\n", texts));
                string[] lines = texts[0].Split('\n');
                Assert.AreEqual("Criterion 'Mode' set to Night", lines[0]);
                Assert.AreEqual("Criterion 'Output' set to Headset", lines[1]);

                logger.Clear();
                manager.SetCriterionValues(new Dictionary<string, uint>());
                CollectionAssert.IsEmpty(logger.Texts, "an empty batch sets and applies nothing");
            }
        }

        [Test]
        public void ABatchWithAnUnknownNameSetsNothing()
        {
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                logger.Clear();
                var values = new Dictionary<string, uint> { { "Mode", 1 }, { "Volume", 1 } };
                Assert.AreEqual("Unknown criterion : 'Volume'",
                                Assert.Throws<TamselException>(() => manager.SetCriterionValues(values)).Message);
                Assert.IsFalse(logger.Texts.Any(text => text.Contains("set to")), string.Join("\n", logger.Texts));
                Assert.Throws<ArgumentNullException>(() => manager.SetCriterionValues(null));
            }
        }

        [Test]
        public void ALargeBatchOfLongNamesArrivesWhole()
        {
            // More names and more text than the binding keeps on the stack.
            var extra = Enumerable.Range(0, 40)
                .Select(i => Audio.Criterion("Critère_" + i + "_" + new string('é', 30) + "_名前", 0, "Zéro", "Один"))
                .ToArray();
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(extra), logger))
            {
                logger.Clear();
                manager.SetCriterionValues(extra.ToDictionary(criterion => criterion.Name, criterion => 1u));
                string[] lines = logger.Texts.Single().Split('\n');
                CollectionAssert.AreEqual(extra.Select(criterion => "Criterion '" + criterion.Name + "' set to Один"),
                                          lines.Take(extra.Length));
            }
        }

        // Reads as one short name the first time and as a long one after, as a dictionary
        // changed by another thread may.
        private sealed class ShiftingDictionary : Dictionary<string, uint>, IEnumerable<KeyValuePair<string, uint>>
        {
            private int mReads;

            IEnumerator<KeyValuePair<string, uint>> IEnumerable<KeyValuePair<string, uint>>.GetEnumerator()
            {
                string name = mReads++ == 0 ? "Mode" : new string('x', 600);
                yield return new KeyValuePair<string, uint>(name, 1);
            }
        }

        [Test]
        public void ADictionaryThatChangesWhileReadIsRefused()
        {
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                var values = new ShiftingDictionary { { "Mode", 1 } };
                Assert.Throws<InvalidOperationException>(() => manager.SetCriterionValues(values));
                manager.SetCriterionValue("Mode", 1);
            }
        }

        [Test]
        public void TheNativeVersionIsTheLibrarys()
        {
            Assert.AreEqual(100u, ParameterManager.NativeVersion);  // 0.1.0
        }
    }
}
