// The relay's parts that need no network: the OSC encoder's bytes against the
// OSC 1.0 layout written out by hand, the origin rule and the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "orvane.h"
#include "tools/relay/options.h"
#include "tools/relay/origins.h"
#include "tools/relay/osc_packet.h"

namespace orvane::relay {
namespace {

// The message comes to 28 bytes: 4 of address, 8 of type tags, 4 each for the int and the float,
// and 8 for the string. Each part ends on a multiple of 4. "/ab" with its NUL fills 4 exactly,
// while ",ifs" already has 4 characters, so its NUL starts a second group of 4.
TEST(OscPacketTest, MessageBytesFollowTheLayout) {
  // The order of the calls sets both the order of the tags (i, f, s) and the order of the values
  // after them.
  const OscBytes bytes = OscMessage("/ab").Int(-2).Float(1.5f).String("hand").Bytes();
  const OscBytes expected = {
      '/',  'a',  'b',  0,                 // address, NUL, padded to 4
      ',',  'i',  'f',  's',  0, 0, 0, 0,  // type tags: 4 characters, NUL, 3 pads
      0xFF, 0xFF, 0xFF, 0xFE,              // int32 -2, big-endian
      0x3F, 0xC0, 0x00, 0x00,              // float32 1.5
      'h',  'a',  'n',  'd',  0, 0, 0, 0,  // a string of 4 takes 8
  };
  EXPECT_EQ(bytes, expected);
}

TEST(OscPacketTest, BundleHoldsSizedElementsAfterItsTimeTag) {
  // Eight different bytes make a wrong byte order in the time tag visible.
  OscBundle bundle(0x0102030405060708u);
  // Without arguments the message still carries its type tag string, a lone comma padded to 4.
  // With 4 bytes for "/x" this gives the element size of 8, which does not count the size field
  // itself.
  bundle.Add(OscMessage("/x"));
  const OscBytes expected = {
      '#', 'b', 'u', 'n', 'd', 'l', 'e', 0,  // 8 bytes
      1,   2,   3,   4,   5,   6,   7,   8,  // time tag
      0,   0,   0,   8,                      // element size
      '/', 'x', 0,   0,   ',', 0,   0,   0,  // a message without arguments
  };
  EXPECT_EQ(bundle.Bytes(), expected);
}

TEST(OscPacketTest, TimeTagCountsFrom1900) {
  using std::chrono::system_clock;
  // A default time_point is the clock's epoch, 1970. From 1900 that is 70 years with 17 leap days,
  // 25567 days of 86400 seconds, or 2208988800. The seconds fill the upper 32 bits of the tag.
  EXPECT_EQ(OscTimeTag(system_clock::time_point()), 2208988800ull << 32);
  const auto halfSecond = system_clock::time_point() + std::chrono::milliseconds(500);
  // The lower 32 bits count fractions of 1/2^32 second, so half a second is 2^31, or 0x80000000.
  // The value is exact and needs no tolerance for rounding.
  EXPECT_EQ(OscTimeTag(halfSecond), (2208988800ull << 32) | 0x80000000u);
}

TEST(RelayOriginsTest, PagesByTheAddressTheyReachedAndExactly) {
  namespace ip = boost::asio::ip;
  OriginRules loopback;
  loopback.port = 6437;
  loopback.loopbackOnly = true;
  OriginRules everywhere;  // --listen 0.0.0.0:80 --allow-origin http://studio:8080
  everywhere.port = 80;
  // An entry is matched as a whole string: the same origin with a trailing slash is refused.
  everywhere.allowed = {"http://studio:8080"};
  const ip::address v4 = ip::make_address("127.0.0.1");
  const ip::address v6 = ip::make_address("::1");
  const ip::address lan = ip::make_address("::ffff:192.168.1.5");  // a dual-stack socket's view
  struct Case {
    const OriginRules* rules;
    const char* origin;
    const ip::address* local;
    bool allowed;
  };
  const Case cases[] = {
      {&loopback, "http://[::1]:6437", &v6, true},
      {&loopback, "http://[::1]", &v4, true},  // another port of loopback: port 80
      {&loopback, "http://[::1]:6437x", &v6, false},
      {&loopback, "http://[::1", &v6, false},
      {&loopback, "http://localhost:0", &v4, false},
      {&loopback, "http://localhost:65536", &v4, false},
      {&loopback, "http://localhost:", &v4, false},
      {&loopback, "ftp://localhost:6437", &v4, false},
      {&loopback, "http://LOCALHOST:6437", &v4, false},  // browsers write hosts in lower case
      {&everywhere, "http://192.168.1.5", &lan, true},
      {&everywhere, "http://192.168.1.5:80", &lan, true},
      {&everywhere, "https://192.168.1.5", &lan, false},
      {&everywhere, "http://192.168.1.6", &lan, false},
      {&everywhere, "http://localhost", &v4, true},
      {&everywhere, "http://localhost", &lan, false},
      {&everywhere, "http://localhost:3000", &v4, false},
      {&everywhere, "http://studio:8080", &lan, true},
      {&everywhere, "http://studio:8080/", &lan, false},
      {&everywhere, "null", &lan, true},
      {&everywhere, "", &lan, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginAllowed(*c.rules, c.origin, *c.local), c.allowed)
        << c.origin << " at " << c.local->to_string();
  }
}

TEST(RelayOriginsTest, EachRefusedOriginIsToldOnceWithinABound) {
  RefusedOrigins refused;
  // The origin is text sent by the client and ends up in a message, so the escape byte 0x1B is
  // replaced by '?'. Left as it is, the sequence would clear a terminal that shows the message.
  EXPECT_EQ(refused.FirstRefusal("http://a\x1b[2J"),
            "refused a WebSocket client of the page http://a?[2J (--allow-origin http://a?[2J "
            "admits it)");
  // An empty string means there is nothing to report, here because this origin was told before.
  EXPECT_EQ(refused.FirstRefusal("http://a\x1b[2J"), "");
  // Starts at 1 for the origin already told above.
  int told = 1;
  for (int i = 0; i < 1000; ++i)
    told += refused.FirstRefusal("http://" + std::to_string(i)).empty() ? 0 : 1;
  // All 1000 origins differ, so remembering repeats alone would not pass: at least 931 of them
  // must yield an empty string. The limit is an upper bound, not the exact number told.
  EXPECT_LE(told, 70);
}

TEST(RelayOptionsTest, CommandLines) {
  struct Case {
    // Without the program name, which the loop puts in front as argv[0].
    std::vector<const char*> arguments;
    bool valid;
  };
  // Numeric options are tried at or just past their limits: 1024 clients pass and 1025 fail,
  // 3600000 ms pass and 3600001 fail. Port 0 is valid for --listen but not for an --osc target. An
  // IPv6 address needs its brackets, as "::1:6437" does not show where the port begins.
  const Case cases[] = {
      {{}, true},
      {{"--listen", "0.0.0.0:80"}, true},
      {{"--listen=[::1]:6437"}, true},
      {{"--listen", "127.0.0.1:0"}, true},
      {{"--osc", "127.0.0.1:9000", "--osc", "localhost:9001", "--osc-mode", "tuio"}, true},
      {{"--allow-origin", "*", "--max-clients", "1024"}, true},
      {{"--write-timeout-ms", "1", "--idle-timeout-ms", "3600000"}, true},
      {{"--help"}, true},
      {{"-h", "--version"}, true},
      {{"--smooth", "--smooth-min-cutoff", "0.5", "--smooth-beta=0", "--smooth-dcutoff", "2"},
       true},
      {{"--smooth-min-cutoff", "0"}, false},
      {{"--rate", "120"}, true},
      {{"--rate", "0"}, false},
      {{"--rate", "1001"}, false},
      {{"--smooth-beta", "-1"}, false},
      {{"--smooth=1"}, false},
      {{"--listen", "127.0.0.1"}, false},
      {{"--listen", "::1:6437"}, false},
      {{"--listen", "127.0.0.1:65536"}, false},
      {{"--osc", "127.0.0.1:0"}, false},
      {{"--osc-mode", "binary"}, false},
      {{"--max-clients", "0"}, false},
      {{"--max-clients", "1025"}, false},
      {{"--max-clients", " 3"}, false},
      {{"--allow-origin", ""}, false},
      {{"--version=1"}, false},
      {{"--osc"}, false},
      {{"--bogus"}, false},
      {{"--write-timeout-ms", "0"}, false},
      {{"--idle-timeout-ms", "3600001"}, false},
      {{"--idle-timeout-ms"}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"orvane-relay"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // A new Options for each case keeps the values stored by one command line out of the next.
    Options options;
    std::string error;
    EXPECT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error), c.valid)
        << (c.arguments.empty() ? "" : c.arguments[0]) << ": " << error;
  }
  Options options;
  std::string error;
  const char* argv[] = {"orvane-relay", "--listen", "[::1]:7000", "--osc", "host:9"};
  // The count includes the program name and must be kept in step with the array.
  ASSERT_TRUE(ParseOptions(5, argv, options, error));
  // The brackets only delimit the address on the command line and are not stored.
  EXPECT_EQ(options.listen.host, "::1");
  EXPECT_EQ(options.listen.port, 7000);
  ASSERT_EQ(options.osc.size(), 1u);
  EXPECT_EQ(options.osc[0].where.host, "host");
  EXPECT_EQ(options.osc[0].where.port, 9);
  EXPECT_FALSE(options.smooth);
  const char* smoothed[] = {"orvane-relay", "--smooth", "--smooth-beta", "0.2"};
  ASSERT_TRUE(ParseOptions(4, smoothed, options, error));
  EXPECT_TRUE(options.smooth);
  EXPECT_EQ(options.smoothing.beta, 0.2);
  // Turning smoothing on and setting beta leaves the cutoff at its default, which is read from
  // Parameters so that the test need not repeat the number.
  EXPECT_EQ(options.smoothing.minCutoffHz, smoothing::Parameters().minCutoffHz);
}

// Every option the relay reads, and what it stored, as one line.
std::string Summary(const Options& o) {
  // A space separates host and port, since an IPv6 host has colons of its own.
  std::string text = o.listen.host + " " + std::to_string(o.listen.port);
  for (const OscTarget& target : o.osc)
    text += " osc " + target.where.host + " " + std::to_string(target.where.port) + " " +
            OscModeName(target.mode);
  for (const std::string& origin : o.allowOrigins) text += " origin " + origin;
  text += " " + std::to_string(o.maxClients) + " " + std::to_string(o.writeTimeoutMs) + " " +
          std::to_string(o.idleTimeoutMs);
  // A stream writes 0.5 and 0 in short form, where std::to_string would give 0.500000 and
  // 0.000000.
  std::ostringstream numbers;
  numbers << " rate " << o.rateHz << (o.smooth ? " smooth " : " unsmoothed ")
          << o.smoothing.minCutoffHz << ' ' << o.smoothing.beta << ' '
          << o.smoothing.derivativeCutoffHz;
  text += numbers.str() + (o.help ? " help" : "") + (o.version ? " version" : "");
  return text;
}

// "--flag VALUE" and "--flag=VALUE" give the same options; a value may hold
// '=' itself (only the first one splits).
TEST(RelayOptionsTest, EveryOptionInBothSpellings) {
  const struct {
    std::vector<const char*> separate;
    std::vector<const char*> joined;
    // Options that a case does not give appear with their defaults, so changing a default changes
    // these lines too. "rate 0" is such a default: it stands for no --rate given, as an explicit
    // --rate 0 is refused.
    const char* summary;
  } cases[] = {
      {{"--listen", "[::1]:7000", "--osc", "a:1", "--osc-mode", "tuio", "--osc", "b:2"},
       {"--listen=[::1]:7000", "--osc=a:1", "--osc-mode=tuio", "--osc=b:2"},
       "::1 7000 osc a 1 tuio osc b 2 tuio 32 5000 20000 rate 0 unsmoothed 1 0.05 1"},
      {{"--allow-origin", "http://x?a=b", "--max-clients", "7", "--write-timeout-ms", "10",
        "--idle-timeout-ms", "40", "--help", "--version"},
       {"--allow-origin=http://x?a=b", "--max-clients=7", "--write-timeout-ms=10",
        "--idle-timeout-ms=40", "--help", "--version"},
       "127.0.0.1 6437 origin http://x?a=b 7 10 40 rate 0 unsmoothed 1 0.05 1 help version"},
      {{"--rate", "90.5", "--smooth", "--smooth-min-cutoff", "0.5", "--smooth-beta", "0",
        "--smooth-dcutoff", "2"},
       {"--rate=90.5", "--smooth", "--smooth-min-cutoff=0.5", "--smooth-beta=0",
        "--smooth-dcutoff=2"},
       "127.0.0.1 6437 32 5000 20000 rate 90.5 smooth 0.5 0 2"},
  };
  for (const auto& c : cases) {
    // Both spellings are held to the same summary; the pointer comparison below only labels the
    // joined one in a failure.
    for (const auto* arguments : {&c.separate, &c.joined}) {
      SCOPED_TRACE(testing::Message() << c.summary << (arguments == &c.joined ? " (joined)" : ""));
      std::vector<const char*> argv = {"orvane-relay"};
      argv.insert(argv.end(), arguments->begin(), arguments->end());
      Options options;
      std::string error;
      ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error))
          << error;
      EXPECT_EQ(Summary(options), c.summary);
    }
  }
}

