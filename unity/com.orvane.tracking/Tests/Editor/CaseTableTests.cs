// The engine-free rules against the shared case tables, for Unity's Test Runner
// (Edit Mode; the project lists the package under "testables"). The tables ship
// in Cases/ beside this file. Outside Unity the same checks run under Mono.
using System.IO;
using NUnit.Framework;
using UnityEditor.PackageManager;

namespace Orvane.Tests
{
    public sealed class CaseTableTests
    {
        [Test]
        public void PresenceRuleFollowsTheTable()
        {
            int cases;
            Assert.IsEmpty(PresenceCases.Run(Table("hand_presence.json"), out cases), "differences from the table");
        }

        [Test]
        public void HandednessFollowsTheTable()
        {
            int cases;
            Assert.IsEmpty(HandednessCases.Run(Table("handedness.json"), out cases), "differences from the table");
        }

        private static string Table(string name)
        {
            PackageInfo package = PackageInfo.FindForAssembly(typeof(CaseTableTests).Assembly);
            return File.ReadAllText(Path.Combine(Path.Combine(Path.Combine(package.resolvedPath, "Tests"), "Editor"),
                                                 Path.Combine("Cases", name)));
        }
    }
}
