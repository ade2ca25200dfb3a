// Just enough JSON for the case tables: objects (Dictionary<string, object>),
// arrays (List<object>), numbers (double), strings, true, false and null. The
// tables are the project's own files; anything else is rejected with where.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace Orvane.Tests
{
    public static class CaseJson
    {
        public static object Parse(string text)
        {
            int at = 0;
            object value = Value(text, ref at);
            SkipSpace(text, ref at);
            if (at != text.Length) throw Error(text, at, "text after the value");
            return value;
        }

        // Typed views of a parsed value, each failing loudly on another shape.
        public static Dictionary<string, object> Object(object value)
        {
            return As<Dictionary<string, object>>(value, "an object");
        }

        public static List<object> Array(object value)
        {
            return As<List<object>>(value, "an array");
        }

        public static object Field(Dictionary<string, object> from, string name)
        {
            object value;
            if (!from.TryGetValue(name, out value)) throw new FormatException("no field \"" + name + "\"");
            return value;
        }

        public static object FieldOr(Dictionary<string, object> from, string name, object otherwise)
        {
            object value;
            return from.TryGetValue(name, out value) ? value : otherwise;
        }

        public static int Int(object value)
        {
            double number = As<double>(value, "a number");
            if (number != Math.Floor(number) || Math.Abs(number) > int.MaxValue) throw new FormatException(number + " is not an int");
            return (int)number;
        }

        private static T As<T>(object value, string what)
        {
            if (!(value is T)) throw new FormatException("expected " + what + ", got " + (value ?? "null"));
            return (T)value;
        }

        private static object Value(string text, ref int at)
        {
            SkipSpace(text, ref at);
            if (at >= text.Length) throw Error(text, at, "a value");
            char c = text[at];
            if (c == '{') return ObjectAt(text, ref at);
            if (c == '[') return ArrayAt(text, ref at);
            if (c == '"') return StringAt(text, ref at);
            if (Word(text, ref at, "true")) return true;
            if (Word(text, ref at, "false")) return false;
            if (Word(text, ref at, "null")) return null;
            return NumberAt(text, ref at);
        }

        private static Dictionary<string, object> ObjectAt(string text, ref int at)
        {
            var result = new Dictionary<string, object>();
            ++at;
            SkipSpace(text, ref at);
            if (Take(text, ref at, '}')) return result;
            do
            {
                SkipSpace(text, ref at);
                if (at >= text.Length || text[at] != '"') throw Error(text, at, "a name");
                string name = StringAt(text, ref at);
                SkipSpace(text, ref at);
                if (!Take(text, ref at, ':')) throw Error(text, at, "':'");
                result[name] = Value(text, ref at);
                SkipSpace(text, ref at);
            } while (Take(text, ref at, ','));
            if (!Take(text, ref at, '}')) throw Error(text, at, "',' or '}'");
            return result;
        }

        private static List<object> ArrayAt(string text, ref int at)
        {
            var result = new List<object>();
            ++at;
            SkipSpace(text, ref at);
            if (Take(text, ref at, ']')) return result;
            do
            {
                result.Add(Value(text, ref at));
                SkipSpace(text, ref at);
            } while (Take(text, ref at, ','));
            if (!Take(text, ref at, ']')) throw Error(text, at, "',' or ']'");
            return result;
        }

        private static string StringAt(string text, ref int at)
        {
            var result = new StringBuilder();
            ++at;
            while (at < text.Length && text[at] != '"')
            {
                char c = text[at++];
                if (c != '\\')
                {
                    result.Append(c);
                    continue;
                }
                if (at >= text.Length) break;
                char escaped = text[at++];
                switch (escaped)
                {
                    case 'n': result.Append('\n'); break;
                    case 't': result.Append('\t'); break;
                    case 'r': result.Append('\r'); break;
                    case 'b': result.Append('\b'); break;
                    case 'f': result.Append('\f'); break;
                    case 'u':
                        if (at > text.Length - 4) throw Error(text, at, "four hex digits");
                        result.Append((char)int.Parse(text.Substring(at, 4), NumberStyles.HexNumber, CultureInfo.InvariantCulture));
                        at += 4;
                        break;
                    default: result.Append(escaped); break;
                }
            }
            if (!Take(text, ref at, '"')) throw Error(text, at, "the string's end");
            return result.ToString();
        }

        private static double NumberAt(string text, ref int at)
        {
            int start = at;
            while (at < text.Length && "+-.0123456789eE".IndexOf(text[at]) >= 0) ++at;
            double number;
            if (at == start || !double.TryParse(text.Substring(start, at - start), NumberStyles.Float, CultureInfo.InvariantCulture, out number))
                throw Error(text, start, "a value");
            return number;
        }

        private static bool Word(string text, ref int at, string word)
        {
            if (string.CompareOrdinal(text, at, word, 0, word.Length) != 0) return false;
            at += word.Length;
            return true;
        }

        private static bool Take(string text, ref int at, char c)
        {
            if (at >= text.Length || text[at] != c) return false;
            ++at;
            return true;
        }

        private static void SkipSpace(string text, ref int at)
        {
            while (at < text.Length && char.IsWhiteSpace(text[at])) ++at;
        }

        private static FormatException Error(string text, int at, string expected)
        {
            return new FormatException("JSON: expected " + expected + " at offset " + at);
        }
    }
}
