using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using Xunit;

namespace Tamsel.Tests
{
    public class ManagerTests
    {
        [Fact]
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
            Assert.True(entries.Count == 3, string.Join("\n", entries));
            Assert.True(entries.All(entry => !entry.IsWarning));
            Assert.StartsWith("Loaded configuration file '" + Audio.Configuration + "' (3 domains, ",
                                    entries[0].Text);
            Assert.StartsWith("Criterion 'Mode' set to Night\n", entries[1].Text);
            Assert.Equal("Stopped engine for '" + Audio.Configuration + "'", entries[2].Text);
        }

        [Fact]
        public void WorksWithoutALogger()
        {
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                manager.SetCriterionValue("Call", 2);
                manager.SetCriterionValues(new Dictionary<string, uint> { { "Mode", 1 } });
            }
        }

        [Fact]
        public void TheConfigurationPathIsTrimmed()
        {
            var logger = new RecordingLogger();
            using (new ParameterManager("  " + Audio.Configuration + "\t", Audio.Criteria(), logger))
            {
            }
            Assert.StartsWith("Loaded configuration file '" + Audio.Configuration + "'", logger.Texts[0]);
        }

        // A configuration file and criteria that the constructor refuses, and the facade's
        // message: a null file, a null list, a null name, a null literal, a repeated name.
        public static TheoryData<string, List<CriterionDescription>, string> RefusedConstructions =>
            new TheoryData<string, List<CriterionDescription>, string>
            {
                { null, Audio.Criteria(), "Supplied configuration file is null" },
                { "x.conf", null, "Supplied criterion list is null" },
                { "x.conf", Audio.Criteria(Audio.Criterion(null, 0, "A")), "Supplied string is null" },
                { "x.conf", Audio.Criteria(Audio.Criterion("Extra", 0, "A", null)), "Supplied string is null" },
                { "x.conf", Audio.Criteria(Audio.Criterion("Mode", 0, "A")), "Criterion already added: 'Mode'" },
            };

        [Theory]
        [MemberData(nameof(RefusedConstructions))]
        public void ConstructionRefusesBadArguments(string configurationFile, List<CriterionDescription> criteria,
                                                    string message)
        {
            Assert.Equal(message,
                         Assert.Throws<TamselException>(() => new ParameterManager(configurationFile, criteria)).Message);
        }

        [Fact]
        public void ANullElementOfTheListIsAnArgumentError()
        {
            var criteria = Audio.Criteria();
            criteria.Add(null);
            Assert.Throws<ArgumentException>(() => new ParameterManager(Audio.Configuration, criteria));
        }

        [Fact]
        public void AFailedStartGivesTheCoreLibrarysMessage()
        {
            var error = Assert.Throws<TamselException>(() => new ParameterManager("/no/such/file.conf", Audio.Criteria()));
            Assert.Equal("/no/such/file.conf: cannot open the file: No such file or directory", error.Message);
        }

        [Fact]
        public void SetCriterionValueRefusesAbsentUnknownAndDisposed()
        {
            var manager = new ParameterManager(Audio.Configuration, Audio.Criteria());
            Assert.Equal("Supplied criterion name is null",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue(null, 0)).Message);
            Assert.Equal("Unknown criterion : 'Volume'",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue("Volume", 0)).Message);
            Assert.Equal("Unknown criterion : ''",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue("", 0)).Message);
            manager.Dispose();
            Assert.Equal("Object is disposed.",
                            Assert.Throws<TamselException>(() => manager.SetCriterionValue("Mode", 0)).Message);
            Assert.Equal("Object is disposed.",
                            Assert.Throws<TamselException>(
                                () => manager.SetCriterionValues(new Dictionary<string, uint>())).Message);
        }

        [Fact]
        public void AddValueRefusesARepeatedLiteral()
        {
            var criterion = Audio.Criterion("Mode", 0, "Day", null, "");
            Assert.Equal("The value 'Day' of criterion 'Mode' has alread been added",
                            Assert.Throws<TamselException>(() => criterion.AddValue("Day")).Message);
            Assert.Equal("The value '' of criterion 'Mode' has alread been added",
                            Assert.Throws<TamselException>(() => criterion.AddValue(null)).Message);
            Assert.Throws<TamselException>(() => criterion.AddValue(""));
            criterion.AddValue("day");  // ordinal: case counts
            Assert.Equal(new[] { "Day", null, "", "day" }, criterion.Values);
        }

        [Fact]
        public void ABatchIsOneUpdateWithOneEntry()
        {
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                logger.Clear();
                manager.SetCriterionValues(new Dictionary<string, uint> { { "Mode", 1 }, { "Output", 1 } });
                List<string> texts = logger.Texts;
                Assert.True(texts.Count == 1, string.Join("\n---\n", texts));
                string[] lines = texts[0].Split('\n');
                Assert.Equal("Criterion 'Mode' set to Night", lines[0]);
                Assert.Equal("Criterion 'Output' set to Headset", lines[1]);

                logger.Clear();
                manager.SetCriterionValues(new Dictionary<string, uint>());
                Assert.Empty(logger.Texts);  // an empty batch sets and applies nothing
            }
        }

        [Fact]
        public void ABatchWithAnUnknownNameSetsNothing()
        {
            var logger = new RecordingLogger();
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria(), logger))
            {
                logger.Clear();
                var values = new Dictionary<string, uint> { { "Mode", 1 }, { "Volume", 1 } };
                Assert.Equal("Unknown criterion : 'Volume'",
                                Assert.Throws<TamselException>(() => manager.SetCriterionValues(values)).Message);
                Assert.False(logger.Texts.Any(text => text.Contains("set to")), string.Join("\n", logger.Texts));
                Assert.Throws<ArgumentNullException>(() => manager.SetCriterionValues(null));
            }
        }

        [Fact]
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
                Assert.Equal(extra.Select(criterion => "Criterion '" + criterion.Name + "' set to Один"),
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

        [Fact]
        public void ADictionaryThatChangesWhileReadIsRefused()
        {
            using (var manager = new ParameterManager(Audio.Configuration, Audio.Criteria()))
            {
                var values = new ShiftingDictionary { { "Mode", 1 } };
                Assert.Throws<InvalidOperationException>(() => manager.SetCriterionValues(values));
                manager.SetCriterionValue("Mode", 1);
            }
        }

        [Fact]
        public void TheNativeVersionIsTheLibrarys()
        {
            Assert.Equal(100u, ParameterManager.NativeVersion);  // 0.1.0
        }

        [Fact]
        public void TheAssemblysVersionIsTheLibrarys()
        {
            Assembly assembly = typeof(ParameterManager).Assembly;
            uint native = ParameterManager.NativeVersion;
            var release = new Version((int)(native / 10000), (int)(native / 100 % 100), (int)(native % 100), 0);
            Assert.Equal(release, assembly.GetName().Version);
            Assert.Equal(release.ToString(), assembly.GetCustomAttribute<AssemblyFileVersionAttribute>().Version);
            // The build's full version, as `tamsel --version` and the packages give it.
            string build = Environment.GetEnvironmentVariable("TAMSEL_VERSION_FULL");
            Assert.False(string.IsNullOrEmpty(build), "TAMSEL_VERSION_FULL names the build's version");
            Assert.Equal(build, assembly.GetCustomAttribute<AssemblyInformationalVersionAttribute>().InformationalVersion);
            Assert.StartsWith(release.ToString(3), build);
        }
    }
}
