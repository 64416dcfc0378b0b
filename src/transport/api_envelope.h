#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "transport/sdk_json.h"
#include "transport/sdk_json_stream.h"

namespace quenvira {

// The service's answer envelope; only Data decides whether an answer is usable.
template <class T>
struct ApiEnvelope {
  bool Success = false;
  std::optional<std::string> Message;
  std::optional<T> Data;
  std::optional<std::vector<std::string>> Errors;
};

template <class T>
struct JsonRecord<ApiEnvelope<T>> {
  static constexpr auto Fields = std::make_tuple(JsonField{"success", &ApiEnvelope<T>::Success},
                                                 JsonField{"message", &ApiEnvelope<T>::Message},
                                                 JsonField{"data", &ApiEnvelope<T>::Data},
                                                 JsonField{"errors", &ApiEnvelope<T>::Errors});
};

// Blank text, text that is no such envelope: none. Never throws.
template <class T>
std::optional<ApiEnvelope<T>> TryDeserialize(std::string_view text) {
  if (IsNullOrWhiteSpace(text)) return std::nullopt;
  return SdkJson::TryRead<ApiEnvelope<T>>(text, SdkJson::CaseInsensitive());
}

}  // namespace quenvira
