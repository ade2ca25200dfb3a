// From the tracker's space to Unity's. The tracker (and orvane-channel simulate)
// gives positions in millimetres, x to the right, y up, z toward the user: a
// right-handed frame. Unity's is in metres, y up, left-handed. The defaults
// below map one onto the other: scale 0.001, each axis to its namesake, and the
// handedness flip negating z. Engine-free: doubles in, doubles out.
using System;

namespace Orvane.Tracking
{
    /// <summary>A tracker axis, which a Unity axis takes its value from.</summary>
    public enum TrackerAxis
    {
        X = 0,
        Y = 1,
        Z = 2,
    }

    /// <summary>The handedness of the tracker's axes. Unity's are left-handed: a right-handed
    /// tracker's z is negated on the way in.</summary>
    public enum TrackerHandedness
    {
        RightHanded = 0,
        LeftHanded = 1,
    }

    public struct SpaceConversion
    {
        /// <summary>Millimetres to metres.</summary>
        public const double DefaultMetresPerUnit = 0.001;

        /// <summary>Unity units (metres) per tracker unit (millimetre).</summary>
        public double MetresPerUnit;
        /// <summary>The tracker axis that Unity's x, y and z take their value from.</summary>
        public TrackerAxis UnityXFrom;
        public TrackerAxis UnityYFrom;
        public TrackerAxis UnityZFrom;
        public TrackerHandedness Handedness;

        public static SpaceConversion Default
        {
            get
            {
                var conversion = new SpaceConversion();
                conversion.MetresPerUnit = DefaultMetresPerUnit;
                conversion.UnityXFrom = TrackerAxis.X;
                conversion.UnityYFrom = TrackerAxis.Y;
                conversion.UnityZFrom = TrackerAxis.Z;
                conversion.Handedness = TrackerHandedness.RightHanded;
                return conversion;
            }
        }

        /// <summary>True when every tracker axis feeds exactly one Unity axis; otherwise positions
        /// collapse onto a plane or a line.</summary>
        public bool IsPermutation
        {
            get { return UnityXFrom != UnityYFrom && UnityYFrom != UnityZFrom && UnityXFrom != UnityZFrom; }
        }

        /// <summary>Unity's x, y, z of the tracker's point (x, y, z): each axis taken from its tracker
        /// axis, scaled, and z negated for a right-handed tracker.</summary>
        public void ToUnity(double x, double y, double z, out double unityX, out double unityY, out double unityZ)
        {
            unityX = Pick(UnityXFrom, x, y, z) * MetresPerUnit;
            unityY = Pick(UnityYFrom, x, y, z) * MetresPerUnit;
            unityZ = Pick(UnityZFrom, x, y, z) * MetresPerUnit;
            if (Handedness == TrackerHandedness.RightHanded) unityZ = -unityZ;
        }

        private static double Pick(TrackerAxis axis, double x, double y, double z)
        {
            switch (axis)
            {
                case TrackerAxis.X: return x;
                case TrackerAxis.Y: return y;
                case TrackerAxis.Z: return z;
                default: throw new ArgumentOutOfRangeException("axis", axis, "X, Y or Z");
            }
        }
    }
}
