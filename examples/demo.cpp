// The whole job through the C++ face: create a client, report usage, read the totals, debit the
// meter twice with one operation id (the second is a replay), read the balance, show how a refused
// call looks, dispose. Usage: qv_demo_cpp <service base URL> [license key]
#include <ctime>
#include <iostream>
#include <string>

#include <quenvira/quenvira.hpp>

namespace {

void Print(const std::string& title, const quenvira::Reply& reply) {
  // A debit or balance can be ok (the call ran) without success (the debit was refused).
  const std::string verdict = reply.success ? "  [ok]"
                              : reply.ok    ? "  [ok, no success: " + reply.code + "]"
                                            : "  [failed: " + reply.code + "]";
  std::cout << title << verdict << "\n  " << reply.text << "\n";
  if (!reply.success) std::cout << "  message: " << reply.message << "\n";
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " <service base URL> [license key]\n";
    return 2;
  }
  const std::string key = argc > 2 ? argv[2] : "DEMO-LICENSE-0001";
  Print("version", quenvira::Version());

  quenvira::Reply created;
  quenvira::Client client = quenvira::Client::Create(
      R"({"licenseKey":")" + key + R"(","serverEndpoint":")" + argv[1] + R"("})", &created);
  Print("create client", created);
  if (!client) return 1;

  // Event ids are the caller's: unique per run here, so the totals grow with each run.
  const std::string run = std::to_string(static_cast<long long>(std::time(nullptr)));
  const quenvira::Reply report = client.ReportUsage(
      R"({"events":[{"eventId":"cpp-)" + run +
      R"(-1","model":"gpt-mini","inputTokens":1200,"outputTokens":300},{"eventId":"cpp-)" + run +
      R"(-2","meter":"pages","quantity":4}]})");
  Print("report usage", report);
  Print("usage totals", client.Usage());

  const std::string debit =
      R"({"feature":"export","operationId":"cpp-op-)" + run + R"(","quantity":2})";
  const quenvira::Reply first = client.MeterConsume(debit);
  Print("consume (first call)", first);
  Print("consume (same operation id: a replay, no second debit)", client.MeterConsume(debit));
  Print("balance", client.MeterBalance());
  Print("consume without an operation id (refused before any request)",
        client.MeterConsume(R"({"feature":"export"})"));

  // Moving hands the handle over; the moved-from Client holds none.
  quenvira::Client moved = std::move(client);
  Print("dispose", moved.Dispose());
  Print("a call after dispose (the Client holds no handle now)", moved.MeterBalance());
  return report.ok && first.ok ? 0 : 1;
}
