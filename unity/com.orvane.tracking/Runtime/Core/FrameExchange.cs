// One consumer's side of the frame loop: the loop offers each poll worth
// handing over (a new frame, or a change of state), the consumer takes the
// latest on its own thread. Three snapshots: the loop fills its spare and swaps
// it into the slot, the consumer swaps the slot with the one it shows. Neither
// side waits for the other longer than a swap, and neither allocates.
using System;
using System.Threading;

namespace Orvane.Tracking
{
    // What one poll gave, and the library's answers at the times around its frame.
    internal sealed class FrameSnapshot
    {
        public readonly HandRecord[] Hands;
        public readonly FrameTimes Times;
        public int Written;
        public int Declared;
        public VolumeRecord Volume;
        public FrameFacts Facts;

        public FrameSnapshot(int capacity) : this(capacity, capacity) { }

        /// <param name="timedCapacity">the room of each of the library's timed answers</param>
        public FrameSnapshot(int capacity, int timedCapacity)
        {
            Hands = new HandRecord[capacity];
            Times = new FrameTimes(timedCapacity);
        }

        /// <summary>A copy of from, with as many of its hands as there is room for.</summary>
        public void CopyFrom(FrameSnapshot from)
        {
            Written = Math.Min(from.Written, Hands.Length);
            Array.Copy(from.Hands, Hands, Written);
            Declared = from.Declared;
            Volume = from.Volume;
            Facts = from.Facts;
            Times.CopyFrom(from.Times);
        }
    }

    internal sealed class FrameExchange
    {
        private readonly object gate = new object();
        private FrameSnapshot spare;
        private FrameSnapshot slot;
        private FrameSnapshot shown;
        private bool slotFresh;
        private long overwritten;
        private volatile bool wantsFirst = true;
        private volatile bool wantsTimes;

        public FrameExchange(int capacity)
        {
            spare = new FrameSnapshot(capacity);
            slot = new FrameSnapshot(capacity);
            shown = new FrameSnapshot(capacity);
        }

        /// <summary>The snapshot the consumer shows: the latest that Take took.</summary>
        public FrameSnapshot Shown
        {
            get { return shown; }
        }

        /// <summary>True until the first offer: a consumer that joins a running loop is offered the
        /// next poll even if nothing changed, so that it learns the state.</summary>
        public bool WantsFirst
        {
            get { return wantsFirst; }
        }

        /// <summary>The consumer hands the hands at its own times: the loop asks the library for the
        /// answers around each frame (FrameTimes) while any consumer wants them.</summary>
        public bool WantsTimes
        {
            get { return wantsTimes; }
            set { wantsTimes = value; }
        }

        /// <summary>New frames that a later offer replaced before the consumer took them.</summary>
        public long Overwritten
        {
            get { return Interlocked.Read(ref overwritten); }
        }

        /// <summary>Forgets what was offered and shown: as new.</summary>
        public void Reset()
        {
            lock (gate)
            {
                slotFresh = false;
                wantsFirst = true;
                Interlocked.Exchange(ref overwritten, 0);
                shown.Written = 0;
                shown.Declared = 0;
                shown.Facts = new FrameFacts();
                shown.Times.Forget();
            }
        }

        // The loop's thread.
        public void Offer(FrameSnapshot polled)
        {
            spare.CopyFrom(polled);
            lock (gate)
            {
                if (slotFresh && slot.Facts.IsNew) Interlocked.Increment(ref overwritten);
                FrameSnapshot filled = spare;
                spare = slot;
                slot = filled;
                slotFresh = true;
                wantsFirst = false;
            }
        }

        // The consumer's thread: true when a poll was offered since the last Take.
        public bool Take()
        {
            lock (gate)
            {
                if (!slotFresh) return false;
                FrameSnapshot taken = slot;
                slot = shown;
                shown = taken;
                slotFresh = false;
                return true;
            }
        }
    }
}
