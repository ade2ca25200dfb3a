// The Unity package's engine-free core (Runtime/Core) under Mono, against the
// real library, while test peers and orvane-channel simulate post. No Unity
// editor is involved: OrvaneTracker (the MonoBehaviour) only forwards to this.
//
// usage: mono CoreTest.exe ORVANE_CHANNEL PEER CASES
//          ORVANE_CHANNEL  the orvane-channel tool (simulate posts frames)
//          PEER            the test peer: post-hands FRAME HANDS posts hands 1..HANDS,
//                          hold-mutex MS holds the channel's lock
//          CASES           the folder of the shared case tables (hand_presence.json)
// Every process it starts ends by itself: the simulator after --seconds, the
// lock holder after its MS.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using Orvane.Tracking;

namespace Orvane.Tests
{
    internal static class CoreTest
    {
        // Reaching this is a hang, not a slow machine.
        private static readonly TimeSpan Patience = TimeSpan.FromSeconds(20);
        private const int PosterSeconds = 60;
        private const int DefaultRoom = OrvaneTrackerCore.DefaultCapacity;
        private const string SimulatorRate = "100";
        private static readonly string[] ChannelObjects = { "/dev/shm/MacromediaFMOmega", "/dev/shm/MacromediaMutexOmega" };

        private static string channelTool;
        private static string peer;
        private static string casesFolder;
        private static readonly List<string> failures = new List<string>();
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

        private static void RunPeer(string action)
        {
            Process done = Launch(peer, action);
            done.StandardOutput.ReadToEnd();
            done.WaitForExit();
            CheckEqual(0, done.ExitCode, "the peer's " + action);
        }

        // A simulator that ends by itself after PosterSeconds, whatever becomes of this test.
        private static Process Simulate(int hands)
        {
            return Launch(channelTool, "simulate --rate " + SimulatorRate + " --hands " + hands + " --seconds " + PosterSeconds);
        }

        // SIGTERM: the simulator clears its pending frame as it ends.
        private static void Terminate(Process process)
        {
            if (!process.HasExited) Process.Start("kill", "-TERM " + process.Id).WaitForExit();
            if (!process.WaitForExit((int)Patience.TotalMilliseconds)) process.Kill();
        }

        // What the events told, in order: "found 1", "lost 2", "frame".
        private sealed class Recorder
        {
            public readonly List<string> Events = new List<string>();

            public Recorder(OrvaneTrackerCore core)
            {
                core.HandFound += id => Events.Add("found " + id);
                core.HandLost += id => Events.Add("lost " + id);
                core.FrameArrived += () => Events.Add("frame");
            }

            public string Take()
            {
                string all = string.Join(", ", Events);
                Events.Clear();
                return all;
            }
        }

        // Updates as a game would, until the condition holds; false at the end of patience.
        // When the latest Update began: the core reads its clock first thing in Update, so a handler
        // that runs later in the same Update (behind others that may take long) dates its frame by this.
        private static long updateStartedAt;

        private static bool UpdateUntil(OrvaneTrackerCore core, Func<bool> condition)
        {
            var clock = Stopwatch.StartNew();
            while (clock.Elapsed < Patience)
            {
                updateStartedAt = Stopwatch.GetTimestamp();
                core.Update();
                if (condition()) return true;
                System.Threading.Thread.Sleep(1);
            }
            return false;
        }

        // Starts core and waits until its library is on the channel, so that what a peer posts next
        // is a new frame to it and not a message that was there before it joined (stale).
        private static void StartJoined(OrvaneTrackerCore core)
        {
            core.Start();
            Check(UpdateUntil(core, () => core.Facts.State != FrameState.NotStarted && core.Facts.State != FrameState.NotJoined),
                  "the core joins the channel: " + core.Status);
        }

        // --- the found / lost rule and the conversion, without the library ---

        private static HandRecord[] Ids(params int[] ids)
        {
            var hands = new HandRecord[ids.Length];
            for (int i = 0; i < ids.Length; ++i) hands[i].Id = ids[i];
            return hands;
        }

        // The shared table of cases, and what it does not cover: the room of the presence, and ids
        // of zero and below.
        private static void PresenceRuleAgainstTheTable()
        {
            AgainstTheTable("hand_presence.json", PresenceCases.Run, 8);
            var presence = new HandPresence(4);
            presence.Update(Ids(5, 6, 7, 8, 9), 5);
            CheckEqual(4, presence.FoundCount, "beyond the capacity, the first hands count");
            CheckEqual(8, presence.Found(3), "the fourth hand found");
            // Any int is an id, zero and negative ones too.
            presence.Update(Ids(-7, 0), 2);
            CheckEqual(4, presence.LostCount, "the four hands before lost");
            Check(presence.FoundCount == 2 && presence.Found(0) == -7 && presence.Found(1) == 0, "ids -7 and 0 found");
        }

        private static void ConversionToUnity()
        {
            var rows = new[]
            {
                Tuple.Create(SpaceConversion.Default, new[] { 0.1, 0.2, -0.3 }),
                Tuple.Create(With(TrackerAxis.X, TrackerAxis.Y, TrackerAxis.Z, TrackerHandedness.LeftHanded, 0.001), new[] { 0.1, 0.2, 0.3 }),
                Tuple.Create(With(TrackerAxis.X, TrackerAxis.Z, TrackerAxis.Y, TrackerHandedness.RightHanded, 0.001), new[] { 0.1, 0.3, -0.2 }),
                Tuple.Create(With(TrackerAxis.Y, TrackerAxis.X, TrackerAxis.Z, TrackerHandedness.LeftHanded, 0.01), new[] { 2.0, 1.0, 3.0 }),
            };
            foreach (var row in rows)
            {
                double x, y, z;
                row.Item1.ToUnity(100, 200, 300, out x, out y, out z);
                double[] want = row.Item2;
                Check(Near(want[0], x) && Near(want[1], y) && Near(want[2], z),
                      "(100, 200, 300) mm with " + row.Item1.UnityXFrom + row.Item1.UnityYFrom + row.Item1.UnityZFrom + " " +
                      row.Item1.Handedness + ": expected " + string.Join(" ", want) + ", got " + x + " " + y + " " + z);
            }
            Check(SpaceConversion.Default.IsPermutation, "the default maps each axis once");
            Check(!With(TrackerAxis.X, TrackerAxis.X, TrackerAxis.Z, TrackerHandedness.RightHanded, 1).IsPermutation, "x twice is no permutation");
        }

