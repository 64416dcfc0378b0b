#include "usage/repeated_request.h"

#include "client/sdk_configuration.h"
#include "transport/api_key_holder.h"
#include "transport/request_timeout.h"
#include "transport/service_request.h"

namespace quenvira::detail {

const PreparedRequest* RepeatedRequest::Current(std::string_view variant) const {
  const Entry* entry = current_.load(std::memory_order_acquire);
  const std::uint64_t keyVersion = ApiKeyHolder::Version();
  // Version 0: no key was installed yet, and every read may still ask the key's loader.
  if (entry && keyVersion != 0 && entry->KeyVersion.load(std::memory_order_acquire) == keyVersion &&
      entry->Variant == variant && entry->Timeout == ScopedRequestTimeout::Current() &&
      entry->Prepared.Request.Route.get() == ScopedRequestRoute::Peek() &&
      SdkConfiguration::ServerBaseEndpointIs(entry->Endpoint))
    return &entry->Prepared;
  return nullptr;
}

const PreparedRequest& RepeatedRequest::Refresh(std::string_view variant,
                                                const HttpHeaders& headers) {
  // The version first: a key installed after it is read makes the next call look again.
  const std::uint64_t keyVersion = ApiKeyHolder::Version();
  const std::string key = ApiKeyHolder::Get().value_or("");
  std::string endpoint = SdkConfiguration::ServerBaseEndpoint();
  const auto timeout = ScopedRequestTimeout::Current();
  const RequestRoute* route = ScopedRequestRoute::Peek();
  std::lock_guard guard(lock_);
  Entry* found = nullptr;
  for (const auto& entry : entries_)
    if (entry->Variant == variant && entry->Endpoint == endpoint && entry->ApiKey == key &&
        entry->Timeout == timeout && entry->Prepared.Request.Route.get() == route)
      found = entry.get();
  if (!found) {
    auto made = std::make_unique<Entry>();
    // The key goes as read above: the endpoint and key of one entry belong together.
    HttpRequest request = MakeServiceRequest(method_, endpoint + path_, headers, std::nullopt, key);
    request.KeepHeaders = answerHeaders_;
    made->Prepared = PrepareRequest(std::move(request));
    made->Variant = variant;
    made->Endpoint = std::move(endpoint);
    made->ApiKey = key;
    made->Timeout = timeout;
    found = entries_.emplace_back(std::move(made)).get();
  }
  found->KeyVersion.store(keyVersion, std::memory_order_release);
  current_.store(found, std::memory_order_release);
  return found->Prepared;
}

}  // namespace quenvira::detail