// Each refusal names the option and what it takes, or the argument it does not know.
TEST(RelayOptionsTest, RefusalsSayWhy) {
  const struct {
    std::vector<const char*> arguments;
    // The complete message, compared character by character. An empty value after '=' is quoted as
    // '', while an option that ends the line "needs a value". A word after an option is its value
    // even if it starts with a dash, as '-1' shows. An unknown "--bogus=1" is named without its
    // value, but "-h=" is named whole.
    const char* reason;
  } cases[] = {
      {{"--listen="}, "--listen must be ADDR:PORT (e.g. 127.0.0.1:6437), not ''"},
      {{"--osc=a:0"}, "--osc must be HOST:PORT with a port from 1 to 65535, not 'a:0'"},
      {{"--osc-mode=binary"},
       "--osc-mode must be flat, flat-slots, packed, tuio, tuio3d or "
       "tuio2d, not 'binary'"},
      {{"--allow-origin="}, "--allow-origin needs a non-empty value"},
      {{"--max-clients=1=2"}, "--max-clients must be a whole number from 1 to 1024, not '1=2'"},
      {{"--write-timeout-ms="},
       "--write-timeout-ms must be a whole number of milliseconds from "
       "1 to 3600000, not ''"},
      {{"--idle-timeout-ms", "-1"},
       "--idle-timeout-ms must be a whole number of milliseconds "
       "from 1 to 3600000, not '-1'"},
      {{"--osc", "a:1", "--osc-mode"}, "--osc-mode needs a value"},
      {{"--rate=1001"}, "--rate must be frames per second above 0 and at most 1000, not '1001'"},
      {{"--smooth-min-cutoff=0"}, "--smooth-min-cutoff must be a frequency above 0, not '0'"},
      {{"--smooth-dcutoff", "x"}, "--smooth-dcutoff must be a frequency above 0, not 'x'"},
      {{"--smooth-beta=-1"}, "--smooth-beta must be a number of 0 or more, not '-1'"},
      {{"--smooth=1"}, "--smooth takes no value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"-h="}, "unknown argument '-h='"},
      {{"--bogus=1"}, "unknown argument '--bogus'"},
      {{"7000"}, "unknown argument '7000'"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"orvane-relay"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Options options;
    std::string error;
    EXPECT_FALSE(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error));
    EXPECT_EQ(error, c.reason);
  }
}

// A mode names the layout of the targets given before it (since the mode
// before); the last one also those after it; without one, flat.
TEST(RelayOptionsTest, EachOscTargetHasTheModeThatFollowsIt) {
  const struct {
    std::vector<const char*> arguments;
    // The expected modes in the order of the --osc options. In "a:1 flat b:2 tuio", b:2 gets tuio
    // although flat stands before it, so a target's mode is not settled until the arguments after
    // it are read. In "a:1 b:2 tuio2d c:3" the only mode covers both targets before it and the one
    // after.
    std::vector<OscMode> modes;
  } cases[] = {
      {{"--osc", "a:1"}, {OscMode::kFlat}},
      {{"--osc", "a:1", "--osc-mode", "tuio"}, {OscMode::kTuio}},
      {{"--osc-mode", "packed", "--osc", "a:1"}, {OscMode::kPacked}},
      {{"--osc", "a:1", "--osc-mode", "flat", "--osc", "b:2", "--osc-mode", "tuio"},
       {OscMode::kFlat, OscMode::kTuio}},
      {{"--osc", "a:1", "--osc", "b:2", "--osc-mode", "tuio2d", "--osc", "c:3"},
       {OscMode::kTuio2d, OscMode::kTuio2d, OscMode::kTuio2d}},
      {{"--osc", "a:1", "--osc-mode", "flat-slots", "--osc", "b:2", "--osc-mode=tuio3d"},
       {OscMode::kFlatSlots, OscMode::kTuio3d}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"orvane-relay"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    std::vector<OscMode> modes;
    for (const OscTarget& target : options.osc) modes.push_back(target.mode);
    // Comparing whole vectors also catches a missing or surplus target.
    EXPECT_EQ(modes, c.modes) << c.arguments.size();
  }
}

}  // namespace
}  // namespace orvane::relay
