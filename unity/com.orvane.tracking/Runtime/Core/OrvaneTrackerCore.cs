// The engine-free half of OrvaneTracker (and of the XR Hands provider): one
// consumer of the process's frame loop. Update, on the caller's (the game's)
// thread, takes the latest poll the loop handed over, without waiting for the
// channel and without allocating, applies the presence rule, hands the hands
// at the moment HandsAt chooses (smoothed, if asked) and raises the events.
// Each change of presence is committed before its events are raised, and a
// handler that throws is reported once (Log) and changes nothing of what the
// next frame raises.
using System;
using System.Collections.Generic;
using System.Diagnostics;

namespace Orvane.Tracking
{
    public sealed class OrvaneTrackerCore
    {
        public const int DefaultCapacity = 16;
        /// <summary>The consumer that OrvaneTracker's core is: one of them runs per process.</summary>
        public const string TrackerConsumer = "OrvaneTracker";
        /// <summary>Status while the frame loop waits for a channel's lock that another process holds.</summary>
        public const string WaitingForLockStatus = "waiting for the channel's lock";
        /// <summary>Stop returns within this, even while another process holds the channel's lock.</summary>
        public static readonly TimeSpan StopBound = FrameLoop.StopBound;

        private static readonly string Live = FrameStateText.Describe(FrameState.Frame);
        private static readonly string[] LiveTimings =
        {
            Live + ", measured", Live + ", interpolated", Live + ", extrapolated", Live + ", held",
        };
        private static readonly Action<Action<int>, int> CallWithId = (handler, id) => handler(id);
        private static readonly Action<Action, OrvaneTrackerCore> CallPlain = (handler, core) => handler();
        // The consumers running now, by name: a second one of a name refuses to start.
        private static readonly List<OrvaneTrackerCore> RunningCores = new List<OrvaneTrackerCore>();

        private readonly string consumer;
        private readonly FrameExchange exchange;
        private readonly PresenceRule rule;
        private readonly GuardedEvent<Action<int>> handFound = new GuardedEvent<Action<int>>("HandFound");
        private readonly GuardedEvent<Action<int>> handLost = new GuardedEvent<Action<int>>("HandLost");
        private readonly GuardedEvent<Action> frameArrived = new GuardedEvent<Action>("FrameArrived");
        private readonly EventHandler onDomainUnload;
        private readonly HandRecord[] handed;
        private readonly HandSmoother smoother;
        private HandsAt handsAt;
        private FrameFacts handedFacts;
        private int handedCount;
        private bool smoothed;
        // One tracker period, as far as the library extrapolates past the newest frame; 0 until known.
        private ulong periodUs;
        private bool running;
        private Exception refusal;
        private long startedAt;
        private int liveHands;
        private long framesArrived;

        public OrvaneTrackerCore() : this(DefaultCapacity) { }

        /// <param name="capacity">the most hands a frame delivers; further hands are counted in Declared</param>
        /// <param name="consumer">what this core serves; one core of each kind runs per process</param>
        public OrvaneTrackerCore(int capacity, string consumer = TrackerConsumer)
        {
            if (capacity < 1) throw new ArgumentOutOfRangeException("capacity", capacity, "one hand or more");
            this.consumer = consumer;
            exchange = new FrameExchange(capacity);
            rule = new PresenceRule(capacity);
            handed = new HandRecord[capacity];
            smoother = new HandSmoother(capacity);
            SmoothingParameters = SmoothingParameters.Default;
            onDomainUnload = (sender, args) => Stop();
            Log = e => Console.Error.WriteLine(e);
        }

        /// <summary>A new frame was taken; the hands and the facts are its. Raised by Update, after
        /// the frame's HandLost and HandFound.</summary>
        public event Action FrameArrived
        {
            add { frameArrived.Add(value); }
            remove { frameArrived.Remove(value); }
        }

        /// <summary>A hand id present in this frame and absent from the one before.</summary>
        public event Action<int> HandFound
        {
            add { handFound.Add(value); }
            remove { handFound.Remove(value); }
        }

        /// <summary>A hand id present before and absent now; every present hand when the channel is
        /// cleared, the message is stale, the library leaves the channel or the tracker is silent
        /// longer than Silence.</summary>
        public event Action<int> HandLost
        {
            add { handLost.Add(value); }
            remove { handLost.Remove(value); }
        }

        /// <summary>Where an exception of an event handler goes, once per handler (the component
        /// sends it to Unity's console); standard error unless set.</summary>
        public Action<Exception> Log { get; set; }

        /// <summary>How long the tracker may send no new frame before its hands count as lost
        /// (PresenceRule.DefaultSilence unless set).</summary>
        public TimeSpan Silence
        {
            get { return rule.Silence; }
            set { rule.Silence = value; }
        }

