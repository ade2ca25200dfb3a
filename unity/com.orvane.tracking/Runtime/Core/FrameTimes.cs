// The hands at the game's frame time, without the game's thread calling the
// library. After each new frame the loop's thread asks the library (PollAt)
// for three answers: one between the frame before and the newest, the newest
// as measured, and the furthest past it that the library extrapolates to. The
// library interpolates and extrapolates linearly per hand id, along one line
// from the frame before through the newest, so its answer at any time between
// two of these is their linear blend: At gives the library's answer at the
// game's time, clamped at the ends, and every rule of what is moved and what
// is held stays the library's. Allocation-free after construction.
using System;

namespace Orvane.Tracking
{
    // One answer of the library: PollAt's records and facts.
    internal sealed class TimedAnswer
    {
        public readonly HandRecord[] Hands;
        public int Written;
        public FrameFacts Facts;

        public TimedAnswer(int capacity)
        {
            Hands = new HandRecord[capacity];
        }

        public void CopyFrom(TimedAnswer from)
        {
            Written = Math.Min(from.Written, Hands.Length);
            Array.Copy(from.Hands, Hands, Written);
            Facts = from.Facts;
        }
    }

    internal enum AskResult
    {
        /// <summary>Asked again; the library says what it said before.</summary>
        Unchanged,
        /// <summary>The answers are new or say something new.</summary>
        Changed,
        /// <summary>A look of PollAt took a newer frame than the one polled (and handed it): poll it.</summary>
        NewerFrame,
        /// <summary>No answer (the lock was busy, the library is off the channel, or the loop stops).</summary>
        Unanswered,
    }

    internal sealed class FrameTimes
    {
        // Past any extrapolation the library allows (at most one frame period, and 50 ms): it caps
        // the furthest answer at its own limit and says by how much.
        private const ulong BeyondUs = 1000000;

        private readonly TimedAnswer scratch;
        // Where the line of Before and Newest begins: the frame before, by the stamps.
        private ulong earliestUs;

        public FrameTimes(int capacity)
        {
            Before = new TimedAnswer(capacity);
            Newest = new TimedAnswer(capacity);
            Furthest = new TimedAnswer(capacity);
            scratch = new TimedAnswer(capacity);
        }

        /// <summary>Between the frame before and the newest: interpolated, or held as the library holds
        /// every time between them (a missing frame, a rate not known yet, no frame before).</summary>
        public TimedAnswer Before { get; private set; }

        /// <summary>The newest frame as measured, at its time on the library's clock.</summary>
        public TimedAnswer Newest { get; private set; }

        /// <summary>As far past the newest frame as the library extrapolates, or the newest frame held
        /// (Held says why: a rate not known yet, a missing frame, silence, a cleared channel).</summary>
        public TimedAnswer Furthest { get; private set; }

        /// <summary>The three answers are of one frame, the latest polled.</summary>
        public bool Known { get; private set; }

        public void CopyFrom(FrameTimes from)
        {
            Before.CopyFrom(from.Before);
            Newest.CopyFrom(from.Newest);
            Furthest.CopyFrom(from.Furthest);
            earliestUs = from.earliestUs;
            Known = from.Known;
        }

        /// <summary>The answers are of no frame (until the next full Ask).</summary>
        public void Forget()
        {
            Known = false;
        }

        /// <summary>On the loop's thread, after a poll of the frame polled: with full, the three
        /// answers for it (a new frame); otherwise the furthest again, since the library's silence and
        /// a cleared channel depend on when it is asked. stampBefore: the stamp of the new frame before
        /// it, when known. stopping: true once the loop is to end (no further call then).</summary>
        public AskResult Ask(Tracker tracker, FrameFacts polled, uint? stampBefore, bool full, Func<bool> stopping)
        {
            if (!Known) full = true;
            if (!full)
            {
                AskResult again = Answer(tracker, scratch, FurthestAskUs(), polled.Sequence, stopping);
                if (again != AskResult.Changed) return again;
                if (SameFacts(scratch.Facts, Furthest.Facts)) return AskResult.Unchanged;
                Furthest.CopyFrom(scratch);
                return AskResult.Changed;
            }
            Known = false;
            AskResult asked = Answer(tracker, Furthest, FurthestAskUs(), polled.Sequence, stopping);
            if (asked != AskResult.Changed) return asked;
            ulong newestUs = Furthest.Facts.AtUs - Microseconds(Furthest.Facts.Extrapolated);
            asked = Answer(tracker, Newest, newestUs, polled.Sequence, stopping);
            if (asked != AskResult.Changed) return asked;
            ulong gapUs = StampGapUs(polled.Timestamp, stampBefore);
            asked = Answer(tracker, Before, newestUs - BeforeOffsetUs(gapUs), polled.Sequence, stopping);
            earliestUs = newestUs - Math.Min(newestUs, gapUs == 0 ? 2 * BeforeOffsetUs(gapUs) : gapUs);
            Known = asked == AskResult.Changed;
            return asked;
        }

