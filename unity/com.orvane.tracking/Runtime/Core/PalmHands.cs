// The engine-free half of the XR Hands provider: a left and a right hand, each
// one point (the palm, in Unity's space through the conversion), from a core
// of its own on the process's frame loop. A side is tracked only while its
// hand is present and the tracker is not silent (the presence rule), and the
// sides follow the handedness rule. Update allocates nothing.
using System;

namespace Orvane.Tracking
{
    public sealed class PalmHands
    {
        /// <summary>The consumer that the provider's core is: one per process, beside OrvaneTracker's.</summary>
        public const string Consumer = "Orvane XR Hands provider";

        private readonly OrvaneTrackerCore core;
        private readonly HandednessRule handedness;
        private readonly HandRecord[] none = new HandRecord[0];
        private long framesSeen;

        public PalmHands() : this(OrvaneTrackerCore.DefaultCapacity) { }

        /// <param name="capacity">the most hands a frame delivers</param>
        public PalmHands(int capacity)
        {
            core = new OrvaneTrackerCore(capacity, Consumer);
            handedness = new HandednessRule(capacity);
            Conversion = SpaceConversion.Default;
        }

        /// <summary>From the tracker's space to Unity's (the XR Origin's).</summary>
        public SpaceConversion Conversion { get; set; }

        public HandednessRule Sides
        {
            get { return handedness; }
        }

        /// <summary>The core underneath: state, status, failure, silence.</summary>
        public OrvaneTrackerCore Core
        {
            get { return core; }
        }

        public void Start()
        {
            framesSeen = 0;
            core.Start();
        }

        public bool Stop()
        {
            bool ended = core.Stop();
            handedness.Update(none, 0, 0);
            return ended;
        }

        /// <summary>On the caller's thread: takes the latest frame and decides the sides.</summary>
        public void Update()
        {
            core.Update();
            if (core.FramesArrived != framesSeen)
            {
                framesSeen = core.FramesArrived;
                handedness.Update(core.Hands, core.HandCount, HandednessRule.CentreX(core.Volume));
            }
            else if (core.HandCount == 0)
            {
                handedness.Update(none, 0, 0);
            }
        }

        /// <summary>A hand on this side is present and fresh.</summary>
        public bool Tracked(HandSide side)
        {
            return IndexOf(side) >= 0;
        }

        /// <summary>The tracker's id of the hand on this side; meaningful while Tracked(side).</summary>
        public int Id(HandSide side)
        {
            return handedness.IdOf(side);
        }

        /// <summary>The palm of the hand on this side in Unity's space; false while it is not tracked.</summary>
        public bool TryGetPalm(HandSide side, out double x, out double y, out double z)
        {
            int index = IndexOf(side);
            if (index < 0)
            {
                x = y = z = 0;
                return false;
            }
            HandRecord hand = core.Hands[index];
            Conversion.ToUnity(hand.PosX, hand.PosY, hand.PosZ, out x, out y, out z);
            return true;
        }

        private int IndexOf(HandSide side)
        {
            if (!handedness.Has(side) || !core.Presence.Contains(handedness.IdOf(side))) return -1;
            int id = handedness.IdOf(side);
            for (int i = 0; i < core.HandCount; ++i)
            {
                if (core.Hands[i].Id == id) return i;
            }
            return -1;
        }
    }
}
