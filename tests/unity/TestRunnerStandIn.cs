// A stand-in for the few NUnit and UnityEditor types that the package's
// Tests/Editor uses, so that mcs can compile them without Unity (none is
// installed here). It is neither NUnit nor Unity: only the signatures matter;
// the checks themselves run under Mono through the test that calls them.
using System;
using System.Collections;
using System.Reflection;

namespace NUnit.Framework
{
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class TestAttribute : Attribute { }

    public static class Assert
    {
        public static void IsEmpty(IEnumerable collection, string message, params object[] args) { }
        public static void AreEqual(object expected, object actual, string message, params object[] args) { }
    }
}

namespace UnityEditor.PackageManager
{
    public sealed class PackageInfo
    {
        public string resolvedPath { get { return null; } }
        public static PackageInfo FindForAssembly(Assembly assembly) { return null; }
    }
}
