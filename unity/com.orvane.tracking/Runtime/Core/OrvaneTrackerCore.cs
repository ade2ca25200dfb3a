// The engine-free half of OrvaneTracker. A background thread runs the frame
// loop (wait for a frame, then the allocation-free poll) and hands each result
// over through a one-slot exchange; Update, on the caller's (the game's) thread,
// takes the latest without waiting for the channel and without allocating, and
// raises the events. The caller's thread never calls the library: every library
// call may wait up to one second for the channel's lock.
using System;
using System.Diagnostics;
using System.Threading;

namespace Orvane.Tracking
{
    public sealed class OrvaneTrackerCore
    {
        public const int DefaultCapacity = 16;
        /// <summary>A tracker that sends no new frame for this long has lost its hands.</summary>
        public static readonly TimeSpan DefaultSilence = TimeSpan.FromMilliseconds(500);
        /// <summary>Stop returns within this, even while another process holds the channel's lock:
        /// the loop's current wait slice (0.1 s), then at most two library calls that each wait up to
        /// 1 s for the lock (the poll, or a rejoin's Orvane_Start; then Orvane_Stop), and 0.9 s to
        /// spare for a loaded machine.</summary>
        public static readonly TimeSpan StopBound = TimeSpan.FromMilliseconds(3000);

        // How long one wait of the loop lasts at most: the loop sees a stop request this often
        // (plus a library call's lock wait), and looks at the channel's state at least this often.
        private static readonly TimeSpan WaitSlice = TimeSpan.FromMilliseconds(100);

        // What one poll gave. Three of them: the loop fills its own, swaps it with the one in the
        // exchange slot, and Update swaps the slot's with the one it shows.
        private sealed class Snapshot
        {
            public readonly HandRecord[] Hands;
            public int Written;
            public int Declared;
            public VolumeRecord Volume;
            public FrameFacts Facts;

            public Snapshot(int capacity)
            {
                Hands = new HandRecord[capacity];
            }
        }

        // One per Start: a loop that outlives its Stop's bound must not be revived by the next Start.
        private sealed class StopRequest
        {
            public volatile bool Requested;
        }

        // The loop of an earlier start that has not ended yet: the library serves one tracker per
        // process, so a new loop waits for it before it starts the library again.
        private static Thread previousLoop;
        private static readonly object PreviousLoopLock = new object();

        private readonly object exchange = new object();
        private readonly HandPresence presence;
        private readonly Action<int> raiseFound;
        private readonly Action<int> raiseLost;
        private readonly EventHandler onDomainUnload;
        private Snapshot looping;
        private Snapshot slot;
        private Snapshot shown;
        private bool slotFresh;
        private long overwritten;
        private StopRequest stopRequest;
        private volatile Exception failure;
        private Thread loop;
        private long lastFrameAt;
        private int liveHands;
        private long framesArrived;

        public OrvaneTrackerCore() : this(DefaultCapacity) { }

        /// <param name="capacity">the most hands a frame delivers; further hands are counted in Declared</param>
        public OrvaneTrackerCore(int capacity)
        {
            if (capacity < 1) throw new ArgumentOutOfRangeException("capacity", capacity, "one hand or more");
            looping = new Snapshot(capacity);
            slot = new Snapshot(capacity);
            shown = new Snapshot(capacity);
            presence = new HandPresence(capacity);
            raiseFound = RaiseFound;
            raiseLost = RaiseLost;
            onDomainUnload = (sender, args) => Stop();
            Silence = DefaultSilence;
        }

        /// <summary>A new frame was taken; the hands and the facts are its. Raised by Update, after
        /// the frame's HandLost and HandFound.</summary>
        public event Action FrameArrived;
        /// <summary>A hand id present in this frame and absent from the one before.</summary>
        public event Action<int> HandFound;
        /// <summary>A hand id present before and absent now; every present hand when the channel is
        /// cleared, the message is stale, the library leaves the channel or the tracker is silent
        /// longer than Silence.</summary>
        public event Action<int> HandLost;

        /// <summary>How long the tracker may send no new frame before its hands count as lost.</summary>
        public TimeSpan Silence { get; set; }

        public bool Running
        {
            get { return loop != null; }
        }

        /// <summary>Why the frame loop ended early (the library missing, of the wrong bitness, or
        /// failing to start); null while all is well.</summary>
        public Exception Failure
        {
            get { return failure; }
        }

        /// <summary>The live hands of the latest frame, HandCount of them from the front; none once
        /// they are lost. The array is reused: read it in the same Update.</summary>
        public HandRecord[] Hands
        {
            get { return shown.Hands; }
        }

        public int HandCount
        {
            get { return liveHands; }
        }

        /// <summary>The hands that the latest message declares; more than HandCount when the room
        /// (the capacity) was short.</summary>
        public int Declared
        {
            get { return shown.Declared; }
        }

        /// <summary>The latest complete tracking volume; zeros before the first.</summary>
        public VolumeRecord Volume
        {
            get { return shown.Volume; }
        }