        /// <summary>On the game's thread: the library's answer at atUs (its clock) into hands, and its
        /// timing, held reasons, time and extrapolation into facts; the records written. Known first.</summary>
        public int At(ulong atUs, HandRecord[] hands, ref FrameFacts facts)
        {
            ulong newestUs = Newest.Facts.AtUs;
            if (atUs == newestUs) return Copy(Newest, hands, ref facts);
            if (atUs > newestUs)
            {
                ulong furthestUs = Furthest.Facts.AtUs;
                if (Furthest.Facts.Timing != FrameTiming.Extrapolated || atUs >= furthestUs)
                    return Copy(Furthest, hands, ref facts);
                int written = Blend(Newest, newestUs, Furthest, furthestUs, atUs, hands);
                SetFacts(ref facts, Furthest.Facts, atUs, Microseconds(atUs - newestUs));
                return written;
            }
            if (Before.Facts.Timing != FrameTiming.Interpolated) return Copy(Before, hands, ref facts);
            // The line runs back to the frame before; before that the library blends another pair of
            // frames: hold where this one begins.
            ulong fromUs = Math.Max(atUs, earliestUs);
            int blended = Blend(Before, Before.Facts.AtUs, Newest, newestUs, fromUs, hands);
            SetFacts(ref facts, Before.Facts, fromUs, TimeSpan.Zero);
            return blended;
        }

        private static ulong FurthestAskUs()
        {
            return Tracker.ClockUs() + BeyondUs;
        }

        // The distance of the newest frame's stamp from the one before (the library's clock runs as the
        // poster's, within a drift of 0.02 %), in microseconds; 0 when unknown.
        private static ulong StampGapUs(uint stamp, uint? stampBefore)
        {
            return stampBefore.HasValue ? (ulong)unchecked(stamp - stampBefore.Value) * 1000 : 0;
        }

        // How far before the newest frame to ask for the answer between it and the frame before: half
        // the shorter of their stamps' distance and the library's period (the furthest extrapolation),
        // so that the time lies between the two frames even when a frame came early. 1 µs when
        // neither is known.
        private ulong BeforeOffsetUs(ulong gapUs)
        {
            ulong shortest = gapUs == 0 ? ulong.MaxValue : gapUs;
            if (Furthest.Facts.Timing == FrameTiming.Extrapolated)
                shortest = Math.Min(shortest, Microseconds(Furthest.Facts.Extrapolated));
            return shortest == ulong.MaxValue ? 1 : Math.Max(1, shortest / 2);
        }

        private static AskResult Answer(Tracker tracker, TimedAnswer into, ulong atUs, ulong sequence, Func<bool> stopping)
        {
            if (stopping()) return AskResult.Unanswered;
            VolumeRecord volume;
            int declared;
            into.Written = tracker.PollAt(atUs, into.Hands, out volume, out declared, out into.Facts);
            if (into.Facts.Sequence != sequence) return AskResult.NewerFrame;
            if (!Answered(into.Facts) || into.Facts.AtUs == 0) return AskResult.Unanswered;
            return AskResult.Changed;
        }

        /// <summary>A poll that decoded a message the library took (and kept, for PollAt).</summary>
        public static bool Answered(FrameFacts facts)
        {
            return facts.Sequence != 0 &&
                   (facts.State == FrameState.Frame || facts.State == FrameState.Cleared || facts.State == FrameState.Stale);
        }

        private static bool SameFacts(FrameFacts a, FrameFacts b)
        {
            return a.Timing == b.Timing && a.Held == b.Held && a.AtUs == b.AtUs;
        }

        private static int Copy(TimedAnswer answer, HandRecord[] hands, ref FrameFacts facts)
        {
            int written = Math.Min(answer.Written, hands.Length);
            Array.Copy(answer.Hands, hands, written);
            SetFacts(ref facts, answer.Facts, answer.Facts.AtUs, answer.Facts.Extrapolated);
            return written;
        }

        // The hands of to, each moved along the line from its record in from (at fromUs) to its record
        // in to (at toUs), to atUs. The library gives both answers the hands of the newest frame in
        // its order; a record whose id differs is not moved.
        private static int Blend(TimedAnswer from, ulong fromUs, TimedAnswer to, ulong toUs, ulong atUs, HandRecord[] hands)
        {
            double weight = ((double)atUs - fromUs) / ((double)toUs - fromUs);
            int written = Math.Min(to.Written, hands.Length);
            for (int i = 0; i < written; ++i)
            {
                HandRecord hand = to.Hands[i];
                if (i < from.Written && from.Hands[i].Id == hand.Id)
                {
                    HandRecord a = from.Hands[i];
                    hand.PosX = Between(a.PosX, hand.PosX, weight);
                    hand.PosY = Between(a.PosY, hand.PosY, weight);
                    hand.PosZ = Between(a.PosZ, hand.PosZ, weight);
                    hand.NormX = Between(a.NormX, hand.NormX, weight);
                    hand.NormY = Between(a.NormY, hand.NormY, weight);
                    hand.NormZ = Between(a.NormZ, hand.NormZ, weight);
                }
                hands[i] = hand;
            }
            return written;
        }

        private static double Between(double from, double to, double weight)
        {
            return from + (to - from) * weight;
        }

        private static void SetFacts(ref FrameFacts facts, FrameFacts answer, ulong atUs, TimeSpan extrapolated)
        {
            facts.Timing = answer.Timing;
            facts.Held = answer.Held;
            facts.AtUs = atUs;
            facts.Extrapolated = extrapolated;
        }

        private static ulong Microseconds(TimeSpan span)
        {
            return (ulong)(span.Ticks / (TimeSpan.TicksPerMillisecond / 1000));
        }

        private static TimeSpan Microseconds(ulong us)
        {
            return TimeSpan.FromTicks((long)us * (TimeSpan.TicksPerMillisecond / 1000));
        }
    }
}
