/*
 * Reads three kinds of editing timeline, xmeml 5, FCPXML 1.9 and OTIO, and throws
 * std::runtime_error through fail at the first thing that does not hold, so a result is returned
 * only once its checks have passed. The XML readers share helpers that demand a single child, an
 * attribute or a number; the OTIO reader checks the schema and fields of objects as it descends.
 * Clips become Stretch values in seconds, whatever unit the document counts in, with file URLs
 * decoded to paths. Nodes and JSON objects are borrowed from the parsed document, which has to
 * outlive them.
 */
#include "interchange_readers.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <boost/json.hpp>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace testsupport {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// --- XML ----------------------------------------------------------------

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// The returned Doc owns the tree; xmlNode pointers taken from it are valid only while it lives.
// NONET keeps libxml2 off the network, and the other two flags keep its messages off standard
// error, so the caller hears of bad input through the exception.
Doc parse_xml(const std::string& text, const std::string& what) {
    Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) fail(what + " is not well-formed XML");
    return doc;
}

std::string name_of(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Direct child elements in document order, whatever their name when `name` is null. Text nodes,
// comments and the white space between tags are left out, so an indented document reads like one
// without line breaks.
std::vector<xmlNode*> children(xmlNode* n, const char* name = nullptr) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (!name || name_of(c) == name)) out.push_back(c);
    return out;
}

xmlNode* only_child(xmlNode* n, const char* name) {
    const std::vector<xmlNode*> found = children(n, name);
    if (found.size() != 1)
        fail("<" + name_of(n) + "> has " + std::to_string(found.size()) + " <" + name + "> where it needs one");
    return found[0];
}

// Takes the text of the whole subtree, white space included: " TRUE" does not equal "TRUE" in the
// comparisons below. libxml2 allocates the content, so it is copied before xmlFree.
std::string text_of(xmlNode* n) {
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
}

bool has_attribute(xmlNode* n, const char* name) { return xmlHasProp(n, reinterpret_cast<const xmlChar*>(name)); }

std::string attribute(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) fail("<" + name_of(n) + "> has no " + name);
    std::string s = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return s;
}

long long whole(const std::string& text, const std::string& what) {
    // stoll alone would skip leading spaces and stop at the first odd character, reading "12.5" as
    // 12; the character check refuses both.
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) fail(what + " is not a number: " + text);
    return std::stoll(text);
}

long long whole_child(xmlNode* n, const char* name) { return whole(text_of(only_child(n, name)), name); }

// --- xmeml ---------------------------------------------------------------

double xmeml_rate(xmlNode* rate) {
    // NTSC rates are the nominal timebase slowed by 1000/1001: timebase 30 with TRUE is about
    // 29.97 frames a second, with FALSE exactly 30. Equal elements give identical doubles, which
    // lets read_xmeml_strictly compare rates with !=.
    const long long timebase = whole_child(rate, "timebase");
    const std::string ntsc = text_of(only_child(rate, "ntsc"));
    if (timebase <= 0 || (ntsc != "TRUE" && ntsc != "FALSE")) fail("a <rate> that is no rate");
    return ntsc == "TRUE" ? timebase * 1000.0 / 1001 : static_cast<double>(timebase);
}

// --- FCPXML --------------------------------------------------------------

// The elements and attributes of FCPXML 1.9 that our documents use, with
// the content models and required attributes its DTD gives them.
const char* const fcpxml_dtd = R"(
<!ELEMENT fcpxml (resources?, library)>
<!ATTLIST fcpxml version CDATA #FIXED "1.9">
<!ELEMENT resources (asset | format | media)*>
<!ELEMENT format EMPTY>
<!ATTLIST format id ID #REQUIRED name CDATA #IMPLIED frameDuration CDATA #IMPLIED fieldOrder CDATA #IMPLIED
                 width CDATA #IMPLIED height CDATA #IMPLIED paspH CDATA #IMPLIED paspV CDATA #IMPLIED>
