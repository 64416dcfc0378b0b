"""Finds and loads the native library and makes each call of its C interface.

Every reply pointer is kept as a plain address (c_void_p, never c_char_p, which would copy and
drop the pointer), copied to bytes, and given back with qv_free exactly once.
"""

import ctypes
import os
import sys
import threading

from ._errors import QuenviraError

ENVIRONMENT_VARIABLE = "QUENVIRA_LIBRARY"

if sys.platform == "win32":
    _FILE_NAMES = ("quenvira.dll",)
    _SYSTEM_NAMES = ("quenvira.dll",)
elif sys.platform == "darwin":
    _FILE_NAMES = ("libquenvira.dylib",)
    _SYSTEM_NAMES = ("libquenvira.0.dylib", "libquenvira.dylib")
else:
    _FILE_NAMES = ("libquenvira.so", "libquenvira.so.0")
    _SYSTEM_NAMES = ("libquenvira.so.0", "libquenvira.so")

_lock = threading.Lock()
_library = None


def _candidates():
    """The places tried, in order: the file the environment names, beside the package, the
    system's loader."""
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        # The variable names the file; when it is set, nothing else is tried, so a wrong value
        # is reported rather than silently replaced by another copy.
        return [(ENVIRONMENT_VARIABLE, named)]
    here = os.path.dirname(os.path.abspath(__file__))
    places = [("beside the package", os.path.join(here, n)) for n in _FILE_NAMES]
    places = [p for p in places if os.path.exists(p[1])]
    places += [("the system's loader", n) for n in _SYSTEM_NAMES]
    return places


def _declare(lib):
    handle, text = ctypes.c_int64, ctypes.c_char_p
    reply = ctypes.c_void_p
    signatures = {
        "qv_version": ([], reply),
        "qv_free": ([ctypes.c_void_p], None),
        "qv_client_create": ([text], reply),
        "qv_client_dispose": ([handle], reply),
        "qv_client_report_usage": ([handle, text], reply),
        "qv_client_usage": ([handle, text], reply),
        "qv_client_meter_consume": ([handle, text], reply),
        "qv_client_meter_balance": ([handle], reply),
        "qv_client_enqueue_usage": ([handle, text], reply),
        "qv_client_outbox_status": ([handle], reply),
        "qv_client_flush": ([handle, text], reply),
    }
    for name, (argtypes, restype) in signatures.items():
        function = getattr(lib, name)  # AttributeError: an older library without this export
        function.argtypes = argtypes
        function.restype = restype


def library():
    """The loaded library; loads it on first use (nothing is loaded at import)."""
    global _library
    if _library is not None:
        return _library
    with _lock:
        if _library is None:
            reasons = []
            for where, path in _candidates():
                try:
                    lib = ctypes.CDLL(path)
                except OSError as error:
                    reasons.append("%s (%s): %s" % (path, where, error))
                    continue
                try:
                    _declare(lib)
                except AttributeError as error:
                    reasons.append("%s (%s): not a Quenvira library of this version: %s"
                                   % (path, where, error))
                    continue
                _library = lib
                break
            else:
                raise QuenviraError(
                    "LibraryNotFound",
                    "The Quenvira native library could not be loaded. Set %s to its file. Tried: %s"
                    % (ENVIRONMENT_VARIABLE, "; ".join(reasons)))
    return _library


def call(name, *args):
    """Calls one export and returns its reply as bytes; the reply is freed here."""
    lib = library()
    function = getattr(lib, name)
    address = None
    try:
        address = function(*args)
        if not address:
            raise MemoryError("the Quenvira library could not build its reply")
        return ctypes.string_at(address)
    finally:
        if address:
            lib.qv_free(address)
