// Orvane for C#: the hands that the tracker currently sees, through the
// library's three functions. One file; add it to a Unity project or a .NET
// application beside Orvane.dll (Windows, 32- or 64-bit to match the process)
// or libOrvane.so (Linux). No unsafe code, no allocation in the polling call.
//
//   using (var tracker = new Orvane.Tracker())
//   {
//       Orvane.Frame frame = tracker.Poll();
//       foreach (Orvane.HandRecord hand in frame.Hands) { ... }
//   }
using System;
using System.Runtime.InteropServices;

namespace Orvane
{
    /// <summary>One hand, as the library writes it: 56 bytes, stride 56.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 56)]
    public struct HandRecord
    {
        /// <summary>The tracker's identifier, truncated toward zero.</summary>
        [FieldOffset(0)] public int Id;
        // Bytes 4..7 are never written by the library.
        [FieldOffset(8)] public double PosX;
        [FieldOffset(16)] public double PosY;
        [FieldOffset(24)] public double PosZ;
        /// <summary>The normalised position, as the tracker computed it.</summary>
        [FieldOffset(32)] public double NormX;
        [FieldOffset(40)] public double NormY;
        [FieldOffset(48)] public double NormZ;
    }

    /// <summary>One corner of the tracking volume.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 24)]
    public struct Corner
    {
        [FieldOffset(0)] public double X;
        [FieldOffset(8)] public double Y;
        [FieldOffset(16)] public double Z;
    }

    /// <summary>The eight corners of the tracking volume, 192 bytes; corner j at byte 24·j.
    /// Separate fields rather than an array keep the struct blittable without unsafe code.</summary>
    [StructLayout(LayoutKind.Explicit, Size = 192)]
    public struct VolumeRecord
    {
        public const int CornerCount = 8;

        [FieldOffset(0)] public Corner Corner0;
        [FieldOffset(24)] public Corner Corner1;
        [FieldOffset(48)] public Corner Corner2;
        [FieldOffset(72)] public Corner Corner3;
        [FieldOffset(96)] public Corner Corner4;
        [FieldOffset(120)] public Corner Corner5;
        [FieldOffset(144)] public Corner Corner6;
        [FieldOffset(168)] public Corner Corner7;

        /// <summary>Corner 0 to 7, in the tracker's order.</summary>
        public Corner this[int index]
        {
            get
            {
                switch (index)
                {
                    case 0: return Corner0;
                    case 1: return Corner1;
                    case 2: return Corner2;
                    case 3: return Corner3;
                    case 4: return Corner4;
                    case 5: return Corner5;
                    case 6: return Corner6;
                    case 7: return Corner7;
                    default: throw new ArgumentOutOfRangeException("index", index, "a corner from 0 to 7");
                }
            }
        }
    }

    /// <summary>The library's exports. "Orvane" is Orvane.dll on Windows and libOrvane.so on Linux.</summary>
    public static class NativeMethods
    {
        public const string Library = "Orvane";

        /// <summary>0 started (or already started), -1 out of memory, -2 the channel could not be joined.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Orvane_Start();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void Orvane_Stop();

        /// <summary>count: in, the room in hands; out, the hands the message declares.
        /// Returns the records written at the front of hands. Blittable arguments are pinned, not copied.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Orvane_GetData([In, Out] HandRecord[] hands, ref VolumeRecord volume, ref int count);
    }

    /// <summary>A failure of the library, with its reason.</summary>
    public class OrvaneException : Exception
    {
        public OrvaneException(string message) : base(message) { }
        public OrvaneException(string message, Exception inner) : base(message, inner) { }
    }

    /// <summary>What one poll delivered.</summary>
    public sealed class Frame
    {
        /// <summary>The hands delivered, in the message's order.</summary>
        public HandRecord[] Hands;
        /// <summary>The tracking volume of the latest message that carried all eight corners;
        /// all zero before the first.</summary>
        public VolumeRecord Volume;
        /// <summary>The hands that the message declares; more than Hands.Length when the room was short.
        /// 0 when nothing was decoded.</summary>
        public int Declared;
    }

    /// <summary>The library joined to the tracker's channel from construction to Dispose.
    /// The library serves one tracker per process; its calls must not overlap, so the
    /// tracker serialises them.</summary>
    public sealed class Tracker : IDisposable
    {
        public const int DefaultCapacity = 16;
        /// <summary>The room that Poll() grows to at most. The declared count comes from another
        /// process and is not to be trusted; a message of at most 65536 bytes carries no more than
        /// 736 whole hands (each takes at least 89 bytes).</summary>
        public const int MaxCapacity = 1024;

        private const int StartedResult = 0;
        private const int OutOfMemoryResult = -1;

        private static readonly object CallLock = new object();
        private static bool open;

        private HandRecord[] frameHands;
        private VolumeRecord latestVolume;
        private bool joined;
        private bool started;
        private bool disposed;

        static Tracker()
        {
            CheckLayout();
        }

        /// <summary>Starts the library. Throws OrvaneException when it cannot start (-1), when the
        /// library is missing or does not match the process, and when another tracker is open.
        /// When the channel cannot be joined now (-2), Joined is false and each Poll tries again.</summary>
        public Tracker() : this(DefaultCapacity) { }

        /// <param name="capacity">hands that Poll() makes room for at first; it grows to what the tracker declares</param>
        public Tracker(int capacity)
        {
            if (capacity < 0) throw new ArgumentOutOfRangeException("capacity", capacity, "zero or more hands");
            lock (CallLock)
            {
                if (open) throw new OrvaneException("another Orvane.Tracker is open: the library serves one per process");
                frameHands = new HandRecord[capacity];
                joined = Join(false);
                started = true;
                open = true;
            }
        }