<!ELEMENT asset (media-rep+)>
<!ATTLIST asset id ID #REQUIRED name CDATA #IMPLIED uid CDATA #IMPLIED start CDATA #IMPLIED
                duration CDATA #IMPLIED hasVideo CDATA #IMPLIED format IDREF #IMPLIED hasAudio CDATA #IMPLIED
                videoSources CDATA #IMPLIED audioSources CDATA #IMPLIED audioChannels CDATA #IMPLIED
                audioRate CDATA #IMPLIED>
<!ELEMENT media-rep EMPTY>
<!ATTLIST media-rep kind (original-media | proxy-media) "original-media" src CDATA #REQUIRED>
<!ELEMENT media (multicam)?>
<!ATTLIST media id ID #REQUIRED name CDATA #IMPLIED uid CDATA #IMPLIED>
<!ELEMENT multicam (mc-angle*)>
<!ATTLIST multicam format IDREF #REQUIRED duration CDATA #IMPLIED tcStart CDATA #IMPLIED
                   tcFormat (DF | NDF) #IMPLIED>
<!ELEMENT mc-angle (gap | asset-clip)*>
<!ATTLIST mc-angle name CDATA #IMPLIED angleID CDATA #REQUIRED>
<!ELEMENT library (event)*>
<!ELEMENT event (mc-clip | asset-clip | project)*>
<!ATTLIST event name CDATA #IMPLIED uid CDATA #IMPLIED>
<!ELEMENT mc-clip EMPTY>
<!ATTLIST mc-clip ref IDREF #REQUIRED lane CDATA #IMPLIED offset CDATA #IMPLIED name CDATA #IMPLIED
                  start CDATA #IMPLIED duration CDATA #REQUIRED enabled (0 | 1) "1">
<!ELEMENT project (sequence)>
<!ATTLIST project name CDATA #IMPLIED uid CDATA #IMPLIED>
<!ELEMENT sequence (spine)>
<!ATTLIST sequence format IDREF #REQUIRED duration CDATA #IMPLIED tcStart CDATA #IMPLIED
                   tcFormat (DF | NDF) #IMPLIED audioLayout (mono | stereo | surround) #IMPLIED
                   audioRate (32k | 44.1k | 48k | 88.2k | 96k | 176.4k | 192k) #IMPLIED>
<!ELEMENT spine (gap | asset-clip)*>
<!ATTLIST spine lane CDATA #IMPLIED offset CDATA #IMPLIED name CDATA #IMPLIED>
<!ELEMENT gap (asset-clip)*>
<!ATTLIST gap name CDATA #IMPLIED offset CDATA #IMPLIED start CDATA #IMPLIED duration CDATA #REQUIRED
              enabled (0 | 1) "1">
<!ELEMENT asset-clip EMPTY>
<!ATTLIST asset-clip ref IDREF #REQUIRED lane CDATA #IMPLIED offset CDATA #IMPLIED name CDATA #IMPLIED
                     start CDATA #IMPLIED duration CDATA #IMPLIED enabled (0 | 1) "1"
                     format IDREF #IMPLIED tcFormat (DF | NDF) #IMPLIED audioRole CDATA #IMPLIED
                     videoRole CDATA #IMPLIED>
)";

// A time: "Ns" or "N/Ds", as a fraction.
struct Rational {
    long long num = 0, den = 1;
    double seconds() const { return static_cast<double>(num) / den; }
};

// "1001/30000s" gives 1001 over 30000 and "5s" gives 5 over 1. The digit tests come before strtoll
// because it would accept leading spaces and a sign; negative times are refused. What is left
// after the numbers has to be exactly "s", so "1.5s" and "5" fail.
Rational fcp_time(const std::string& text) {
    Rational r;
    char* end = nullptr;
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) fail("not a time: " + text);
    r.num = std::strtoll(text.c_str(), &end, 10);
    if (*end == '/') {
        const char* d = end + 1;
        if (!std::isdigit(static_cast<unsigned char>(*d))) fail("not a time: " + text);
        r.den = std::strtoll(d, &end, 10);
    }
    if (std::strcmp(end, "s") != 0 || r.den <= 0) fail("not a time: " + text);
    return r;
}

