// Orvane.cs against the real library while orvane-channel simulates the tracker.
// The simulator's frames derive from their frame number alone (see
// tools/channel/simulated_tracker.h), so every delivered number is checked
// against its own computation of the frame.
//
// usage: mono TrackerTest.exe ORVANE_CHANNEL PEER HEADER
//          ORVANE_CHANNEL  the orvane-channel tool
//          PEER            the test peer: hold-mutex MS holds the channel's lock,
//                          post NAME HEX and post-hands FRAME HANDS post a message
//          HEADER          include/orvane.h, for the version it declares
//          CASES           tests/cases, the tables every consumer is checked against
//        mono TrackerTest.exe --start-fails   with a libOrvane.so whose Orvane_Start gives -1
//        mono TrackerTest.exe --no-library    with no libOrvane.so to be found
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.InteropServices;

namespace Orvane.Tests
{
    // What the simulator posts for frame f, hand i.
    internal static class SimulatedFrames
    {
        private const int CycleFrames = 600;
        private const double GridSteps = 16.0;
        private const double CodeScale = 1048576.0;
        private const double GoldenFraction = 0.6180339887498949;
        private static readonly double[] VolumeMin = { -300.0, 0.0, -200.0 };
        private static readonly double[] VolumeMax = { 300.0, 400.0, 200.0 };
        private static readonly double[] PathCentre = { 0.0, 200.0, 0.0 };
        private static readonly double[] PathAmplitude = { 200.0, 120.0, 120.0 };

        private static double OnGrid(double value)
        {
            return Math.Floor(value * GridSteps) / GridSteps;
        }

        private static double Normalised(double value, int axis)
        {
            return (value - VolumeMin[axis]) / (VolumeMax[axis] - VolumeMin[axis]);
        }

        public static HandRecord Hand(uint frame, int index)
        {
            double theta = 2 * Math.PI * (double)(frame % CycleFrames) / CycleFrames;
            double phi = 2 * Math.PI * ((index * GoldenFraction) % 1.0);
            var hand = new HandRecord();
            hand.Id = index + 1;
            hand.PosX = OnGrid(PathCentre[0] + PathAmplitude[0] * Math.Sin(3 * theta + phi)) + (frame >> 16) / CodeScale;
            hand.PosY = OnGrid(PathCentre[1] + PathAmplitude[1] * Math.Sin(2 * theta + phi)) + (frame & 0xFFFF) / CodeScale;
            hand.PosZ = OnGrid(PathCentre[2] + PathAmplitude[2] * Math.Sin(theta + phi));
            hand.NormX = Normalised(hand.PosX, 0);
            hand.NormY = Normalised(hand.PosY, 1);
            hand.NormZ = Normalised(hand.PosZ, 2);
            return hand;
        }

        // The frame number that rides below the grid of hand 0's position.
        public static uint FrameOf(HandRecord hand)
        {
            uint high = (uint)((ulong)((hand.PosX - VolumeMin[0]) * CodeScale) & 0xFFFF);
            uint low = (uint)((ulong)((hand.PosY - VolumeMin[1]) * CodeScale) & 0xFFFF);
            return high << 16 | low;
        }

        public static Corner Corner(int j)
        {
            var corner = new Corner();
            corner.X = (j & 1) != 0 ? VolumeMax[0] : VolumeMin[0];
            corner.Y = (j & 2) != 0 ? VolumeMax[1] : VolumeMin[1];
            corner.Z = (j & 4) != 0 ? VolumeMax[2] : VolumeMin[2];
            return corner;
        }
    }

    // Just enough JSON for the case tables: objects, arrays, numbers, strings, true, false, null.
    internal static class Json
    {
        public static object Parse(string text)
        {
            int at = 0;
            object value = Value(text, ref at);
            Space(text, ref at);
            if (at != text.Length) throw new FormatException("text after the JSON value at " + at);
            return value;
        }

        private static void Space(string s, ref int at)
        {
            while (at < s.Length && char.IsWhiteSpace(s[at])) ++at;
        }