        private static SpaceConversion With(TrackerAxis x, TrackerAxis y, TrackerAxis z, TrackerHandedness handedness, double scale)
        {
            var conversion = new SpaceConversion();
            conversion.UnityXFrom = x;
            conversion.UnityYFrom = y;
            conversion.UnityZFrom = z;
            conversion.Handedness = handedness;
            conversion.MetresPerUnit = scale;
            return conversion;
        }

        private static bool Near(double a, double b)
        {
            return Math.Abs(a - b) < 1e-12;
        }

        // --- against the library ---

        // The peer's frame f, hand i: id i + 1 at (100 f + 10 i + 1, + 2, + 3).
        private static void CheckPeerHands(OrvaneTrackerCore core, int frame, int hands)
        {
            CheckEqual(hands, core.HandCount, "frame " + frame + ": hands");
            for (int i = 0; i < Math.Min(hands, core.HandCount); ++i)
            {
                double basis = frame * 100.0 + i * 10.0;
                HandRecord hand = core.Hands[i];
                CheckEqual(i + 1, hand.Id, "frame " + frame + " hand " + i + " id");
                Check(hand.PosX == basis + 1 && hand.PosY == basis + 2 && hand.PosZ == basis + 3,
                      "frame " + frame + " hand " + i + " at " + hand.PosX + " " + hand.PosY + " " + hand.PosZ);
            }
        }

        // Hands come and go as the peer posts 2, 3, 1 and 0 hands; then the tracker falls silent.
        // With throwing: a handler subscribed to every event before the recorder throws each time.
        // The recorder must hear exactly what it hears without it, frame after frame, and each of
        // the thrower's three handlers is logged once.
        private static void HandsComeAndGo(bool throwing)
        {
            var core = new OrvaneTrackerCore(8);
            // Long while the peer posts (starting a process may take a while), short for the silence.
            core.Silence = TimeSpan.FromSeconds(10);
            var logged = new List<string>();
            core.Log = e => logged.Add(e.Message);
            if (throwing)
            {
                core.HandFound += id => { throw new InvalidOperationException("found " + id); };
                core.HandLost += id => { throw new InvalidOperationException("lost " + id); };
                core.FrameArrived += () => { throw new InvalidOperationException("frame"); };
            }
            var recorder = new Recorder(core);
            long lastArrival = 0;
            core.FrameArrived += () => lastArrival = updateStartedAt;
            StartJoined(core);
            try
            {
                var posts = new[]
                {
                    Tuple.Create(1, 2, "found 1, found 2, frame"),
                    Tuple.Create(2, 3, "found 3, frame"),
                    Tuple.Create(3, 3, "frame"),
                    Tuple.Create(4, 1, "lost 2, lost 3, frame"),
                    Tuple.Create(5, 0, "lost 1, frame"),
                    Tuple.Create(6, 2, "found 1, found 2, frame"),
                };
                long arrived = 0;
                foreach (var post in posts)
                {
                    RunPeer("post-hands " + post.Item1 + " " + post.Item2);
                    Check(UpdateUntil(core, () => core.FramesArrived > arrived), "frame " + post.Item1 + " arrives");
                    arrived = core.FramesArrived;
                    CheckEqual(post.Item3, recorder.Take(), "the events of frame " + post.Item1);
                    CheckPeerHands(core, post.Item1, post.Item2);
                    CheckEqual(FrameState.Frame, core.Facts.State, "the state");
                }
                // No new frame for longer than Silence: every hand is lost, and no frame arrives.
                core.Silence = TimeSpan.FromMilliseconds(300);
                Check(UpdateUntil(core, () => core.HandCount == 0), "the hands are lost once the tracker is silent");
                TimeSpan silent = TimeSpan.FromTicks((Stopwatch.GetTimestamp() - lastArrival) * TimeSpan.TicksPerSecond / Stopwatch.Frequency);
                Check(silent >= core.Silence, "not before the silence: " + silent + " after the last frame");
                CheckEqual("lost 1, lost 2", recorder.Take(), "the events of silence");
                CheckEqual(0L, core.FramesSkipped, "frames skipped, one post at a time");
            }
            finally
            {
                Check(core.Stop(), "stopped");
            }
            Check(core.Failure == null, "no failure: " + core.Failure);
            // found 1 2 3 1 2, lost 2 3 1 (frames) and 1 2 (silence), six frames.
            CheckEqual(throwing ? 16L : 0L, core.HandlerFailures, "the exceptions thrown by handlers");
            CheckEqual(throwing ? 3 : 0, logged.Count, "handlers logged, once each: " + string.Join(" | ", logged));
            Check(logged.TrueForAll(m => m.Contains("threw")), "the log says a handler threw: " + string.Join(" | ", logged));
        }

