// Which present hand is the left one and which the right: the tracker gives
// ids, not sides, so every consumer that needs sides (the XR Hands provider
// here, orvane-webxr.js in the browser) applies this one rule, and each one's
// tests read one table of cases (tests/cases/handedness.json).
//
// A hand keeps its side for as long as it stays present; a hand that leaves
// frees its side. Hands newly present in a frame are taken in order of x,
// smallest first: while both sides are free and two or more new hands remain,
// the one with the smallest x takes left and the next right; a new hand that
// finds both sides free and no other new hand takes the side of the volume's
// centre it is on (x below the centre: left, otherwise right); a new hand that
// finds one side free takes it; one that finds none free has no side until a
// later frame frees one. Pinned ids instead give exactly those ids their sides,
// whenever they are present. Engine-free, allocation-free after construction.
using System;

namespace Orvane.Tracking
{
    public enum HandSide
    {
        Left = 0,
        Right = 1,
    }

    public sealed class HandednessRule
    {
        private const int Sides = 2;

        private readonly int[] newcomers;
        private readonly bool[] taken = new bool[Sides];
        private readonly int[] takenBy = new int[Sides];
        private readonly int[] pinnedTo = new int[Sides];
        private bool pinned;

        /// <param name="capacity">the most hands a frame delivers</param>
        public HandednessRule(int capacity)
        {
            if (capacity < 0) throw new ArgumentOutOfRangeException("capacity", capacity, "zero or more hands");
            newcomers = new int[capacity];
        }

        /// <summary>From now on, leftId is the left hand and rightId the right, whenever present.</summary>
        public void Pin(int leftId, int rightId)
        {
            pinned = true;
            pinnedTo[(int)HandSide.Left] = leftId;
            pinnedTo[(int)HandSide.Right] = rightId;
            taken[0] = taken[1] = false;
        }

        /// <summary>Back to the rule; the sides are chosen afresh at the next frame.</summary>
        public void Unpin()
        {
            pinned = false;
            taken[0] = taken[1] = false;
        }

        public bool IsPinned
        {
            get { return pinned; }
        }

        /// <summary>Whether a present hand has this side, after the latest Update.</summary>
        public bool Has(HandSide side)
        {
            return taken[(int)side];
        }

        /// <summary>The id of the hand on this side; meaningful while Has(side).</summary>
        public int IdOf(HandSide side)
        {
            return takenBy[(int)side];
        }

        /// <summary>One new frame: its hands[0 .. count) (records beyond the capacity are not looked
        /// at) and the x of the tracking volume's centre (0 without a volume).</summary>
        public void Update(HandRecord[] hands, int count, double volumeCentreX)
        {
            if (hands == null) throw new ArgumentNullException("hands");
            int present = Math.Min(Math.Min(count, hands.Length), newcomers.Length);
            if (pinned)
            {
                for (int side = 0; side < Sides; ++side)
                {
                    takenBy[side] = pinnedTo[side];
                    taken[side] = IndexOfId(hands, present, pinnedTo[side]) >= 0;
                }
                return;
            }
            for (int side = 0; side < Sides; ++side)
            {
                if (taken[side] && IndexOfId(hands, present, takenBy[side]) < 0) taken[side] = false;
            }
            int waiting = SortedNewcomers(hands, present);
            for (int k = 0; k < waiting && !(taken[0] && taken[1]); ++k)
            {
                HandRecord hand = hands[newcomers[k]];
                int side;
                if (taken[0] || taken[1]) side = taken[0] ? (int)HandSide.Right : (int)HandSide.Left;
                else if (waiting - k >= 2) side = (int)HandSide.Left;
                else side = hand.PosX < volumeCentreX ? (int)HandSide.Left : (int)HandSide.Right;
                taken[side] = true;
                takenBy[side] = hand.Id;
            }
        }

        /// <summary>The x of a volume's centre: the mean of its eight corners' x.</summary>
        public static double CentreX(VolumeRecord volume)
        {
            double sum = 0;
            for (int corner = 0; corner < VolumeRecord.CornerCount; ++corner) sum += volume[corner].X;
            return sum / VolumeRecord.CornerCount;
        }

        // The indices of the present hands without a side, each id once, by x (in the frame's order
        // among equal x); their count.
        private int SortedNewcomers(HandRecord[] hands, int present)
        {
            int waiting = 0;
            for (int i = 0; i < present; ++i)
            {
                int id = hands[i].Id;
                if ((taken[0] && takenBy[0] == id) || (taken[1] && takenBy[1] == id)) continue;
                if (IndexOfId(hands, i, id) >= 0) continue;
                int at = waiting++;
                while (at > 0 && hands[newcomers[at - 1]].PosX > hands[i].PosX)
                {
                    newcomers[at] = newcomers[at - 1];
                    --at;
                }
                newcomers[at] = i;
            }
            return waiting;
        }

        private static int IndexOfId(HandRecord[] hands, int count, int id)
        {
            for (int i = 0; i < count; ++i)
            {
                if (hands[i].Id == id) return i;
            }
            return -1;
        }
    }
}
