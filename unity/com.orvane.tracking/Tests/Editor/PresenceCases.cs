// The table of hand-presence cases (tests/cases/hand_presence.json, shipped in
// Cases/), run through PresenceRule look by look with the table's own times:
// the ids found and lost at each look, and whether the tracker is silent. The
// tools' health model reads the same table, so the two rules cannot drift.
using System;
using System.Collections.Generic;
using Orvane.Tracking;

namespace Orvane.Tests
{
    public static class PresenceCases
    {
        private static readonly Dictionary<string, FrameState> States = new Dictionary<string, FrameState>
        {
            { "frame", FrameState.Frame },
            { "cleared", FrameState.Cleared },
            { "stale", FrameState.Stale },
            { "no message", FrameState.NoMessage },
            { "not joined", FrameState.NotJoined },
            { "lock busy", FrameState.LockBusy },
            { "not started", FrameState.NotStarted },
        };

        /// <summary>Every difference between the rule and the table; none when they agree. cases counts
        /// the cases run.</summary>
        public static List<string> Run(string tableJson, out int cases)
        {
            var failures = new List<string>();
            Dictionary<string, object> table = CaseJson.Object(CaseJson.Parse(tableJson));
            TimeSpan silence = TimeSpan.FromSeconds((double)CaseJson.Field(table, "silenceSeconds"));
            if (PresenceRule.DefaultSilence != silence)
                failures.Add("the table's silence is " + silence + ", the rule's " + PresenceRule.DefaultSilence);
            List<object> all = CaseJson.Array(CaseJson.Field(table, "cases"));
            cases = all.Count;
            foreach (object entry in all)
            {
                Dictionary<string, object> one = CaseJson.Object(entry);
                string name = (string)CaseJson.Field(one, "name");
                var rule = new PresenceRule(16);
                int look = 0;
                foreach (object step in CaseJson.Array(CaseJson.Field(one, "looks")))
                {
                    Dictionary<string, object> at = CaseJson.Object(step);
                    string where = name + ", look " + look++;
                    FrameState state;
                    if (!States.TryGetValue((string)CaseJson.Field(at, "state"), out state))
                    {
                        failures.Add(where + ": no state " + CaseJson.Field(at, "state"));
                        break;
                    }
                    HandRecord[] hands = Hands(CaseJson.Array(CaseJson.FieldOr(at, "ids", new List<object>())));
                    bool isNew = (bool)CaseJson.FieldOr(at, "new", false);
                    rule.Look(state, isNew, hands, hands.Length, TimeSpan.FromSeconds((double)CaseJson.Field(at, "at")));
                    Expect(failures, where + ": found", Ids(CaseJson.Field(at, "found")), Found(rule.Presence));
                    Expect(failures, where + ": lost", Ids(CaseJson.Field(at, "lost")), Lost(rule.Presence));
                    Expect(failures, where + ": silent", CaseJson.Field(at, "silent").ToString(), rule.Silent.ToString());
                }
            }
            return failures;
        }

        private static HandRecord[] Hands(List<object> ids)
        {
            var hands = new HandRecord[ids.Count];
            for (int i = 0; i < ids.Count; ++i) hands[i].Id = CaseJson.Int(ids[i]);
            return hands;
        }

        private static string Ids(object list)
        {
            return string.Join(" ", CaseJson.Array(list).ConvertAll(id => CaseJson.Int(id).ToString()).ToArray());
        }

        private static string Found(HandPresence presence)
        {
            var ids = new string[presence.FoundCount];
            for (int i = 0; i < ids.Length; ++i) ids[i] = presence.Found(i).ToString();
            return string.Join(" ", ids);
        }

        private static string Lost(HandPresence presence)
        {
            var ids = new string[presence.LostCount];
            for (int i = 0; i < ids.Length; ++i) ids[i] = presence.Lost(i).ToString();
            return string.Join(" ", ids);
        }

        private static void Expect(List<string> failures, string what, string expected, string actual)
        {
            if (expected != actual) failures.Add(what + ": expected [" + expected + "], got [" + actual + "]");
        }
    }
}
