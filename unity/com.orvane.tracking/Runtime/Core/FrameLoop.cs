// The process's one frame loop. The library serves one tracker per process,
// so every consumer (OrvaneTracker, the XR Hands provider) joins this loop
// instead of starting its own: a background thread waits for frames and
// polls, and offers each poll worth handing over (a new frame, a change of
// state) to every consumer's exchange. The thread starts with the first
// consumer and stops with the last. No consumer's thread ever calls the
// library: every library call may wait up to one second for the channel's lock.
using System;
using System.Diagnostics;
using System.Threading;

namespace Orvane.Tracking
{
    internal static class FrameLoop
    {
        /// <summary>Leave returns within this, even while another process holds the channel's lock:
        /// the loop's current wait slice (0.1 s), then at most two library calls that each wait up to
        /// 1 s for the lock (the poll, or a rejoin's Orvane_Start; then Orvane_Stop), and 0.9 s to
        /// spare for a loaded machine.</summary>
        public static readonly TimeSpan StopBound = TimeSpan.FromMilliseconds(3000);

        // How long one wait of the loop lasts at most: the loop sees a stop request this often
        // (plus a library call's lock wait), and looks at the channel's state at least this often.
        private static readonly TimeSpan WaitSlice = TimeSpan.FromMilliseconds(100);
        // A library call that runs this much longer than its own wait is waiting for the channel's
        // lock: without another process holding it, a poll takes microseconds.
        private static readonly TimeSpan LockWaitMargin = TimeSpan.FromMilliseconds(150);
        // The poll's room: every hand a message can carry. Each consumer copies what it has room for.
        private const int Room = Tracker.MaxCapacity;
        // The room of each timed answer: the library keeps at most 64 hands of a frame.
        private const int TimedRoom = 64;
        // A look of PollAt may take a newer frame; the loop polls it and asks again this often at most.
        private const int AskTries = 3;

        // One per loop: a loop that outlives its stop's bound must not be revived by the next start.
        private sealed class StopRequest
        {
            public volatile bool Requested;
        }

        private static readonly object Gate = new object();
        // Replaced, never changed, under Gate; the loop reads whichever array is current.
        private static volatile FrameExchange[] consumers = new FrameExchange[0];
        private static Thread loop;
        private static StopRequest stopRequest;
        // The loop before this one, which may still be ending: a new loop waits for it before it
        // starts the library again.
        private static Thread previousLoop;
        private static volatile Exception failure;
        // The Stopwatch time after which the loop's current library call is waiting for the lock;
        // 0 between calls.
        private static long lockWaitFrom;

        /// <summary>Why the loop ended early (the library missing, of the wrong bitness, or failing to
        /// start); null while all is well.</summary>
        public static Exception Failure
        {
            get { return failure; }
        }

        /// <summary>The loop is in a library call that waits for the channel's lock.</summary>
        public static bool WaitingForLock
        {
            get
            {
                long from = Interlocked.Read(ref lockWaitFrom);
                return from != 0 && Stopwatch.GetTimestamp() > from;
            }
        }

        /// <summary>Offers the loop's polls to consumer from now on; starts the loop if it is the first.</summary>
        public static void Join(FrameExchange consumer)
        {
            lock (Gate)
            {
                if (Array.IndexOf(consumers, consumer) >= 0) return;
                var grown = new FrameExchange[consumers.Length + 1];
                Array.Copy(consumers, grown, consumers.Length);
                grown[consumers.Length] = consumer;
                consumers = grown;
                if (loop == null) StartLoop();
            }
        }

        /// <summary>Offers consumer nothing more; the last consumer stops the loop: its thread ends and
        /// Orvane_Stop is called, within StopBound. False when the thread did not end in time (it then
        /// stops the library itself as soon as its current call returns).</summary>
        public static bool Leave(FrameExchange consumer)
        {
            Thread ending = null;
            lock (Gate)
            {
                int at = Array.IndexOf(consumers, consumer);
                if (at < 0) return true;
                var shrunk = new FrameExchange[consumers.Length - 1];
                Array.Copy(consumers, shrunk, at);
                Array.Copy(consumers, at + 1, shrunk, at, consumers.Length - at - 1);
                consumers = shrunk;
                if (consumers.Length == 0 && loop != null)
                {
                    ending = loop;
                    loop = null;
                    stopRequest.Requested = true;
                }
            }
            return ending == null || ending.Join(StopBound);
        }

