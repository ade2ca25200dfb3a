// Orvane for C#: the hands that the tracker currently sees, through the
// library's functions (version 1.1 or later). One file; add it to a .NET
// application beside Orvane.dll (Windows: the x86 DLL for a 32-bit process, the
// x64 DLL for a 64-bit one) or libOrvane.so (Linux). Unity's package
// com.orvane.tracking carries this file, the libraries and a provider component.
// No unsafe code; no allocation in the polling calls with the caller's array.
//
//   using (var tracker = new Orvane.Tracker())
//   {
//       while (running)
//       {
//           if (!tracker.WaitForFrame(TimeSpan.FromMilliseconds(100))) continue;
//           Orvane.Frame frame = tracker.Poll();  // frame.IsNew, frame.Sequence, frame.Age
//           foreach (Orvane.HandRecord hand in frame.Hands) { ... }
//       }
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

    /// <summary>Why a poll gave what it gave (OrvaneFrameInfo.State).</summary>
    public enum FrameState
    {
        /// <summary>Before Orvane_Start, after Orvane_Stop.</summary>
        NotStarted = 0,
        /// <summary>Started, but not on the channel (yet).</summary>
        NotJoined = 1,
        /// <summary>Another process held the channel's lock for the whole wait.</summary>
        LockBusy = 2,
        /// <summary>On the channel; no message taken since the start.</summary>
        NoMessage = 3,
        /// <summary>The latest message taken, decoded.</summary>
        Frame = 4,
        /// <summary>The latest message taken, decoded; the channel holds none now (its poster cleared it).</summary>
        Cleared = 5,
        /// <summary>The message was already on the channel when the library joined, and nothing was
        /// posted since (a poster that died leaves this); its age is unknown. Show it as
        /// "no post seen since joining", never as live.</summary>
        Stale = 6,
    }

    /// <summary>Words for a state, for a status line; Stale reads "no post seen since joining".</summary>
    public static class FrameStateText
    {
        public static string Describe(FrameState state)
        {
            switch (state)
            {
                case FrameState.NotStarted: return "not started";
                case FrameState.NotJoined: return "not on the channel (yet)";
                case FrameState.LockBusy: return "the channel's lock was busy";
                case FrameState.NoMessage: return "no message yet";
                case FrameState.Frame: return "live";
                case FrameState.Cleared: return "the tracker cleared its frame";
                case FrameState.Stale: return "no post seen since joining";
                default: return "unknown state";
            }
        }
    }

    /// <summary>What was done to a frame's records (OrvaneFrameInfo.Timing).</summary>
    public enum FrameTiming
    {
        /// <summary>One frame, as the tracker measured it (always so for Poll).</summary>
        Measured = 0,
        /// <summary>Between the two frames either side of the requested time.</summary>
        Interpolated = 1,
        /// <summary>Carried on past the newest frame, by Extrapolated.</summary>
        Extrapolated = 2,
        /// <summary>One frame as measured, not moved: Held says why.</summary>
        Held = 3,
    }

    /// <summary>Why records were not moved to the requested time (OrvaneFrameInfo.Held).</summary>
    [Flags]
    public enum HeldReasons
    {
        None = 0,
        /// <summary>A hand in only one of the two frames kept its place.</summary>
        NewHand = 1,
        /// <summary>A frame is missing between the two frames.</summary>
        MissingFrame = 2,
        /// <summary>Too few frames yet to know the tracker's rate.</summary>
        RateUnknown = 4,
        /// <summary>The tracker fell silent: nothing past its last frame.</summary>
        Silence = 8,
        /// <summary>The channel was cleared: nothing past its last frame.</summary>
        Cleared = 16,
        /// <summary>The requested time lies before the oldest frame kept.</summary>
        TooOld = 32,
    }

    /// <summary>What a poll tells about the frame it handed, beside the hands and the volume.</summary>
    public struct FrameFacts
    {
        /// <summary>What was done to the records: Measured for Poll; PollAt says.</summary>
        public FrameTiming Timing;
        /// <summary>Why records were held, for PollAt.</summary>
        public HeldReasons Held;
        /// <summary>The time on the library's clock (Tracker.ClockUs) the records stand for; 0 when unknown.</summary>
        public ulong AtUs;
        /// <summary>How far past the newest frame the records were carried.</summary>
        public TimeSpan Extrapolated;
        /// <summary>1, 2, ... for each distinct message taken since the start; 0 before the first.</summary>
        public ulong Sequence;
        /// <summary>True when no earlier poll handed this frame.</summary>
        public bool IsNew;
        /// <summary>The poster's time stamp, as stored: milliseconds of the poster's own clock, so only
        /// differences mean something.</summary>
        public uint Timestamp;
        /// <summary>How long ago the library took the message; zero without one, and unknown (zero)
        /// in the state Stale.</summary>
        public TimeSpan Age;
        /// <summary>Why the poll gave what it gave.</summary>
        public FrameState State;
    }

    /// <summary>What Orvane_GetFrame and Orvane_GetFrameAt tell about the frame: 64 bytes, the same
    /// layout in both bitnesses. The caller sets Size; the library writes only the fields within it
    /// (an older library, whose struct ends at AgeUs, leaves the rest zero).</summary>
    [StructLayout(LayoutKind.Explicit, Size = 64)]
    public struct OrvaneFrameInfo
    {
        public const int Bytes = 64;

        [FieldOffset(0)] public uint Size;
        /// <summary>A FrameState.</summary>
        [FieldOffset(4)] public int State;
        /// <summary>1, 2, ... for each distinct message taken since the start; 0 before the first.</summary>
        [FieldOffset(8)] public ulong Sequence;
        /// <summary>1 when this call hands a frame that no earlier call handed.</summary>
        [FieldOffset(16)] public int IsNew;
        /// <summary>The poster's time stamp, as stored (milliseconds of its own clock).</summary>
        [FieldOffset(20)] public uint Timestamp;
        /// <summary>The library's monotonic clock when it took the message, in microseconds.</summary>
        [FieldOffset(24)] public ulong ReceivedUs;
        /// <summary>How long ago that was at this call, in microseconds.</summary>
        [FieldOffset(32)] public ulong AgeUs;
        /// <summary>A FrameTiming.</summary>
        [FieldOffset(40)] public int Timing;
        /// <summary>HeldReasons bits.</summary>
        [FieldOffset(44)] public int Held;
        /// <summary>The time on the library's clock the records stand for, in microseconds.</summary>
        [FieldOffset(48)] public ulong AtUs;
        /// <summary>How far past the newest frame the records were carried, in microseconds.</summary>
        [FieldOffset(56)] public long ExtrapolatedUs;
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

        /// <summary>Orvane_GetData that also fills info (its Size set by the caller).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Orvane_GetFrame([In, Out] HandRecord[] hands, ref VolumeRecord volume, ref int count,
                                                 ref OrvaneFrameInfo info);

        /// <summary>Orvane_GetFrame at a requested time on the library's clock, in microseconds:
        /// interpolated between the frames either side of it, or extrapolated a little past the newest.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Orvane_GetFrameAt(ulong atUs, [In, Out] HandRecord[] hands, ref VolumeRecord volume,
                                                   ref int count, ref OrvaneFrameInfo info);

        /// <summary>1 a frame not yet handed is waiting, 0 timed out, -1 not started.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Orvane_WaitForFrame(uint timeoutMs);

        /// <summary>(major &lt;&lt; 16) | (minor &lt;&lt; 8) | patch.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint Orvane_GetVersion();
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
        /// <summary>1, 2, ... for each distinct message taken since the start; 0 before the first.</summary>
        public ulong Sequence;
        /// <summary>True when no earlier poll handed this frame.</summary>
        public bool IsNew;
        /// <summary>The poster's time stamp, as stored: milliseconds of the poster's own clock, so only
        /// differences mean something.</summary>
        public uint Timestamp;
        /// <summary>How long ago the library took the message; zero without one.</summary>
        public TimeSpan Age;
        /// <summary>Why the poll gave what it gave.</summary>
        public FrameState State;
        /// <summary>What was done to the records, why some were held, the time they stand for and how
        /// far they were extrapolated (see FrameFacts).</summary>
        public FrameTiming Timing;
        public HeldReasons Held;
        public ulong AtUs;
        public TimeSpan Extrapolated;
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
        private const int WaitFrameResult = 1;
        private const int WaitNotStartedResult = -1;
        // A wait looks in slices of at most this, so that a Dispose from another thread ends it soon.
        private const uint WaitSliceMs = 100;
        private const long TicksPerMicrosecond = TimeSpan.TicksPerMillisecond / 1000;

        private static readonly object CallLock = new object();
        private static bool open;

        private HandRecord[] frameHands;
        private VolumeRecord latestVolume;
        private OrvaneFrameInfo frameInfo;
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
                frameInfo.Size = OrvaneFrameInfo.Bytes;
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

        /// <summary>The library's version, from Orvane_GetVersion; needs no open tracker. Throws
        /// OrvaneException when the library is missing or does not match the process.</summary>
        public static Version LibraryVersion
        {
            get
            {
                uint version;
                lock (CallLock) version = CallLibrary(() => NativeMethods.Orvane_GetVersion());
                return new Version((int)(version >> 16), (int)(version >> 8 & 0xFF), (int)(version & 0xFF));
            }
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
            FrameFacts facts;
            return Poll(hands, out volume, out declared, out facts);
        }

        /// <summary>Poll(hands, out volume, out declared) that also gives the frame's facts: sequence,
        /// new or not, stamp, age and state. Allocates nothing.</summary>
        public int Poll(HandRecord[] hands, out VolumeRecord volume, out int declared, out FrameFacts facts)
        {
            return PollCore(false, 0, hands, out volume, out declared, out facts);
        }

        /// <summary>The hands at a requested time, atUs on the library's clock (Tracker.ClockUs): between
        /// the two frames either side of it (interpolated per hand id), or up to one frame period past
        /// the newest (extrapolated); facts.Timing and facts.Held say what was done. Ask for ClockUs()
        /// less one tracker period for a steady hand, for ClockUs() (or the display time) for the hand
        /// where it is now. Allocates nothing.</summary>
        public int PollAt(ulong atUs, HandRecord[] hands, out VolumeRecord volume, out int declared, out FrameFacts facts)
        {
            return PollCore(true, atUs, hands, out volume, out declared, out facts);
        }

        private int PollCore(bool at, ulong atUs, HandRecord[] hands, out VolumeRecord volume, out int declared,
                             out FrameFacts facts)
        {
            if (hands == null) throw new ArgumentNullException("hands");
            lock (CallLock)
            {
                ThrowIfDisposed();
                int written = 0;
                declared = 0;
                if (Rejoined())
                {
                    int count = hands.Length;
                    written = at
                        ? NativeMethods.Orvane_GetFrameAt(atUs, hands, ref latestVolume, ref count, ref frameInfo)
                        : NativeMethods.Orvane_GetFrame(hands, ref latestVolume, ref count, ref frameInfo);
                    // Without a decode (the lock was busy) the count is left as it went in.
                    if (Decoded((FrameState)frameInfo.State)) declared = count;
                }
                else
                {
                    frameInfo = new OrvaneFrameInfo();
                    frameInfo.Size = OrvaneFrameInfo.Bytes;
                    frameInfo.State = (int)FrameState.NotJoined;
                }
                volume = latestVolume;
                facts.Sequence = frameInfo.Sequence;
                facts.IsNew = frameInfo.IsNew != 0;
                facts.Timestamp = frameInfo.Timestamp;
                facts.Age = Microseconds(frameInfo.AgeUs);
                facts.State = (FrameState)frameInfo.State;
                facts.Timing = (FrameTiming)frameInfo.Timing;
                facts.Held = (HeldReasons)frameInfo.Held;
                facts.AtUs = frameInfo.AtUs;
                facts.Extrapolated = Microseconds((ulong)Math.Max(0L, frameInfo.ExtrapolatedUs));
                return written;
            }
        }

        /// <summary>The convenient form: a new Frame with exactly the hands delivered. When the
        /// tracker declares more hands than there was room for, the next Poll makes room for them.</summary>
        public Frame Poll()
        {
            return NewFrame(false, 0);
        }

        /// <summary>PollAt in the convenient form of Poll().</summary>
        public Frame PollAt(ulong atUs)
        {
            return NewFrame(true, atUs);
        }

        private Frame NewFrame(bool at, ulong atUs)
        {
            var frame = new Frame();
            // Held across both steps: another thread's Poll() reuses frameHands.
            lock (CallLock)
            {
                FrameFacts facts;
                int written = PollCore(at, atUs, frameHands, out frame.Volume, out frame.Declared, out facts);
                frame.Hands = new HandRecord[written];
                Array.Copy(frameHands, frame.Hands, written);
                frame.Sequence = facts.Sequence;
                frame.IsNew = facts.IsNew;
                frame.Timestamp = facts.Timestamp;
                frame.Age = facts.Age;
                frame.State = facts.State;
                frame.Timing = facts.Timing;
                frame.Held = facts.Held;
                frame.AtUs = facts.AtUs;
                frame.Extrapolated = facts.Extrapolated;
                int wanted = Math.Min(frame.Declared, MaxCapacity);
                if (frameHands.Length < wanted) frameHands = new HandRecord[wanted];
            }
            return frame;
        }

        /// <summary>The library's clock now, in microseconds: the clock of FrameFacts.AtUs and of PollAt's
        /// requested time (QueryPerformanceCounter on Windows, CLOCK_MONOTONIC on Linux, as Stopwatch
        /// reads them). Allocates nothing.</summary>
        public static ulong ClockUs()
        {
            long ticks = System.Diagnostics.Stopwatch.GetTimestamp();
            long perSecond = System.Diagnostics.Stopwatch.Frequency;
            // Whole seconds first: ticks * 10^6 would overflow after days of uptime.
            return (ulong)(ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond);
        }

        /// <summary>Waits up to timeout for a frame that no poll has handed yet: true once one is waiting
        /// (the next Poll hands it), false when the time ran out or the tracker was disposed meanwhile.
        /// TimeSpan.Zero looks once; any length up to TimeSpan.MaxValue is waited in full (the library's
        /// own limit of 4294967295 ms per call does not apply: the wait goes in slices of at most
        /// 100 ms). The library looks about once a millisecond and sleeps between looks. Throws
        /// ArgumentOutOfRangeException for a negative timeout (also Timeout.InfiniteTimeSpan).</summary>
        public bool WaitForFrame(TimeSpan timeout)
        {
            if (timeout < TimeSpan.Zero) throw new ArgumentOutOfRangeException("timeout", timeout, "zero or more");
            lock (CallLock) ThrowIfDisposed();
            // Timestamps rather than a Stopwatch object: a wait in a frame loop allocates nothing.
            long start = System.Diagnostics.Stopwatch.GetTimestamp();
            for (;;)
            {
                TimeSpan left = timeout - Since(start);
                uint sliceMs = left.Ticks >= WaitSliceMs * TimeSpan.TicksPerMillisecond
                    ? WaitSliceMs
                    : (uint)Math.Max(0, (left.Ticks + TimeSpan.TicksPerMillisecond - 1) / TimeSpan.TicksPerMillisecond);
                lock (CallLock)
                {
                    if (disposed) return false;
                    Rejoined();
                    int result = NativeMethods.Orvane_WaitForFrame(sliceMs);
                    if (result == WaitNotStartedResult)
                        throw new OrvaneException("Orvane_WaitForFrame returned -1: the library is not started");
                    if (result == WaitFrameResult) return true;
                }
                if (Since(start) >= timeout) return false;
            }
        }

        private static TimeSpan Since(long timestamp)
        {
            long elapsed = System.Diagnostics.Stopwatch.GetTimestamp() - timestamp;
            return TimeSpan.FromTicks((long)(elapsed * ((double)TimeSpan.TicksPerSecond / System.Diagnostics.Stopwatch.Frequency)));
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
            ExpectSize(typeof(OrvaneFrameInfo), OrvaneFrameInfo.Bytes);
            ExpectOffset(typeof(OrvaneFrameInfo), "Size", 0);
            ExpectOffset(typeof(OrvaneFrameInfo), "State", 4);
            ExpectOffset(typeof(OrvaneFrameInfo), "Sequence", 8);
            ExpectOffset(typeof(OrvaneFrameInfo), "IsNew", 16);
            ExpectOffset(typeof(OrvaneFrameInfo), "Timestamp", 20);
            ExpectOffset(typeof(OrvaneFrameInfo), "ReceivedUs", 24);
            ExpectOffset(typeof(OrvaneFrameInfo), "AgeUs", 32);
            ExpectOffset(typeof(OrvaneFrameInfo), "Timing", 40);
            ExpectOffset(typeof(OrvaneFrameInfo), "Held", 44);
            ExpectOffset(typeof(OrvaneFrameInfo), "AtUs", 48);
            ExpectOffset(typeof(OrvaneFrameInfo), "ExtrapolatedUs", 56);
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

        private void ThrowIfDisposed()
        {
            if (disposed) throw new ObjectDisposedException("Orvane.Tracker");
        }

        // Joined, after one more try when not.
        private bool Rejoined()
        {
            if (!joined) joined = Join(true);
            return joined;
        }

        // The states in which the library decoded the latest message (or found none) and set the count.
        private static bool Decoded(FrameState state)
        {
            return state == FrameState.NoMessage || state == FrameState.Frame || state == FrameState.Cleared ||
                   state == FrameState.Stale;
        }

        private static TimeSpan Microseconds(ulong us)
        {
            return us > (ulong)(TimeSpan.MaxValue.Ticks / TicksPerMicrosecond)
                ? TimeSpan.MaxValue
                : TimeSpan.FromTicks((long)us * TicksPerMicrosecond);
        }

        // The first call into the library, with the reasons it may not load made plain.
        private static T CallLibrary<T>(Func<T> call)
        {
            string process = (IntPtr.Size * 8) + "-bit process";
            const string whichDll = "a 32-bit process needs the x86 Orvane.dll, a 64-bit process the x64 one";
            try
            {
                return call();
            }
            catch (DllNotFoundException e)
            {
                throw new OrvaneException("the Orvane library was not found (DllNotFoundException): put Orvane.dll " +
                                          "beside the program (Windows; " + whichDll + ", this is a " + process +
                                          ") or libOrvane.so on the library path (Linux, where a library of the " +
                                          "other bitness is reported as not found too). In Unity the package " +
                                          "com.orvane.tracking brings both in its Runtime/Plugins folder; without " +
                                          "it, put them in Assets/Plugins/x86, Assets/Plugins/x86_64 and " +
                                          "Assets/Plugins/Linux/x86_64, each enabled for its platform and CPU; " +
                                          "a built player loads them from <Game>_Data/Plugins (its x86 or x86_64 " +
                                          "folder)", e);
            }
            catch (BadImageFormatException e)
            {
                throw new OrvaneException("the Orvane library does not match this " + process +
                                          " (BadImageFormatException: the other bitness, or not a library): " +
                                          whichDll, e);
            }
            catch (EntryPointNotFoundException e)
            {
                throw new OrvaneException("the library found as Orvane lacks Orvane_GetVersion or another export: " +
                                          "an Orvane library before 1.1, or not the Orvane library", e);
            }
        }

        // Joins the channel; false when it cannot be joined now (-2). A retry stops first: a
        // second start on a half-open library would return 0 without joining. Orvane_GetVersion comes
        // first: a library that has it (1.1 or later) has every export this file calls.
        private static bool Join(bool retry)
        {
            // Lambdas without captures: the compiler makes each delegate once, so a Poll that retries
            // allocates nothing.
            int result = retry ? CallLibrary(() =>
            {
                NativeMethods.Orvane_Stop();
                return NativeMethods.Orvane_Start();
            }) : CallLibrary(() =>
            {
                NativeMethods.Orvane_GetVersion();
                return NativeMethods.Orvane_Start();
            });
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

    /// <summary>The 1-euro filter's parameters; the defaults suit positions in millimetres.</summary>
    [Serializable]
    public struct SmoothingParameters
    {
        /// <summary>The cutoff at rest, in Hz: lower is steadier.</summary>
        public double MinCutoffHz;
        /// <summary>How the cutoff rises with speed, in Hz per mm/s: higher lags less when moving.</summary>
        public double Beta;
        /// <summary>The cutoff of the speed's own smoothing, in Hz.</summary>
        public double DerivativeCutoffHz;

        public static SmoothingParameters Default
        {
            get { return new SmoothingParameters { MinCutoffHz = 1.0, Beta = 0.05, DerivativeCutoffHz = 1.0 }; }
        }
    }

    /// <summary>The 1-euro filter: a low-pass filter whose cutoff rises with the speed, so that a hand at
    /// rest is steady and a moving one lags little. Per sample, dt seconds after the one before:
    /// alpha(f) = 1 / (1 + tau / dt) with tau = 1 / (2 pi f); the speed (x - previous x) / dt is smoothed
    /// with alpha(DerivativeCutoffHz); cutoff = MinCutoffHz + Beta |smoothed speed|; the output moves by
    /// alpha(cutoff) of the way to x. The first sample passes unchanged; a sample not later than the one
    /// before changes nothing. The same filter as the tools' (tests/cases/one_euro.json).</summary>
    public sealed class OneEuroFilter
    {
        private bool started;
        private double raw;
        private double value;
        private double derivative;
        private double seconds;

        /// <summary>The blend of the latest sample: output = previous + LastWeight (x - previous).</summary>
        public double LastWeight { get; private set; }

        public void Reset()
        {
            started = false;
        }

        public double Filter(double x, double atSeconds, SmoothingParameters parameters)
        {
            if (!started)
            {
                started = true;
                raw = x;
                value = x;
                derivative = 0.0;
                seconds = atSeconds;
                LastWeight = 1.0;
                return value;
            }
            double dt = atSeconds - seconds;
            if (!(dt > 0.0)) return value;
            seconds = atSeconds;
            double speed = (x - raw) / dt;
            raw = x;
            derivative += Alpha(parameters.DerivativeCutoffHz, dt) * (speed - derivative);
            double cutoff = parameters.MinCutoffHz + parameters.Beta * Math.Abs(derivative);
            LastWeight = Alpha(cutoff, dt);
            value += LastWeight * (x - value);
            return value;
        }

        private static double Alpha(double cutoffHz, double dt)
        {
            double tau = 1.0 / (2.0 * Math.PI * cutoffHz);
            return 1.0 / (1.0 + tau / dt);
        }
    }

    /// <summary>A 1-euro filter per hand id and axis, for up to Hands hands at once (or the number
    /// given); each axis of a hand's normalised position follows its position's blend. A hand not seen
    /// for ForgetSeconds, or forgotten, starts afresh. Smooth allocates nothing.</summary>
    public sealed class HandSmoother
    {
        public const int Hands = 64;
        public const double ForgetSeconds = 0.5;

        private readonly int[] ids;
        private readonly bool[] used;
        private readonly bool[] fresh;
        private readonly double[] seen;
        private readonly OneEuroFilter[] axes;
        private readonly double[] norm;

        public HandSmoother() : this(Hands) { }

        /// <param name="hands">the most hands smoothed at once; further ones pass unsmoothed</param>
        public HandSmoother(int hands)
        {
            if (hands < 0) throw new ArgumentOutOfRangeException("hands", hands, "zero or more hands");
            ids = new int[hands];
            used = new bool[hands];
            fresh = new bool[hands];
            seen = new double[hands];
            axes = new OneEuroFilter[hands * 3];
            norm = new double[hands * 3];
            for (int i = 0; i < axes.Length; ++i) axes[i] = new OneEuroFilter();
        }

        public void Reset()
        {
            for (int i = 0; i < used.Length; ++i) used[i] = false;
        }

        /// <summary>Hand id starts afresh when it comes again (a hand that was lost).</summary>
        public void Forget(int id)
        {
            for (int i = 0; i < used.Length; ++i)
            {
                if (used[i] && ids[i] == id) used[i] = false;
            }
        }

        /// <summary>Smooths hands[0 .. count-1] in place, taken at atSeconds.</summary>
        public void Smooth(HandRecord[] hands, int count, double atSeconds, SmoothingParameters parameters)
        {
            for (int i = 0; i < count && i < hands.Length; ++i)
            {
                int slot = SlotFor(hands[i].Id, atSeconds);
                if (slot < 0) continue;  // more hands than slots: the rest pass unsmoothed
                bool first = fresh[slot];
                fresh[slot] = false;
                seen[slot] = atSeconds;
                hands[i].PosX = Axis(slot, 0, hands[i].PosX, ref hands[i].NormX, first, atSeconds, parameters);
                hands[i].PosY = Axis(slot, 1, hands[i].PosY, ref hands[i].NormY, first, atSeconds, parameters);
                hands[i].PosZ = Axis(slot, 2, hands[i].PosZ, ref hands[i].NormZ, first, atSeconds, parameters);
            }
        }

        private double Axis(int slot, int axis, double pos, ref double normalised, bool first, double atSeconds,
                            SmoothingParameters parameters)
        {
            OneEuroFilter filter = axes[slot * 3 + axis];
            double smoothed = filter.Filter(pos, atSeconds, parameters);
            double weight = first ? 1.0 : filter.LastWeight;
            norm[slot * 3 + axis] += weight * (normalised - norm[slot * 3 + axis]);
            normalised = norm[slot * 3 + axis];
            return smoothed;
        }

        private int SlotFor(int id, double atSeconds)
        {
            int free = -1;
            for (int i = 0; i < used.Length; ++i)
            {
                if (used[i] && atSeconds - seen[i] > ForgetSeconds) used[i] = false;
                if (used[i] && ids[i] == id) return i;
                if (!used[i] && free < 0) free = i;
            }
            if (free < 0) return -1;
            used[free] = true;
            fresh[free] = true;
            ids[free] = id;
            norm[free * 3] = norm[free * 3 + 1] = norm[free * 3 + 2] = 0.0;
            for (int axis = 0; axis < 3; ++axis) axes[free * 3 + axis].Reset();
            return free;
        }
    }
}