        private static object Value(string s, ref int at)
        {
            Space(s, ref at);
            if (at >= s.Length) throw new FormatException("a value is missing");
            char c = s[at];
            if (c == '{')
            {
                var obj = new Dictionary<string, object>();
                ++at;
                Space(s, ref at);
                if (s[at] == '}') { ++at; return obj; }
                for (;;)
                {
                    Space(s, ref at);
                    string key = (string)Value(s, ref at);
                    Space(s, ref at);
                    Expect(s, ref at, ':');
                    obj[key] = Value(s, ref at);
                    Space(s, ref at);
                    if (s[at] == '}') { ++at; return obj; }
                    Expect(s, ref at, ',');
                }
            }
            if (c == '[')
            {
                var list = new List<object>();
                ++at;
                Space(s, ref at);
                if (s[at] == ']') { ++at; return list; }
                for (;;)
                {
                    list.Add(Value(s, ref at));
                    Space(s, ref at);
                    if (s[at] == ']') { ++at; return list; }
                    Expect(s, ref at, ',');
                }
            }
            if (c == '"')
            {
                var text = new System.Text.StringBuilder();
                for (++at; s[at] != '"'; ++at)
                {
                    if (s[at] == '\\')
                    {
                        ++at;
                        char e = s[at];
                        if (e == 'u') { text.Append((char)Convert.ToInt32(s.Substring(at + 1, 4), 16)); at += 4; }
                        else text.Append(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                    }
                    else text.Append(s[at]);
                }
                ++at;
                return text.ToString();
            }
            foreach (string word in new[] { "true", "false", "null" })
            {
                if (string.CompareOrdinal(s, at, word, 0, word.Length) == 0)
                {
                    at += word.Length;
                    return word == "null" ? null : (object)(word == "true");
                }
            }
            int start = at;
            while (at < s.Length && "+-.eE0123456789".IndexOf(s[at]) >= 0) ++at;
            return double.Parse(s.Substring(start, at - start), System.Globalization.CultureInfo.InvariantCulture);
        }

        private static void Expect(string s, ref int at, char c)
        {
            if (s[at] != c) throw new FormatException("'" + c + "' expected at " + at);
            ++at;
        }
    }

    internal static class Program
    {
        private const int SimulatedHands = 3;
        private const string SimulatorRate = "100";
        // Every poster and lock holder this test starts ends by itself after this long.
        private const int PosterSeconds = 120;
        // Reaching this is a hang, not a slow machine.
        private static readonly TimeSpan Patience = TimeSpan.FromSeconds(60);
        // A wait that finds nothing lasts at least its timeout.
        private static readonly TimeSpan ShortWait = TimeSpan.FromMilliseconds(200);
        // The stamp with which the test peer posts.
        private const uint PeerStamp = 1234;

        private static readonly string[] ChannelObjects = { "/dev/shm/MacromediaFMOmega", "/dev/shm/MacromediaMutexOmega" };

        private static string channelTool;
        private static string peer;
        private static string header;
        private static string cases;
        private static readonly List<string> failures = new List<string>();

        // Prints every failure and the count; the exit status.
        private static int Summary()
        {
            foreach (string failure in failures) Console.WriteLine("FAILED: " + failure);
            Console.WriteLine(failures.Count == 0 ? "all passed" : failures.Count + " failed");
            return failures.Count == 0 ? 0 : 1;
        }

        private static string current;

        private static void Check(bool condition, string what)
        {
            if (!condition) failures.Add(current + ": " + what);
        }

        private static void CheckEqual<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                failures.Add(current + ": " + what + ": expected " + expected + ", got " + actual);
        }

        private static Process Launch(string program, string arguments)
        {
            var info = new ProcessStartInfo(program, arguments);
            info.UseShellExecute = false;
            info.RedirectStandardOutput = true;
            return Process.Start(info);
        }

        // The simulator clears its pending frame when it ends on SIGTERM.
        private static void Terminate(Process process)
        {
            if (!process.HasExited) Process.Start("kill", "-TERM " + process.Id).WaitForExit();
            if (!process.WaitForExit((int)Patience.TotalMilliseconds)) process.Kill();
        }

        // Runs one action of the test peer to its end.
        private static void RunPeer(string action)
        {
            Process done = Launch(peer, action);
            done.StandardOutput.ReadToEnd();
            done.WaitForExit();
            CheckEqual(0, done.ExitCode, "the peer's " + action);
        }

        // Bounded in time: a simulator outlives this test by at most that, however the test ends.
        private static Process Simulate()
        {
            return Launch(channelTool, "simulate --rate " + SimulatorRate + " --hands " + SimulatedHands +
                                       " --seconds " + PosterSeconds);
        }

