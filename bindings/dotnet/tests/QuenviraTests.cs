// The C# binding against the stand-in service. Needs QUENVIRA_LIBRARY (the library's file) and
// QUENVIRA_TEST_ENDPOINT (the service), as tests/bindings/run_with_stand_in.sh sets them. With
// the argument --version-only it prints the version or the QuenviraException's code and message
// (the library-not-found test runs itself that way).
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Threading.Tasks;
using Quenvira;

internal static class QuenviraTests
{
    private static readonly string Endpoint = Environment.GetEnvironmentVariable("QUENVIRA_TEST_ENDPOINT");
    // Under AddressSanitizer freed memory waits in its quarantine: resident memory grows by design.
    private static readonly bool Sanitized = !string.IsNullOrEmpty(Environment.GetEnvironmentVariable("QUENVIRA_TEST_SANITIZED"));
    private static int passed;
    private static int failed;

    private static int Main(string[] args)
    {
        if (args.Length == 1 && args[0] == "--version-only")
        {
            try
            {
                Console.WriteLine(QuenviraClient.Version());
            }
            catch (QuenviraException e)
            {
                Console.WriteLine(e.Code);
                Console.WriteLine(e.Message);
            }
            return 0;
        }
        Test("version", () => Check(System.Text.RegularExpressions.Regex.IsMatch(QuenviraClient.Version(), @"^\d+\.\d+\.\d+$"), "version"));
        Test("every operation once", EveryOperation);
        Test("ok:false replies and refused arguments", Errors);
        Test("a disposed client", Disposed);
        Test("the library not found says where and why", NotFound);
        Test("8 tasks at once", Concurrent);
        Test("10,000 calls keep resident memory flat", Memory);
        Console.WriteLine("{0} passed, {1} failed", passed, failed);
        return failed == 0 ? 0 : 1;
    }

    private static string Options(string licenseKey = "DEMO-LICENSE-0001", string extra = "")
    {
        return "{\"licenseKey\":\"" + licenseKey + "\",\"serverEndpoint\":\"" + Endpoint + "\",\"timeoutSeconds\":10" + extra + "}";
    }

    private static string Id(string prefix)
    {
        return prefix + "-" + Guid.NewGuid().ToString("N");
    }

    private static void EveryOperation()
    {
        using (var client = new QuenviraClient(Options()))
        {
            string e1 = Id("cs"), e2 = Id("cs-\u00e9");
            string report = client.ReportUsage("[{\"eventId\":\"" + e1 + "\",\"inputTokens\":9007199254740993},{\"eventId\":\"" + e2 + "\",\"meter\":\"pages\",\"quantity\":2}]");
            Check(report.Contains("\"accepted\":2"), report);
            // UTF-8 in; the reply escapes it.
            Check(report.Contains(e2.Replace("\u00e9", "\\u00E9")), report);
            string usage = client.Usage();
            Check(usage.StartsWith("{\"ok\":true,\"usage\":"), usage);
            Check(client.Usage("{\"from\":\"2025-01-01\"}").Contains("\"total\""), "usage with a query");

            MeterBalanceResult before = client.MeterBalance();
            Check(before.Success, before.Json);
            string operation = Id("op");
            MeterConsumeResult debit = client.MeterConsume("{\"feature\":\"export\",\"operationId\":\"" + operation + "\"}");
            Check(debit.Success, debit.Json);
            Check(debit.CostApplied == 2.50m && debit.CostApplied.ToString(System.Globalization.CultureInfo.InvariantCulture) == "2.50", "cost, with its scale: " + debit.CostApplied);
            Check(debit.Balance == before.Balance - 2.50m, debit.Json);
            Check(client.MeterConsume("{\"feature\":\"export\",\"operationId\":\"" + operation + "\"}").IdempotentReplay, "replay");
            MeterBalanceResult after = client.MeterBalance();
            Check(after.Balance == debit.Balance && after.LowBalanceThreshold.HasValue && after.PeriodStart != null, after.Json);
            Check(client.MeterBalanceJson().StartsWith("{\"ok\":true,\"balance\":{\"success\":true"), "balance text");

            string queued = client.EnqueueUsage("{\"events\":[{\"eventId\":\"" + Id("cs-q") + "\"}]}");
            Check(queued.StartsWith("{\"ok\":true,\"queued\":1,"), queued);
            Check(client.OutboxStatus().Contains("\"pendingEvents\":"), "outbox");
            Check(client.Flush("{\"timeoutSeconds\":20}") == "{\"ok\":true,\"pending\":0}", "flush");
            Check(client.Flush() == "{\"ok\":true,\"pending\":0}", "flush with the default");
        }
    }

