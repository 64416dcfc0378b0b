// The settings file reader and the layered configuration. The same text, written in every form
// the reader knows (no mark, UTF-8 mark, UTF-16 and UTF-32 in both byte orders), must read the
// same; a later file overrides an earlier one key by key; keys match in any letter case.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "client/layered_configuration.h"
#include "client/settings_file.h"
#include "core/utf8.h"
#include "fuzz_checks.h"

using namespace quenvira;
using quenvira::fuzz::Require;

namespace {

std::filesystem::path g_folder;

enum class Form { Plain, Utf8Mark, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Count };

std::u32string CodePoints(std::string_view utf8) {  // input is valid UTF-8 here
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += cp;
    i += length;
  }
  return out;
}

std::string Encode(const std::string& utf8, Form form) {
  std::string out;
  auto unit16 = [&](char32_t u, bool big) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? hi : lo;
    out += big ? lo : hi;
  };
  auto unit32 = [&](char32_t u, bool big) {
    for (int k = 0; k < 4; ++k)
      out += static_cast<char>((u >> (8 * (big ? 3 - k : k))) & 0xFF);
  };
  switch (form) {
    case Form::Plain:
      return utf8;
    case Form::Utf8Mark:
      return "\xEF\xBB\xBF" + utf8;
    case Form::Utf16Le:
    case Form::Utf16Be: {
      const bool big = form == Form::Utf16Be;
      unit16(0xFEFF, big);
      for (char32_t cp : CodePoints(utf8)) {
        if (cp >= 0x10000) {
          unit16(0xD800 + ((cp - 0x10000) >> 10), big);
          unit16(0xDC00 + ((cp - 0x10000) & 0x3FF), big);
        } else {
          unit16(cp, big);
        }
      }
      return out;
    }
    default: {
      const bool big = form == Form::Utf32Be;
      unit32(0xFEFF, big);
      for (char32_t cp : CodePoints(utf8))
        unit32(cp, big);
      return out;
    }
  }
}

std::filesystem::path WriteFile(const char* name, const std::string& bytes) {
  const auto path = g_folder / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// What a settings file read gives, or "refused".
std::string ReadSettings(const std::filesystem::path& path) {
  try {
    const auto s = detail::ReadSettingsFile(path);
    return s->ServerBaseEndpoint() + "|" + (s->EnableUsageTracking() ? "1" : "0") + "|" +
           std::to_string(s->UsageSyncIntervalMinutes());
  } catch (const std::exception&) {
    return "refused";
  }
}

std::optional<detail::LayeredConfiguration> ReadLayers(
    const std::vector<std::filesystem::path>& files) {
  detail::LayeredConfiguration configuration;
  try {
    for (const auto& file : files)
      configuration.AddJsonFile(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return configuration;
}

// Forms whose reading may differ from the plain text for reasons of the marks themselves: a text
// that starts with U+FEFF reads as a mark when written without one, and UTF-16LE of a text that
// starts with U+0000 looks like the UTF-32LE mark.
bool Comparable(const std::string& text, Form form) {
  if (form == Form::Plain && text.starts_with("\xEF\xBB\xBF")) return false;
  if (form == Form::Utf16Le && !text.empty() && text[0] == '\0') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when there is such a folder: the target writes nine files per input.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  g_folder = base / ("quenvira-fuzz-settings-" + std::to_string(getpid()));
  std::filesystem::create_directories(g_folder);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto formA = static_cast<Form>(input.ConsumeIntegralInRange<int>(0, int(Form::Count) - 1));
  const auto formB = static_cast<Form>(input.ConsumeIntegralInRange<int>(0, int(Form::Count) - 1));
  const std::string key = input.ConsumeRandomLengthString(64);
  const std::string first = DecodeUtf8Lossy(input.ConsumeRandomLengthString(4096));
  const std::string second = DecodeUtf8Lossy(input.ConsumeRemainingBytesAsString());

  // The settings reader: one outcome whatever the form. The UTF-8 mark form is the reference:
  // it reads back exactly the text, even one that starts with U+FEFF itself.
  const std::string reference =
      ReadSettings(WriteFile("marked.json", Encode(first, Form::Utf8Mark)));
  for (int f = 0; f < int(Form::Count); ++f) {
    if (Form(f) == Form::Utf8Mark || !Comparable(first, Form(f))) continue;
    const std::string other = ReadSettings(WriteFile("form.json", Encode(first, Form(f))));
    Require(other == reference, "settings read differently in another form",
            reference + " vs " + other);
  }

  // Two layers: each as read alone, then the second over the first.
  const auto a = WriteFile("a.json", Encode(first, formA));
  const auto b = WriteFile("b.json", Encode(second, formB));
  const auto onlyA = ReadLayers({a});
  const auto onlyB = ReadLayers({b});
  const auto both = ReadLayers({a, b});
  Require(both.has_value() == (onlyA.has_value() && onlyB.has_value()),
          "layering refused what each layer accepts alone");
  if (!both || !onlyA || !onlyB) return 0;
  std::string lower = key, upper = key;
  for (auto& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& k :
       {key, std::string("LicensingSecrets:ApiKey"), std::string("Quenvira:ServerBaseEndpoint")}) {
    const auto expected = onlyB->Get(k) ? onlyB->Get(k) : onlyA->Get(k);
    Require(both->Get(k) == expected, "later layer does not override", k);
  }
  Require(both->Get(lower) == both->Get(key) && both->Get(upper) == both->Get(key),
          "key lookup depends on letter case", key);
  return 0;
}
