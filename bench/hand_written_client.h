// The peer of the benchmarks: the same job written by hand the way a capable user would, with
// libcurl and simdjson's on-demand parser. It parses the caller's events, checks them, writes the
// chunk bodies, sends them, reads the verdicts and writes the reply; a balance call reads the
// answer and writes the reply; a debit writes its body, sends it, reads the answer and writes the
// reply. Its replies are the library's, byte for byte, for the benchmarks'
// answers.
#pragma once

#include <curl/curl.h>

#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

namespace bench {

class HandWrittenClient {
 public:
  // The URLs and header lines the library sent for a balance call and an events chunk.
  HandWrittenClient(const std::string& balanceUrl, const std::vector<std::string>& balanceHeaders,
                    const std::string& eventsUrl, const std::vector<std::string>& eventsHeaders);
  ~HandWrittenClient();
  HandWrittenClient(const HandWrittenClient&) = delete;
  HandWrittenClient& operator=(const HandWrittenClient&) = delete;

  // The reply text the library gives for the same call.
  std::string Balance();
  std::string Report(std::string_view events);
  // A debit: the body written from the values, sent to the URL with the header lines the library
  // sent for one; the account key and device identifier as the library sends them.
  void SetDebit(const std::string& url, const std::vector<std::string>& headers,
                std::string licenseKey, std::string hardwareId);
  std::string Debit(std::string_view feature, std::string_view operationId, int quantity);
  const std::string& DebitBody() const { return debitBody_; }
  // The bodies the last Report sent, for the byte-for-byte check.
  const std::vector<std::string>& SentBodies() const { return sent_; }
  void KeepBodies(bool keep) { keepBodies_ = keep; }

 private:
  struct Event {
    std::string_view EventId, Meter, Model;
    long long Counts[6] = {};
  };
  void Perform(CURL* easy);
  void ReadVerdicts(std::string& reply, int counts[4], bool& first);

  CURL* balance_ = nullptr;
  CURL* events_ = nullptr;
  curl_slist* balanceHeaders_ = nullptr;
  curl_slist* eventsHeaders_ = nullptr;
  std::string answer_;
  std::string body_;
  simdjson::ondemand::parser parser_;
  simdjson::ondemand::parser answerParser_;
  std::vector<Event> parsed_;
  std::vector<std::string> sent_;
  bool keepBodies_ = false;
  CURL* debit_ = nullptr;
  curl_slist* debitHeaders_ = nullptr;
  std::string licenseKey_, hardwareId_, debitBody_;
};

}  // namespace bench
