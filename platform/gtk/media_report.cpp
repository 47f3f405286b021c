#include "platform/gtk/media_report.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "platform/core/report.h"

namespace platform::gtkbackend {

namespace {

// The script world of our own script: a page's scripts cannot see it, nor post to its
// message handler.
constexpr const char* kWorld = "media-report";
constexpr const char* kHandler = "mediaError";
// How many of the page's latest resources are kept to look the failed source up in. A
// media element's failure follows its own requests closely; a page that loads segment after
// segment does not grow the list.
constexpr std::size_t kResourcesKept = 64;

// Runs in every frame of every page, in our own world, once the frame's document has been
// parsed: a world set up at the document's start comes before the page's own script, and
// held each station's stream back by about 6 ms, while a media element fails only after
// its source's response has arrived, well after a player page has been parsed. The error
// event of a media element does not bubble, so it is caught on its way down. MediaError's
// codes 3 and 4 are "decode" and "source not supported", the two a missing plugin gives; a
// network failure (2) is not ours to report. The URL is the element's own source; one a
// page feeds through Media Source Extensions (blob:) names no response.
constexpr const char* kScript = R"(
document.addEventListener("error", function (event) {
  var media = event.target;
  if (!(media instanceof HTMLMediaElement) || !media.error) return;
  if (media.error.code !== 3 && media.error.code !== 4) return;
  window.webkit.messageHandlers.mediaError.postMessage(media.currentSrc || media.src || "");
}, true);
)";

struct Need {
  ElementKind kind;
  const char* caps;
  const char* what;
  const char* package;
};

constexpr const char* kBase = "gstreamer1.0-plugins-base";
constexpr const char* kGood = "gstreamer1.0-plugins-good";
constexpr const char* kBad = "gstreamer1.0-plugins-bad";

constexpr Need kAacDecoder{ElementKind::Decoder, "audio/mpeg, mpegversion=(int)4", "AAC decoder",
                           kBad};
constexpr Need kOggDemuxer{ElementKind::Demuxer, "application/ogg", "Ogg demuxer", kBase};

// The stream types radio pages send, and what GStreamer needs to play each.
struct StreamType {
  const char* format;
  std::initializer_list<const char*> mimeTypes;
  std::initializer_list<Need> needs;
};

const StreamType kStreamTypes[] = {
    {"AAC", {"audio/aac", "audio/aacp", "audio/x-aac", "audio/x-hx-aac-adts"}, {kAacDecoder}},
    {"AAC in MP4",
     {"audio/mp4", "audio/x-m4a", "audio/m4a", "video/mp4"},
     {{ElementKind::Demuxer, "video/quicktime", "MP4 demuxer", kGood}, kAacDecoder}},
    {"AAC in MPEG-TS",
     {"video/mp2t", "audio/mp2t"},
     {{ElementKind::Demuxer, "video/mpegts", "MPEG-TS demuxer", kBad}, kAacDecoder}},
    {"MP3",
     {"audio/mpeg", "audio/mp3", "audio/x-mpeg", "audio/mpeg3", "audio/x-mp3"},
     {{ElementKind::Decoder, "audio/mpeg, mpegversion=(int)1, layer=(int)3", "MP3 decoder",
       kGood}}},
    {"Ogg Vorbis",
     {"audio/ogg", "application/ogg", "audio/vorbis", "audio/x-vorbis+ogg"},
     {kOggDemuxer, {ElementKind::Decoder, "audio/x-vorbis", "Vorbis decoder", kBase}}},
    {"Opus",
     {"audio/opus", "audio/x-opus+ogg"},
     {kOggDemuxer, {ElementKind::Decoder, "audio/x-opus", "Opus decoder", kBase}}},
    {"WebM",
     {"audio/webm", "video/webm"},
     {{ElementKind::Demuxer, "audio/webm", "WebM demuxer", kGood}}},
    {"FLAC",
     {"audio/flac", "audio/x-flac"},
     {{ElementKind::Decoder, "audio/x-flac", "FLAC decoder", kGood}}},
    {"WAV",
     {"audio/wav", "audio/x-wav", "audio/wave"},
     {{ElementKind::Demuxer, "audio/x-wav", "WAV parser", kGood}}},
};

// HLS playlists, which this web engine's media element does not play whatever is installed;
// pages play them with a script of their own through Media Source Extensions.
constexpr const char* kPlaylistTypes[] = {"application/vnd.apple.mpegurl", "application/x-mpegurl",
                                          "audio/mpegurl", "audio/x-mpegurl"};

// The type without its parameters, in lower case.
std::string BareType(std::string_view mimeType) {
  std::string bare(mimeType.substr(0, mimeType.find(';')));
  while (!bare.empty() && g_ascii_isspace(bare.back())) bare.pop_back();
  const auto start = bare.find_first_not_of(" \t");
  bare.erase(0, start == std::string::npos ? bare.size() : start);
  std::transform(bare.begin(), bare.end(), bare.begin(),
                 [](char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return bare;
}

}  // namespace

std::optional<std::string> UnplayableStreamReport(std::string_view mimeType,
                                                  const HasElement& has) {
  const std::string bare = BareType(mimeType);
  for (const char* playlist : kPlaylistTypes) {
    if (bare != playlist) continue;
    // Without an AAC decoder the engine offers no Media Source Extensions at all, so a page
    // that would play HLS with a player of its own falls back to the element.
    if (!has(kAacDecoder.kind, kAacDecoder.caps))
      return "the station's HLS stream (" + bare +
             ") cannot be played: the page's own player needs an AAC decoder, which GStreamer "
             "lacks; it comes with the Debian package " +
             kAacDecoder.package;
    return "the station's page gives its HLS stream (" + bare +
           ") to the web engine's media element, which does not play HLS here; a page plays "
           "it only with a player of its own (such as hls.js), and no package changes that";
  }
  for (const StreamType& type : kStreamTypes) {
    if (std::find(type.mimeTypes.begin(), type.mimeTypes.end(), bare) == type.mimeTypes.end())
      continue;
    for (const Need& need : type.needs)
      if (!has(need.kind, need.caps))
        return std::string("the station's stream (") + type.format + ", " + bare +
               ") cannot be played: GStreamer has no " + need.what +
               "; it comes with the Debian package " + need.package;
    return std::nullopt;
  }
  return std::nullopt;
}

bool GStreamerHasElement(ElementKind kind, const char* caps) {
  // Without GStreamer running here nothing can be told about the web engine's; no report.
  if (!gst_is_initialized()) return true;
  using FeatureList = GOwned<GList, gst_plugin_feature_list_free>;
  FeatureList factories(gst_element_factory_list_get_elements(
      kind == ElementKind::Demuxer
          ? GST_ELEMENT_FACTORY_TYPE_DEMUXER
          : GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO,
      GST_RANK_MARGINAL));
  GOwned<GstCaps, gst_caps_unref> wanted(gst_caps_from_string(caps));
  const FeatureList matching(
      wanted ? gst_element_factory_list_filter(factories.get(), wanted.get(), GST_PAD_SINK, FALSE)
             : nullptr);
  return matching != nullptr;
}

MediaFailureReport::MediaFailureReport(WebKitWebView* view)
    : content_(GObjectPtr<WebKitUserContentManager>::Ref(
          webkit_web_view_get_user_content_manager(view))),
      script_(webkit_user_script_new_for_world(kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kWorld,
                                               nullptr, nullptr)) {
  webkit_user_content_manager_add_script(content_.get(), script_.get());
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kHandler,
                                                                       kWorld);
  signals_.emplace_back(content_.get(), "script-message-received::mediaError", &OnMediaError, this);
  signals_.emplace_back(view, "resource-load-started", &OnResourceLoadStarted, this);
  signals_.emplace_back(view, "load-changed", &OnLoadChanged, this);
}

MediaFailureReport::~MediaFailureReport() {
  signals_.clear();
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_.get(), kHandler,
                                                                         kWorld);
  webkit_user_content_manager_remove_script(content_.get(), script_.get());
}

