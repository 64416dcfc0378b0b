using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Quenvira
{
    // Finds and loads libquenvira.so (quenvira.dll on Windows) once, then gives its entry points as
    // delegates. The places tried, in order: the file QUENVIRA_LIBRARY names (alone, so that a
    // wrong value is reported rather than replaced by another copy), beside this assembly, the
    // system's loader.
    internal static class NativeLibrary
    {
        internal const string EnvironmentVariable = "QUENVIRA_LIBRARY";

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate ReplyHandle NoArgument();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate ReplyHandle TextArgument(byte[] utf8Json);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate ReplyHandle HandleArgument(long handle);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate ReplyHandle HandleTextArgument(long handle, byte[] utf8Json);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void FreeReply(IntPtr reply);

        internal sealed class Functions
        {
            internal NoArgument Version;
            internal FreeReply Free;
            internal TextArgument ClientCreate;
            internal HandleArgument ClientDispose;
            internal HandleTextArgument ReportUsage;
            internal HandleTextArgument Usage;
            internal HandleTextArgument MeterConsume;
            internal HandleArgument MeterBalance;
            internal HandleTextArgument EnqueueUsage;
            internal HandleArgument OutboxStatus;
            internal HandleTextArgument Flush;
        }

        private static readonly object Gate = new object();
        private static Functions loaded;

        internal static bool IsWindows
        {
            get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        internal static Functions Get()
        {
            Functions functions = loaded;
            if (functions != null) return functions;
            lock (Gate)
            {
                if (loaded == null) loaded = Load();
                return loaded;
            }
        }

        private static Functions Load()
        {
            var reasons = new List<string>();
            foreach (var candidate in Candidates())
            {
                string reason;
                IntPtr module = Open(candidate.Key, out reason);
                if (module == IntPtr.Zero)
                {
                    reasons.Add(candidate.Key + " (" + candidate.Value + "): " + reason);
                    continue;
                }
                var functions = new Functions();
                string missing = null;
                functions.Version = Find<NoArgument>(module, "qv_version", ref missing);
                functions.Free = Find<FreeReply>(module, "qv_free", ref missing);
                functions.ClientCreate = Find<TextArgument>(module, "qv_client_create", ref missing);
                functions.ClientDispose = Find<HandleArgument>(module, "qv_client_dispose", ref missing);
                functions.ReportUsage = Find<HandleTextArgument>(module, "qv_client_report_usage", ref missing);
                functions.Usage = Find<HandleTextArgument>(module, "qv_client_usage", ref missing);
                functions.MeterConsume = Find<HandleTextArgument>(module, "qv_client_meter_consume", ref missing);
                functions.MeterBalance = Find<HandleArgument>(module, "qv_client_meter_balance", ref missing);
                functions.EnqueueUsage = Find<HandleTextArgument>(module, "qv_client_enqueue_usage", ref missing);
                functions.OutboxStatus = Find<HandleArgument>(module, "qv_client_outbox_status", ref missing);
                functions.Flush = Find<HandleTextArgument>(module, "qv_client_flush", ref missing);
                if (missing == null) return functions;
                reasons.Add(candidate.Key + " (" + candidate.Value + "): not a Quenvira library of this version: no " + missing);
            }
            throw new QuenviraException("LibraryNotFound",
                "The Quenvira native library could not be loaded. Set " + EnvironmentVariable +
                " to its file. Tried: " + string.Join("; ", reasons.ToArray()));
        }

        private static IEnumerable<KeyValuePair<string, string>> Candidates()
        {
            string named = Environment.GetEnvironmentVariable(EnvironmentVariable);
            if (!string.IsNullOrEmpty(named))
            {
                yield return new KeyValuePair<string, string>(named, EnvironmentVariable);
                yield break;
            }
            string here = null;
            try
            {
                here = Path.GetDirectoryName(typeof(NativeLibrary).Assembly.Location);
            }
            catch (Exception)
            {
                // An assembly loaded from bytes has no folder.
            }
            string[] files = IsWindows ? new[] { "quenvira.dll" } : new[] { "libquenvira.so", "libquenvira.so.0" };
            if (!string.IsNullOrEmpty(here))
            {
                foreach (string file in files)
                {
                    string path = Path.Combine(here, file);
                    if (File.Exists(path)) yield return new KeyValuePair<string, string>(path, "beside the assembly");
                }
            }
            string[] system = IsWindows ? new[] { "quenvira.dll" } : new[] { "libquenvira.so.0", "libquenvira.so" };
            foreach (string name in system) yield return new KeyValuePair<string, string>(name, "the system's loader");
        }

        private static T Find<T>(IntPtr module, string name, ref string missing) where T : class
        {
            IntPtr address = IsWindows ? Windows.GetProcAddress(module, name) : Posix.dlsym(module, name);
            if (address == IntPtr.Zero)
            {
                if (missing == null) missing = name;
                return null;
            }
            return (T)(object)Marshal.GetDelegateForFunctionPointer(address, typeof(T));
        }

        private static IntPtr Open(string path, out string reason)
        {
            reason = null;
            if (IsWindows)
            {
                IntPtr module = Windows.LoadLibraryW(path);
                if (module == IntPtr.Zero)
                    reason = new System.ComponentModel.Win32Exception(Marshal.GetLastWin32Error()).Message;
                return module;
            }
            IntPtr handle = Posix.dlopen(Encoding.UTF8.GetBytes(path + "\0"), Posix.RTLD_NOW);
            if (handle == IntPtr.Zero)
            {
                IntPtr error = Posix.dlerror();
                reason = error == IntPtr.Zero ? "dlopen failed" : Utf8.FromNative(error);
            }
            return handle;
        }

        private static class Posix
        {
            internal const int RTLD_NOW = 2;
            [DllImport("libdl.so.2")]
            internal static extern IntPtr dlopen(byte[] file, int mode);
            [DllImport("libdl.so.2")]
            internal static extern IntPtr dlerror();
            [DllImport("libdl.so.2")]
            internal static extern IntPtr dlsym(IntPtr handle, [MarshalAs(UnmanagedType.LPStr)] string name);
        }

        private static class Windows
        {
            [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
            internal static extern IntPtr LoadLibraryW(string path);
            [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true)]
            internal static extern IntPtr GetProcAddress(IntPtr module, string name);
        }
    }
}
