// The tracker's hands in a scene: a component over OrvaneTrackerCore. It starts
// the frame loop in OnEnable and stops it in OnDisable (also on leaving play
// mode, with or without a domain reload); Update takes the latest frame without
// waiting, hands the hands at the moment chosen in the inspector for the
// frame's time (the library's clock at Update) and raises the events on the
// main thread. Positions come in this object's space through the conversion
// set in the inspector.
using System;
using Orvane.Tracking;
using UnityEngine;

namespace Orvane
{
    [AddComponentMenu("Orvane/Orvane Tracker")]
    [DisallowMultipleComponent]
    public sealed class OrvaneTracker : MonoBehaviour
    {
        [Tooltip("Unity units (metres) per tracker unit; the tracker gives millimetres.")]
        [SerializeField] private float metresPerTrackerUnit = (float)SpaceConversion.DefaultMetresPerUnit;
        [Tooltip("The tracker axis that Unity's x takes its value from.")]
        [SerializeField] private TrackerAxis unityXFrom = TrackerAxis.X;
        [Tooltip("The tracker axis that Unity's y takes its value from.")]
        [SerializeField] private TrackerAxis unityYFrom = TrackerAxis.Y;
        [Tooltip("The tracker axis that Unity's z takes its value from.")]
        [SerializeField] private TrackerAxis unityZFrom = TrackerAxis.Z;
        [Tooltip("Right-handed (the tracker's own): z is negated into Unity's left-handed space.")]
        [SerializeField] private TrackerHandedness trackerHandedness = TrackerHandedness.RightHanded;
        [Tooltip("Seconds without a new frame after which every hand is lost (1 s, as the tools).")]
        [SerializeField] private float silenceSeconds = (float)PresenceRule.DefaultSilenceSeconds;
        [Tooltip("The most hands a frame delivers.")]
        [SerializeField] private int handCapacity = OrvaneTrackerCore.DefaultCapacity;
        [Tooltip("The moment the hands stand for: the latest frame as measured (steps at the tracker's rate), " +
                 "one tracker period before this frame's time (steady, interpolated), or this frame's time " +
                 "(extrapolated at most one period past the newest frame).")]
        [SerializeField] private HandsAt handsAt = HandsAt.LatestFrame;
        [Tooltip("A 1-euro filter on each hand's position: steadier at rest, a little lag when moving.")]
        [SerializeField] private bool smoothing = false;
        [Tooltip("The filter's cutoff at rest (Hz), how fast it rises with speed (Hz per mm/s) and the cutoff " +
                 "of the speed's own smoothing (Hz).")]
        [SerializeField] private SmoothingParameters smoothingParameters = SmoothingParameters.Default;

        private OrvaneTrackerCore core;
        private Exception reportedFailure;

        /// <summary>A new frame; raised in Update after its HandLost and HandFound. A handler that
        /// throws is logged once and does not keep the others from running.</summary>
        public event Action FrameArrived
        {
            add { Core.FrameArrived += value; }
            remove { Core.FrameArrived -= value; }
        }

        /// <summary>A hand id present now and absent in the frame before.</summary>
        public event Action<int> HandFound
        {
            add { Core.HandFound += value; }
            remove { Core.HandFound -= value; }
        }

        /// <summary>A hand id gone; every hand when the channel is cleared, the message is stale or
        /// the tracker is silent longer than the silence setting.</summary>
        public event Action<int> HandLost
        {
            add { Core.HandLost += value; }
            remove { Core.HandLost -= value; }
        }

        // Made at the first use, so that scripts may subscribe before this component is enabled.
        private OrvaneTrackerCore Core
        {
            get
            {
                if (core == null)
                {
                    core = new OrvaneTrackerCore(Math.Max(1, handCapacity));
                    core.Log = e => Debug.LogException(e, this);
                }
                return core;
            }
        }

        public int HandCount
        {
            get { return core == null ? 0 : core.HandCount; }
        }

        public int HandId(int index)
        {
            return LiveHand(index).Id;
        }

        /// <summary>Hand index's position in this object's local space, converted.</summary>
        public Vector3 HandLocalPosition(int index)
        {
            HandRecord hand = LiveHand(index);
            return ToLocal(hand.PosX, hand.PosY, hand.PosZ);
        }