        // Waits for a short while in which no frame comes: false, and not before the time is up.
        private static void CheckNothingWithin(Tracker tracker, TimeSpan timeout, string what)
        {
            var clock = Stopwatch.StartNew();
            Check(!tracker.WaitForFrame(timeout), what + ": no frame to wait for");
            Check(clock.Elapsed >= timeout, what + ": the wait lasted its timeout, not " + clock.Elapsed);
        }

        private static string Listeners()
        {
            Process dump = Launch(channelTool, "dump");
            string output = dump.StandardOutput.ReadToEnd();
            dump.WaitForExit();
            int at = output.IndexOf("listeners:", StringComparison.Ordinal);
            return at < 0 ? output : output.Substring(at);
        }

        // Polls until a frame with hands arrives; false at the end of patience.
        private static bool PollHands(Tracker tracker, HandRecord[] hands, out int written, out VolumeRecord volume, out int declared)
        {
            var clock = Stopwatch.StartNew();
            do
            {
                written = tracker.Poll(hands, out volume, out declared);
                if (written > 0) return true;
                System.Threading.Thread.Sleep(5);
            } while (clock.Elapsed < Patience);
            return false;
        }

        private static void CheckSimulated(HandRecord[] hands, int written)
        {
            uint frame = SimulatedFrames.FrameOf(hands[0]);
            for (int i = 0; i < written; ++i)
            {
                HandRecord want = SimulatedFrames.Hand(frame, i);
                HandRecord got = hands[i];
                string hand = "frame " + frame + " hand " + i + " ";
                CheckEqual(want.Id, got.Id, hand + "id");
                CheckEqual(want.PosX, got.PosX, hand + "posX");
                CheckEqual(want.PosY, got.PosY, hand + "posY");
                CheckEqual(want.PosZ, got.PosZ, hand + "posZ");
                CheckEqual(want.NormX, got.NormX, hand + "normX");
                CheckEqual(want.NormY, got.NormY, hand + "normY");
                CheckEqual(want.NormZ, got.NormZ, hand + "normZ");
            }
        }

        private static void CheckVolume(VolumeRecord volume)
        {
            for (int j = 0; j < VolumeRecord.CornerCount; ++j)
            {
                Corner want = SimulatedFrames.Corner(j);
                Corner got = volume[j];
                Check(want.X == got.X && want.Y == got.Y && want.Z == got.Z,
                      "corner " + j + ": expected " + want.X + " " + want.Y + " " + want.Z +
                      ", got " + got.X + " " + got.Y + " " + got.Z);
            }
        }

        private static void Layouts()
        {
            CheckEqual(56, Marshal.SizeOf(typeof(HandRecord)), "HandRecord size");
            CheckEqual(192, Marshal.SizeOf(typeof(VolumeRecord)), "VolumeRecord size");
            CheckEqual(8L, Marshal.OffsetOf(typeof(HandRecord), "PosX").ToInt64(), "PosX offset");
            CheckEqual(48L, Marshal.OffsetOf(typeof(HandRecord), "NormZ").ToInt64(), "NormZ offset");
            CheckEqual(168L, Marshal.OffsetOf(typeof(VolumeRecord), "Corner7").ToInt64(), "Corner7 offset");
            CheckEqual(64, Marshal.SizeOf(typeof(OrvaneFrameInfo)), "OrvaneFrameInfo size");
            CheckEqual(32L, Marshal.OffsetOf(typeof(OrvaneFrameInfo), "AgeUs").ToInt64(), "AgeUs offset");
            CheckEqual(56L, Marshal.OffsetOf(typeof(OrvaneFrameInfo), "ExtrapolatedUs").ToInt64(), "ExtrapolatedUs offset");
            CheckEqual(HeaderNumber("ORVANE_TIMING_HELD"), (int)FrameTiming.Held, "Held's value, as the header defines it");
            CheckEqual(HeaderNumber("ORVANE_HELD_TOO_OLD"), (int)HeldReasons.TooOld, "TooOld's value, as the header defines it");
            CheckEqual("NotStarted NotJoined LockBusy NoMessage Frame Cleared Stale",
                       string.Join(" ", Enum.GetNames(typeof(FrameState))), "the states in order");
            CheckEqual(5, (int)FrameState.Cleared, "Cleared's value");
            CheckEqual(HeaderNumber("ORVANE_STATE_STALE"), (int)FrameState.Stale, "Stale's value, as the header defines it");
            CheckEqual("no post seen since joining", FrameStateText.Describe(FrameState.Stale), "how Stale reads");
            Tracker.CheckLayout();
        }

