// The provider's settings, read when its subsystem starts: the conversion into
// the XR Origin's space, the moment the hands stand for and their smoothing
// and, if wanted, which tracker id is which hand (the handedness rule decides
// otherwise). Set them before the first scene loads
// (a RuntimeInitializeOnLoadMethod of BeforeSceneLoad) or restart the subsystem.
namespace Orvane.Tracking.XRHands
{
    public static class OrvaneHandSettings
    {
        private static bool pinned;
        private static int pinnedLeft;
        private static int pinnedRight;

        static OrvaneHandSettings()
        {
            Conversion = SpaceConversion.Default;
            StartWithoutLoader = true;
            SmoothingParameters = SmoothingParameters.Default;
        }

        /// <summary>The moment the hands stand for, at each of XR Hands' updates (the one before
        /// rendering too): as OrvaneTracker's setting; LatestFrame unless set.</summary>
        public static HandsAt HandsAt { get; set; }

        /// <summary>A 1-euro filter on each hand's position, as OrvaneTracker's; off unless set.</summary>
        public static bool Smoothing { get; set; }

        public static SmoothingParameters SmoothingParameters { get; set; }

        /// <summary>From the tracker's space to the XR Origin's: millimetres to metres and z negated
        /// unless set.</summary>
        public static SpaceConversion Conversion { get; set; }

        /// <summary>Start the subsystem after the first scene loads when no other hand subsystem runs
        /// (no XR loader needed); true unless set.</summary>
        public static bool StartWithoutLoader { get; set; }

        /// <summary>The tracker's id leftId is always the left hand and rightId the right.</summary>
        public static void PinIds(int leftId, int rightId)
        {
            pinned = true;
            pinnedLeft = leftId;
            pinnedRight = rightId;
        }

        /// <summary>The handedness rule chooses the sides (the default).</summary>
        public static void Unpin()
        {
            pinned = false;
        }

        internal static void ApplyPins(HandednessRule sides)
        {
            if (pinned) sides.Pin(pinnedLeft, pinnedRight);
            else sides.Unpin();
        }
    }
}