        // One OrvaneTracker per process: a second refuses at once and says why, while the first (and a
        // core of another kind, as the XR Hands provider is) go on taking frames from the one loop.
        private static void SecondCoreReportsTheFirst()
        {
            var first = new OrvaneTrackerCore();
            var second = new OrvaneTrackerCore();
            var provider = new OrvaneTrackerCore(DefaultRoom, PalmHands.Consumer);
            StartJoined(first);
            second.Start();
            provider.Start();
            try
            {
                Check(!second.Running, "the second does not run");
                Check(second.Failure != null && second.Status.Contains("another OrvaneTracker is running"),
                      "the second says so at once: " + second.Status);
                CheckEqual(second.Status, second.Failure == null ? "" : second.Failure.Message, "Status is the failure");
                RunPeer("post-hands 30 2");
                Check(UpdateUntil(first, () => first.FramesArrived > 0), "the first takes a frame");
                Check(UpdateUntil(provider, () => provider.FramesArrived > 0), "the other kind takes it too");
                CheckPeerHands(first, 30, 2);
                CheckPeerHands(provider, 30, 2);
                Check(first.Failure == null && provider.Failure == null, "no failure for the running ones");
                Check(first.Stop(), "the first stopped");
                second.Start();
                Check(second.Running && second.Failure == null, "the second starts once the first stopped: " + second.Status);
            }
            finally
            {
                first.Stop();
                Check(second.Stop(), "the second stopped");
                Check(provider.Stop(), "the provider's core stopped");
            }
        }

        // Another process holds the channel's lock as the core starts: Status says that it waits for
        // the lock (not "not started") within well under the lock's one-second wait, and once the
        // holder lets go, frames come.
        private static void StatusWhileTheLockIsHeld()
        {
            Process holder = Launch(peer, "hold-mutex 3000");
            var core = new OrvaneTrackerCore();
            try
            {
                CheckEqual("ready", holder.StandardOutput.ReadLine(), "the peer holds the lock");
                core.Start();
                var clock = Stopwatch.StartNew();
                bool waiting = UpdateUntil(core, () => core.Status == OrvaneTrackerCore.WaitingForLockStatus);
                Console.WriteLine("status: \"" + core.Status + "\" after " + clock.ElapsedMilliseconds + " ms while another process holds the lock");
                Check(waiting && clock.Elapsed < TimeSpan.FromMilliseconds(900), "the status says it waits for the lock, after " + clock.Elapsed);
                holder.WaitForExit();
                RunPeer("post-hands 40 1");
                Check(UpdateUntil(core, () => core.FramesArrived > 0), "a frame once the lock is free");
                CheckEqual(FrameStateText.Describe(FrameState.Frame), core.Status, "the status once frames come");
            }
            finally
            {
                if (!holder.HasExited) holder.Kill();
                holder.WaitForExit();
                Check(core.Stop(), "stopped");
            }
        }

        // The simulator's frame number rides below the grid of hand 0's x and y (see
        // tools/channel/simulated_tracker.h): x from -300, y from 0, in 2^-20 steps.
        private static uint SimulatedFrame(HandRecord hand)
        {
            uint high = (uint)((ulong)((hand.PosX + 300.0) * 1048576.0) & 0xFFFF);
            uint low = (uint)((ulong)(hand.PosY * 1048576.0) & 0xFFFF);
            return high << 16 | low;
        }

        // The simulator's frames, in order and each once; no allocation on the Update path once
        // running; a simulator that ends clears its frame and loses every hand; one with more
        // hands finds them.
        private static void SimulatedFramesInOrder()
        {
            foreach (string name in ChannelObjects) System.IO.File.Delete(name);
            Process simulator = Simulate(2);
            var core = new OrvaneTrackerCore();
            // Silence is checked above; a stalled machine must not lose the hands here.
            core.Silence = TimeSpan.FromSeconds(10);
            var recorder = new Recorder(core);
            ulong lastSequence = 0;
            long lastFrame = -1;  // frames count from 0 in each simulator
            int outOfOrder = 0;
            core.FrameArrived += () =>
            {
                FrameFacts facts = core.Facts;
                uint frame = core.HandCount > 0 ? SimulatedFrame(core.Hands[0]) : 0;
                if (facts.Sequence <= lastSequence || frame <= lastFrame || !facts.IsNew) ++outOfOrder;
                lastSequence = facts.Sequence;
                lastFrame = frame;
            };
            core.Start();
            try
            {
                Check(UpdateUntil(core, () => core.FramesArrived >= 20), "20 frames arrive");
                CheckEqual("found 1, found 2", recorder.Events.Count >= 2 ? recorder.Events[0] + ", " + recorder.Events[1] : "",
                           "the hands found first");
                recorder.Events.Clear();
                // Room for the events to come, so that the recorder allocates nothing itself.
                recorder.Events.Capacity = 4096;

                // Running: every further Update allocates nothing on this thread. Two windows: the
                // first still meets code paths for the first time.
                const int measuredFrames = 200;
                long[] allocated = new long[2];
                for (int window = 0; window < allocated.Length; ++window)
                {
                    long arrivedBefore = core.FramesArrived;
                    long updates = 0;
                    var clock = Stopwatch.StartNew();  // made before the count: it is an object
                    long before = GC.GetAllocatedBytesForCurrentThread();
                    while (core.FramesArrived - arrivedBefore < measuredFrames && clock.Elapsed < Patience)
                    {
                        core.Update();
                        ++updates;
                        System.Threading.Thread.Sleep(1);
                    }
                    allocated[window] = GC.GetAllocatedBytesForCurrentThread() - before;
                    long measured = core.FramesArrived - arrivedBefore;
                    Console.WriteLine("allocation: window " + window + ": " + allocated[window] + " bytes over " + measured +
                                      " frames and " + updates + " Updates on the main thread; frames skipped so far " +
                                      core.FramesSkipped);
                    CheckEqual((long)measuredFrames, measured, "frames measured");
                }
                CheckEqual(0L, allocated[1], "bytes allocated by Update while frames arrive, once running");
                CheckEqual(0, outOfOrder, "frames out of order or twice");
                int frameEvents = recorder.Events.FindAll(e => e == "frame").Count;
                CheckEqual(recorder.Events.Count, frameEvents, "no hand event while the same hands stay: " + recorder.Take());
                recorder.Events.Clear();

                // The simulator ends and clears its frame: both hands are lost at once.
                Terminate(simulator);
                CheckEqual(0, simulator.ExitCode, "the simulator's exit status");
                Check(UpdateUntil(core, () => core.Facts.State == FrameState.Cleared), "the state turns Cleared");
                // Frames posted before the end may still arrive first; then both hands go at once.
                string clearing = recorder.Take();
                Check(System.Text.RegularExpressions.Regex.IsMatch(clearing, "^(frame, )*lost 1, lost 2$"),
                      "the events once the channel is cleared: " + clearing);
                CheckEqual(0, core.HandCount, "no live hands once cleared");

                // Another simulator with three hands: all three are found.
                lastFrame = -1;
                simulator = Simulate(3);
                Check(UpdateUntil(core, () => core.HandCount == 3), "three hands from the next simulator");
                string events = recorder.Take();
                Check(events.StartsWith("found 1, found 2, found 3, frame", StringComparison.Ordinal), "the hands found: " + events);
                Terminate(simulator);
            }
            finally
            {
                if (!simulator.HasExited) Terminate(simulator);
                Check(core.Stop(), "stopped");
            }
            CheckEqual(0, outOfOrder, "frames out of order or twice, overall");
            Check(core.Failure == null, "no failure: " + core.Failure);
        }