        // A #define NAME NUMBER of the header; -1 when it has none.
        private static int HeaderNumber(string name)
        {
            foreach (string line in System.IO.File.ReadAllLines(header))
            {
                string[] words = line.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries);
                int value;
                if (words.Length >= 3 && words[0] == "#define" && words[1] == name && int.TryParse(words[2], out value)) return value;
            }
            return -1;
        }

        private static void LibraryVersionIsTheHeaders()
        {
            var numbers = new Dictionary<string, int>();
            foreach (string line in System.IO.File.ReadAllLines(header))
            {
                string[] words = line.Split(' ');
                if (words.Length == 3 && words[0] == "#define" && words[1].StartsWith("ORVANE_VERSION_", StringComparison.Ordinal))
                    numbers[words[1]] = int.Parse(words[2]);
            }
            CheckEqual(3, numbers.Count, "the header's version numbers");
            if (numbers.Count != 3) return;
            CheckEqual(new Version(numbers["ORVANE_VERSION_MAJOR"], numbers["ORVANE_VERSION_MINOR"], numbers["ORVANE_VERSION_PATCH"]),
                       Tracker.LibraryVersion, "the library's version");
        }

        private static void StartedWithoutTracker()
        {
            using (var tracker = new Tracker())
            {
                Check(tracker.Joined, "joined");
                Frame frame = tracker.Poll();
                CheckEqual(0, frame.Hands.Length, "hands without a tracker");
                CheckEqual(0, frame.Declared, "declared without a tracker");
                CheckEqual(0.0, frame.Volume.Corner0.X, "volume before any message");
                CheckEqual(FrameState.NoMessage, frame.State, "the state without a poster");
                CheckEqual(0UL, frame.Sequence, "no frame counted");
                CheckNothingWithin(tracker, ShortWait, "without a poster");
                bool refused = false;
                try
                {
                    tracker.WaitForFrame(TimeSpan.FromTicks(-1));
                }
                catch (ArgumentOutOfRangeException)
                {
                    refused = true;
                }
                Check(refused, "a negative timeout is refused");
                Check(Listeners().Contains("\"localhost:TrackerOutput\""), "listed while open: " + Listeners());
            }
            Check(!Listeners().Contains("localhost:TrackerOutput"), "gone after Dispose: " + Listeners());
        }

        // Two frames from the peer: each handed once, the second waited for.
        private static void APostedFrameIsNewOnce()
        {
            using (var tracker = new Tracker())
            {
                RunPeer("post-hands 1 2");
                Check(tracker.WaitForFrame(Patience), "a frame is waiting once posted");
                Frame first = tracker.Poll();
                CheckEqual(2, first.Hands.Length, "hands");
                CheckEqual(1UL, first.Sequence, "the first frame's sequence");
                Check(first.IsNew, "the first poll hands it");
                CheckEqual(PeerStamp, first.Timestamp, "the poster's stamp");
                CheckEqual(FrameState.Frame, first.State, "the state");
                Check(first.Age >= TimeSpan.Zero && first.Age < Patience, "a small age: " + first.Age);
                Frame again = tracker.Poll();
                CheckEqual(1UL, again.Sequence, "the same frame again");
                Check(!again.IsNew, "handed already");
                CheckEqual(first.Hands[1].PosX, again.Hands[1].PosX, "the same hands again");
                // The allocation-free poll gives the same frame and its facts.
                var hands = new HandRecord[4];
                VolumeRecord volume;
                int declared;
                FrameFacts facts;
                CheckEqual(2, tracker.Poll(hands, out volume, out declared, out facts), "hands into the caller's array");
                CheckEqual(first.Hands[1].PosX, hands[1].PosX, "the same hands into the caller's array");
                CheckEqual(1UL, facts.Sequence, "the facts' sequence");
                Check(!facts.IsNew, "the facts: handed already");
                CheckEqual(PeerStamp, facts.Timestamp, "the facts' stamp");
                CheckEqual(FrameState.Frame, facts.State, "the facts' state");
                Check(facts.Age >= first.Age && facts.Age < Patience, "the facts' age grows: " + facts.Age + " after " + first.Age);
                CheckNothingWithin(tracker, ShortWait, "after the poll handed it");

                RunPeer("post-hands 2 2");
                Check(tracker.WaitForFrame(Patience), "the next frame is waiting");
                Frame second = tracker.Poll();
                CheckEqual(2UL, second.Sequence, "the next frame's sequence");
                Check(second.IsNew, "the next frame is new");
            }
        }

