import decimal
import threading
import weakref

from . import _json, _native
from ._errors import QuenviraError


# Amount members of a debit and a balance: the library writes a whole amount without a fraction
# (0), which JSON reads as an int; these are always Decimal.
_AMOUNTS = ("balance", "costApplied", "lowBalanceThreshold", "allowanceAmount", "allowanceUsed",
            "allowanceRemaining")


def _amounts(result):
    for name in _AMOUNTS:
        if isinstance(result.get(name), int) and not isinstance(result[name], bool):
            result[name] = decimal.Decimal(result[name])
    return result


def version():
    """The native library's version, such as "0.1.0"."""
    return _json.reply(_native.call("qv_version"))["version"]


def _dispose(handle):
    # At interpreter exit or after a failed load there may be nothing left to call.
    try:
        _native.call("qv_client_dispose", handle)
    except Exception:
        pass


class Client:
    """One client of the native library: `Client(options)` with the creation options as a dict
    (or JSON text), closed by `close()`, by `with`, or at the latest when it is collected.

    Each method makes one call and returns the reply's own member; a reply with "ok": false
    raises QuenviraError. Amounts are decimal.Decimal. A Client may be used from any number of
    threads at once; a call on a closed client raises QuenviraError("InvalidHandle").
    """

    def __init__(self, options=None):
        created = _json.reply(_native.call("qv_client_create", _json.argument(options)))
        self._handle = created["handle"]
        self._lock = threading.Lock()
        self._finalizer = weakref.finalize(self, _dispose, self._handle)

    @property
    def handle(self):
        return self._handle

    @property
    def closed(self):
        return not self._finalizer.alive

    def close(self):
        """Disposes of the client; a second close does nothing."""
        with self._lock:
            if not self._finalizer.alive:
                return
            self._finalizer.detach()
        _json.reply(_native.call("qv_client_dispose", self._handle))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        return "<quenvira.Client handle=%d%s>" % (self._handle, " closed" if self.closed else "")

    def _call(self, name, *argument):
        args = [_json.argument(a) for a in argument]
        return _json.reply(_native.call(name, self._handle, *args))

    def report_usage(self, events):
        """Reports usage events (a list of event dicts, or {"events": [...]}); the "result"."""
        return self._call("qv_client_report_usage", events)["result"]

    def usage(self, query=None):
        """The usage totals of a period ({"from": ..., "to": ...}, both optional); the "usage"."""
        return self._call("qv_client_usage", query)["usage"]

    def meter_consume(self, request):
        """Debits the balance ({"feature", "operationId", "quantity"}); the "result", whose own
        "success" is False when the debit was not applied."""
        return _amounts(self._call("qv_client_meter_consume", request)["result"])

    def meter_balance(self):
        """The metered balance; the "balance", whose own "success" tells whether it was read."""
        return _amounts(self._call("qv_client_meter_balance")["balance"])

    def enqueue_usage(self, events):
        """Queues events in the durable outbox: {"queued": N, "pending": P}."""
        reply = self._call("qv_client_enqueue_usage", events)
        return {"queued": reply["queued"], "pending": reply["pending"]}

    def outbox_status(self):
        """The outbox's state; the "outbox"."""
        return self._call("qv_client_outbox_status")["outbox"]

    def flush(self, options=None):
        """Sends what is pending ({"timeoutSeconds": 10} by default): {"pending": P}."""
        return {"pending": self._call("qv_client_flush", options)["pending"]}