        // The handedness rule against its shared table.
        private static void HandednessAgainstTheTable()
        {
            AgainstTheTable("handedness.json", HandednessCases.Run, 5);
        }

        private delegate List<string> CaseRunner(string tableJson, out int cases);

        // Every difference between a rule and its table of cases, which holds at least atLeast cases.
        private static void AgainstTheTable(string table, CaseRunner run, int atLeast)
        {
            int cases;
            foreach (string difference in run(System.IO.File.ReadAllText(System.IO.Path.Combine(casesFolder, table)), out cases))
                failures.Add(current + ": " + difference);
            Console.WriteLine(table + ": " + cases + " cases");
            Check(cases >= atLeast, "the table's cases: " + cases);
        }

        // Where the simulator puts hand index in frame f, as tools/channel/simulated_tracker.h
        // documents it: a path on a 1/16 mm grid, with the frame number in the bits below it.
        private static void SimulatedPosition(uint frame, int index, out double x, out double y, out double z)
        {
            const double grid = 16.0, code = 1048576.0;
            double theta = 2 * Math.PI * (frame % 600) / 600.0;
            double phi = 2 * Math.PI * ((index * 0.6180339887498949) % 1.0);
            x = Math.Floor(200.0 * Math.Sin(3 * theta + phi) * grid) / grid + (frame >> 16) / code;
            y = Math.Floor((200.0 + 120.0 * Math.Sin(2 * theta + phi)) * grid) / grid + (frame & 0xFFFF) / code;
            z = Math.Floor(120.0 * Math.Sin(theta + phi) * grid) / grid;
        }

        // The XR Hands provider's engine-free half against the simulator, hand 2 blinking every half
        // second: each tracked palm is where the simulator put that id, in Unity's metres (z negated);
        // a side is tracked exactly while its hand is in the frame; the two hands keep their sides as
        // they cross; the first sides follow the rule; Update allocates nothing once running.
        private static void XRHandsPalmsFollowTheSimulator()
        {
            const int blinkFrames = 50;
            Process simulator = Launch(channelTool, "simulate --rate " + SimulatorRate + " --hands 2 --blink 2 --blink-every 0.5 --seconds " + PosterSeconds);
            var palms = new PalmHands();
            palms.Core.Silence = TimeSpan.FromSeconds(10);
            palms.Start();
            var sideOf = new Dictionary<int, HandSide>();
            int frames = 0, crossed = 0, blinks = 0, misplaced = 0, mistracked = 0, swapped = 0;
            bool hand2Before = false;
            long seen = 0;
            long[] allocated = new long[2];
            try
            {
                for (int window = 0; window < 3; ++window)
                {
                    int target = frames + 150;
                    var clock = Stopwatch.StartNew();
                    long before = GC.GetAllocatedBytesForCurrentThread();
                    while (frames < target && clock.Elapsed < Patience)
                    {
                        palms.Update();
                        System.Threading.Thread.Sleep(1);
                        if (palms.Core.FramesArrived == seen || palms.Core.HandCount == 0) continue;
                        seen = palms.Core.FramesArrived;
                        ++frames;
                        uint frame = SimulatedFrame(palms.Core.Hands[0]);
                        bool hand2In = frame / blinkFrames % 2 == 0;
                        if (hand2In != hand2Before && frames > 1) ++blinks;
                        hand2Before = hand2In;
                        double leftX = 0, rightX = 0;
                        foreach (HandSide side in Sides)
                        {
                            double x, y, z;
                            if (!palms.TryGetPalm(side, out x, out y, out z)) continue;
                            int id = palms.Id(side);
                            double sx, sy, sz;
                            SimulatedPosition(frame, id - 1, out sx, out sy, out sz);
                            if (Math.Abs(x - sx / 1000) > 1e-4 || Math.Abs(y - sy / 1000) > 1e-4 || Math.Abs(z + sz / 1000) > 1e-4) ++misplaced;
                            if (side == HandSide.Left) leftX = x; else rightX = x;
                            HandSide had;
                            if (sideOf.TryGetValue(id, out had) && had != side) ++swapped;
                            sideOf[id] = side;
                        }
                        int tracked = (palms.Tracked(HandSide.Left) ? 1 : 0) + (palms.Tracked(HandSide.Right) ? 1 : 0);
                        if (tracked != (hand2In ? 2 : 1)) ++mistracked;
                        if (tracked == 2 && leftX > rightX) ++crossed;
                        if (frames == 1) CheckFirstSides(palms, frame, hand2In);
                    }
                    if (window > 0) allocated[window - 1] = GC.GetAllocatedBytesForCurrentThread() - before;
                }
                Console.WriteLine("xr hands: " + frames + " frames, " + blinks + " blinks of hand 2, " + crossed +
                                  " frames with the left hand right of the right one; allocation " + allocated[0] + " and " +
                                  allocated[1] + " bytes over 150 frames each");
                CheckEqual(450, frames, "frames with hands");
                CheckEqual(0, misplaced, "palms not where the simulator put their hand");
                CheckEqual(0, mistracked, "frames whose tracked sides differ from the hands in them");
                CheckEqual(0, swapped, "hands that changed sides while present");
                Check(blinks >= 4, "hand 2 came and went: " + blinks);
                Check(crossed > 0, "the hands crossed while keeping their sides");
                CheckEqual(0L, allocated[1], "bytes allocated by Update and the palms once running");
                // The simulator ends: both sides untracked at once.
                Terminate(simulator);
                Check(UpdateUntil(palms.Core, () => { palms.Update(); return !palms.Tracked(HandSide.Left) && !palms.Tracked(HandSide.Right); }),
                      "no side tracked once the channel is cleared");
            }
            finally
            {
                if (!simulator.HasExited) Terminate(simulator);
                Check(palms.Stop(), "stopped");
            }
            Check(palms.Core.Failure == null, "no failure: " + palms.Core.Failure);
        }