        private static void SimulatedFramesArrive()
        {
            using (var tracker = new Tracker())
            {
                var hands = new HandRecord[SimulatedHands + 2];
                int written, declared;
                VolumeRecord volume;
                if (!PollHands(tracker, hands, out written, out volume, out declared))
                {
                    Check(false, "no frame from the simulator");
                    return;
                }
                CheckEqual(SimulatedHands, written, "written with room to spare");
                CheckEqual(SimulatedHands, declared, "declared");
                CheckEqual(0, hands[SimulatedHands].Id, "the record after the last hand is untouched");
                CheckSimulated(hands, written);
                CheckVolume(volume);

                // Frames keep coming: a later frame number arrives.
                uint first = SimulatedFrames.FrameOf(hands[0]);
                var clock = Stopwatch.StartNew();
                uint later = first;
                while (later == first && clock.Elapsed < Patience)
                {
                    if (PollHands(tracker, hands, out written, out volume, out declared)) later = SimulatedFrames.FrameOf(hands[0]);
                }
                Check(later > first, "a later frame after frame " + first);
                CheckSimulated(hands, written);
            }
        }

        // The simulator's hands at a requested time: ten milliseconds back (one frame at 100 Hz) they
        // lie between two consecutive frames' hands, and the time they stand for is the one asked;
        // now they are carried at most a period past the newest frame, on the same clock as ClockUs.
        private static void HandsAtARequestedTime()
        {
            using (var tracker = new Tracker())
            {
                var hands = new HandRecord[SimulatedHands];
                int written, declared;
                VolumeRecord volume;
                FrameFacts facts;
                if (!PollHands(tracker, hands, out written, out volume, out declared))
                {
                    Check(false, "no frame from the simulator");
                    return;
                }
                uint latest = SimulatedFrames.FrameOf(hands[0]);
                var clock = Stopwatch.StartNew();
                int interpolated = 0, between = 0, extrapolated = 0, asked = 0;
                while (clock.Elapsed < TimeSpan.FromSeconds(1))
                {
                    System.Threading.Thread.Sleep(7);
                    ulong now = Tracker.ClockUs();
                    written = tracker.PollAt(now - 10000, hands, out volume, out declared, out facts);
                    if (written == SimulatedHands && facts.Timing == FrameTiming.Interpolated)
                    {
                        ++interpolated;
                        if (facts.AtUs == now - 10000) ++asked;
                        for (uint f = latest; f < latest + 200; ++f)
                        {
                            // Between two frames the library took: consecutive, or two apart
                            // where the simulator, held up by a loaded machine, skipped one.
                            if (Between(SimulatedFrames.Hand(f, 0), SimulatedFrames.Hand(f + 1, 0), hands[0]) ||
                                Between(SimulatedFrames.Hand(f, 0), SimulatedFrames.Hand(f + 2, 0), hands[0]))
                            {
                                ++between;
                                latest = f;
                                break;
                            }
                        }
                    }
                    Frame ahead = tracker.PollAt(Tracker.ClockUs());
                    if (ahead.Timing == FrameTiming.Extrapolated && ahead.Extrapolated <= TimeSpan.FromMilliseconds(10.5)) ++extrapolated;
                }
                Check(interpolated > 50, "most reads interpolated: " + interpolated);
                CheckEqual(interpolated, between, "interpolated hands lie between two consecutive frames'");
                CheckEqual(interpolated, asked, "interpolated hands stand for the time asked");
                Check(extrapolated > 50, "reads now extrapolated within a period: " + extrapolated);
            }
        }

        // Coordinate by coordinate between two hands (the code below the grid aside).
        private static bool Between(HandRecord a, HandRecord b, HandRecord got)
        {
            const double slack = 1e-3;
            return Math.Min(a.PosZ, b.PosZ) - slack <= got.PosZ && got.PosZ <= Math.Max(a.PosZ, b.PosZ) + slack &&
                   Math.Min(a.PosX, b.PosX) - slack <= got.PosX && got.PosX <= Math.Max(a.PosX, b.PosX) + slack &&
                   a.Id == got.Id;
        }