// Whether `t` is a whole number of `frame`s.
bool on_grid(const Rational& t, const Rational& frame) {
    // Divides the fractions by cross multiplication, exact where seconds in double are not. With a
    // frame of 1001/30000 s, 1001/1000 s gives 30030000 % 1001000 == 0, which is frame 30, while 1
    // s gives 30000 % 1001 == 971 and is off the grid. Products of two 64-bit numbers can need 128
    // bits. A frame of zero length makes b zero and is refused.
    const __int128 a = static_cast<__int128>(t.num) * frame.den, b = static_cast<__int128>(t.den) * frame.num;
    return b != 0 && a % b == 0;
}

Rational attribute_time(xmlNode* n, const char* name, const char* absent = nullptr) {
    if (!has_attribute(n, name)) {
        if (absent) return fcp_time(absent);
        fail("<" + name_of(n) + "> has no " + name);
    }
    return fcp_time(attribute(n, name));
}

// --- OTIO ----------------------------------------------------------------

const boost::json::object& object_with(const boost::json::value& v, const std::string& schema,
                                       std::initializer_list<const char*> fields) {
    if (!v.is_object()) fail("a " + schema + " that is not an object");
    const boost::json::object& o = v.as_object();
    const boost::json::value* s = o.if_contains("OTIO_SCHEMA");
    // The schema is compared with its version, so "Clip.2" is refused where "Clip.1" is expected.
    if (!s || !s->is_string() || std::string(s->as_string()) != schema)
        fail("expected " + schema + ", found " + (s && s->is_string() ? std::string(s->as_string()) : "none"));
    // Listed fields need only be present; a null source_range passes here and fails only where it
    // is read as a range.
    for (const char* f : fields)
        if (!o.contains(f)) fail(schema + " has no " + f);
    if (const boost::json::value* e = o.if_contains("enabled"); e && !e->is_bool()) fail("enabled is not a bool");
    if (const boost::json::value* m = o.if_contains("metadata"); m && !m->is_object()) fail("metadata is not an object");
    if (const boost::json::value* n = o.if_contains("name"); n && !n->is_string()) fail("name is not a string");
    return o;
}

double number(const boost::json::value& v) {
    if (!v.is_number()) fail("not a number");
    return v.to_number<double>();
}

struct OtioRange {
    double start = 0, duration = 0, rate = 0;
};

// Returns the value and hands back its rate through the reference; the value counts units of
// 1/rate seconds. Callers divide by the rate, hence the refusal of zero and below.
double rational_time(const boost::json::value& v, double& rate) {
    const boost::json::object& o = object_with(v, "RationalTime.1", {"rate", "value"});
    rate = number(o.at("rate"));
    if (!(rate > 0)) fail("RationalTime.1 at a rate that is not above 0");
    return number(o.at("value"));
}

OtioRange time_range(const boost::json::value& v) {
    const boost::json::object& o = object_with(v, "TimeRange.1", {"start_time", "duration"});
    OtioRange r;
    double duration_rate = 0;
    r.start = rational_time(o.at("start_time"), r.rate);
    r.duration = rational_time(o.at("duration"), duration_rate);
    // OtioRange keeps one rate for both times, so they have to agree before either can be divided
    // by it. A duration of zero is allowed.
    if (duration_rate != r.rate) fail("a TimeRange.1 of two rates");
    if (r.duration < 0) fail("a TimeRange.1 of a negative duration");
    return r;
}

// libxml2's validity errors, gathered.
void collect_error(void* context, const char* message, ...) {
    // libxml2 calls this with printf arguments, possibly several times for one document; `context`
    // is the std::string set as userData. A message is cut at 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, message);
    std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    *static_cast<std::string*>(context) += text;
}

}  // namespace

