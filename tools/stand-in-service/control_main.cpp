// stand-in-control --url-file FILE [--idle-exit SECONDS]
//   Serves the control endpoint on 127.0.0.1 (any free port), writes its address to FILE, and
//   runs stand-in services on request until told to stop or idle for SECONDS (default 900).
// stand-in-control --shutdown FILE
//   Stops the control endpoint whose address FILE holds.
//
// Tests in another process (Windows tests under Wine) use it to start, script and read
// stand-in services that run natively; see control_protocol.h for the wire form.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "control_protocol.h"
#include "json_lite.h"
#include "stand_in_service.h"

namespace {

using quenvira::standin::StandInService;
namespace control = quenvira::standin::control;
using quenvira::standin::detail::JsonQuote;
using quenvira::standin::detail::ObjectWriter;

int Usage() {
  std::cerr << "usage: stand-in-control --url-file FILE [--idle-exit SECONDS]\n"
               "       stand-in-control --shutdown FILE\n";
  return 2;
}

std::string ReadAddress(const std::string& file) {
  std::ifstream in(file);
  std::string address;
  std::getline(in, address);
  return address;
}

int Shutdown(const std::string& file) {
  const auto address = ReadAddress(file);
  if (address.empty()) return 0;  // nothing runs
  httplib::Client client(address);
  client.set_connection_timeout(2);
  auto result = client.Post("/shutdown", "", "application/json");
  std::filesystem::remove(file);
  return result && result->status == 200 ? 0 : 1;
}

class Control {
 public:
  explicit Control(std::chrono::seconds idleLimit) : idleLimit_(idleLimit) { Touch(); }