        private static readonly HandSide[] Sides = { HandSide.Left, HandSide.Right };

        // The sides of the first frame, by the rule: two new hands split by x, one alone takes the
        // side of the volume's centre (x 0) it is on.
        private static void CheckFirstSides(PalmHands palms, uint frame, bool hand2In)
        {
            double x1, y, z, x2;
            SimulatedPosition(frame, 0, out x1, out y, out z);
            SimulatedPosition(frame, 1, out x2, out y, out z);
            if (hand2In)
            {
                CheckEqual(x1 < x2 ? 1 : 2, palms.Id(HandSide.Left), "the first frame's left hand (x " + x1 + ", " + x2 + ")");
                CheckEqual(x1 < x2 ? 2 : 1, palms.Id(HandSide.Right), "the first frame's right hand");
            }
            else
            {
                HandSide alone = x1 < 0 ? HandSide.Left : HandSide.Right;
                Check(palms.Tracked(alone) && palms.Id(alone) == 1, "hand 1 alone at x " + x1 + " takes " + alone);
            }
        }

        // --- the hands at the game's times ---

        // The answers at the game's times are the library's. Against the simulator (hand 2 blinking,
        // so that hands come and go between two frames; now and then a frame let pass unkept, so that
        // one goes missing), the loop's asks after each new frame, then the blend at times before,
        // between and past the frames against a direct PollAt at the same time: records, timing,
        // held reasons, time and extrapolation alike, while no newer frame came (the sequence tells).
        private static void TimesAnswerAsTheLibrary()
        {
            Process simulator = Launch(channelTool, "simulate --rate " + SimulatorRate +
                                                    " --hands 2 --blink 2 --blink-every 0.15 --seconds " + PosterSeconds);
            var counted = new SortedDictionary<string, int>();
            int rounds = 0, compared = 0, differing = 0;
            string firstDifference = null;
            try
            {
                using (var tracker = new Tracker(0))
                {
                    var polled = new FrameSnapshot(8);
                    var blended = new HandRecord[8];
                    var direct = new HandRecord[8];
                    uint? stampBefore = null;
                    Func<bool> never = () => false;
                    var clock = Stopwatch.StartNew();
                    while (rounds < 150 && clock.Elapsed < Patience)
                    {
                        if (!tracker.WaitForFrame(Patience)) continue;
                        // Every tenth frame passes unkept: the next one kept comes a few periods later.
                        if (rounds % 10 == 9) System.Threading.Thread.Sleep(25);
                        polled.Written = tracker.Poll(polled.Hands, out polled.Volume, out polled.Declared, out polled.Facts);
                        if (!polled.Facts.IsNew) continue;
                        ++rounds;
                        AskResult asked = polled.Times.Ask(tracker, polled.Facts, stampBefore, true, never);
                        // Times between the two frames by their stamps (the library's clock runs as the
                        // poster's within its drift, 0.02 % at most): before the frame before, the core
                        // holds where the line begins.
                        ulong gapUs = stampBefore.HasValue && stampBefore.Value != polled.Facts.Timestamp
                            ? (ulong)(polled.Facts.Timestamp - stampBefore.Value) * 1000 : 10000;
                        stampBefore = polled.Facts.Timestamp;
                        if (asked != AskResult.Changed) continue;
                        ulong newestUs = polled.Times.Newest.Facts.AtUs;
                        ulong limitUs = (ulong)(polled.Times.Furthest.Facts.Extrapolated.Ticks / 10);
                        if (limitUs == 0) limitUs = gapUs;
                        ulong[] times =
                        {
                            newestUs - gapUs * 3 / 4, newestUs - gapUs / 4, newestUs - 1, newestUs, newestUs + 1,
                            newestUs + limitUs / 3, newestUs + limitUs * 2 / 3, newestUs + limitUs, newestUs + limitUs + 5000,
                        };
                        foreach (ulong atUs in times)
                        {
                            FrameFacts core = polled.Facts;
                            int written = polled.Times.At(atUs, blended, ref core);
                            VolumeRecord volume;
                            int declared;
                            FrameFacts library;
                            int wanted = tracker.PollAt(atUs, direct, out volume, out declared, out library);
                            if (library.Sequence != polled.Facts.Sequence)
                            {
                                stampBefore = library.Timestamp;
                                break;
                            }
                            // The library holds past a silence that the loop sees only when it asks again.
                            if ((library.Held & HeldReasons.Silence) != 0) continue;
                            ++compared;
                            string key = library.Timing + " " + library.Held;
                            counted[key] = counted.ContainsKey(key) ? counted[key] + 1 : 1;
                            string difference = AnswerDifference(written, blended, core, wanted, direct, library);
                            if (difference == null) continue;
                            ++differing;
                            if (firstDifference == null) firstDifference = "at newest " + (long)(atUs - newestUs) + " us: " + difference;
                        }
                    }
                }
            }
            finally
            {
                Terminate(simulator);
            }
            var kinds = new List<string>();
            foreach (var kind in counted) kinds.Add(kind.Key + " " + kind.Value);
            Console.WriteLine("times: " + rounds + " frames, " + compared + " answers compared with PollAt: " + string.Join(", ", kinds));
            CheckEqual(150, rounds, "frames");
            CheckEqual(0, differing, "answers unlike the library's; the first " + firstDifference);
            foreach (string kind in new[] { "Interpolated None", "Extrapolated None", "Measured None", "Held MissingFrame",
                                            "Extrapolated NewHand" })
            {
                Check(counted.ContainsKey(kind), "answers compared include " + kind);
            }
        }