void MediaFailureReport::OnResourceLoadStarted(WebKitWebView*, WebKitWebResource* resource,
                                               WebKitURIRequest*, gpointer data) {
  auto& resources = static_cast<MediaFailureReport*>(data)->resources_;
  if (resources.size() == kResourcesKept) resources.pop_front();
  resources.push_back(GObjectPtr<WebKitWebResource>::Ref(resource));
}

// A new page starts with none of the last page's resources.
void MediaFailureReport::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<MediaFailureReport*>(data)->resources_.clear();
}

void MediaFailureReport::OnMediaError(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GOwned<char, g_free> source(jsc_value_to_string(value));
  static_cast<MediaFailureReport*>(data)->ReportFailedSource(source.get());
}

// The newest response for the source tells its type; an answer that is not a success is the
// service's failure, not a missing plugin.
void MediaFailureReport::ReportFailedSource(std::string_view source) const {
  for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
    WebKitWebResource* resource = it->get();
    const char* uri = webkit_web_resource_get_uri(resource);
    if (!uri || source != uri) continue;
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    if (!type || !*type) continue;
    const guint status = webkit_uri_response_get_status_code(response);
    if (status < 200 || status > 299) return;
    if (auto line = UnplayableStreamReport(type, &GStreamerHasElement)) ReportOnce(*line);
    return;
  }
}

}  // namespace platform::gtkbackend
