#include "Platform/Foundation/URLComponents.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using platform::URL;
using platform::URLComponents;
using platform::URLQueryItem;

namespace {

// Decodes a query the way form-handling servers do (application/x-www-form-urlencoded):
// split on "&" and the first "=", "+" is a space, %XX is a byte. Written apart from the
// code under test so that both cannot share a mistake.
std::vector<std::pair<std::string, std::string>> formDecode(std::string_view query) {
  auto decode = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += text[i] == '+' ? ' ' : text[i];
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t start = 0; start <= query.size();) {
    const auto pair = query.substr(start, query.find('&', start) - start);
    const auto eq = std::min(pair.find('='), pair.size());
    pairs.emplace_back(decode(pair.substr(0, eq)),
                       decode(pair.substr(std::min(eq + 1, pair.size()))));
    start += pair.size() + 1;
  }
  return pairs;
}

// Builds a URL carrying each value as a name and as a value, then decodes its query as a
// server would.
TEST(QueryValueFormRoundTrip, EveryByteSurvivesFormDecoding) {
  std::string everyByte(256, '\0');
  for (int i = 0; i < 256; ++i) everyByte[i] = static_cast<char>(255 - i);
  for (const std::string& value : {std::string(), everyByte, std::string("%2B+ &=")}) {
    auto components = URLComponents::make("https://api.example/v1?old=1#frag");
    ASSERT_TRUE(components);
    const std::vector<URLQueryItem> items{{"k", value}, {value, "v"}};
    components->setQueryItems(items);
    const auto url = components->url();
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->query());
    EXPECT_EQ(url->fragment(), "frag");
    const std::vector<std::pair<std::string, std::string>> expected{{"k", value}, {value, "v"}};
    EXPECT_EQ(formDecode(*url->query()), expected) << "query: " << *url->query();
    // Reading the items back from the URL restores them too.
    EXPECT_EQ(URLComponents(*url).queryItems(), items);
  }
}

TEST(QueryValueEncoding, EscapesEverythingButUnreservedAndSpaceAsPercent20) {
  EXPECT_EQ(platform::percentEncodeQueryValue("a+b c&d=e%f#g"), "a%2Bb%20c%26d%3De%25f%23g");
  EXPECT_EQ(platform::percentEncodeQueryValue("AZaz09-._~"), "AZaz09-._~");
}

TEST(PercentDecode, DecodesEscapesKeepsPlusAndRefusesBadEscapes) {
  EXPECT_EQ(platform::percentDecode("%41+%2b%00"), std::string("A++\0", 4));
  EXPECT_EQ(platform::percentDecode("a%4"), std::nullopt);
}

TEST(URLComponentsTest, QueryItemsReadBackDecodedWithPlusKept) {
  const auto components = URLComponents::make("https://h/?a=b+c%20d&flag&e=&=f&g=1=2&&");
  ASSERT_TRUE(components);
  const std::vector<URLQueryItem> expected{
      {"a", "b+c d"}, {"flag", std::nullopt}, {"e", ""},         {"", "f"},
      {"g", "1=2"},   {"", std::nullopt},     {"", std::nullopt}};
  EXPECT_EQ(components->queryItems(), expected);
  EXPECT_EQ(URLComponents::make("https://h/?")->queryItems(), std::vector<URLQueryItem>{});
  EXPECT_EQ(URLComponents::make("https://h/")->queryItems(), std::nullopt);
}

TEST(URLComponentsTest, UnchangedComponentsGiveBackTheSameText) {
  for (std::string_view text :
       {"https://u:p%40w@h.example:8443/a%20b/c?x=%2B+y&z#frag%20x", "http://[::1]:/", "?q",
        "v1/app", "//host", "https://h?#", "a%3Ab"}) {
    SCOPED_TRACE(text);
    const auto components = URLComponents::make(text);
    ASSERT_TRUE(components);
    EXPECT_EQ(components->string(), text);
    EXPECT_EQ(components->url()->absoluteString(), text);
  }
  EXPECT_EQ(URLComponents::make(""), std::nullopt);
}

TEST(URLComponentsTest, ChangingTheQueryKeepsUserInfoPortAndFragment) {
  auto components = URLComponents::make("https://u:p@h:1/x?old#f");
  ASSERT_TRUE(components);
  components->setQueryItems(std::vector<URLQueryItem>{{"a", "1"}, {"b", std::nullopt}});
  EXPECT_EQ(components->string(), "https://u:p@h:1/x?a=1&b#f");
  components->setQueryItems(std::vector<URLQueryItem>{});
  EXPECT_EQ(components->string(), "https://u:p@h:1/x?#f");
  components->setQueryItems(std::nullopt);
  EXPECT_EQ(components->string(), "https://u:p@h:1/x#f");
}

// Pieces set one by one, and the text they make (nothing when they make no URL); what was
// set reads back, also after a trip through the text.
URLComponents built(const std::optional<std::string>& scheme,
                    const std::optional<std::string>& host, std::optional<int> port,
                    const std::string& path) {
  URLComponents components;
  components.setScheme(scheme);
  components.setHost(host);
  components.setPort(port);
  components.setPath(path);
  return components;
}

TEST(URLComponentsTest, BuildingEscapesPiecesOrRefusesBadCombinations) {
  using Text = std::optional<std::string>;
  struct Row {
    Text scheme, host;
    std::optional<int> port;
    std::string path;
    Text expected;
  };
  for (const auto& c : {
           Row{"https", "api.example", 8443, "/a b/\xC3\xBC?#%",
               "https://api.example:8443/a%20b/%C3%BC%3F%23%25"},
           Row{"http", "a b", std::nullopt, "/", "http://a%20b/"},
           Row{"http", "a b@c:", std::nullopt, "", std::nullopt},  // a ":" makes an IPv6 literal
           Row{"http", "::1", 80, "/", "http://[::1]:80/"},
           Row{"http", "[::1]", std::nullopt, "", "http://[::1]"},
           Row{"https", "h", std::nullopt, "a", std::nullopt},  // rootless path next to a host
           Row{"https", std::nullopt, std::nullopt, "//x", std::nullopt},
           Row{"1x", "h", std::nullopt, "", std::nullopt},
           Row{"https", "h", -1, "", std::nullopt},
           Row{std::nullopt, std::nullopt, std::nullopt, "a:b/c:d", "a%3Ab/c:d"},
           Row{std::nullopt, std::nullopt, std::nullopt, "", ""},
       }) {
    SCOPED_TRACE(c.expected.value_or("(none)") + " " + c.path);
    const auto components = built(c.scheme, c.host, c.port, c.path);
    EXPECT_EQ(components.string(), c.expected);
    EXPECT_EQ(components.url().has_value(), c.expected.has_value() && !c.expected->empty());
    if (!c.expected) continue;
    auto expectPieces = [&](const URLComponents& read) {
      EXPECT_EQ(read.scheme(), c.scheme);
      EXPECT_EQ(read.host(), c.host && c.host->starts_with('[') ? c.host->substr(1, 3) : c.host);
      EXPECT_EQ(read.port(), c.port);
      EXPECT_EQ(read.path(), c.path);
    };
    expectPieces(components);
    if (const auto reread = URLComponents::make(*c.expected)) expectPieces(*reread);
  }
}

}  // namespace