std::string path_of_file_url(const std::string& url) {
    std::string rest;
    if (url.rfind("file://localhost/", 0) == 0)
        rest = url.substr(16);
    else if (url.rfind("file:///", 0) == 0)
        rest = url.substr(7);
    else
        fail("not a local file URL: " + url);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        if (c == '%') {
            if (i + 2 >= rest.size() + 0 || !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(rest[i + 2])))
                fail("a '%' that starts no encoding in " + url);
            // Each encoding gives one byte, and the result is not decoded again: "%2525" becomes
            // "%25".
            path += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (c <= 0x20 || c >= 0x7f || std::strchr("\"#<>?[\\]^`{|}", c)) {
            // Control characters, spaces and bytes from 0x7f up have to arrive percent-encoded: a
            // UTF-8 é is accepted as %C3%A9 and becomes its two bytes again.
            fail("a byte a URL cannot hold as it is in " + url);
        } else {
            path += static_cast<char>(c);
        }
    }
    return path;
}

// Walks the video tracks and then the audio tracks, filling maps that span both, and checks the
// links in a second pass. Clip times are whole frames at the sequence's rate and are compared as
// integers; the division into seconds comes only when a Stretch is filled.
XmemlRead read_xmeml_strictly(const std::string& path) {
    const std::string text = file_text(path);
    if (text.find("<!DOCTYPE xmeml>") == std::string::npos) fail("no xmeml DOCTYPE");
    Doc doc = parse_xml(text, path);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (name_of(root) != "xmeml" || attribute(root, "version") != "5") fail("not an xmeml version 5 document");
    xmlNode* sequence = only_child(root, "sequence");
    only_child(sequence, "name");
    const long long sequence_length = whole_child(sequence, "duration");
    XmemlRead read;
    read.fps = xmeml_rate(only_child(sequence, "rate"));
    xmlNode* media = only_child(sequence, "media");
    std::map<std::string, std::string> file_path;     // by id
    std::map<std::string, double> file_start;         // its timecode, seconds
    struct Placed {
        bool video;
        long long track, clip;
    };
    std::map<std::string, Placed> clipitems;
    std::vector<std::pair<std::string, xmlNode*>> link_lists;
    for (const char* kind : {"video", "audio"}) {
        const bool video = std::string(kind) == "video";
        long long track_number = 0;
        for (xmlNode* track : children(only_child(media, kind), "track")) {
            ++track_number;
            // Every track says whether it is on and locked (OpenShot reads
            // the second).
            const std::string enabled = text_of(only_child(track, "enabled")), locked = text_of(only_child(track, "locked"));
            if ((enabled != "TRUE" && enabled != "FALSE") || (locked != "TRUE" && locked != "FALSE"))
                fail("a track's enabled or locked is not TRUE or FALSE");
            long long clip_number = 0;
            long long cursor = 0;
            for (xmlNode* item : children(track, "clipitem")) {
                ++clip_number;
                const std::string id = attribute(item, "id");
                // emplace leaves an existing entry alone and says so in `second`, which is how a
                // repeated id is found. The numbers kept here, counted from 1 within the kind and
                // within the track, are what the links are checked against later.
                if (!clipitems.emplace(id, Placed{video, track_number, clip_number}).second) fail("clipitem id twice: " + id);
                const std::string name = text_of(only_child(item, "name"));
                const long long start = whole_child(item, "start"), end = whole_child(item, "end"),
                                in = whole_child(item, "in"), out = whole_child(item, "out"),
                                duration = whole_child(item, "duration");
                if (xmeml_rate(only_child(item, "rate")) != read.fps) fail(id + " is not at the sequence's rate");
                // A clip has to last as long in the timeline as in its source, be at least one
                // frame long, stay within its duration and the sequence, and not start before the
                // previous one on its track ends. Start 50, end 125, in 10 and out 85 agree, at 75
                // frames each.
                if (end - start != out - in || end <= start || in < 0 || out > duration || start < cursor ||
                    end > sequence_length)
                    fail(id + " (" + name + ") has times that do not agree");
                cursor = end;
                xmlNode* file = only_child(item, "file");
                const std::string file_id = attribute(file, "id");
                // A file is described in full where it is first used and afterwards named by id
                // alone. An element with no pathurl must therefore have no children and an id
                // already in file_path. Video and audio share that map, so an audio clip may rely
                // on a video clip's description.
                if (!children(file, "pathurl").empty()) {
                    if (file_path.count(file_id)) fail("file " + file_id + " described twice");
                    file_path[file_id] = path_of_file_url(text_of(only_child(file, "pathurl")));
                    only_child(file, "name");
                    whole_child(file, "duration");
                    xmlNode* timecode = only_child(file, "timecode");
                    const double tc_fps = xmeml_rate(only_child(timecode, "rate"));
                    const std::string format = text_of(only_child(timecode, "displayformat"));
                    if (format != "DF" && format != "NDF") fail("a timecode's displayformat is " + format);
                    only_child(timecode, "string");
                    // The start is counted at the timecode's own rate, which may differ from the
                    // sequence's: frame 90000 at 25 is 3600 seconds.
                    file_start[file_id] = static_cast<double>(whole_child(timecode, "frame")) / tc_fps;
                    only_child(file, "media");
                } else if (!children(file).empty() || !file_path.count(file_id)) {
                    fail(id + " refers to file " + file_id + " before it is described");
                }
                Stretch s;
                s.file = file_path[file_id];
                s.track = std::string(video ? "V" : "A") + std::to_string(track_number);
                s.at = static_cast<double>(start) / read.fps;
                s.in = static_cast<double>(in) / read.fps;
                s.length = static_cast<double>(end - start) / read.fps;
                s.own_start = file_start[file_id];
                const std::string on = text_of(only_child(item, "enabled"));
                if (on != "TRUE" && on != "FALSE") fail(id + "'s enabled is " + on);
                s.enabled = on == "TRUE";
                if (!video) {
                    xmlNode* source = only_child(item, "sourcetrack");
                    if (text_of(only_child(source, "mediatype")) != "audio") fail(id + "'s sourcetrack is not audio");
                    s.channel = static_cast<int>(whole_child(source, "trackindex"));
                    if (s.channel < 1) fail(id + "'s sourcetrack has no channel");
                }
                (video ? read.video : read.audio).push_back(s);
                // One entry per clipitem, so read.links follows the order of the video clips and
                // then the audio clips, with an empty list for a clip without links. The check
                // waits for the second pass because a video clip may link to an audio clip not
                // read yet.
                link_lists.emplace_back(id, item);
            }
        }
    }
    // Links name clipitems that exist, where they are.
    for (const auto& [id, item] : link_lists) {
        std::vector<std::string> to;
        for (xmlNode* link : children(item, "link")) {
            const std::string other = text_of(only_child(link, "linkclipref"));
            const auto found = clipitems.find(other);
            if (found == clipitems.end()) fail(id + " links to no clipitem " + other);
            const std::string type = text_of(only_child(link, "mediatype"));
            // All three have to match the target: the second clip of the first audio track is
            // "audio", trackindex 1, clipindex 2.
            if (type != (found->second.video ? "video" : "audio") || whole_child(link, "trackindex") != found->second.track ||
                whole_child(link, "clipindex") != found->second.clip)
                fail(id + "'s link to " + other + " says it is elsewhere");
            to.push_back(other);
        }
        read.links.push_back(to);
    }
    return read;
}

