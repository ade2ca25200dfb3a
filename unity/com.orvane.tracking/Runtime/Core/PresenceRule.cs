// When hands are present, look by look: the rule every consumer of the frames
// applies (the tools' health model in C++, this core in C#; both are checked
// against one table of cases). A new frame sets the present hands; a cleared
// channel, a stale message, no message or being off the channel has none; a
// busy lock says nothing about the hands, so silence decides; and a tracker
// that sent no new frame for longer than Silence is silent and has none.
// Before the first new frame the tracker is not silent: the state tells what
// there is. Times are the consumer's own clock, given with each look, so the
// rule runs the same under a test's clock as under Stopwatch.
// Engine-free, allocation-free after construction.
using System;

namespace Orvane.Tracking
{
    public sealed class PresenceRule
    {
        /// <summary>The silence after which the hands count as lost: the tools' (monitor and relay)
        /// value, so that every consumer of one tracker loses its hands at the same moment.</summary>
        public const double DefaultSilenceSeconds = 1.0;
        public static readonly TimeSpan DefaultSilence = TimeSpan.FromSeconds(DefaultSilenceSeconds);

        private readonly HandPresence presence;
        private TimeSpan lastNewFrameAt;
        private bool hadNewFrame;
        private bool silent;

        /// <param name="capacity">the most hands a frame delivers</param>
        public PresenceRule(int capacity)
        {
            presence = new HandPresence(capacity);
            Silence = DefaultSilence;
        }

        /// <summary>How long the tracker may send no new frame before its hands count as lost.</summary>
        public TimeSpan Silence { get; set; }

        /// <summary>The present hands, and the ids the latest look found and lost.</summary>
        public HandPresence Presence
        {
            get { return presence; }
        }

        /// <summary>More than Silence since the last new frame, at the latest look.</summary>
        public bool Silent
        {
            get { return silent; }
        }

        /// <summary>One poll's result at time at: true when it is a new frame, whose hands[0 .. written)
        /// are now the present ones.</summary>
        public bool Look(FrameState state, bool isNew, HandRecord[] hands, int written, TimeSpan at)
        {
            if (state == FrameState.Frame && isNew)
            {
                lastNewFrameAt = at;
                hadNewFrame = true;
                silent = false;
                presence.Update(hands, written);
                return true;
            }
            if (state == FrameState.Frame || state == FrameState.LockBusy)
            {
                Tick(at);
            }
            else
            {
                silent = IsSilentAt(at);
                presence.LoseAll();
            }
            return false;
        }

        /// <summary>A look without a new poll: only time has passed.</summary>
        public void Tick(TimeSpan at)
        {
            silent = IsSilentAt(at);
            if (silent && presence.Count > 0) presence.LoseAll();
            else presence.Keep();
        }

        /// <summary>Forgets the last frame: as before the first look.</summary>
        public void Reset()
        {
            presence.LoseAll();
            hadNewFrame = false;
            silent = false;
        }

        private bool IsSilentAt(TimeSpan at)
        {
            return hadNewFrame && at - lastNewFrameAt > Silence;
        }
    }
}
