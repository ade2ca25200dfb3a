// Orvane in C#: waits for the tracker's frames and prints each new one.
//
//   mcs -out:frames.exe ../../bindings/csharp/Orvane.cs Frames.cs   (or add both files to a project)
//   frames.exe [COUNT]   prints COUNT new frames (10 unless given); exit status 1
//                        when no frame came for ten seconds.
using System;
using Orvane;

static class FramesSample
{
    static readonly TimeSpan WaitStep = TimeSpan.FromMilliseconds(100);
    static readonly TimeSpan Patience = TimeSpan.FromSeconds(10);

    static int Main(string[] args)
    {
        int wanted = args.Length > 0 ? int.Parse(args[0]) : 10;
        using (var tracker = new Tracker())
        {
            int shown = 0;
            TimeSpan quiet = TimeSpan.Zero;
            while (shown < wanted && quiet < Patience)
            {
                // Sleeps until a frame not handed over yet is there, or for WaitStep.
                if (!tracker.WaitForFrame(WaitStep))
                {
                    quiet += WaitStep;
                    continue;
                }
                Frame frame = tracker.Poll();
                // Only a new frame of a live tracker has hands to show.
                if (!frame.IsNew || frame.State != FrameState.Frame) continue;
                quiet = TimeSpan.Zero;
                Console.WriteLine("frame " + frame.Sequence + ": " + frame.Hands.Length + " hands, stamp " +
                                  frame.Timestamp + " ms, " + frame.Age.TotalMilliseconds.ToString("F2") +
                                  " ms old, " + frame.State);
                foreach (HandRecord hand in frame.Hands)
                    Console.WriteLine("  hand " + hand.Id + " at " + hand.PosX.ToString("F1") + " " +
                                      hand.PosY.ToString("F1") + " " + hand.PosZ.ToString("F1"));
                ++shown;
            }
            if (shown < wanted)
            {
                // State says why: NoMessage (no tracker yet), Cleared (it stopped), LockBusy, NotJoined.
                Console.Error.WriteLine("frames: no frame for " + Patience.TotalSeconds + " s (" +
                                        tracker.Poll().State + "): is the tracker running?");
                return 1;
            }
        }
        return 0;
    }
}
