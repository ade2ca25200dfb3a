// The engine-free half of OrvaneTracker (and of the XR Hands provider): one
// consumer of the process's frame loop. Update, on the caller's (the game's)
// thread, takes the latest poll the loop handed over, without waiting for the
// channel and without allocating, applies the presence rule and raises the
// events. Each change of presence is committed before its events are raised,
// and a handler that throws is reported once (Log) and changes nothing of what
// the next frame raises.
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

        /// <summary>In words: the failure, the wait for the channel's lock, or the latest poll's state.</summary>
        public string Status
        {
            get
            {
                Exception failure = Failure;
                if (failure != null) return failure.Message;
                if (!running) return FrameStateText.Describe(FrameState.NotStarted);
                if (FrameLoop.WaitingForLock || Facts.State == FrameState.LockBusy) return WaitingForLockStatus;
                return FrameStateText.Describe(Facts.State);
            }
        }

        /// <summary>The live hands of the latest frame, HandCount of them from the front; none once
        /// they are lost. The array is reused: read it in the same Update.</summary>
        public HandRecord[] Hands
        {
            get { return exchange.Shown.Hands; }
        }

        public int HandCount
        {
            get { return liveHands; }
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

        /// <summary>The facts of the latest poll that Update took.</summary>
        public FrameFacts Facts
        {
            get { return exchange.Shown.Facts; }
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
            rule.Presence.LoseAll();
            RaiseChanges();
            return ended;
        }

        /// <summary>On the game's thread: takes the latest poll, if the loop handed one over since the
        /// last Update, and raises HandLost, HandFound and FrameArrived. Never waits for the channel;
        /// allocates nothing.</summary>
        public void Update()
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
            RaiseChanges();
            if (arrived) frameArrived.Raise(CallPlain, this, Log);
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
