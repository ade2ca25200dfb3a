// Which hands are present, and the rule that turns two consecutive frames into
// found and lost hands: an id present in this frame and absent from the frame
// before is found, one present before and absent now is lost. A cleared
// channel, a stale message or a silent tracker loses every hand (LoseAll).
// Each change is committed before anyone hears of it: the ids found and lost by
// the latest Update or LoseAll are kept for the caller to announce, so that a
// listener that fails cannot leave the presence half-updated.
// Engine-free, allocation-free after construction.
using System;

namespace Orvane.Tracking
{
    public sealed class HandPresence
    {
        private int[] present;
        private int[] next;
        private readonly int[] lost;
        private readonly int[] found;
        private int count;
        private int lostCount;
        private int foundCount;

        /// <param name="capacity">the most hands a frame delivers (the frame loop's room)</param>
        public HandPresence(int capacity)
        {
            if (capacity < 0) throw new ArgumentOutOfRangeException("capacity", capacity, "zero or more hands");
            present = new int[capacity];
            next = new int[capacity];
            lost = new int[capacity];
            found = new int[capacity];
        }

        /// <summary>The ids present now, without repeats, in the order of their frame.</summary>
        public int Count
        {
            get { return count; }
        }

        public int this[int index]
        {
            get { return At(present, count, index); }
        }

        public bool Contains(int id)
        {
            return IndexOf(present, count, id) >= 0;
        }

        /// <summary>The ids that the latest Update or LoseAll lost, in the order they were present.</summary>
        public int LostCount
        {
            get { return lostCount; }
        }

        public int Lost(int index)
        {
            return At(lost, lostCount, index);
        }

        /// <summary>The ids that the latest Update found, in their frame's order.</summary>
        public int FoundCount
        {
            get { return foundCount; }
        }

        public int Found(int index)
        {
            return At(found, foundCount, index);
        }

        /// <summary>Takes the ids of hands[0 .. written) as the present ones. An id that a frame repeats
        /// counts once; records beyond the capacity are not looked at.</summary>
        public void Update(HandRecord[] hands, int written)
        {
            if (hands == null) throw new ArgumentNullException("hands");
            int taken = Math.Min(Math.Min(written, hands.Length), next.Length);
            int nextCount = 0;
            for (int i = 0; i < taken; ++i)
            {
                int id = hands[i].Id;
                if (IndexOf(next, nextCount, id) < 0) next[nextCount++] = id;
            }
            lostCount = 0;
            for (int i = 0; i < count; ++i)
            {
                if (IndexOf(next, nextCount, present[i]) < 0) lost[lostCount++] = present[i];
            }
            foundCount = 0;
            for (int i = 0; i < nextCount; ++i)
            {
                if (IndexOf(present, count, next[i]) < 0) found[foundCount++] = next[i];
            }
            int[] swap = present;
            present = next;
            next = swap;
            count = nextCount;
        }

        /// <summary>No hand is present afterwards; every id present before is lost.</summary>
        public void LoseAll()
        {
            Array.Copy(present, lost, count);
            lostCount = count;
            foundCount = 0;
            count = 0;
        }

        /// <summary>Nothing changed at this look: nothing is found or lost.</summary>
        public void Keep()
        {
            lostCount = 0;
            foundCount = 0;
        }

        private static int At(int[] ids, int length, int index)
        {
            if (index < 0 || index >= length) throw new ArgumentOutOfRangeException("index", index, "from 0 to the count - 1");
            return ids[index];
        }

        private static int IndexOf(int[] ids, int length, int id)
        {
            for (int i = 0; i < length; ++i)
            {
                if (ids[i] == id) return i;
            }
            return -1;
        }
    }
}
