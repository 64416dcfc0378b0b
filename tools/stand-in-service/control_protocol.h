#pragma once

// The wire form of the stand-in's control endpoint (stand-in-control): a test in another process
// (a Windows test under Wine) starts, scripts and reads stand-in services through it. Bodies and
// header values travel as hex, so every byte survives.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_lite.h"
#include "stand_in_service.h"

namespace quenvira::standin::control {

std::string OptionsToJson(const StandInOptions& options);
StandInOptions OptionsFromJson(std::string_view json);  // throws std::runtime_error

std::string WalletToJson(const WalletConfig& wallet);
WalletConfig WalletFromJson(std::string_view json);

std::string AnswerToJson(const std::string& path, const ScriptedAnswer& answer);
std::pair<std::string, ScriptedAnswer> AnswerFromJson(std::string_view json);

// None: the fault mode off.
std::string FaultModeToJson(const std::optional<FaultMode>& mode);
std::optional<FaultMode> FaultModeFromJson(std::string_view json);
std::string FaultCountsToJson(const FaultCounts& counts);
FaultCounts FaultCountsFromJson(std::string_view json);

std::string RequestsToJson(const std::vector<ReceivedRequest>& requests);
std::vector<ReceivedRequest> RequestsFromJson(std::string_view json);

std::string HeadersToJson(const std::vector<std::pair<std::string, std::string>>& headers);
std::vector<std::pair<std::string, std::string>> HeadersFromJson(
    const standin::detail::JsonValue& items);

std::string Hex(std::string_view bytes);
std::string Unhex(std::string_view hex);  // throws std::runtime_error on a bad digit

}  // namespace quenvira::standin::control
