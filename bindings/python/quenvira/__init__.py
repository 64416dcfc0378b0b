"""Python binding of the Quenvira native metering client (libquenvira.so / quenvira.dll).

    import quenvira
    with quenvira.Client({"licenseKey": "CUST-1234-5678"}) as client:
        debit = client.meter_consume({"feature": "export", "operationId": "op-1"})
        print(debit["success"], debit["balance"])  # True Decimal('95.00')

The library is found through the file named by QUENVIRA_LIBRARY, else beside this package,
else by the system's loader; it is loaded on first use.
"""

from ._client import Client, version
from ._errors import QuenviraError

__all__ = ["Client", "QuenviraError", "version"]
