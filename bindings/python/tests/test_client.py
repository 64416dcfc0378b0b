"""The Python binding against the stand-in service. Needs QUENVIRA_LIBRARY (the library's file)
and QUENVIRA_TEST_ENDPOINT (the service), as tests/bindings/run_with_stand_in.sh sets them."""

import concurrent.futures
import decimal
import os
import subprocess
import sys
import unittest
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import quenvira  # noqa: E402

ENDPOINT = os.environ["QUENVIRA_TEST_ENDPOINT"]
# Under AddressSanitizer freed memory waits in its quarantine: resident memory grows by design.
SANITIZED = bool(os.environ.get("QUENVIRA_TEST_SANITIZED"))
LICENSE = "DEMO-LICENSE-0001"
D = decimal.Decimal


def options(**extra):
    base = {"licenseKey": LICENSE, "serverEndpoint": ENDPOINT, "timeoutSeconds": 10}
    base.update(extra)
    return base


def op_id():
    return "op-" + uuid.uuid4().hex


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class Operations(unittest.TestCase):
    def test_version(self):
        self.assertRegex(quenvira.version(), r"^\d+\.\d+\.\d+$")

    def test_every_operation_once(self):
        with quenvira.Client(options()) as client:
            events = [{"eventId": "py-" + uuid.uuid4().hex, "model": "m", "inputTokens": 2**40},
                      {"eventId": "py-\u00e9-" + uuid.uuid4().hex, "meter": "pages", "quantity": 3}]
            result = client.report_usage(events)
            self.assertTrue(result["success"])
            self.assertEqual(result["accepted"], 2)
            # Non-ASCII went in as UTF-8 and comes back unescaped.
            self.assertEqual([r["eventId"] for r in result["results"]],
                             [e["eventId"] for e in events])

            self.assertIn("total", client.usage())
            self.assertIn("total", client.usage({"from": "2025-01-01"}))

            before = client.meter_balance()
            self.assertTrue(before["success"])
            self.assertIsInstance(before["balance"], D)
            request = {"feature": "export", "operationId": op_id(), "quantity": 1}
            debit = client.meter_consume(request)
            self.assertTrue(debit["success"], debit)
            self.assertEqual(debit["costApplied"], D("2.50"))
            self.assertEqual(str(debit["costApplied"]), "2.50")  # the scale is kept
            self.assertEqual(debit["balance"], before["balance"] - D("2.50"))
            self.assertTrue(client.meter_consume(request)["idempotentReplay"])

            queued = client.enqueue_usage({"events": [{"eventId": "py-q-" + uuid.uuid4().hex}]})
            self.assertEqual(queued["queued"], 1)
            self.assertGreaterEqual(queued["pending"], 1)
            self.assertIn("pendingEvents", client.outbox_status())
            self.assertEqual(client.flush({"timeoutSeconds": 20}), {"pending": 0})
            self.assertEqual(client.outbox_status()["pendingEvents"], 0)

    def test_a_failed_debit_is_a_result_not_an_error(self):
        with quenvira.Client(options()) as client:
            debit = client.meter_consume({"feature": "no-such-feature", "operationId": op_id()})
            self.assertFalse(debit["success"])
            self.assertTrue(debit["errorCode"])
            self.assertIsInstance(debit["balance"], D)


