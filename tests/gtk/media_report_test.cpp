// What the media failure report says for a stream type, given what GStreamer has.

#include "platform/gtk/media_report.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform::gtkbackend {
namespace {

// GStreamer as Debian's packages leave it: each set holds the caps of the elements present.
const std::set<std::string> kBaseAndGood = {
    "application/ogg", "audio/x-vorbis", "audio/x-opus",
    "video/quicktime", "audio/webm",     "audio/mpeg, mpegversion=(int)1, layer=(int)3",
    "audio/x-flac",    "audio/x-wav"};

HasElement Having(std::set<std::string> caps, bool withBad) {
  if (withBad) caps.insert({"audio/mpeg, mpegversion=(int)4", "video/mpegts"});
  return [caps](ElementKind, const char* wanted) { return caps.contains(wanted); };
}

TEST(MediaReport, NamesWhatIsMissingWithItsPackage) {
  struct Case {
    const char* type;
    bool withBad;
    const char* expected;  // nullptr: nothing to report
  } cases[] = {
      {"audio/aac", false,
       "the station's stream (AAC, audio/aac) cannot be played: GStreamer has no AAC decoder; it "
       "comes with the Debian package gstreamer1.0-plugins-bad"},
      {"Audio/AACP; charset=binary", false,
       "the station's stream (AAC, audio/aacp) cannot be played: GStreamer has no AAC decoder; it "
       "comes with the Debian package gstreamer1.0-plugins-bad"},
      {"audio/mp4", false,
       "the station's stream (AAC in MP4, audio/mp4) cannot be played: GStreamer has no AAC "
       "decoder; it comes with the Debian package gstreamer1.0-plugins-bad"},
      {"video/mp2t", false,
       "the station's stream (AAC in MPEG-TS, video/mp2t) cannot be played: GStreamer has no "
       "MPEG-TS demuxer; it comes with the Debian package gstreamer1.0-plugins-bad"},
      {"audio/aac", true, nullptr},
      {"video/mp2t", true, nullptr},
      {"audio/mpeg", false, nullptr},
      {"audio/ogg; codecs=opus", false, nullptr},
      // A type we know nothing of, or that is no stream at all, is not guessed at.
      {"text/html", false, nullptr},
      {"application/octet-stream", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto line = UnplayableStreamReport(c.type, Having(kBaseAndGood, c.withBad));
    if (c.expected) {
      ASSERT_TRUE(line.has_value());
      EXPECT_EQ(*line, c.expected);
    } else {
      EXPECT_FALSE(line.has_value()) << *line;
    }
  }
}

TEST(MediaReport, NamesTheGoodPluginsWhenTheyAreMissing) {
  auto line = UnplayableStreamReport("audio/mpeg", Having({}, true));
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("MP3 decoder; it comes with the Debian package gstreamer1.0-plugins-good"),
            std::string::npos)
      << *line;
}

// The element never plays HLS here; without an AAC decoder a page's own player cannot
// either, and that one the package mends.
TEST(MediaReport, HlsGivenToTheElementIsToldWhateverIsInstalled) {
  for (const char* type : {"application/vnd.apple.mpegurl", "application/x-mpegURL"}) {
    SCOPED_TRACE(type);
    auto line = UnplayableStreamReport(type, Having(kBaseAndGood, true));
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("does not play HLS here"), std::string::npos) << *line;
    line = UnplayableStreamReport(type, Having(kBaseAndGood, false));
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("needs an AAC decoder, which GStreamer lacks; it comes with the Debian "
                         "package gstreamer1.0-plugins-bad"),
              std::string::npos)
        << *line;
  }
}

// The registry is asked by kind: the Ogg demuxer and the Vorbis decoder of the base plugins
// are found, each only as what it is, and a type nothing takes is not.
TEST(MediaReport, AsksTheRegistryByKind) {
  ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
  EXPECT_TRUE(GStreamerHasElement(ElementKind::Demuxer, "application/ogg"));
  EXPECT_TRUE(GStreamerHasElement(ElementKind::Decoder, "audio/x-vorbis"));
  EXPECT_FALSE(GStreamerHasElement(ElementKind::Decoder, "application/ogg"));
  EXPECT_FALSE(GStreamerHasElement(ElementKind::Demuxer, "audio/x-vorbis"));
  EXPECT_FALSE(GStreamerHasElement(ElementKind::Decoder, "audio/x-no-such-codec"));
}

}  // namespace
}  // namespace platform::gtkbackend