        /// <summary>Which moment the hands stand for: LatestFrame (the default) hands each frame as the
        /// tracker measured it; OnePeriodBehind and Now hand the library's answer at the time given to
        /// Update, one tracker period before it or at it. May change at any time.</summary>
        public HandsAt HandsAt
        {
            get { return handsAt; }
            set
            {
                handsAt = value;
                exchange.WantsTimes = value != HandsAt.LatestFrame;
            }
        }

        /// <summary>A 1-euro filter per hand id and axis on the hands handed, sampled at each Update's
        /// time; a hand that is lost starts afresh. Off unless set.</summary>
        public bool Smoothing { get; set; }

        /// <summary>The filter's parameters (SmoothingParameters.Default unless set).</summary>
        public SmoothingParameters SmoothingParameters { get; set; }

        public bool Running
        {
            get { return running; }
        }

        /// <summary>Why there are no frames: another core of this kind runs in the process, or the frame
        /// loop ended early (the library missing, of the wrong bitness, or failing to start); null
        /// while all is well.</summary>
        public Exception Failure
        {
            get { return refusal ?? (running ? FrameLoop.Failure : null); }
        }

        /// <summary>Status while live when HandsAt is not LatestFrame: "live, interpolated" and so on.</summary>
        public static string LiveStatus(FrameTiming timing)
        {
            int at = (int)timing;
            return at >= 0 && at < LiveTimings.Length ? LiveTimings[at] : Live;
        }

        /// <summary>In words: the failure, the wait for the channel's lock, or the latest poll's state;
        /// while live and HandsAt is not LatestFrame, with the timing of the hands (LiveStatus).</summary>
        public string Status
        {
            get
            {
                Exception failure = Failure;
                if (failure != null) return failure.Message;
                if (!running) return FrameStateText.Describe(FrameState.NotStarted);
                if (FrameLoop.WaitingForLock || Facts.State == FrameState.LockBusy) return WaitingForLockStatus;
                if (Facts.State == FrameState.Frame && handsAt != HandsAt.LatestFrame) return LiveStatus(Facts.Timing);
                return FrameStateText.Describe(Facts.State);
            }
        }

        /// <summary>The live hands at the moment HandsAt chooses (the latest frame's, by default),
        /// HandCount of them from the front, smoothed if Smoothing; none once they are lost. The array
        /// is reused: read it in the same Update.</summary>
        public HandRecord[] Hands
        {
            get { return handed; }
        }

        public int HandCount
        {
            get { return handedCount; }
        }

        /// <summary>The hands that the latest message declares; more than HandCount when the room
        /// (the capacity) was short.</summary>
        public int Declared
        {
            get { return exchange.Shown.Declared; }
        }

        /// <summary>The latest complete tracking volume; zeros before the first.</summary>
        public VolumeRecord Volume
        {
            get { return exchange.Shown.Volume; }
        }

        /// <summary>The facts of the latest poll that Update took; Timing, Held, AtUs and Extrapolated
        /// say what the library did to the hands handed (for LatestFrame: the frame as measured).</summary>
        public FrameFacts Facts
        {
            get { return handedFacts; }
        }

        /// <summary>The presence of hands by id, as the events have told it.</summary>
        public HandPresence Presence
        {
            get { return rule.Presence; }
        }

        /// <summary>Frames for which Update raised FrameArrived since Start.</summary>
        public long FramesArrived
        {
            get { return framesArrived; }
        }

        /// <summary>New frames that the loop took but that a later one replaced before an Update came
        /// (more than one frame between two Updates).</summary>
        public long FramesSkipped
        {
            get { return exchange.Overwritten; }
        }

        /// <summary>Exceptions that event handlers threw since construction, reported or not.</summary>
        public long HandlerFailures
        {
            get { return handFound.Failures + handLost.Failures + frameArrived.Failures; }
        }

        /// <summary>Joins the frame loop; returns at once (the library starts on the loop's thread).
        /// A second Start while running does nothing. While another core of this kind runs, it does
        /// not start: Failure and Status say "another ... is running".</summary>
        public void Start()
        {
            if (running) return;
            lock (RunningCores)
            {
                OrvaneTrackerCore other = RunningCores.Find(c => c.consumer == consumer);
                if (other != null)
                {
                    refusal = new OrvaneException("another " + consumer + " is running: its frames and events serve " +
                                                  "the whole process; use that one, or disable it first");
                    return;
                }
                RunningCores.Add(this);
            }
            refusal = null;
            running = true;
            framesArrived = 0;
            liveHands = 0;
            handedCount = 0;
            handedFacts = new FrameFacts();
            periodUs = 0;
            smoother.Reset();
            rule.Reset();
            exchange.Reset();
            startedAt = Stopwatch.GetTimestamp();
            AppDomain.CurrentDomain.DomainUnload += onDomainUnload;
            FrameLoop.Join(exchange);
        }