class Errors(unittest.TestCase):
    def assertFails(self, code, call, *args):
        with self.assertRaises(quenvira.QuenviraError) as raised:
            call(*args)
        self.assertEqual(raised.exception.code, code)
        self.assertTrue(raised.exception.message)
        return raised.exception

    def test_ok_false_replies_raise_with_code_and_message(self):
        with quenvira.Client(options()) as client:
            error = self.assertFails("InvalidArgument", client.meter_consume, {"feature": "export"})
            self.assertEqual(error.message,
                             "feature and operationId are required, and quantity must be at least 1.")
            self.assertFails("InvalidBatch", client.report_usage, [])
            self.assertFails("InvalidArgument", client.flush, {"timeoutSeconds": -1})
        with quenvira.Client(options(licenseKey="")) as client:
            self.assertFails("InvalidLicense", client.report_usage, [{"eventId": "e-1"}])
        self.assertFails("InvalidArgument", quenvira.Client, options(timeoutSeconds=0))

    def test_refused_arguments(self):
        with quenvira.Client(options()) as client:
            # JSON text is passed as it is; the library refuses what it cannot read.
            self.assertFails("InvalidArgument", client.report_usage, "[{")
            self.assertFails("InvalidArgument", client.report_usage, "[]\0{}")
            with self.assertRaises(TypeError):
                client.report_usage([{"eventId": object()}])
            with self.assertRaises(ValueError):
                client.flush({"timeoutSeconds": float("nan")})
            self.assertFails("InvalidArgument", client.report_usage, [{"inputTokens": 2**64}])

    def test_a_closed_client(self):
        client = quenvira.Client(options())
        client.close()
        client.close()  # a second close does nothing
        self.assertTrue(client.closed)
        error = self.assertFails("InvalidHandle", client.meter_balance)
        self.assertEqual(error.message, "No client with handle %d." % client.handle)
        with quenvira.Client(options()) as scoped:
            pass
        self.assertTrue(scoped.closed)

    def test_handles_are_64_bit(self):
        client = quenvira.Client(options())
        client._handle = 2**62 + 5  # would be cut to 5 through a 32-bit int
        try:
            error = self.assertFails("InvalidHandle", client.outbox_status)
            self.assertEqual(error.message, "No client with handle %d." % (2**62 + 5))
        finally:
            client._handle = client._finalizer.peek()[2][0]
            client.close()

    def test_library_not_found_says_where_and_why(self):
        missing = os.path.join(os.environ.get("TMPDIR", "/tmp"), "no-such-libquenvira.so")
        program = "import quenvira\ntry:\n quenvira.version()\nexcept quenvira.QuenviraError as e:\n" \
                  " print(e.code); print(e.message)\n"
        env = dict(os.environ, QUENVIRA_LIBRARY=missing, PYTHONPATH=os.path.dirname(
            os.path.dirname(quenvira.__file__)))
        out = subprocess.run([sys.executable, "-c", program], env=env, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        code, message = out.stdout.splitlines()[:2]
        self.assertEqual(code, "LibraryNotFound")
        self.assertIn("QUENVIRA_LIBRARY", message)
        self.assertIn(missing, message)
        self.assertIn("No such file", message)  # the loader's own reason


class Concurrency(unittest.TestCase):
    def test_eight_threads_at_once(self):
        with quenvira.Client(options()) as client:
            start = client.meter_balance()["balance"]
            requests = [{"feature": "export", "operationId": op_id()} for _ in range(8)]
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                debits = list(pool.map(client.meter_consume, requests))
                balances = list(pool.map(lambda _: client.meter_balance(), range(8)))
            self.assertTrue(all(d["success"] for d in debits), debits)
            self.assertTrue(all(b["success"] for b in balances))
            self.assertEqual(client.meter_balance()["balance"], start - 8 * D("2.50"))


class Memory(unittest.TestCase):
    def test_ten_thousand_calls_keep_resident_memory_flat(self):
        with quenvira.Client(options()) as client:
            closed = quenvira.Client(options())
            closed.close()

            def calls(n):
                for _ in range(n):
                    quenvira.version()
                    self.assertTrue(client.meter_balance()["success"])
                    try:
                        closed.outbox_status()
                    except quenvira.QuenviraError:
                        pass

            calls(1000)
            before = resident_bytes()
            calls(10000)
            growth = resident_bytes() - before
            print("\npython: resident memory growth over 10,000 x 3 calls: %d KiB"
                  % (growth // 1024), file=sys.stderr)
            # A leaked balance reply alone would be over 4 MiB here.
            if not SANITIZED:
                self.assertLess(growth, 2 * 1024 * 1024)


if __name__ == "__main__":
    unittest.main()