        // The filter against tests/cases/one_euro.json, as every implementation of it is checked.
        private static void FilterGivesTheResponsesOfItsFormula()
        {
            var table = (Dictionary<string, object>)Json.Parse(System.IO.File.ReadAllText(cases + "/one_euro.json"));
            int checks = 0;
            foreach (Dictionary<string, object> c in (List<object>)table["cases"])
            {
                var parameters = new SmoothingParameters
                {
                    MinCutoffHz = (double)c["minCutoffHz"],
                    Beta = (double)c["beta"],
                    DerivativeCutoffHz = (double)c["derivativeCutoffHz"],
                };
                double dt = (double)c["dtSeconds"], speed = (double)c["speed"];
                bool step = (string)c["input"] == "step";
                var filter = new OneEuroFilter();
                int sample = 0;
                double output = 0.0;
                foreach (Dictionary<string, object> check in (List<object>)c["checks"])
                {
                    int until = (int)(double)check["sample"];
                    for (; sample <= until; ++sample)
                    {
                        double t = sample * dt;
                        output = filter.Filter(step ? (sample == 0 ? 0.0 : 1.0) : speed * t, t, parameters);
                    }
                    double want = (double)check["value"];
                    Check(Math.Abs(output - want) <= (double)check["tolerance"],
                          c["name"] + ", sample " + until + ": " + output + " not " + want);
                    ++checks;
                }
            }
            Check(checks >= 4, "the table's checks ran: " + checks);
            var smoother = new HandSmoother();
            var hands = new[] { new HandRecord { Id = 4, PosX = 0, NormX = 0 } };
            smoother.Smooth(hands, 1, 1.0, SmoothingParameters.Default);
            hands[0].PosX = 10;
            hands[0].NormX = 1;
            smoother.Smooth(hands, 1, 1.01, SmoothingParameters.Default);
            Check(hands[0].PosX > 0 && hands[0].PosX < 10, "a hand's step is smoothed: " + hands[0].PosX);
            Check(Math.Abs(hands[0].NormX - hands[0].PosX / 10) < 1e-12, "its normalised position follows: " + hands[0].NormX);
        }

        // Waiting then polling hands each frame once, in order, as the simulator posts them.
        private static void WaitedFramesComeOnceEach()
        {
            using (var tracker = new Tracker())
            {
                ulong previous = 0;
                uint previousNumber = 0;
                for (int i = 0; i < 5; ++i)
                {
                    if (!tracker.WaitForFrame(Patience))
                    {
                        Check(false, "no frame within " + Patience);
                        return;
                    }
                    Frame frame = tracker.Poll();
                    Check(frame.IsNew, "a waited-for frame is new");
                    Check(frame.Sequence > previous, "sequence " + frame.Sequence + " after " + previous);
                    CheckEqual(FrameState.Frame, frame.State, "the state");
                    Check(frame.Age < Patience, "a small age: " + frame.Age);
                    CheckEqual(SimulatedHands, frame.Hands.Length, "hands");
                    if (frame.Hands.Length == 0) return;
                    uint number = SimulatedFrames.FrameOf(frame.Hands[0]);
                    Check(number > previousNumber, "frame " + number + " after frame " + previousNumber);
                    CheckSimulated(frame.Hands, frame.Hands.Length);
                    previous = frame.Sequence;
                    previousNumber = number;
                }
            }
        }

        // A simulator that ends cleanly clears its pending frame: the latest frame stays, Cleared.
        private static void ClearedOnceThePosterLeaves()
        {
            Process simulator = Simulate();
            using (var tracker = new Tracker())
            {
                var hands = new HandRecord[SimulatedHands];
                int written, declared;
                VolumeRecord volume;
                Check(PollHands(tracker, hands, out written, out volume, out declared), "a frame arrives");
                Terminate(simulator);
                CheckEqual(0, simulator.ExitCode, "the simulator's exit status");
                Frame frame = tracker.Poll();
                CheckEqual(FrameState.Cleared, frame.State, "the state once the poster cleared its frame");
                CheckEqual(SimulatedHands, frame.Hands.Length, "the latest frame's hands");
                if (frame.Hands.Length > 0) CheckSimulated(frame.Hands, frame.Hands.Length);
            }
        }

