"""JSON text to and from the library: UTF-8 out, exact decimals in."""

import decimal
import json
import math

from ._errors import QuenviraError

_string = json.JSONEncoder(ensure_ascii=False).encode


def _write(value, out, depth):
    if depth > 64:
        raise ValueError("nested more than 64 deep")
    if value is None:
        out.append("null")
    elif value is True:
        out.append("true")
    elif value is False:
        out.append("false")
    elif isinstance(value, str):
        out.append(_string(value))
    elif isinstance(value, int):
        out.append(int.__repr__(value))
    elif isinstance(value, decimal.Decimal):
        if not value.is_finite():
            raise ValueError("%s is not a JSON number" % value)
        # Plain notation, the scale kept: Decimal("1E+1") is written 10.
        out.append(format(value, "f"))
    elif isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError("%r is not a JSON number" % value)
        out.append(float.__repr__(value))
    elif isinstance(value, dict):
        out.append("{")
        for index, (key, item) in enumerate(value.items()):
            if not isinstance(key, str):
                raise TypeError("object keys must be str, not %s" % type(key).__name__)
            if index:
                out.append(",")
            out.append(_string(key))
            out.append(":")
            _write(item, out, depth + 1)
        out.append("}")
    elif isinstance(value, (list, tuple)):
        out.append("[")
        for index, item in enumerate(value):
            if index:
                out.append(",")
            _write(item, out, depth + 1)
        out.append("]")
    else:
        raise TypeError("%s cannot be sent as JSON" % type(value).__name__)


def argument(value):
    """The argument as NUL-free UTF-8 JSON text: a dict or list is written here (Decimal as its
    exact number), a str or bytes is taken as JSON text already, None as the default."""
    if value is None:
        return None
    if isinstance(value, (bytes, bytearray)):
        text = bytes(value)
    elif isinstance(value, str):
        text = value.encode("utf-8", "surrogatepass")
    else:
        out = []
        _write(value, out, 0)
        text = "".join(out).encode("utf-8", "surrogatepass")
    if b"\0" in text:
        # The library reads up to the first NUL: the rest would be dropped unseen.
        raise QuenviraError("InvalidArgument", "The JSON text contains a NUL character.")
    return text


def reply(raw):
    """The reply as a dict (decimals as Decimal); an "ok": false reply raises QuenviraError."""
    value = json.loads(raw.decode("utf-8"), parse_float=decimal.Decimal)
    if value.get("ok") is not True:
        error = value.get("error") or {}
        raise QuenviraError(error.get("code", "Exception"), error.get("message", ""))
    return value
