/*
 * Turns the JSON arguments of usage and consume calls into typed values. ParseUsageEvents finds
 * the event list and passes each item to ParseEvent, which reads its counts through CountMember.
 * Bad input raises ArgumentFault in the parsers, while the two functions ending in OrReply catch
 * it and return a finished error reply.
 */
#include "native/usage_arguments.h"

#include "native/arguments.h"
#include "native/reply.h"
#include "native/usage_events_reader.h"

namespace quenvira::detail {
namespace {

// A number member must be an integer within 64 bits; another JSON type leaves the default.
std::int64_t CountMember(const JsonValue& event, std::string_view name) {
  const JsonValue* member = event.Find(name);
  // A missing member gives 0 as well, so a caller cannot tell it from a count sent as 0.
  if (!member || !member->IsNumber()) return 0;
  // Works on the number's own text, so large counts do not pass through a floating-point value
  // here. 9223372036854775808, one above the signed 64-bit maximum, raises the fault.
  auto value = ParseInt64(member->Text());
  if (!value)
    throw ArgumentFault("The value of '" + std::string(name) + "' (" + member->Text() +
                        ") is not an integer within the signed 64-bit range.");
  return *value;
}

UsageEvent ParseEvent(const JsonValue& item) {
  UsageEvent event;
  event.EventId = StringMember(item, "eventId").value_or("");
  // An event that names no meter is counted under "llm"; a missing id or model becomes an empty
  // string instead of a fault.
  event.Meter = StringMember(item, "meter").value_or("llm");
  event.Model = StringMember(item, "model").value_or("");
  event.InputTokens = CountMember(item, "inputTokens");
  event.OutputTokens = CountMember(item, "outputTokens");
  event.CachedInputTokens = CountMember(item, "cachedInputTokens");
  event.CacheWriteTokens = CountMember(item, "cacheWriteTokens");
  event.ReasoningTokens = CountMember(item, "reasoningTokens");
  event.Quantity = CountMember(item, "quantity");
  event.OccurredAt = DateMember(item, "occurredAt");
  return event;
}

}  // namespace

std::vector<UsageEvent> ParseUsageEvents(const JsonValue& root) {
  const JsonValue* list = nullptr;
  if (root.IsArray()) {
    list = &root;
  } else if (root.IsObject()) {
    list = root.Find("events");
  }
  // Covers three cases at once: a root that is neither array nor object, an object without
  // "events", and an "events" that is not an array. An empty array passes and gives no events.
  if (!list || !list->IsArray()) throw ArgumentFault("expected an object with an events array");
  std::vector<UsageEvent> events;
  events.reserve(list->Items().size());
  for (const JsonValue& item : list->Items()) {
    // One item of another type rejects the whole list; the events parsed before it are discarded
    // with the local vector.
    if (!item.IsObject()) throw ArgumentFault("each event must be an object");
    events.push_back(ParseEvent(item));
  }
  return events;
}

// An empty optional means success, and a string is the error reply to send. Failures other than
// ArgumentFault pass through to the caller.
std::optional<std::string> ReadUsageEventsOrReply(std::optional<std::string_view> text,
                                                  std::vector<UsageEvent>& events) {
  try {
    // If reading throws, the assignment does not happen and the caller's vector keeps its earlier
    // contents.
    events = ReadUsageEvents(text);
  } catch (const ArgumentFault& fault) {
    return Error("InvalidArgument", std::string("Invalid usage events: ") + fault.what());
  }
  return std::nullopt;
}

std::optional<std::string> CheckUsageEventsOrReply(std::optional<std::string_view> text,
                                                   std::optional<CheckedUsageEvents>& events) {
  try {
    // Builds the value in place. If the constructor throws, the optional is left empty, even if it
    // held a value before.
    events.emplace(text);
  } catch (const ArgumentFault& fault) {
    return Error("InvalidArgument", std::string("Invalid usage events: ") + fault.what());
  }
  return std::nullopt;
}

ConsumeArguments ParseConsumeArguments(const JsonValue& root) {
  ConsumeArguments arguments;
  arguments.Feature = StringMember(root, "feature");
  arguments.OperationId = StringMember(root, "operationId");
  if (!root.IsObject())
    throw ArgumentFault(std::string("The request must be a JSON object, not ") +
                        KindName(root.Kind()) + ".");
  const JsonValue* quantity = root.Find("quantity");
  // A missing quantity, or one that is not a number, keeps the default of ConsumeArguments. A
  // number must fit 32 bits: 2147483648 is one too many and raises the fault.
  if (quantity && quantity->IsNumber()) {
    auto value = ParseInt32(quantity->Text());
    if (!value)
      throw ArgumentFault("The value of 'quantity' (" + quantity->Text() +
                          ") is not an integer within the signed 32-bit range.");
    arguments.Quantity = *value;
  }
  return arguments;
}

}  // namespace quenvira::detail