        private static void ShortArrayGetsTheFirstHandsAndTheDeclaredCount()
        {
            using (var tracker = new Tracker())
            {
                var hands = new HandRecord[SimulatedHands - 1];
                int written, declared;
                VolumeRecord volume;
                Check(PollHands(tracker, hands, out written, out volume, out declared), "a frame arrives");
                CheckEqual(hands.Length, written, "written into the short array");
                CheckEqual(SimulatedHands, declared, "declared");
                CheckSimulated(hands, written);
                CheckVolume(volume);

                written = tracker.Poll(new HandRecord[0], out volume, out declared);
                CheckEqual(0, written, "written into an empty array");
                CheckEqual(SimulatedHands, declared, "declared to an empty array");
            }
        }

        private static void FramePollGrowsToTheDeclaredHands()
        {
            using (var tracker = new Tracker(1))
            {
                var clock = Stopwatch.StartNew();
                Frame frame = tracker.Poll();
                while (frame.Hands.Length < SimulatedHands && clock.Elapsed < Patience) frame = tracker.Poll();
                CheckEqual(SimulatedHands, frame.Hands.Length, "hands once the room has grown");
                CheckEqual(SimulatedHands, frame.Declared, "declared");
                if (frame.Hands.Length > 0) CheckSimulated(frame.Hands, frame.Hands.Length);
                CheckVolume(frame.Volume);
            }
        }

        private static void StartStopTwice()
        {
            for (int round = 0; round < 2; ++round)
            {
                var tracker = new Tracker();
                var hands = new HandRecord[SimulatedHands];
                int written, declared;
                VolumeRecord volume;
                Check(PollHands(tracker, hands, out written, out volume, out declared), "round " + round + ": a frame arrives");
                CheckSimulated(hands, written);
                bool refused = false;
                try
                {
                    new Tracker().Dispose();
                }
                catch (OrvaneException)
                {
                    refused = true;
                }
                Check(refused, "round " + round + ": a second open tracker is refused");
                tracker.Dispose();
                tracker.Dispose();
                bool disposed = false;
                try
                {
                    tracker.Poll(hands, out volume, out declared);
                }
                catch (ObjectDisposedException)
                {
                    disposed = true;
                }
                Check(disposed, "round " + round + ": Poll after Dispose throws");
            }
        }

        // A message that declares far more hands than it carries: each of the three arrays
        // declares n elements of two bytes (booleans), so the count is set and hand 0 fails.
        private static string DeclaringWithoutHands(int n)
        {
            var bytes = new List<byte> { 3 };
            Action<string> key = text =>
            {
                bytes.Add((byte)(text.Length >> 8));
                bytes.Add((byte)text.Length);
                foreach (char c in text) bytes.Add((byte)c);
            };
            Action<int> strictArrayHead = count =>
            {
                bytes.Add(10);
                for (int shift = 24; shift >= 0; shift -= 8) bytes.Add((byte)(count >> shift));
            };
            key("Hand");
            bytes.Add(3);
            foreach (string array in new[] { "HandPos", "HandIDs", "HandPosNormalized" })
            {
                key(array);
                strictArrayHead(n);
                for (int i = 0; i < n; ++i) bytes.AddRange(new byte[] { 1, 0 });
            }
            key("TrackingVolume");
            strictArrayHead(0);
            bytes.AddRange(new byte[] { 0, 0, 9, 0, 0, 9 });
            return BitConverter.ToString(bytes.ToArray()).Replace("-", "");
        }

        // Poll() grows its room to what the tracker declares, up to MaxCapacity: the count
        // comes from another process.
        private static void ADeclaredCountBeyondTheBoundIsNotAllocated()
        {
            const int declaredHands = 5000;
            using (var tracker = new Tracker())
            {
                Process poster = Launch(peer, "post localhost:TrackerOutput " + DeclaringWithoutHands(declaredHands));
                poster.StandardOutput.ReadToEnd();
                poster.WaitForExit();
                CheckEqual(0, poster.ExitCode, "the peer posted the message");
                Frame frame = tracker.Poll();
                CheckEqual(declaredHands, frame.Declared, "declared");
                CheckEqual(0, frame.Hands.Length, "hands delivered");
                CheckEqual(Tracker.MaxCapacity, tracker.Capacity, "room after the poll");
            }
        }

