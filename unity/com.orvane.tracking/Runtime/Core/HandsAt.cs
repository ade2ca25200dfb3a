// Which moment the hands that the core hands over stand for.
namespace Orvane.Tracking
{
    public enum HandsAt
    {
        /// <summary>The newest frame as the tracker measured it (what the core always gave): the hands
        /// move in steps, one per tracker frame.</summary>
        LatestFrame = 0,
        /// <summary>One tracker period before the game's frame time (Tracker.ClockUs at Update),
        /// interpolated between the two frames either side of it: steady, one period late.</summary>
        OnePeriodBehind = 1,
        /// <summary>The game's frame time itself, extrapolated past the newest frame (at most one period,
        /// and 50 ms, as the library allows): where the hand is now, with the error of a guess.</summary>
        Now = 2,
    }
}