        /// <summary>The facts of the latest poll that Update took.</summary>
        public FrameFacts Facts
        {
            get { return shown.Facts; }
        }

        /// <summary>The presence of hands by id, as the events have told it.</summary>
        public HandPresence Presence
        {
            get { return presence; }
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
            get { return Interlocked.Read(ref overwritten); }
        }

        /// <summary>Starts the frame loop; returns at once (the library starts on the loop's thread).
        /// A second Start while running does nothing.</summary>
        public void Start()
        {
            if (loop != null) return;
            var request = new StopRequest();
            stopRequest = request;
            failure = null;
            slotFresh = false;
            overwritten = 0;
            framesArrived = 0;
            liveHands = 0;
            shown.Facts = new FrameFacts();
            lock (PreviousLoopLock)
            {
                Thread before = previousLoop;
                loop = new Thread(() => RunLoop(before, request));
                loop.IsBackground = true;
                loop.Name = "Orvane frame loop";
                previousLoop = loop;
            }
            AppDomain.CurrentDomain.DomainUnload += onDomainUnload;
            loop.Start();
        }

        /// <summary>Stops the frame loop: the loop's thread ends and Orvane_Stop is called, within
        /// StopBound. True when the thread ended in time; false when it did not (it then stops the
        /// library itself as soon as its current call returns). Every present hand is lost.</summary>
        public bool Stop()
        {
            Thread running = loop;
            if (running == null) return true;
            loop = null;
            AppDomain.CurrentDomain.DomainUnload -= onDomainUnload;
            stopRequest.Requested = true;
            bool ended = running.Join(StopBound);
            liveHands = 0;
            presence.LoseAll(raiseLost);
            return ended;
        }

        /// <summary>On the game's thread: takes the latest poll, if the loop handed one over since the
        /// last Update, and raises HandLost, HandFound and FrameArrived. Never waits for the channel;
        /// allocates nothing.</summary>
        public void Update()
        {
            if (loop == null) return;
            bool fresh;
            lock (exchange)
            {
                fresh = slotFresh;
                if (fresh)
                {
                    Snapshot taken = slot;
                    slot = shown;
                    shown = taken;
                    slotFresh = false;
                }
            }
            long now = Stopwatch.GetTimestamp();
            if (fresh) Take(now);
            if (presence.Count > 0 && Elapsed(lastFrameAt, now) > Silence) LoseAll();
        }

        private void Take(long now)
        {
            FrameState state = shown.Facts.State;
            if (state == FrameState.Frame && shown.Facts.IsNew)
            {
                lastFrameAt = now;
                int written = Math.Min(shown.Written, shown.Hands.Length);
                presence.Update(shown.Hands, written, raiseFound, raiseLost);
                liveHands = written;
                ++framesArrived;
                Action arrived = FrameArrived;
                if (arrived != null) arrived();
            }
            else if (state != FrameState.Frame && state != FrameState.LockBusy)
            {
                // Cleared, stale, no message, or off the channel: nothing is live. A busy lock says
                // nothing about the hands; silence decides.
                LoseAll();
            }
        }

        private void LoseAll()
        {
            liveHands = 0;
            presence.LoseAll(raiseLost);
        }

        private void RaiseFound(int id)
        {
            Action<int> found = HandFound;
            if (found != null) found(id);
        }

        private void RaiseLost(int id)
        {
            Action<int> lost = HandLost;
            if (lost != null) lost(id);
        }

        private static TimeSpan Elapsed(long from, long to)
        {
            return TimeSpan.FromTicks((long)((to - from) * ((double)TimeSpan.TicksPerSecond / Stopwatch.Frequency)));
        }

        // The loop's thread. The tracker lives here from start to stop, so that the game's thread
        // never waits for the channel's lock.
        private void RunLoop(Thread before, StopRequest stop)
        {
            if (before != null) before.Join();
            Tracker tracker;
            try
            {
                tracker = new Tracker(looping.Hands.Length);
            }
            catch (Exception e)
            {
                failure = e;
                return;
            }
            try
            {
                FrameState handedState = FrameState.NotStarted;
                while (!stop.Requested)
                {
                    tracker.WaitForFrame(WaitSlice);
                    if (stop.Requested) break;
                    Snapshot filled = looping;
                    filled.Written = tracker.Poll(filled.Hands, out filled.Volume, out filled.Declared, out filled.Facts);
                    // A new frame, or a change of state (cleared, stale, off the channel), is handed over.
                    if (filled.Facts.IsNew || filled.Facts.State != handedState)
                    {
                        handedState = filled.Facts.State;
                        HandOver();
                    }
                }
            }
            catch (Exception e)
            {
                failure = e;
            }
            finally
            {
                tracker.Dispose();
            }
        }

        private void HandOver()
        {
            lock (exchange)
            {
                if (slotFresh && slot.Facts.IsNew) Interlocked.Increment(ref overwritten);
                Snapshot filled = looping;
                looping = slot;
                slot = filled;
                slotFresh = true;
            }
        }
    }
}