        // The core in each mode through the frame loop, smoothing on, against the simulator at 100
        // frames a second: one period behind, the hands stand for 10 ms before the Update's time,
        // interpolated (or past the newest frame, when the Update came late in the period); now, for
        // the Update's time, extrapolated, and never further than the library allows (or
        // interpolated, when a frame came between the Update's clock and its take); held or measured
        // otherwise; the status says which; both hands stay; Update allocates nothing once running.
        private static void ModesThroughTheLoop()
        {
            Process simulator = Simulate(2);
            var core = new OrvaneTrackerCore();
            core.Silence = TimeSpan.FromSeconds(10);
            core.Smoothing = true;
            core.Start();
            try
            {
                Check(UpdateUntil(core, () => core.FramesArrived >= 5), "frames arrive");
                foreach (HandsAt mode in new[] { HandsAt.OnePeriodBehind, HandsAt.Now })
                {
                    core.HandsAt = mode;
                    bool behind = mode == HandsAt.OnePeriodBehind;
                    FrameTiming wanted = behind ? FrameTiming.Interpolated : FrameTiming.Extrapolated;
                    Check(UpdateUntil(core, () => core.Facts.Timing == wanted), mode + ": the hands are " + wanted);
                    const int updates = 400;
                    int matching = 0, misplaced = 0, misworded = 0, handsMissing = 0;
                    long allocated = 0;
                    for (int i = 0; i < updates; ++i)
                    {
                        long before = GC.GetAllocatedBytesForCurrentThread();
                        ulong atUs = Tracker.ClockUs();
                        core.Update(atUs);
                        if (i >= updates / 2) allocated += GC.GetAllocatedBytesForCurrentThread() - before;
                        FrameFacts facts = core.Facts;
                        long lagUs = (long)atUs - (long)facts.AtUs;
                        if (facts.Timing == wanted) ++matching;
                        // Now, interpolated at the Update's own time: the loop took a frame posted after
                        // the Update read its clock.
                        bool placed = facts.Timing == FrameTiming.Interpolated ? (behind ? lagUs > 5000 && lagUs < 15000 : lagUs == 0)
                            : facts.Timing == FrameTiming.Extrapolated ? lagUs >= (behind ? 5000 : 0) && facts.Extrapolated <= TimeSpan.FromMilliseconds(15)
                            : facts.Timing == FrameTiming.Held || facts.Timing == FrameTiming.Measured;
                        if (!placed) ++misplaced;
                        if (core.Status != OrvaneTrackerCore.LiveStatus(facts.Timing)) ++misworded;
                        if (core.HandCount != 2) ++handsMissing;
                        System.Threading.Thread.Sleep(1);
                    }
                    Console.WriteLine("modes: " + mode + ": " + matching + " of " + updates + " Updates " + wanted +
                                      "; allocation " + allocated + " bytes over the last " + updates / 2);
                    CheckEqual(0, misplaced, mode + ": answers not at the time the mode asks for");
                    CheckEqual(0, misworded, mode + ": statuses unlike the timing");
                    CheckEqual(0, handsMissing, mode + ": Updates without both hands");
                    CheckEqual(0L, allocated, mode + ": bytes allocated by Update, smoothing on");
                }
            }
            finally
            {
                Terminate(simulator);
                Check(core.Stop(), "stopped");
            }
            Check(core.Failure == null, "no failure: " + core.Failure);
        }