        ~Tracker()
        {
            Release();
        }

        /// <summary>True once the library has joined the channel; false after Orvane_Start returned -2,
        /// until a Poll joins it.</summary>
        public bool Joined
        {
            get { return joined; }
        }

        /// <summary>The hands that the next Poll() has room for.</summary>
        public int Capacity
        {
            get { lock (CallLock) return frameHands.Length; }
        }

        /// <summary>Fills the caller's array from the front and returns the number of records written.
        /// volume: the latest complete tracking volume; declared: the hands that the message declares,
        /// which can exceed hands.Length (0 when nothing was decoded). Allocates nothing.</summary>
        public int Poll(HandRecord[] hands, out VolumeRecord volume, out int declared)
        {
            if (hands == null) throw new ArgumentNullException("hands");
            lock (CallLock)
            {
                if (disposed) throw new ObjectDisposedException("Orvane.Tracker");
                int written = 0;
                declared = 0;
                if (!joined) joined = Join(true);
                if (joined)
                {
                    int count = hands.Length;
                    written = NativeMethods.Orvane_GetData(hands, ref latestVolume, ref count);
                    // Nothing decoded (the channel's lock was busy) leaves the count as it went in. A
                    // message that declares exactly that many hands and whose first hand is bad reads
                    // the same, as 0: nothing was delivered from it either.
                    bool decoded = written > 0 || count != hands.Length;
                    declared = decoded ? count : 0;
                }
                volume = latestVolume;
                return written;
            }
        }

        /// <summary>The convenient form: a new Frame with exactly the hands delivered. When the
        /// tracker declares more hands than there was room for, the next Poll makes room for them.</summary>
        public Frame Poll()
        {
            var frame = new Frame();
            // Held across both steps: another thread's Poll() reuses frameHands.
            lock (CallLock)
            {
                int written = Poll(frameHands, out frame.Volume, out frame.Declared);
                frame.Hands = new HandRecord[written];
                Array.Copy(frameHands, frame.Hands, written);
                int wanted = Math.Min(frame.Declared, MaxCapacity);
                if (frameHands.Length < wanted) frameHands = new HandRecord[wanted];
            }
            return frame;
        }

        /// <summary>Leaves the channel. A second Dispose does nothing.</summary>
        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        /// <summary>Throws when HandRecord or VolumeRecord is not laid out as the library writes it.</summary>
        public static void CheckLayout()
        {
            ExpectSize(typeof(HandRecord), 56);
            ExpectOffset(typeof(HandRecord), "Id", 0);
            ExpectOffset(typeof(HandRecord), "PosX", 8);
            ExpectOffset(typeof(HandRecord), "PosY", 16);
            ExpectOffset(typeof(HandRecord), "PosZ", 24);
            ExpectOffset(typeof(HandRecord), "NormX", 32);
            ExpectOffset(typeof(HandRecord), "NormY", 40);
            ExpectOffset(typeof(HandRecord), "NormZ", 48);
            ExpectSize(typeof(Corner), 24);
            ExpectOffset(typeof(Corner), "X", 0);
            ExpectOffset(typeof(Corner), "Y", 8);
            ExpectOffset(typeof(Corner), "Z", 16);
            ExpectSize(typeof(VolumeRecord), 192);
            for (int j = 0; j < VolumeRecord.CornerCount; ++j) ExpectOffset(typeof(VolumeRecord), "Corner" + j, 24 * j);
        }

        private static void ExpectSize(Type type, int size)
        {
            int actual = Marshal.SizeOf(type);
            if (actual != size) throw new OrvaneException(type.Name + " is " + actual + " bytes, the library writes " + size);
        }

        private static void ExpectOffset(Type type, string field, int offset)
        {
            long actual = Marshal.OffsetOf(type, field).ToInt64();
            if (actual != offset)
                throw new OrvaneException(type.Name + "." + field + " is at byte " + actual + ", the library writes it at " + offset);
        }

        // Joins the channel; false when it cannot be joined now (-2). A retry stops first: a
        // second start on a half-open library would return 0 without joining.
        private static bool Join(bool retry)
        {
            int result;
            try
            {
                if (retry) NativeMethods.Orvane_Stop();
                result = NativeMethods.Orvane_Start();
            }
            catch (DllNotFoundException e)
            {
                throw new OrvaneException("the Orvane library was not found: put Orvane.dll beside the program " +
                                          "(Windows) or libOrvane.so on the library path (Linux)", e);
            }
            catch (BadImageFormatException e)
            {
                throw new OrvaneException("Orvane.dll does not match this " + (IntPtr.Size * 8) +
                                          "-bit process: use the " + (IntPtr.Size * 8) + "-bit Orvane.dll", e);
            }
            catch (EntryPointNotFoundException e)
            {
                throw new OrvaneException("the library found as Orvane lacks Orvane_Start: not the Orvane library", e);
            }
            if (result == OutOfMemoryResult)
            {
                NativeMethods.Orvane_Stop();
                throw new OrvaneException("Orvane_Start returned -1: the library could not allocate its connection");
            }
            return result == StartedResult;
        }

        private void Release()
        {
            lock (CallLock)
            {
                // A tracker whose construction failed never started and must not stop the library.
                if (disposed || !started) return;
                disposed = true;
                NativeMethods.Orvane_Stop();
                open = false;
            }
        }
    }
}
