#include "transport/curl/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenvira::detail {
namespace {

using Lines = std::vector<std::string>;

std::string Line(const std::string& domain, const std::string& name, const std::string& value,
                 const std::string& subdomains = "FALSE", long long expires = 0) {
  return domain + "\t" + subdomains + "\t/\tFALSE\t" + std::to_string(expires) + "\t" + name +
         "\t" + value;
}

TEST(CookieJar, WhatAnAnswerAddsIsKeptHostOnlyAndOfCookieOctets) {
  struct Case {
    const char* what;
    std::string line;
    Lines kept;
  } cases[] = {
      {"as set", Line("svc.example.com", "a", "1"), {Line("svc.example.com", "a", "1")}},
      {"a domain cookie",
       Line(".example.com", "a", "1", "TRUE"),
       {Line("svc.example.com", "a", "1")}},
      {"HttpOnly",
       Line("#HttpOnly_.example.com", "a", "1", "TRUE"),
       {Line("#HttpOnly_svc.example.com", "a", "1")}},
      {"a blank", Line("svc.example.com", "a", "b c"), {}},
      {"a control", Line("svc.example.com", "a", "b\rX: y"), {}},
      {"a tab", Line("svc.example.com", "a", "b\tc"), {}},
      {"too large", Line("svc.example.com", "a", std::string(4096, 'v')), {}},
      {"expired", Line("svc.example.com", "a", "1", "FALSE", 1), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CookieJar jar;
    EXPECT_EQ(jar.Merge({}, {c.line}, "https://SVC.example.com:8443/x") != 0,
              c.kept == Lines{c.line});
    EXPECT_EQ(jar.Read().Lines, c.kept);
  }
}

TEST(CookieJar, TheBoundsHoldAndTheLeastRecentlySetGoesFirst) {
  CookieJar jar;
  Lines handle;
  for (int i = 0; i < 60; ++i) {
    Lines after = handle;
    after.push_back(Line("127.0.0.1", "c" + std::to_string(i), "1"));
    jar.Merge(handle, after, "http://127.0.0.1:1/");
    handle = after;
  }
  EXPECT_EQ(jar.Size(), 50u);
  const auto lines = jar.Read().Lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Line("127.0.0.1", "c9", "1")), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Line("127.0.0.1", "c10", "1")), 1);

  for (int host = 2; host <= 61; ++host) {
    Lines after;
    const std::string name = "127.0.0." + std::to_string(host);
    for (int i = 0; i < 50; ++i)
      after.push_back(Line(name, "c" + std::to_string(i), "1"));
    jar.Merge({}, after, "http://" + name + "/");
  }
  EXPECT_EQ(jar.Size(), 3000u);
  for (const auto& line : jar.Read().Lines)
    EXPECT_FALSE(line.starts_with("127.0.0.1\t")) << line;  // the first host's went first
}

TEST(CookieJar, ARefusedLineLeavesTheCookieItWouldReplace) {
  CookieJar jar;
  const Lines first{Line("127.0.0.1", "a", "1")};
  EXPECT_NE(jar.Merge({}, first, "http://127.0.0.1/"), 0u);
  EXPECT_EQ(jar.Merge(first, {Line("127.0.0.1", "a", "b c")}, "http://127.0.0.1/"), 0u);
  EXPECT_EQ(jar.Read().Lines, first);
  // A later expiry in the past removes it.
  jar.Merge(first, {Line("127.0.0.1", "a", "", "FALSE", 1)}, "http://127.0.0.1/");
  EXPECT_EQ(jar.Size(), 0u);
}

}  // namespace
}  // namespace quenvira::detail
