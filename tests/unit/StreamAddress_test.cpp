// Addresses a user pastes from a streaming service or types for a server of
// their own: what is taken, what is refused with a reason, and that the key
// never survives into the masked form or a masked message, however the
// address is written (user and password, several path parts, IPv6, SRT's
// streamid and passphrase, a mistyped address).
#include "writers/StreamAddress.h"

#include <gtest/gtest.h>

namespace framory {
namespace {

const std::string kMask = kStreamKeyMask;

TEST(StreamAddress, RtmpAddressesOfServersAndServicesAreMaskedWithoutTheirKey) {
  struct Case {
    const char* text;
    const char* host;
    std::int32_t port;
    const char* app;
    const char* masked;
    const char* key;
  };
  const Case cases[] = {
      {"rtmp://127.0.0.1:1935/live/s3cr3t", "127.0.0.1", 1935, "live",
       "rtmp://127.0.0.1:1935/live/", "s3cr3t"},
      {"rtmp://a.rtmp.youtube.com/live2/abcd-efgh-ijkl-mnop", "a.rtmp.youtube.com", 0, "live2",
       "rtmp://a.rtmp.youtube.com/live2/", "abcd-efgh-ijkl-mnop"},
      {"RTMPS://live-api-s.facebook.com:443/rtmp/FB-123?s_bl=1&a=Xy", "live-api-s.facebook.com",
       443, "rtmp", "rtmps://live-api-s.facebook.com:443/rtmp/", "FB-123?s_bl=1&a=Xy"},
      {"rtmp://[::1]:1936/app/inst/key42", "[::1]", 1936, "app/inst", "rtmp://[::1]:1936/app/inst/",
       "key42"},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto address = ParseStreamAddress(c.text, &problem);
    ASSERT_TRUE(address) << c.text << ": " << problem;
    EXPECT_EQ(address->Protocol, StreamProtocol::Rtmp) << c.text;
    EXPECT_EQ(address->Host, c.host) << c.text;
    EXPECT_EQ(address->Port, c.port) << c.text;
    EXPECT_EQ(address->App, c.app) << c.text;
    EXPECT_EQ(address->Url, c.text) << "FFmpeg gets the address as written";
    EXPECT_EQ(MaskedStreamAddress(*address), std::string(c.masked) + kMask);
    EXPECT_EQ(MaskedStreamAddress(c.text).find(c.key), std::string::npos) << c.text;
    const std::string message = std::string("[rtmp] Server error: publish ") + c.text + " denied";
    EXPECT_EQ(MaskStreamSecrets(message, *address).find(c.key), std::string::npos);
  }

  // A user and password before the host are secret too.
  const auto withUser = ParseStreamAddress("rtmp://me:pa55word@host/live/k3y", nullptr);
  ASSERT_TRUE(withUser);
  EXPECT_EQ(withUser->Host, "host");
  EXPECT_EQ(MaskedStreamAddress(*withUser), "rtmp://host/live/" + kMask);
  const std::string masked =
      MaskStreamSecrets("connecting to rtmp://me:pa55word@host/live/k3y", *withUser);
  EXPECT_EQ(masked.find("pa55word"), std::string::npos);
  EXPECT_EQ(masked.find("k3y"), std::string::npos);
}

TEST(StreamAddress, SrtAddressesNeedAPortAndHideStreamidAndPassphrase) {
  const char* text =
      "srt://10.0.0.5:9000?mode=caller&streamid=#!::r=live/k3y,m=publish&passphrase=verysecret1";
  const auto address = ParseStreamAddress(text, nullptr);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->Protocol, StreamProtocol::Srt);
  EXPECT_EQ(address->Host, "10.0.0.5");
  EXPECT_EQ(address->Port, 9000);
  EXPECT_EQ(MaskedStreamAddress(*address), "srt://10.0.0.5:9000?streamid=" + kMask);
  const std::string message = MaskStreamSecrets(std::string("opening ") + text, *address);
  EXPECT_EQ(message.find("k3y"), std::string::npos);
  EXPECT_EQ(message.find("verysecret1"), std::string::npos);

  std::string problem;
  EXPECT_FALSE(ParseStreamAddress("srt://10.0.0.5?streamid=x", &problem));
  EXPECT_NE(problem.find("port"), std::string::npos) << problem;
}

TEST(StreamAddress, AddressesThatCannotBeSentToAreRefusedAndStillMasked) {
  const char* refused[] = {
      "",
      "http://host:8080/live/key",   // not a push
      "rtmp://host",                 // no app, no key
      "rtmp://host/live",            // no key
      "rtmp://host/live/",           // empty key
      "rtmp:///live/key",            // no host
      "rtmp://host:99999/live/key",  // port out of range
      "rtmp://host:12ab/live/key",   // port not a number
      "rtmp://host/live/my key",     // a space (pasted with the key's label)
      "rtmp://[::1/live/key",        // unclosed IPv6 bracket
  };
  for (const char* text : refused) {
    std::string problem;
    EXPECT_FALSE(ParseStreamAddress(text, &problem)) << text;
    EXPECT_FALSE(problem.empty()) << text;
  }
  // A mistyped address shown in the box must not hand out its key either.
  EXPECT_EQ(MaskedStreamAddress("rtmp://host/live/my key"), "rtmp://host/" + kMask);
  EXPECT_EQ(MaskedStreamAddress("rtmp://u:pw@host:99999/live/key"), "rtmp://host:99999/" + kMask);
}

}  // namespace
}  // namespace framory
