// The table of handedness cases (tests/cases/handedness.json, shipped in
// Cases/), run through HandednessRule frame by frame: after each look, the side of
// every present id, and no side for the others. orvane-webxr.js reads the same
// table, so the browser and Unity give a hand the same side.
using System;
using System.Collections.Generic;
using Orvane.Tracking;

namespace Orvane.Tests
{
    public static class HandednessCases
    {
        /// <summary>Every difference between the rule and the table; none when they agree. cases counts
        /// the cases run.</summary>
        public static List<string> Run(string tableJson, out int cases)
        {
            var failures = new List<string>();
            List<object> all = CaseJson.Array(CaseJson.Field(CaseJson.Object(CaseJson.Parse(tableJson)), "cases"));
            cases = all.Count;
            foreach (object entry in all)
            {
                Dictionary<string, object> one = CaseJson.Object(entry);
                string name = (string)CaseJson.Field(one, "name");
                var rule = new HandednessRule(16);
                object pins = CaseJson.FieldOr(one, "pinned", null);
                if (pins != null)
                {
                    Dictionary<string, object> pinned = CaseJson.Object(pins);
                    rule.Pin(CaseJson.Int(CaseJson.Field(pinned, "left")), CaseJson.Int(CaseJson.Field(pinned, "right")));
                }
                int look = 0;
                foreach (object step in CaseJson.Array(CaseJson.Field(one, "looks")))
                {
                    Dictionary<string, object> at = CaseJson.Object(step);
                    List<object> listed = CaseJson.Array(CaseJson.Field(at, "hands"));
                    var hands = new HandRecord[listed.Count];
                    for (int i = 0; i < hands.Length; ++i)
                    {
                        Dictionary<string, object> hand = CaseJson.Object(listed[i]);
                        hands[i].Id = CaseJson.Int(CaseJson.Field(hand, "id"));
                        hands[i].PosX = (double)CaseJson.Field(hand, "x");
                    }
                    rule.Update(hands, hands.Length, (double)CaseJson.Field(at, "volumeCentreX"));
                    string expected = Sides(CaseJson.Object(CaseJson.Field(at, "sides")));
                    string actual = Sides(rule, hands);
                    if (expected != actual)
                        failures.Add(name + ", look " + look + ": expected {" + expected + "}, got {" + actual + "}");
                    ++look;
                }
            }
            return failures;
        }

        // "id:side" by id, as the table gives them.
        private static string Sides(Dictionary<string, object> sides)
        {
            var pairs = new List<string>();
            foreach (KeyValuePair<string, object> pair in sides) pairs.Add(int.Parse(pair.Key) + ":" + pair.Value);
            pairs.Sort(StringComparer.Ordinal);
            return string.Join(" ", pairs.ToArray());
        }

        // The same for what the rule concluded: each side whose hand is present.
        private static string Sides(HandednessRule rule, HandRecord[] hands)
        {
            var pairs = new List<string>();
            foreach (HandSide side in new[] { HandSide.Left, HandSide.Right })
            {
                if (rule.Has(side) && Array.Exists(hands, h => h.Id == rule.IdOf(side)))
                    pairs.Add(rule.IdOf(side) + ":" + side.ToString().ToLowerInvariant());
            }
            pairs.Sort(StringComparer.Ordinal);
            return string.Join(" ", pairs.ToArray());
        }
    }
}
