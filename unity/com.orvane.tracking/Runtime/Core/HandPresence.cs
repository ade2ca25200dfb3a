// Which hands are present, and the rule that turns two consecutive frames into
// found and lost hands: an id present in this frame and absent from the frame
// before is found, one present before and absent now is lost. A cleared
// channel, a stale message or a silent tracker loses every hand (LoseAll).
// Engine-free, allocation-free after construction.
using System;

namespace Orvane.Tracking
{
    public sealed class HandPresence
    {
        private int[] present;
        private int[] next;
        private int count;

        /// <param name="capacity">the most hands a frame delivers (the frame loop's room)</param>
        public HandPresence(int capacity)
        {
            if (capacity < 0) throw new ArgumentOutOfRangeException("capacity", capacity, "zero or more hands");
            present = new int[capacity];
            next = new int[capacity];
        }

        /// <summary>The ids present now, without repeats, in the order of their frame.</summary>
        public int Count
        {
            get { return count; }
        }

        public int this[int index]
        {
            get
            {
                if (index < 0 || index >= count) throw new ArgumentOutOfRangeException("index", index, "a present hand");
                return present[index];
            }
        }

        public bool Contains(int id)
        {
            return IndexOf(present, count, id) >= 0;
        }

        /// <summary>Takes the ids of hands[0 .. written): lost(id) for each id present before and absent
        /// now, then found(id) for each id absent before and present now. An id that a frame repeats
        /// counts once. Records beyond the capacity are not looked at.</summary>
        public void Update(HandRecord[] hands, int written, Action<int> found, Action<int> lost)
        {
            if (hands == null) throw new ArgumentNullException("hands");
            int taken = Math.Min(Math.Min(written, hands.Length), next.Length);
            int nextCount = 0;
            for (int i = 0; i < taken; ++i)
            {
                int id = hands[i].Id;
                if (IndexOf(next, nextCount, id) < 0) next[nextCount++] = id;
            }
            for (int i = 0; i < count; ++i)
            {
                if (IndexOf(next, nextCount, present[i]) < 0 && lost != null) lost(present[i]);
            }
            for (int i = 0; i < nextCount; ++i)
            {
                if (IndexOf(present, count, next[i]) < 0 && found != null) found(next[i]);
            }
            int[] swap = present;
            present = next;
            next = swap;
            count = nextCount;
        }

        /// <summary>lost(id) for every present id; none is present afterwards.</summary>
        public void LoseAll(Action<int> lost)
        {
            int wasPresent = count;
            count = 0;
            for (int i = 0; i < wasPresent; ++i)
            {
                if (lost != null) lost(present[i]);
            }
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
