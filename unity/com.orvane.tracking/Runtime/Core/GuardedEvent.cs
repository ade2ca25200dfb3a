// An event whose handlers cannot break the code that raises it: each handler is
// called on its own, an exception it throws is caught and reported once for
// that handler (through the report hook; later ones from the same handler are
// counted, not reported), and the remaining handlers are still called. Adding
// or removing a handler copies the list, so raising it allocates nothing and a
// handler may unsubscribe itself while it runs.
using System;
using System.Threading;

namespace Orvane.Tracking
{
    internal sealed class GuardedEvent<THandler> where THandler : class
    {
        private sealed class Entry
        {
            public THandler Handler;
            public bool Reported;
        }

        private readonly object gate = new object();
        private readonly string eventName;
        private volatile Entry[] entries = new Entry[0];
        private long failures;

        public GuardedEvent(string eventName)
        {
            this.eventName = eventName;
        }

        /// <summary>Exceptions that handlers threw, reported or not.</summary>
        public long Failures
        {
            get { return Interlocked.Read(ref failures); }
        }

        public void Add(THandler handler)
        {
            if (handler == null) return;
            lock (gate)
            {
                var grown = new Entry[entries.Length + 1];
                Array.Copy(entries, grown, entries.Length);
                grown[entries.Length] = new Entry { Handler = handler };
                entries = grown;
            }
        }

        /// <summary>Removes the last subscription of handler, as a delegate's -= does.</summary>
        public void Remove(THandler handler)
        {
            if (handler == null) return;
            lock (gate)
            {
                for (int i = entries.Length - 1; i >= 0; --i)
                {
                    if (!entries[i].Handler.Equals(handler)) continue;
                    var shrunk = new Entry[entries.Length - 1];
                    Array.Copy(entries, shrunk, i);
                    Array.Copy(entries, i + 1, shrunk, i, entries.Length - i - 1);
                    entries = shrunk;
                    return;
                }
            }
        }

        /// <summary>call(handler, argument) for every handler, in the order they were added.</summary>
        public void Raise<TArgument>(Action<THandler, TArgument> call, TArgument argument, Action<Exception> report)
        {
            Entry[] now = entries;
            for (int i = 0; i < now.Length; ++i)
            {
                try
                {
                    call(now[i].Handler, argument);
                }
                catch (Exception e)
                {
                    Interlocked.Increment(ref failures);
                    if (now[i].Reported) continue;
                    now[i].Reported = true;
                    if (report != null) report(Failed(now[i].Handler, e));
                }
            }
        }

        private OrvaneException Failed(THandler handler, Exception e)
        {
            Delegate called = handler as Delegate;
            string name = called == null ? "?" : called.Method.DeclaringType + "." + called.Method.Name;
            return new OrvaneException("Orvane: the " + eventName + " handler " + name + " threw; the event went on to its " +
                                       "other handlers, and further exceptions of this handler are not reported", e);
        }
    }
}