        private static void StartLoop()
        {
            var request = new StopRequest();
            Thread before = previousLoop;
            stopRequest = request;
            failure = null;
            loop = new Thread(() => Run(before, request));
            loop.IsBackground = true;
            loop.Name = "Orvane frame loop";
            previousLoop = loop;
            loop.Start();
        }

        // The loop's thread. The tracker lives here from start to stop.
        private static void Run(Thread before, StopRequest stop)
        {
            if (before != null) before.Join();
            Tracker tracker;
            try
            {
                BeginCall(TimeSpan.Zero);
                tracker = new Tracker(0);
            }
            catch (Exception e)
            {
                failure = e;
                return;
            }
            finally
            {
                EndCall();
            }
            // The latest new frame's hands and volume, with the latest poll's facts: a poll without a
            // new frame (a busy lock, a cleared channel) leaves the hands of the last one in place.
            var latest = new FrameSnapshot(Room, TimedRoom);
            var polled = new FrameSnapshot(Room, TimedRoom);
            Func<bool> stopping = () => stop.Requested;
            try
            {
                FrameState handedState = FrameState.NotStarted;
                uint? stampBefore = null;
                while (!stop.Requested)
                {
                    BeginCall(WaitSlice);
                    tracker.WaitForFrame(WaitSlice);
                    EndCall();
                    if (stop.Requested) break;
                    BeginCall(TimeSpan.Zero);
                    Poll(tracker, polled);
                    polled.Times.Forget();
                    bool timesChanged = TimesWanted() && AskTimes(tracker, polled, latest, ref stampBefore, stopping);
                    EndCall();
                    bool changed = polled.Facts.IsNew || polled.Facts.State != handedState || timesChanged;
                    handedState = polled.Facts.State;
                    if (polled.Facts.IsNew)
                    {
                        stampBefore = polled.Facts.Timestamp;
                        FrameSnapshot swap = latest;
                        latest = polled;
                        polled = swap;
                    }
                    else
                    {
                        latest.Facts = polled.Facts;
                    }
                    FrameExchange[] now = consumers;
                    for (int i = 0; i < now.Length; ++i)
                    {
                        if (changed || now[i].WantsFirst) now[i].Offer(latest);
                    }
                }
            }
            catch (Exception e)
            {
                failure = e;
            }
            finally
            {
                EndCall();
                tracker.Dispose();
            }
        }

        private static void Poll(Tracker tracker, FrameSnapshot into)
        {
            into.Written = tracker.Poll(into.Hands, out into.Volume, out into.Declared, out into.Facts);
        }

        private static bool TimesWanted()
        {
            FrameExchange[] now = consumers;
            for (int i = 0; i < now.Length; ++i)
            {
                if (now[i].WantsTimes) return true;
            }
            return false;
        }

        // The library's answers around the frame just polled, into polled's times for a new frame and
        // into latest's otherwise; true when they changed. A look of PollAt may take (and hand) a
        // newer frame: it is polled in place of the one before and is new, and a frame of another
        // sequence than the latest counts as new even when a PollAt handed it first.
        private static bool AskTimes(Tracker tracker, FrameSnapshot polled, FrameSnapshot latest, ref uint? stampBefore,
                                     Func<bool> stopping)
        {
            bool isNew = polled.Facts.IsNew || (FrameTimes.Answered(polled.Facts) && polled.Facts.Sequence != latest.Facts.Sequence);
            AskResult asked = AskResult.Unanswered;
            for (int tries = 1; tries <= AskTries && FrameTimes.Answered(polled.Facts) && !stopping(); ++tries)
            {
                FrameSnapshot target = isNew ? polled : latest;
                asked = target.Times.Ask(tracker, polled.Facts, stampBefore, isNew, stopping);
                if (asked != AskResult.NewerFrame || stopping()) break;
                stampBefore = polled.Facts.Timestamp;
                Poll(tracker, polled);
                polled.Times.Forget();
                isNew = FrameTimes.Answered(polled.Facts);
            }
            polled.Facts.IsNew = isNew;
            return asked == AskResult.Changed;
        }

        private static void BeginCall(TimeSpan ownWait)
        {
            long ticks = (long)((ownWait + LockWaitMargin).TotalSeconds * Stopwatch.Frequency);
            Interlocked.Exchange(ref lockWaitFrom, Stopwatch.GetTimestamp() + ticks);
        }

        private static void EndCall()
        {
            Interlocked.Exchange(ref lockWaitFrom, 0);
        }
    }
}