        /// <summary>Hand index's position in the world: the local position through this transform.</summary>
        public Vector3 HandPosition(int index)
        {
            return transform.TransformPoint(HandLocalPosition(index));
        }

        /// <summary>The tracker's normalised position of hand index, as it sent it (not converted).</summary>
        public Vector3 HandNormalisedPosition(int index)
        {
            HandRecord hand = LiveHand(index);
            return new Vector3((float)hand.NormX, (float)hand.NormY, (float)hand.NormZ);
        }

        /// <summary>Corner 0 to 7 of the tracking volume, in the world, converted like the hands.</summary>
        public Vector3 VolumeCorner(int corner)
        {
            Corner c = core == null ? new Corner() : core.Volume[corner];
            return transform.TransformPoint(ToLocal(c.X, c.Y, c.Z));
        }

        /// <summary>The state of the latest poll; Stale reads "no post seen since joining".</summary>
        public FrameState State
        {
            get { return core == null || !core.Running ? FrameState.NotStarted : core.Facts.State; }
        }

        /// <summary>In words: "another OrvaneTracker is running", another failure, "waiting for the
        /// channel's lock", or the latest poll's state.</summary>
        public string Status
        {
            get { return core == null ? FrameStateText.Describe(FrameState.NotStarted) : core.Status; }
        }

        /// <summary>Why there are no frames (another OrvaneTracker runs, or the library could not be
        /// loaded or started); null while all is well.</summary>
        public Exception Failure
        {
            get { return core == null ? null : core.Failure; }
        }

        /// <summary>The facts of the latest poll: sequence, new or not, stamp, age, state; and what was done
        /// to the hands for the moment chosen (Timing, Held, AtUs, Extrapolated).</summary>
        public FrameFacts Facts
        {
            get { return core == null || !core.Running ? new FrameFacts() : core.Facts; }
        }

        public SpaceConversion Conversion
        {
            get
            {
                var conversion = new SpaceConversion();
                conversion.MetresPerUnit = metresPerTrackerUnit;
                conversion.UnityXFrom = unityXFrom;
                conversion.UnityYFrom = unityYFrom;
                conversion.UnityZFrom = unityZFrom;
                conversion.Handedness = trackerHandedness;
                return conversion;
            }
        }

        private void OnEnable()
        {
            Core.Silence = TimeSpan.FromSeconds(Math.Max(0f, silenceSeconds));
            ApplyTiming();
            reportedFailure = null;
            core.Start();
            ReportFailure();
        }

        private void OnDisable()
        {
            if (core == null) return;
            if (!core.Stop())
                Debug.LogWarning("Orvane: the frame loop did not end within " + OrvaneTrackerCore.StopBound.TotalSeconds +
                                 " s; it stops the library when its current call returns");
        }

        private void Update()
        {
            if (core == null) return;
            // Read each frame: the inspector may change them while playing.
            ApplyTiming();
            core.Update(Tracker.ClockUs());
            ReportFailure();
        }

        private void ApplyTiming()
        {
            core.HandsAt = handsAt;
            core.Smoothing = smoothing;
            core.SmoothingParameters = smoothingParameters;
        }

        private void ReportFailure()
        {
            Exception failure = core.Failure;
            if (failure == null || failure == reportedFailure) return;
            reportedFailure = failure;
            Debug.LogError("Orvane: " + failure.Message, this);
        }

        private void OnValidate()
        {
            if (!Conversion.IsPermutation)
                Debug.LogWarning("Orvane: each tracker axis should feed exactly one Unity axis");
        }

        private HandRecord LiveHand(int index)
        {
            if (core == null || index < 0 || index >= core.HandCount)
                throw new ArgumentOutOfRangeException("index", index, "a hand from 0 to HandCount - 1");
            return core.Hands[index];
        }

        private Vector3 ToLocal(double x, double y, double z)
        {
            double ux, uy, uz;
            Conversion.ToUnity(x, y, z, out ux, out uy, out uz);
            return new Vector3((float)ux, (float)uy, (float)uz);
        }
    }
}
