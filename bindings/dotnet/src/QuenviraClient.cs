using System;
using System.IO;
using System.Runtime.Serialization.Json;
using System.Text;
using System.Threading;

namespace Quenvira
{
    /// <summary>
    /// One client of the Quenvira native library (libquenvira.so, quenvira.dll on Windows).
    /// Built from the creation options' JSON text, disposed of by <see cref="Dispose"/> (or
    /// <c>using</c>); a second Dispose does nothing, and a call afterwards throws
    /// ObjectDisposedException. Each operation makes one call of the C interface and returns the
    /// whole reply's JSON text (<c>{"ok":true,...}</c>), or for the debit and the balance a typed
    /// result; a reply with "ok": false throws <see cref="QuenviraException"/>. Safe from any
    /// number of threads at once; each call blocks up to its bound in quenvira.h.
    /// </summary>
    public sealed class QuenviraClient : IDisposable
    {
        private readonly long handle;
        private int disposed;

        /// <param name="optionsJson">{"licenseKey":..,"serverEndpoint":..,...}, or null for defaults.</param>
        public QuenviraClient(string optionsJson)
        {
            try
            {
                var functions = NativeLibrary.Get();
                string reply = ReplyHandle.Take(functions.ClientCreate(Utf8.ToNative(optionsJson)));
                handle = Check(reply).Handle;
            }
            catch
            {
                GC.SuppressFinalize(this);  // no client was made: nothing to dispose of
                throw;
            }
        }

        // A client nobody disposed of is disposed of when it is collected.
        ~QuenviraClient()
        {
            if (!Close()) return;
            try
            {
                ReplyHandle.Take(NativeLibrary.Get().ClientDispose(handle));
            }
            catch (Exception)
            {
                // Nothing to report to on the finalizer thread.
            }
        }

        /// <summary>The library's version, such as "0.1.0".</summary>
        public static string Version()
        {
            return Check(ReplyHandle.Take(NativeLibrary.Get().Version())).Version;
        }

        /// <summary>The client's handle in the C interface.</summary>
        public long Handle
        {
            get { return handle; }
        }

        public void Dispose()
        {
            if (Close()) Check(ReplyHandle.Take(NativeLibrary.Get().ClientDispose(handle)));
            GC.SuppressFinalize(this);
        }

        // True for the one caller that closes the client.
        private bool Close()
        {
            return Interlocked.Exchange(ref disposed, 1) == 0;
        }

        /// <summary>Reports usage events: an array of events, or {"events":[...]}.</summary>
        public string ReportUsage(string eventsJson)
        {
            return Call(NativeLibrary.Get().ReportUsage, eventsJson);
        }

        /// <summary>The usage totals of a period: {"from":..,"to":..}, either optional.</summary>
        public string Usage(string queryJson = null)
        {
            return Call(NativeLibrary.Get().Usage, queryJson);
        }

        /// <summary>Debits the balance: {"feature":..,"operationId":..,"quantity":1}. A debit not
        /// applied is a result with Success false, not an exception.</summary>
        public MeterConsumeResult MeterConsume(string requestJson)
        {
            string json = MeterConsumeJson(requestJson);
            var result = Read<ConsumeReply>(json).Result;
            result.Json = json;
            return result;
        }

        /// <summary>As <see cref="MeterConsume"/>, the reply's text.</summary>
        public string MeterConsumeJson(string requestJson)
        {
            return Call(NativeLibrary.Get().MeterConsume, requestJson);
        }

        /// <summary>Reads the metered balance; a read that failed is a result with Success false.</summary>
        public MeterBalanceResult MeterBalance()
        {
            string json = MeterBalanceJson();
            var result = Read<BalanceReply>(json).Balance;
            result.Json = json;
            return result;
        }

        /// <summary>As <see cref="MeterBalance"/>, the reply's text.</summary>
        public string MeterBalanceJson()
        {
            return Call(NativeLibrary.Get().MeterBalance);
        }

        /// <summary>Queues usage events in the durable outbox: {"ok":true,"queued":N,"pending":P}.</summary>
        public string EnqueueUsage(string eventsJson)
        {
            return Call(NativeLibrary.Get().EnqueueUsage, eventsJson);
        }

        /// <summary>The outbox's state: {"ok":true,"outbox":{...}}.</summary>
        public string OutboxStatus()
        {
            return Call(NativeLibrary.Get().OutboxStatus);
        }

        /// <summary>Sends what is pending: {"ok":true,"pending":P}. Options {"timeoutSeconds":10}.</summary>
        public string Flush(string optionsJson = null)
        {
            return Call(NativeLibrary.Get().Flush, optionsJson);
        }

        private string Call(NativeLibrary.HandleTextArgument function, string json)
        {
            ThrowIfDisposed();
            byte[] argument = Utf8.ToNative(json);
            string reply = ReplyHandle.Take(function(handle, argument));
            GC.KeepAlive(this);  // not finalized while its call runs
            Check(reply);
            return reply;
        }

        private string Call(NativeLibrary.HandleArgument function)
        {
            ThrowIfDisposed();
            string reply = ReplyHandle.Take(function(handle));
            GC.KeepAlive(this);
            Check(reply);
            return reply;
        }

        private void ThrowIfDisposed()
        {
            if (Volatile.Read(ref disposed) != 0) throw new ObjectDisposedException(GetType().FullName);
        }

        private static Envelope Check(string reply)
        {
            var envelope = Read<Envelope>(reply);
            if (!envelope.Ok)
            {
                var error = envelope.Error ?? new ErrorBody();
                throw new QuenviraException(error.Code ?? "Exception", error.Message ?? "");
            }
            return envelope;
        }

        private static T Read<T>(string json)
        {
            using (var stream = new MemoryStream(Encoding.UTF8.GetBytes(json)))
                return (T)Serializers<T>.Instance.ReadObject(stream);
        }

        // One serializer per type: building one is costly, and reading with it is thread-safe.
        private static class Serializers<T>
        {
            internal static readonly DataContractJsonSerializer Instance = new DataContractJsonSerializer(typeof(T));
        }
    }
}
