/*
 * Parses a document with libxml2, walks the resulting tree for structures MLT's loader cannot
 * take, and writes the accepted tree back out as text. checked_document drives this: it sets up
 * the parser once per process, stops at a DOCTYPE, then hands the tree to the recursive
 * safe_below. That walk carries a stack of the enclosing elements, against which nesting and
 * service references are judged. The loader receives the rewritten text rather than the input
 * bytes, so both work from the same decoding.
 */
#include "guards/xml_document.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace {

const char* const defining[] = {"producer", "playlist", "tractor", "multitrack", "chain"};
const char* const known[] = {"mlt",  "playlist", "tractor",    "multitrack", "track",    "entry",    "chain",
                             "link", "filter",   "transition", "consumer",   "producer", "property", "blank"};

template <std::size_t N> bool one_of(const std::string& name, const char* const (&names)[N])
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// May an element `child` that defines a service stand where `holder` (the
// nearest enclosing element MLT knows, or "" at the top) is?
bool may_hold(const std::string& holder, const std::string& child)
{
    if (holder.empty() || holder == "mlt" || holder == "playlist" || holder == "tractor" || holder == "entry")
        return true;
    // A multitrack may hold a chain and a chain a multitrack, but neither may directly hold its
    // own kind.
    if (holder == "multitrack" || holder == "chain")
        return child != holder;
    return false;
}

// Names as MLT's loader sees them: qualified, prefix included.
std::string qualified(const xmlChar* name, const xmlNs* ns)
{
    // The prefix counts, not the namespace address: a:producer does not match "producer", while a
    // producer in a default namespace does.
    std::string text;
    if (ns && ns->prefix) {
        text = reinterpret_cast<const char*>(ns->prefix);
        text += ':';
    }
    return text + (name ? reinterpret_cast<const char*>(name) : "");
}

// An absent attribute gives nullopt and an empty one gives "", a difference the root check in
// checked_document relies on. The string libxml2 allocates is copied, then freed.
std::optional<std::string> attribute(xmlNode* element, const char* key)
{
    for (xmlAttr* a = element->properties; a; a = a->next) {
        if (qualified(a->name, a->ns) != key)
            continue;
        xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return text;
    }
    return std::nullopt;
}

struct open_element {
    std::string name;
    std::string id; // of a service it defines
};

// Goes depth first. `open` lists the ancestors of the current node, outermost first, and is
// restored before each return, so the caller finds it unchanged.
bool safe_below(xmlNode* parent, std::vector<open_element>& open)
{
    int elements = 0;
    const bool playlist = !open.empty() && open.back().name == "playlist";
    for (xmlNode* node = parent->children; node; node = node->next) {
        // Counts every direct child element, properties included: the 10000th passes and the
        // 10001st refuses the document.
        if (playlist && node->type == XML_ELEMENT_NODE && ++elements > max_document_playlist_entries)
            return false;
        if (node->type == XML_ENTITY_REF_NODE || node->type == XML_ENTITY_NODE || node->type == XML_DTD_NODE)
            return false;
        if (node->type != XML_ELEMENT_NODE)
            continue;
        const std::string name = qualified(node->name, node->ns);
        // Searches all ancestors, so a filter inside a title's own markup inside a property is
        // still found.
        const bool in_property = std::any_of(open.begin(), open.end(),
                                             [](const open_element& e) { return e.name == "property"; });
        // Inside a property's value MLT builds a tree of the markup, but its
        // own element names still reach their handlers; other names (a
        // title's markup) are fine.
        if (in_property && one_of(name, known))
            return false;
        // An <mlt> below the top starts a second document inside a service
        // being defined, and MLT frees that service twice (found by fuzzing).
        if (name == "mlt" && !open.empty())
            return false;
        const bool defines = one_of(name, defining);
        if (defines) {
            // Unknown elements are skipped on the way up: in filter > x > producer the holder is
            // the filter, so the producer is refused.
            auto holder = std::find_if(open.rbegin(), open.rend(),
                                       [](const open_element& e) { return one_of(e.name, known); });
            if (!may_hold(holder == open.rend() ? "" : holder->name, name))
                return false;
        }
        // With playlist id="p" still open, an entry with producer="p" is refused; once that
        // playlist has closed, the same reference passes. Empty values are skipped because open
        // elements without an id are stored with "" and would match.
        const std::optional<std::string> used = attribute(node, "producer");
        if (used && !used->empty() &&
            std::any_of(open.begin(), open.end(), [&](const open_element& e) { return e.id == *used; }))
            return false;
        open.push_back({name, defines ? attribute(node, "id").value_or("") : std::string()});
        const bool safe = safe_below(node, open);
        open.pop_back();
        if (!safe)
            return false;
    }
    return true;
}

// A DOCTYPE stops the parse before its declarations are read.
void refuse_doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    // _private holds the address of checked_document's local flag, which must stay alive until the
    // parse ends.
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    *static_cast<bool*>(parser->_private) = true;
    xmlStopParser(parser);
}

xmlParserInputPtr refuse_external(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

std::once_flag set_up;

} // namespace

std::optional<std::string> checked_document(std::string_view bytes, const std::string* root)
{
    std::call_once(set_up, [] {
        xmlInitParser();
        // For every parse in the process, MLT's own included.
        xmlSetExternalEntityLoader(refuse_external);
    });
    // The parser takes its length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        return std::nullopt;
    bool doctype = false;
    parser->_private = &doctype;
    // The handlers and the flag's address must be in place before the read starts.
    parser->sax->internalSubset = refuse_doctype;
    parser->sax->externalSubset = refuse_doctype;
    // With no encoding passed in, libxml2 detects it from the bytes. XML_PARSE_HUGE is not set, so
    // the parser's nesting limit also bounds safe_below's recursion.
    xmlDocPtr doc = xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Read before the context is freed, as wellFormed lives in it; the tree is separate and
    // remains ours to free.
    const bool well_formed = doc && parser->wellFormed && !doctype;
    xmlFreeParserCtxt(parser);
    std::optional<std::string> result;
    xmlNode* top = doc ? xmlDocGetRootElement(doc) : nullptr;
    std::vector<open_element> open;
    // The walk starts at the document node, so the root element is checked too, with `open` empty.
    if (well_formed && top && !doc->intSubset && !doc->extSubset && safe_below(reinterpret_cast<xmlNode*>(doc), open)) {
        if (root && qualified(top->name, top->ns) == "mlt" && !attribute(top, "root"))
            xmlSetProp(top, reinterpret_cast<const xmlChar*>("root"), reinterpret_cast<const xmlChar*>(root->c_str()));
        xmlChar* text = nullptr;
        int length = 0;
        // If the dump yields no text, the result stays empty and the document counts as refused.
        xmlDocDumpMemoryEnc(doc, &text, &length, "UTF-8");
        if (text)
            result = std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
        xmlFree(text);
    }
    if (doc)
        xmlFreeDoc(doc);
    return result;
}
