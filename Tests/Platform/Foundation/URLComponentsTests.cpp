#include "Platform/Foundation/URLComponents.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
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
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  auto decode = [&](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto end = std::min(query.find('&', start), query.size());
    const auto pair = query.substr(start, end - start);
    const auto eq = std::min(pair.find('='), pair.size());
    pairs.emplace_back(decode(pair.substr(0, eq)),
                       decode(eq < pair.size() ? pair.substr(eq + 1) : std::string_view{}));
    start = end + 1;
  }
  return pairs;
}

// Builds a URL carrying `value` as a name and as a value, then decodes its query as a
// server would.
void expectFormRoundTrip(const std::string& value) {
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

TEST(QueryValueFormRoundTrip, RandomBytesSurviveFormDecoding) {
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 300; ++round) {
    std::string value(static_cast<std::size_t>(length(random)), '\0');
    for (auto& c : value) c = static_cast<char>(byte(random));
    SCOPED_TRACE(::testing::PrintToString(value));
    expectFormRoundTrip(value);
  }
}

TEST(QueryValueEncoding, EscapesEverythingButUnreservedAndSpaceAsPercent20) {
  EXPECT_EQ(platform::percentEncodeQueryValue("a+b c&d=e%f#g"), "a%2Bb%20c%26d%3De%25f%23g");
  EXPECT_EQ(platform::percentEncodeQueryValue("AZaz09-._~"), "AZaz09-._~");
}

TEST(PercentDecode, DecodesEscapesKeepsPlusAndRefusesBadEscapes) {
  EXPECT_EQ(platform::percentDecode("%41+%2b%00"), std::string("A++\0", 4));
  EXPECT_EQ(platform::percentDecode(""), "");
  EXPECT_EQ(platform::percentDecode("%"), std::nullopt);
  EXPECT_EQ(platform::percentDecode("a%4"), std::nullopt);
  EXPECT_EQ(platform::percentDecode("%g1"), std::nullopt);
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
        "v1/app", "//host", "mailto:a@b", "https://h?#", "file:///tmp/x", "a%3Ab"}) {
    SCOPED_TRACE(text);
    const auto components = URLComponents::make(text);
    ASSERT_TRUE(components);
    EXPECT_EQ(components->string(), text);
    EXPECT_EQ(components->url()->absoluteString(), text);
  }
  EXPECT_EQ(URLComponents::make(""), std::nullopt);
  EXPECT_EQ(URLComponents::make("a b"), std::nullopt);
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

// Pieces set one by one, and the text they make (nothing when they make no URL).
struct BuildCase {
  std::string_view name;
  std::optional<std::string> scheme;
  std::optional<std::string> host;
  std::optional<int> port;
  std::string path;
  std::optional<std::string> expected;
};

std::ostream& operator<<(std::ostream& out, const BuildCase& c) {
  return out << c.name;
}

class URLComponentsBuilding : public ::testing::TestWithParam<BuildCase> {};

TEST_P(URLComponentsBuilding, EscapesPiecesOrRefusesBadCombinations) {
  const auto& c = GetParam();
  URLComponents components;
  components.setScheme(c.scheme);
  components.setHost(c.host);
  components.setPort(c.port);
  components.setPath(c.path);
  EXPECT_EQ(components.string(), c.expected);
  EXPECT_EQ(components.url().has_value(), c.expected.has_value() && !c.expected->empty());
  if (!c.expected) return;
  // What was set reads back, also after a trip through the text.
  auto expectPieces = [&](const URLComponents& read) {
    EXPECT_EQ(read.scheme(), c.scheme);
    EXPECT_EQ(read.host(),
              c.host && c.host->starts_with('[') ? c.host->substr(1, c.host->size() - 2) : c.host);
    EXPECT_EQ(read.port(), c.port);
    EXPECT_EQ(read.path(), c.path);
  };
  expectPieces(components);
  if (const auto reread = URLComponents::make(*c.expected)) expectPieces(*reread);
}

INSTANTIATE_TEST_SUITE_P(
    Table, URLComponentsBuilding,
    ::testing::Values(
        BuildCase{"Full", "https", "api.example", 8443, "/a b/\xC3\xBC?#%",
                  "https://api.example:8443/a%20b/%C3%BC%3F%23%25"},
        BuildCase{"HostEscaped", "http", "a b@c:", std::nullopt, "", std::nullopt},
        BuildCase{"HostWithSpace", "http", "a b", std::nullopt, "/", "http://a%20b/"},
        BuildCase{"IPv6", "http", "::1", 80, "/", "http://[::1]:80/"},
        BuildCase{"IPv6Bracketed", "http", "[::1]", std::nullopt, "", "http://[::1]"},
        BuildCase{"BadIPv6", "http", "not:an:address", std::nullopt, "/", std::nullopt},
        BuildCase{"RootlessPathNextToHost", "https", "h", std::nullopt, "a", std::nullopt},
        BuildCase{"DoubleSlashWithoutHost", "https", std::nullopt, std::nullopt, "//x",
                  std::nullopt},
        BuildCase{"PortRunsIntoRootlessPath", "http", "h", 8, "x", std::nullopt},
        BuildCase{"BadScheme", "1x", "h", std::nullopt, "", std::nullopt},
        BuildCase{"EmptyScheme", "", "h", std::nullopt, "", std::nullopt},
        BuildCase{"NegativePort", "https", "h", -1, "", std::nullopt},
        BuildCase{"ColonInRelativePath", std::nullopt, std::nullopt, std::nullopt, "a:b/c:d",
                  "a%3Ab/c:d"},
        BuildCase{"Empty", std::nullopt, std::nullopt, std::nullopt, "", ""}));

}  // namespace