        // The reasons that the binding gives, from a library whose Orvane_Start fails with -1
        // and with none to be found. A failed start leaves no tracker open.
        private static int ExpectFailure(string mode)
        {
            string[] wanted = mode == "--start-fails"
                ? new[] { "Orvane_Start returned -1" }
                : new[] { "the Orvane library was not found", "32-bit process needs the x86 Orvane.dll", "64-bit process the x64",
                          "beside the program", "libOrvane.so on the library path", "Runtime/Plugins", "Assets/Plugins/x86_64",
                          "<Game>_Data/Plugins" };
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                current = mode + " attempt " + attempt;
                try
                {
                    new Tracker().Dispose();
                    Check(false, "the tracker started");
                }
                catch (OrvaneException e)
                {
                    foreach (string part in wanted) Check(e.Message.Contains(part), "the reason: " + e.Message);
                }
            }
            return Summary();
        }

        // Orvane_Start gives -2 while another process holds the channel's lock; the tracker
        // joins on the first Poll after the lock is free again.
        private static void JoinsOnceTheLockIsFree()
        {
            Process holder = Launch(peer, "hold-mutex " + PosterSeconds * 1000);
            try
            {
                CheckEqual("ready", holder.StandardOutput.ReadLine(), "the peer holds the lock");
                using (var tracker = new Tracker())
                {
                    Check(!tracker.Joined, "not joined while the lock is held");
                    holder.Kill();  // a dead owner's lock is taken as abandoned; it would let go by itself later
                    holder.WaitForExit();
                    var hands = new HandRecord[SimulatedHands];
                    int written, declared;
                    VolumeRecord volume;
                    Check(PollHands(tracker, hands, out written, out volume, out declared), "a frame once joined");
                    Check(tracker.Joined, "joined after the lock was freed");
                    CheckSimulated(hands, written);
                }
            }
            finally
            {
                if (!holder.HasExited) holder.Kill();
            }
        }

        private static void Run(string name, Action test)
        {
            current = name;
            int before = failures.Count;
            try
            {
                test();
            }
            catch (Exception e)
            {
                failures.Add(name + ": " + e);
            }
            Console.WriteLine((failures.Count == before ? "ok   " : "FAIL ") + name);
        }

        private static int Main(string[] args)
        {
            if (args.Length == 1 && (args[0] == "--start-fails" || args[0] == "--no-library")) return ExpectFailure(args[0]);
            if (args.Length != 4)
            {
                Console.Error.WriteLine("usage: mono TrackerTest.exe ORVANE_CHANNEL PEER HEADER CASES | --start-fails | --no-library");
                return 2;
            }
            channelTool = args[0];
            peer = args[1];
            header = args[2];
            cases = args[3];
            // No message left over from an earlier run: the channel starts empty.
            foreach (string name in ChannelObjects) System.IO.File.Delete(name);
            Run("layouts", Layouts);
            Run("the filter gives the responses of its formula", FilterGivesTheResponsesOfItsFormula);
            Run("the library's version is the header's", LibraryVersionIsTheHeaders);
            Run("started without a tracker", StartedWithoutTracker);
            Run("a posted frame is new once", APostedFrameIsNewOnce);
            foreach (string name in ChannelObjects) System.IO.File.Delete(name);

            Process simulator = Simulate();
            try
            {
                Run("simulated frames arrive", SimulatedFramesArrive);
                Run("waited-for frames come once each", WaitedFramesComeOnceEach);
                Run("hands at a requested time", HandsAtARequestedTime);
                Run("a short array gets the first hands and the declared count", ShortArrayGetsTheFirstHandsAndTheDeclaredCount);
                Run("Poll() grows to the declared hands", FramePollGrowsToTheDeclaredHands);
                Run("start and stop twice", StartStopTwice);
                Run("joins once the lock is free", JoinsOnceTheLockIsFree);
            }
            finally
            {
                Terminate(simulator);
            }
            Run("a declared count beyond the bound is not allocated", ADeclaredCountBeyondTheBoundIsNotAllocated);
            Run("cleared once the poster leaves", ClearedOnceThePosterLeaves);
            CheckEqual(0, simulator.ExitCode, "the simulator's exit status");
            Console.WriteLine("simulator: " + simulator.StandardOutput.ReadToEnd().Trim());

            return Summary();
        }
    }
}