        // Smoothing on, the latest frame's hands: each hand's position is the 1-euro filter's (the
        // binding's, checked against its table of responses) over what the peer posted, sampled at
        // each Update's time with the parameters given, one filter per id; a hand that is lost and
        // found again starts afresh.
        private static void SmoothingPerHand()
        {
            var core = new OrvaneTrackerCore(4);
            core.Silence = TimeSpan.FromSeconds(10);
            core.Smoothing = true;
            var parameters = new SmoothingParameters { MinCutoffHz = 2.0, Beta = 0.1, DerivativeCutoffHz = 1.5 };
            core.SmoothingParameters = parameters;
            var filters = new Dictionary<int, OneEuroFilter[]>();
            int posted = 0, live = 0;
            core.FrameArrived += () => live = posted;
            core.HandLost += id => filters.Remove(id);
            StartJoined(core);
            int samples = 0, differing = 0;
            double moved = 0;
            try
            {
                ulong atUs = Tracker.ClockUs();
                foreach (var post in new[] { Tuple.Create(1, 2), Tuple.Create(2, 2), Tuple.Create(3, 2), Tuple.Create(4, 1),
                                             Tuple.Create(5, 2), Tuple.Create(6, 2) })
                {
                    posted = post.Item1;
                    RunPeer("post-hands " + post.Item1 + " " + post.Item2);
                    var clock = Stopwatch.StartNew();
                    for (int after = 0; after < 5 && clock.Elapsed < Patience; System.Threading.Thread.Sleep(1))
                    {
                        atUs += 1000;
                        core.Update(atUs);
                        if (live == posted) ++after;
                        for (int i = 0; i < core.HandCount; ++i)
                        {
                            HandRecord hand = core.Hands[i];
                            OneEuroFilter[] axes;
                            if (!filters.TryGetValue(hand.Id, out axes))
                                filters[hand.Id] = axes = new[] { new OneEuroFilter(), new OneEuroFilter(), new OneEuroFilter() };
                            double sent = live * 100.0 + (hand.Id - 1) * 10.0;
                            double seconds = atUs / 1e6;
                            ++samples;
                            if (!Close(axes[0].Filter(sent + 1, seconds, parameters), hand.PosX) ||
                                !Close(axes[1].Filter(sent + 2, seconds, parameters), hand.PosY) ||
                                !Close(axes[2].Filter(sent + 3, seconds, parameters), hand.PosZ))
                                ++differing;
                            moved = Math.Max(moved, Math.Abs(hand.PosX - (sent + 1)));
                        }
                    }
                    CheckEqual(post.Item1, live, "frame " + post.Item1 + " arrives");
                }
            }
            finally
            {
                Check(core.Stop(), "stopped");
            }
            Console.WriteLine("smoothing: " + samples + " samples, up to " + moved + " mm from what was sent");
            CheckEqual(0, differing, "samples unlike the filter's, of " + samples);
            Check(moved > 1, "the filter smooths: up to " + moved + " mm from what was sent");
        }

        // Why one answer differs from the library's, or null: the same records (ids exact, numbers
        // within rounding) and the same timing, held reasons, time and extrapolation.
        private static string AnswerDifference(int written, HandRecord[] hands, FrameFacts facts, int wanted,
                                               HandRecord[] expected, FrameFacts library)
        {
            if (facts.Timing != library.Timing || facts.Held != library.Held || facts.AtUs != library.AtUs ||
                facts.Extrapolated != library.Extrapolated)
                return "facts " + facts.Timing + " " + facts.Held + " " + facts.AtUs + " " + facts.Extrapolated.Ticks / 10 +
                       " us, the library's " + library.Timing + " " + library.Held + " " + library.AtUs + " " +
                       library.Extrapolated.Ticks / 10 + " us";
            if (written != wanted) return written + " hands, the library's " + wanted;
            for (int i = 0; i < written; ++i)
            {
                HandRecord a = hands[i], b = expected[i];
                if (a.Id != b.Id || !Close(a.PosX, b.PosX) || !Close(a.PosY, b.PosY) || !Close(a.PosZ, b.PosZ) ||
                    !Close(a.NormX, b.NormX) || !Close(a.NormY, b.NormY) || !Close(a.NormZ, b.NormZ))
                    return "hand " + i + ": id " + a.Id + " at " + a.PosX + " " + a.PosY + " " + a.PosZ + ", the library's id " +
                           b.Id + " at " + b.PosX + " " + b.PosY + " " + b.PosZ;
            }
            return null;
        }

        // Equal but for the rounding of two blends (positions of hundreds of millimetres).
        private static bool Close(double a, double b)
        {
            return Math.Abs(a - b) <= 1e-9 * Math.Max(1.0, Math.Abs(b));
        }

        // The loop's thread alone: the binding's wait and poll, and the asks for the timed answers,
        // allocate nothing per frame either.
        private static void BindingLoopAllocatesNothing()
        {
            Process simulator = Simulate(2);
            try
            {
                using (var tracker = new Tracker())
                {
                    var hands = new HandRecord[4];
                    VolumeRecord volume;
                    int declared;
                    FrameFacts facts;
                    var times = new FrameTimes(4);
                    Func<bool> never = () => false;
                    for (int warm = 0; warm < 10; ++warm)
                    {
                        tracker.WaitForFrame(Patience);
                        tracker.Poll(hands, out volume, out declared, out facts);
                        times.Ask(tracker, facts, facts.Timestamp, true, never);
                    }
                    const int frames = 100;
                    int fresh = 0;
                    long before = GC.GetAllocatedBytesForCurrentThread();
                    for (int i = 0; i < frames; ++i)
                    {
                        tracker.WaitForFrame(Patience);
                        tracker.Poll(hands, out volume, out declared, out facts);
                        times.Ask(tracker, facts, facts.Timestamp, true, never);
                        if (facts.IsNew) ++fresh;
                    }
                    long allocated = GC.GetAllocatedBytesForCurrentThread() - before;
                    Console.WriteLine("allocation: " + allocated + " bytes over " + frames + " waits, polls and timed asks (" + fresh + " new frames) on the loop's calls");
                    CheckEqual(0L, allocated, "bytes allocated by WaitForFrame, Poll and the timed asks");
                    CheckEqual(frames, fresh, "each waited-for poll hands a new frame");
                }
            }
            finally
            {
                Terminate(simulator);
            }
        }