// The document is first validated against fcpxml_dtd, and the walk after it adds what a DTD cannot
// say: times on the frame grid, clips inside their assets, references of the right kind. An IDREF
// is satisfied by any id in the document, so a sequence whose format names an asset is caught only
// in the walk.
FcpxmlRead read_fcpxml_strictly(const std::string& path) {
    const std::string text = file_text(path);
    if (text.find("<!DOCTYPE fcpxml>") == std::string::npos) fail("no fcpxml DOCTYPE");
    Doc doc = parse_xml(text, path);
    // The DTD's order and required attributes.
    xmlDtd* dtd = xmlIOParseDTD(nullptr,
                                xmlParserInputBufferCreateMem(fcpxml_dtd, static_cast<int>(std::strlen(fcpxml_dtd)),
                                                              XML_CHAR_ENCODING_UTF8),
                                XML_CHAR_ENCODING_UTF8);
    if (!dtd) fail("the reader's DTD does not parse");
    xmlValidCtxt* valid = xmlNewValidCtxt();
    std::string errors;
    valid->userData = &errors;
    valid->error = &collect_error;
    valid->warning = nullptr;
    // The result is kept so that the context and the DTD are freed before fail can throw.
    const bool ok = xmlValidateDtd(valid, doc.get(), dtd) == 1;
    xmlFreeValidCtxt(valid);
    xmlFreeDtd(dtd);
    if (!ok) fail("not valid FCPXML 1.9: " + errors);

    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode* resources = only_child(root, "resources");
    std::map<std::string, Rational> format_frame;
    struct Asset {
        std::string file;
        Rational start;
        Rational duration;
    };
    std::map<std::string, Asset> assets;
    std::map<std::string, xmlNode*> medias;
    // frameDuration is required here although the DTD leaves it optional: without it there is no
    // grid to check against.
    for (xmlNode* format : children(resources, "format"))
        format_frame[attribute(format, "id")] = attribute_time(format, "frameDuration");
    // Taking the first media-rep relies on the DTD, which requires at least one. A missing start
    // means 0s; a missing duration fails.
    for (xmlNode* asset : children(resources, "asset"))
        assets[attribute(asset, "id")] = {path_of_file_url(attribute(children(asset, "media-rep")[0], "src")),
                                          attribute_time(asset, "start", "0s"), attribute_time(asset, "duration")};
    for (xmlNode* media : children(resources, "media")) medias[attribute(media, "id")] = media;
    xmlNode* event = only_child(only_child(root, "library"), "event");
    xmlNode* sequence = only_child(only_child(event, "project"), "sequence");
    const std::string format = attribute(sequence, "format");
    if (!format_frame.count(format)) fail("the sequence's format is no format");
    const Rational frame = format_frame[format];
    FcpxmlRead read;
    read.frame_seconds = frame.seconds();
    // Turns an asset-clip into a Stretch, for the project's clips and the angles' alike. A clip's
    // start is in the asset's own time, so the asset's start is taken off: start 3605s in an asset
    // that starts at 3600s gives in 5. A clip that leaves start out gets 0s and so fails for that
    // asset.
    auto stretch_of = [&](xmlNode* clip, const std::string& track) {
        const std::string ref = attribute(clip, "ref");
        if (!assets.count(ref)) fail("an asset-clip refers to no asset: " + ref);
        const Asset& a = assets[ref];
        const Rational offset = attribute_time(clip, "offset", "0s"), start = attribute_time(clip, "start", "0s"),
                       duration = attribute_time(clip, "duration");
        if (!on_grid(offset, frame) || !on_grid(duration, frame))
            fail("an asset-clip of " + a.file + " off the frame grid");
        Stretch s;
        s.file = a.file;
        s.track = track;
        s.at = offset.seconds();
        s.in = start.seconds() - a.start.seconds();
        s.length = duration.seconds();
        s.own_start = a.start.seconds();
        // Absent means on, the DTD's default.
        s.enabled = !has_attribute(clip, "enabled") || attribute(clip, "enabled") == "1";
        // The sums are done in doubles, so a clip that ends exactly at its asset's end may come
        // out a hair beyond it; 1e-9 seconds absorbs that.
        if (s.in < -1e-9 || s.in + s.length > a.duration.seconds() + 1e-9)
            fail("an asset-clip of " + a.file + " reaches outside its asset");
        return s;
    };
    xmlNode* spine = only_child(sequence, "spine");
    const std::vector<xmlNode*> gaps = children(spine, "gap");
    // The second count rejects clips placed in the spine beside the gap; the project's clips hang
    // from the gap, each on a lane.
    if (gaps.size() != 1 || children(spine).size() != 1) fail("the spine is not one gap");
    for (xmlNode* clip : children(gaps[0], "asset-clip")) {
        if (!has_attribute(clip, "lane") || attribute(clip, "lane") == "0") fail("a connected clip on no lane");
        read.project.push_back(stretch_of(clip, attribute(clip, "lane")));
    }
    // The multicam clip and its angles: one after another in each.
    xmlNode* mc_clip = only_child(event, "mc-clip");
    // Looked up with count first: indexing a missing id would add a null node and pass it on.
    if (!medias.count(attribute(mc_clip, "ref"))) fail("the mc-clip refers to no media");
    xmlNode* multicam = only_child(medias[attribute(mc_clip, "ref")], "multicam");
    std::set<std::string> angle_ids;
    for (xmlNode* angle : children(multicam, "mc-angle")) {
        if (!angle_ids.insert(attribute(angle, "angleID")).second) fail("two angles of one angleID");
        const std::string name = attribute(angle, "name");
        read.angle_names.push_back(name);
        double cursor = 0;
        for (xmlNode* item : children(angle)) {
            const Rational offset = attribute_time(item, "offset", "0s"), duration = attribute_time(item, "duration");
            // Gaps and clips both move the cursor, so a hole in an angle has to be written as a
            // gap: after a first item of 2s the next needs offset 2s. A missing offset means 0s
            // and fits only while the cursor is at 0.
            if (std::abs(offset.seconds() - cursor) > 1e-9) fail("angle " + name + "'s items do not follow each other");
            cursor = offset.seconds() + duration.seconds();
            if (name_of(item) == "asset-clip") read.angles.push_back(stretch_of(item, name));
        }
    }
    return read;
}