    private static void Errors()
    {
        using (var client = new QuenviraClient(Options()))
        {
            var error = Throws<QuenviraException>(() => client.MeterConsume("{\"feature\":\"export\"}"));
            Check(error.Code == "InvalidArgument", error.Code);
            Check(error.Message == "feature and operationId are required, and quantity must be at least 1.", error.Message);
            Check(Throws<QuenviraException>(() => client.ReportUsage("[]")).Code == "InvalidBatch", "empty batch");
            Check(Throws<QuenviraException>(() => client.ReportUsage("[{")).Code == "InvalidArgument", "malformed JSON");
            Check(Throws<QuenviraException>(() => client.ReportUsage("[]\0{}")).Code == "InvalidArgument", "a NUL");
            Check(Throws<QuenviraException>(() => client.Flush("{\"timeoutSeconds\":-1}")).Code == "InvalidArgument", "flush time-out");
            MeterConsumeResult failedDebit = client.MeterConsume("{\"feature\":\"no-such-feature\",\"operationId\":\"" + Id("op") + "\"}");
            Check(!failedDebit.Success && !string.IsNullOrEmpty(failedDebit.ErrorCode), failedDebit.Json);
        }
        using (var unlicensed = new QuenviraClient(Options("")))
            Check(Throws<QuenviraException>(() => unlicensed.ReportUsage("[{\"eventId\":\"e-1\"}]")).Code == "InvalidLicense", "no license");
        Check(Throws<QuenviraException>(() => new QuenviraClient(Options(extra: ",\"timeoutSeconds\":0"))).Code == "InvalidArgument", "options");
    }

    private static void Disposed()
    {
        var client = new QuenviraClient(Options());
        client.Dispose();
        client.Dispose();  // a second Dispose does nothing
        Throws<ObjectDisposedException>(() => client.MeterBalance());
        Throws<ObjectDisposedException>(() => client.ReportUsage("[]"));
        using (var other = new QuenviraClient(Options()))
        {
            long own = other.Handle;
            SetHandle(other, (1L << 62) + own);  // would be cut to `own` through a 32-bit int
            var error = Throws<QuenviraException>(() => other.OutboxStatus());
            Check(error.Code == "InvalidHandle" && error.Message == "No client with handle " + ((1L << 62) + own) + ".", error.Message);
            SetHandle(other, own);
        }
    }

    private static void NotFound()
    {
        string missing = Path.Combine(Path.GetTempPath(), "no-such-libquenvira.so");
        var start = new ProcessStartInfo("mono", "\"" + typeof(QuenviraTests).Assembly.Location + "\" --version-only")
        {
            UseShellExecute = false,
            RedirectStandardOutput = true,
        };
        start.EnvironmentVariables["QUENVIRA_LIBRARY"] = missing;
        using (var child = Process.Start(start))
        {
            string[] lines = child.StandardOutput.ReadToEnd().Split('\n');
            child.WaitForExit();
            Check(lines[0] == "LibraryNotFound", lines[0]);
            Check(lines[1].Contains("QUENVIRA_LIBRARY") && lines[1].Contains(missing), lines[1]);
            Check(lines[1].Contains("No such file"), lines[1]);  // the loader's own reason
        }
    }

    private static void Concurrent()
    {
        using (var client = new QuenviraClient(Options()))
        {
            decimal start = client.MeterBalance().Balance;
            var debits = Enumerable.Range(0, 8)
                .Select(_ => Task.Run(() => client.MeterConsume("{\"feature\":\"export\",\"operationId\":\"" + Id("op") + "\"}")))
                .ToArray();
            var balances = Enumerable.Range(0, 8).Select(_ => Task.Run(() => client.MeterBalance())).ToArray();
            Task.WaitAll(debits);
            Task.WaitAll(balances);
            Check(debits.All(t => t.Result.Success), "debits");
            Check(balances.All(t => t.Result.Success), "balances");
            Check(client.MeterBalance().Balance == start - 8 * 2.50m, "balance after 8 debits");
        }
    }

    private static long ResidentBytes()
    {
        string[] fields = File.ReadAllText("/proc/self/statm").Split(' ');
        return long.Parse(fields[1]) * 4096;
    }

    private static void Memory()
    {
        using (var client = new QuenviraClient(Options()))
        {
            var stale = new QuenviraClient(Options());
            long own = stale.Handle;
            SetHandle(stale, own + 1000000);
            Action<int> calls = n =>
            {
                for (int i = 0; i < n; i++)
                {
                    QuenviraClient.Version();
                    Check(client.MeterBalance().Success, "balance");
                    // A reply with "ok": false: a handle the library does not know.
                    try
                    {
                        stale.OutboxStatus();
                    }
                    catch (QuenviraException)
                    {
                    }
                }
            };
            calls(2000);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            long before = ResidentBytes();
            calls(10000);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            long growth = ResidentBytes() - before;
            Console.Error.WriteLine("dotnet: resident memory growth over 10,000 x 3 calls: {0} KiB", growth / 1024);
            // A leaked balance reply alone would be over 4 MiB here.
            Check(Sanitized || growth < 3 * 1024 * 1024, "grew by " + growth + " bytes");
            SetHandle(stale, own);
            stale.Dispose();
        }
    }

    // A client object that holds another handle: the library's replies for a handle it does not
    // know, and whether all 64 bits of the handle arrive.
    private static void SetHandle(QuenviraClient client, long handle)
    {
        typeof(QuenviraClient).GetField("handle", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
            .SetValue(client, handle);
    }

    private static void Test(string name, Action body)
    {
        try
        {
            body();
            passed++;
            Console.WriteLine("ok   " + name);
        }
        catch (Exception e)
        {
            failed++;
            Console.WriteLine("FAIL " + name + ": " + e);
        }
    }

    private static void Check(bool condition, string what)
    {
        if (!condition) throw new Exception("check failed: " + what);
    }

    private static T Throws<T>(Action body) where T : Exception
    {
        try
        {
            body();
        }
        catch (T e)
        {
            return e;
        }
        throw new Exception("expected " + typeof(T).Name);
    }
}