  void Routes(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      Touch();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
          std::string message = "failure";
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            message = e.what();
          } catch (...) {
          }
          res.status = 500;
          res.set_content(ObjectWriter().String("error", message).Finish(), "application/json");
        });
    server.Post("/shutdown", [&server](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
      std::thread([&server] { server.stop(); }).detach();
    });
    server.Post("/services", [this](const httplib::Request& req, httplib::Response& res) {
      auto service = std::make_unique<StandInService>();
      service->Start(control::OptionsFromJson(req.body));
      std::lock_guard guard(lock_);
      const int id = ++lastId_;
      res.set_content(Started(id, *service), "application/json");
      services_[id] = std::move(service);
    });
    server.Delete(R"(/services/(\d+))",
                  [this](const httplib::Request& req, httplib::Response& res) {
                    std::unique_ptr<StandInService> gone;
                    {
                      std::lock_guard guard(lock_);
                      auto it = services_.find(std::stoi(req.matches[1]));
                      if (it != services_.end()) {
                        gone = std::move(it->second);
                        services_.erase(it);
                      }
                    }
                    gone.reset();  // stops it, outside the lock
                    res.set_content("{}", "application/json");
                  });
    server.Post(R"(/services/(\d+)/([a-z-]+))",
                [this](const httplib::Request& req, httplib::Response& res) {
                  auto& service = Find(std::stoi(req.matches[1]));
                  res.set_content(Act(service, std::stoi(req.matches[1]), req.matches[2], req),
                                  "application/json");
                });
    server.Get(R"(/services/(\d+)/([a-z-]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 res.set_content(Read(Find(std::stoi(req.matches[1])), req.matches[2], req),
                                 "application/json");
               });
  }

  // True once nothing has asked for longer than the idle limit.
  bool Idle() const {
    const auto last = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastActivity_.load()));
    return std::chrono::steady_clock::now() - last > idleLimit_;
  }

 private:
  void Touch() { lastActivity_ = std::chrono::steady_clock::now().time_since_epoch().count(); }

  static std::string Started(int id, const StandInService& service) {
    return ObjectWriter()
        .Integer("id", id)
        .Integer("port", service.Port())
        .String("baseUrl", service.BaseUrl())
        .String("caCertificatePath", service.CaCertificatePath())
        .Finish();
  }

  // Services live until deleted, so a reference stays valid while a test uses it.
  StandInService& Find(int id) {
    std::lock_guard guard(lock_);
    auto it = services_.find(id);
    if (it == services_.end()) throw std::runtime_error("no service " + std::to_string(id));
    return *it->second;
  }

  std::string Act(StandInService& service, int id, const std::string& action,
                  const httplib::Request& req) {
    if (action == "start") {
      service.Start(control::OptionsFromJson(req.body));
      return Started(id, service);
    }
    if (action == "stop") {
      service.Stop();
    } else if (action == "script") {
      auto [path, answer] = control::AnswerFromJson(req.body);
      service.Script(path, std::move(answer));
    } else if (action == "fail-next") {
      const auto body = quenvira::standin::detail::ParseJson(req.body);
      if (!body || !body->IsObject()) throw std::runtime_error("fail-next: not an object");
      service.FailNext(static_cast<int>(body->IntegerOf("count").value_or(0)),
                       static_cast<int>(body->IntegerOf("status").value_or(0)),
                       body->StringOf("path").value_or(""),
                       control::Unhex(body->StringOf("bodyHex").value_or("")));
    } else if (action == "fault-mode") {
      service.SetFaultMode(control::FaultModeFromJson(req.body));
    } else if (action == "clear-scripts") {
      service.ClearScripts();
    } else if (action == "clear-requests") {
      service.ClearRequests();
    } else if (action == "wallet") {
      service.AddWallet(control::WalletFromJson(req.body));
    } else if (action == "price") {
      const auto body = quenvira::standin::detail::ParseJson(req.body);
      if (!body || !body->IsObject()) throw std::runtime_error("price: not an object");
      service.SetPrice(body->StringOf("feature").value_or(""),
                       body->StringOf("price").value_or(""));
    } else {
      throw std::runtime_error("unknown action " + JsonQuote(action));
    }
    return "{}";
  }

  static std::string Read(const StandInService& service, const std::string& what,
                          const httplib::Request& req) {
    const auto key = req.get_param_value("key");
    if (what == "requests") {
      const auto path = req.get_param_value("path");
      return control::RequestsToJson(path.empty() ? service.Requests() : service.RequestsTo(path));
    }
    if (what == "balance")
      return ObjectWriter().OptionalString("balance", service.WalletBalance(key)).Finish();
    if (what == "faults") return control::FaultCountsToJson(service.Faults());
    if (what == "debited")
      return ObjectWriter()
          .Integer("count", static_cast<std::int64_t>(service.DebitedOperations(key)))
          .Finish();
    if (what == "counted") {
      std::string ids = "[";
      for (const auto& id : service.CountedEventIds(key)) {
        if (ids.size() > 1) ids += ',';
        ids += JsonQuote(id);
      }
      return ObjectWriter().Raw("ids", ids + "]").Finish();
    }
    throw std::runtime_error("unknown reading " + JsonQuote(what));
  }

  std::chrono::seconds idleLimit_;
  std::atomic<std::chrono::steady_clock::rep> lastActivity_{0};
  std::mutex lock_;
  int lastId_ = 0;
  std::map<int, std::unique_ptr<StandInService>> services_;
};

int Serve(const std::string& urlFile, std::chrono::seconds idleLimit) {
  httplib::Server server;
  Control control(idleLimit);
  control.Routes(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "stand-in-control: cannot listen on 127.0.0.1\n";
    return 1;
  }
  // Written whole, then renamed: a reader never sees half an address.
  const std::string temp = urlFile + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "http://127.0.0.1:" << port << "\n";
    if (!out) return 1;
  }
  std::filesystem::rename(temp, urlFile);
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (control.Idle()) {
        server.stop();
        break;
      }
    }
  });
  server.listen_after_bind();
  done = true;
  watchdog.join();
  std::error_code ec;
  if (ReadAddress(urlFile) == "http://127.0.0.1:" + std::to_string(port))
    std::filesystem::remove(urlFile, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string urlFile, shutdownFile;
  long idle = 900;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--url-file" && hasValue) {
      urlFile = argv[++i];
    } else if (arg == "--shutdown" && hasValue) {
      shutdownFile = argv[++i];
    } else if (arg == "--idle-exit" && hasValue) {
      char* end = nullptr;
      idle = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || idle <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (!shutdownFile.empty()) return Shutdown(shutdownFile);
  if (urlFile.empty()) return Usage();
  return Serve(urlFile, std::chrono::seconds(idle));
}