        /// <summary>Leaves the frame loop; the last to leave stops it: the loop's thread ends and
        /// Orvane_Stop is called, within StopBound. True when the thread ended in time (or others still
        /// use the loop); false when it did not (it then stops the library itself as soon as its current
        /// call returns). Every present hand is lost.</summary>
        public bool Stop()
        {
            refusal = null;
            if (!running) return true;
            running = false;
            lock (RunningCores) RunningCores.Remove(this);
            AppDomain.CurrentDomain.DomainUnload -= onDomainUnload;
            bool ended = FrameLoop.Leave(exchange);
            liveHands = 0;
            handedCount = 0;
            rule.Presence.LoseAll();
            RaiseChanges();
            return ended;
        }

        /// <summary>Update at the library's clock now (Tracker.ClockUs).</summary>
        public void Update()
        {
            Update(Tracker.ClockUs());
        }

        /// <summary>On the game's thread: takes the latest poll, if the loop handed one over since the
        /// last Update, hands the hands at the moment HandsAt chooses for the game's frame time atUs
        /// (the library's clock, Tracker.ClockUs), and raises HandLost, HandFound and FrameArrived.
        /// Never waits for the channel; allocates nothing.</summary>
        public void Update(ulong atUs)
        {
            if (!running) return;
            TimeSpan now = Since(startedAt);
            bool arrived = false;
            if (exchange.Take())
            {
                FrameSnapshot shown = exchange.Shown;
                arrived = rule.Look(shown.Facts.State, shown.Facts.IsNew, shown.Hands, shown.Written, now);
                if (arrived)
                {
                    liveHands = shown.Written;
                    ++framesArrived;
                }
            }
            else
            {
                rule.Tick(now);
            }
            if (rule.Presence.Count == 0) liveHands = 0;
            HandOver(atUs);
            RaiseChanges();
            if (arrived) frameArrived.Raise(CallPlain, this, Log);
        }

        // The hands at the moment HandsAt chooses for atUs, of the present ones, smoothed if asked.
        private void HandOver(ulong atUs)
        {
            FrameSnapshot shown = exchange.Shown;
            handedFacts = shown.Facts;
            FrameTimes times = shown.Times;
            if (handsAt == HandsAt.LatestFrame || !times.Known)
            {
                Array.Copy(shown.Hands, handed, liveHands);
                handedCount = liveHands;
            }
            else
            {
                if (times.Furthest.Facts.Timing == FrameTiming.Extrapolated)
                    periodUs = (ulong)(times.Furthest.Facts.Extrapolated.Ticks / (TimeSpan.TicksPerMillisecond / 1000));
                ulong wantedUs = handsAt == HandsAt.OnePeriodBehind ? atUs - Math.Min(periodUs, atUs) : atUs;
                handedCount = liveHands == 0 ? 0 : KeepPresent(times.At(wantedUs, handed, ref handedFacts));
            }
            HandPresence presence = rule.Presence;
            for (int i = 0; i < presence.LostCount; ++i) smoother.Forget(presence.Lost(i));
            if (Smoothing && !smoothed) smoother.Reset();
            smoothed = Smoothing;
            if (Smoothing) smoother.Smooth(handed, handedCount, atUs / 1e6, SmoothingParameters);
        }

        // Of handed[0 .. written), the hands present by the events, in place; how many. The library's
        // answer before the newest frame may hold the frame before it, with hands lost since.
        private int KeepPresent(int written)
        {
            int kept = 0;
            for (int i = 0; i < written; ++i)
            {
                if (rule.Presence.Contains(handed[i].Id)) handed[kept++] = handed[i];
            }
            return kept;
        }

        // The latest look's changes, committed already: lost, then found.
        private void RaiseChanges()
        {
            HandPresence presence = rule.Presence;
            for (int i = 0; i < presence.LostCount; ++i) handLost.Raise(CallWithId, presence.Lost(i), Log);
            for (int i = 0; i < presence.FoundCount; ++i) handFound.Raise(CallWithId, presence.Found(i), Log);
        }

        private static TimeSpan Since(long timestamp)
        {
            long elapsed = Stopwatch.GetTimestamp() - timestamp;
            return TimeSpan.FromTicks((long)(elapsed * ((double)TimeSpan.TicksPerSecond / Stopwatch.Frequency)));
        }
    }
}