OtioRead read_otio_strictly(const std::string& path) {
    boost::json::value root;
    try {
        root = boost::json::parse(file_text(path));
    } catch (const std::exception& e) {
        fail(std::string("not JSON: ") + e.what());
    }
    const boost::json::object& timeline = object_with(root, "Timeline.1", {"name", "metadata", "tracks"});
    const boost::json::object& stack =
        object_with(timeline.at("tracks"), "Stack.1", {"name", "metadata", "source_range", "effects", "markers", "children"});
    OtioRead read;
    for (const boost::json::value& t : stack.at("children").as_array()) {
        const boost::json::object& track =
            object_with(t, "Track.1", {"name", "metadata", "source_range", "effects", "markers", "children", "kind"});
        const std::string kind(track.at("kind").as_string());
        if (kind != "Video" && kind != "Audio") fail("a track of kind " + kind);
        // Children carry no position of their own; a clip's place is the sum of the durations
        // before it in its track, kept here in seconds. A gap of 48 at rate 24 moves it by 2.
        double cursor = 0;
        for (const boost::json::value& child : track.at("children").as_array()) {
            const std::string schema = child.is_object() && child.as_object().contains("OTIO_SCHEMA")
                                           ? std::string(child.at("OTIO_SCHEMA").as_string())
                                           : "";
            // Anything that is not a gap is taken for a clip, so a transition or a nested stack
            // fails in the Clip.1 check below with its schema named.
            if (schema == "Gap.1") {
                const boost::json::object& gap =
                    object_with(child, "Gap.1", {"name", "metadata", "source_range", "effects", "markers"});
                const OtioRange r = time_range(gap.at("source_range"));
                cursor += r.duration / r.rate;
                continue;
            }
            const boost::json::object& clip =
                object_with(child, "Clip.1", {"name", "metadata", "source_range", "effects", "markers", "media_reference"});
            const boost::json::object& reference =
                object_with(clip.at("media_reference"), "ExternalReference.1", {"metadata", "target_url", "available_range"});
            const OtioRange used = time_range(clip.at("source_range")),
                            available = time_range(reference.at("available_range"));
            if (used.start < available.start || used.start + used.duration > available.start + available.duration)
                fail("a clip reaches outside its media's available range");
            Stretch s;
            s.file = path_of_file_url(std::string(reference.at("target_url").as_string()));
            s.track = std::string(track.at("name").as_string());
            s.at = cursor;
            s.in = (used.start - available.start) / used.rate;
            s.length = used.duration / used.rate;
            s.own_start = available.start / available.rate;
            s.enabled = !clip.contains("enabled") || clip.at("enabled").as_bool();
            // The timeline's rate is that of the first clip met; gaps do not set it. 0 can stand
            // for not yet set because rational_time refuses such a rate.
            if (read.rate == 0) read.rate = used.rate;
            cursor += s.length;
            (kind == "Video" ? read.video : read.audio).push_back(s);
        }
    }
    return read;
}

}  // namespace testsupport