        // Stop returns within its bound while another process holds the channel's lock, and the
        // library can start again afterwards (leaving and entering play mode without a reload).
        private static void StopWithinItsBoundWhileTheLockIsHeld()
        {
            for (int round = 0; round < 2; ++round)
            {
                var core = new OrvaneTrackerCore();
                StartJoined(core);
                RunPeer("post-hands " + (10 + round) + " 1");
                Check(UpdateUntil(core, () => core.FramesArrived > 0), "round " + round + ": a frame before the lock is taken");
                // The holder lets go by itself long after the bound.
                Process holder = Launch(peer, "hold-mutex 10000");
                try
                {
                    CheckEqual("ready", holder.StandardOutput.ReadLine(), "the peer holds the lock");
                    // Let the loop run into the held lock.
                    System.Threading.Thread.Sleep(300);
                    var clock = Stopwatch.StartNew();
                    bool ended = core.Stop();
                    TimeSpan took = clock.Elapsed;
                    Console.WriteLine("stop: round " + round + " returned in " + (int)took.TotalMilliseconds +
                                      " ms while the lock was held (bound " + OrvaneTrackerCore.StopBound.TotalMilliseconds + " ms)");
                    Check(ended, "round " + round + ": the loop's thread ended");
                    Check(took <= OrvaneTrackerCore.StopBound, "round " + round + ": stop took " + took);
                }
                finally
                {
                    if (!holder.HasExited) holder.Kill();
                    holder.WaitForExit();
                }
                Check(core.Failure == null, "round " + round + ": no failure: " + core.Failure);
            }
            // The library was stopped each time: a core of this process takes frames again.
            var again = new OrvaneTrackerCore();
            StartJoined(again);
            RunPeer("post-hands 12 2");
            // The last round's frame is still pending as the core joins: wait for the one posted now.
            Check(UpdateUntil(again, () => again.HandCount == 2), "a frame after the stops");
            CheckPeerHands(again, 12, 2);
            Check(again.Stop(), "stopped again");
        }

        // A domain that is unloaded while its core runs (a domain reload) stops the library, so the
        // next domain's core starts it again.
        private static void SurvivesADomainReload()
        {
            AppDomain domain = AppDomain.CreateDomain("reloaded");
            domain.DoCallBack(StartCoreInThisDomain);
            Check(Listeners().Contains("localhost:TrackerOutput"), "listed while the domain's core runs: " + Listeners());
            AppDomain.Unload(domain);
            Check(!Listeners().Contains("localhost:TrackerOutput"), "gone once the domain is unloaded: " + Listeners());
            var core = new OrvaneTrackerCore();
            StartJoined(core);
            RunPeer("post-hands 20 2");
            Check(UpdateUntil(core, () => core.FramesArrived > 0), "a frame after the reload");
            CheckPeerHands(core, 20, 2);
            Check(core.Stop(), "stopped");
            Check(core.Failure == null, "no failure: " + core.Failure);
        }

        // The listeners on the channel, as orvane-channel dump lists them.
        private static string Listeners()
        {
            Process dump = Launch(channelTool, "dump");
            string output = dump.StandardOutput.ReadToEnd();
            dump.WaitForExit();
            int at = output.IndexOf("listeners:", StringComparison.Ordinal);
            return at < 0 ? output : output.Substring(at);
        }

        private static OrvaneTrackerCore leftRunning;

        private static void StartCoreInThisDomain()
        {
            leftRunning = new OrvaneTrackerCore();
            leftRunning.Start();
            // On the channel (the loop has polled), then left running.
            if (!UpdateUntil(leftRunning, () => leftRunning.Facts.State != FrameState.NotStarted))
                throw new Exception("the core did not join in the domain that is reloaded");
        }

        private static void Run(string name, Action test)
        {
            current = name;
            int before = failures.Count;
            var clock = Stopwatch.StartNew();
            try
            {
                test();
            }
            catch (Exception e)
            {
                failures.Add(name + ": " + e);
            }
            Console.WriteLine((failures.Count == before ? "ok   " : "FAIL ") + name + " (" + clock.ElapsedMilliseconds + " ms)");
            for (int i = before; i < failures.Count; ++i) Console.WriteLine("  " + failures[i]);
        }

        private static int Main(string[] args)
        {
            if (args.Length != 3)
            {
                Console.Error.WriteLine("usage: mono CoreTest.exe ORVANE_CHANNEL PEER CASES");
                return 2;
            }
            channelTool = args[0];
            peer = args[1];
            casesFolder = args[2];
            foreach (string name in ChannelObjects) System.IO.File.Delete(name);
            Run("the presence rule against the table of cases", PresenceRuleAgainstTheTable);
            Run("the conversion to Unity's space", ConversionToUnity);
            Run("the handedness rule against the table of cases", HandednessAgainstTheTable);
            Run("hands come and go", () => HandsComeAndGo(false));
            Run("hands come and go past a handler that throws", () => HandsComeAndGo(true));
            Run("a second core of a kind reports the first", SecondCoreReportsTheFirst);
            Run("status while another process holds the lock", StatusWhileTheLockIsHeld);
            Run("stop within its bound while the lock is held", StopWithinItsBoundWhileTheLockIsHeld);
            Run("survives a domain reload", SurvivesADomainReload);
            Run("the binding's loop allocates nothing", BindingLoopAllocatesNothing);
            Run("simulated frames in order, without allocation", SimulatedFramesInOrder);
            Run("the XR Hands palms follow the simulator", XRHandsPalmsFollowTheSimulator);
            Run("the hands at the game's times are the library's", TimesAnswerAsTheLibrary);
            Run("the modes through the frame loop, without allocation", ModesThroughTheLoop);
            Run("smoothing per hand, afresh once lost", SmoothingPerHand);
            foreach (string failure in failures) Console.WriteLine("FAILED: " + failure);
            Console.WriteLine(failures.Count == 0 ? "all passed" : failures.Count + " failed");
            return failures.Count == 0 ? 0 : 1;
        }
    }
}
