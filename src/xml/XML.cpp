/*
 * Keeps an XML document as a libxml2 tree and lets callers load, search, edit and save it. A load
 * from a file or stream ends in DoSetAsString, which detects a byte order mark, parses, swaps the
 * tree in and notes the declaration; a save goes through Serialise. Load and save failures are
 * collected in FError and answered with false, while edits and queries report through
 * Error().Exception. Node pointers handed out belong to the tree. Code that frees nodes or indexed
 * attribute text calls NodesFreed, because the index behind FindChildByAttribute holds pointers
 * into the tree and is dropped once Generation() differs. The typed readers and writers at the end
 * build on these node calls, and schema validation stands on its own.
 */
#include "xml/XML.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "applog/ApplicationLog.h"
#include "common/FileText.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "common/Streams.h"

namespace hypnova {

namespace {

// Borrows the string's buffer, so the pointer is good only while AText lives unchanged. A
// temporary lasts to the end of the full expression, which is enough for an argument of a libxml2
// call. Text after an embedded zero byte is not seen by libxml2.
const xmlChar* X(const std::string& AText) {
    return reinterpret_cast<const xmlChar*>(AText.c_str());
}
const xmlChar* X(const char* AText) {
    return reinterpret_cast<const xmlChar*>(AText);
}
// A null pointer becomes an empty string, so a caller that must tell absent from empty has to test
// the pointer first.
std::string S(const xmlChar* AText) {
    return AText ? std::string(reinterpret_cast<const char*>(AText)) : std::string();
}

// For texts that libxml2 allocated for the caller, such as the result of xmlNodeGetContent: copies
// and then frees them. Never pass a pointer into the tree here, since the tree would still refer
// to the freed memory.
std::string TakeXmlString(xmlChar* AText) {
    std::string result = S(AText);
    xmlFree(AText);
    return result;
}

// No parse may reach a file or the network through an entity, a DTD or a schema import.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

// The entity loader is one setting for the whole process, so it is installed once, together with
// the parser's own initialisation. Both TErrorCapture and the document constructor call this, so
// whichever is used first sets it up.
void InitLibXml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalEntity);
    });
}

// Collects the first error libxml2 reports on this thread while it lives, and keeps libxml2 from writing
// to stderr.
class TErrorCapture {
public:
    // Remembers the handlers in force before it installs its own. Captures may therefore nest on
    // one thread, as long as they end in the reverse order of their making; scope-bound objects do
    // so by themselves.
    TErrorCapture()
        : FPrevStructured(xmlStructuredError), FPrevStructuredContext(xmlStructuredErrorContext),
          FPrevGeneric(xmlGenericError), FPrevGenericContext(xmlGenericErrorContext) {
        InitLibXml();
        xmlSetStructuredErrorFunc(this, &TErrorCapture::OnError);
        xmlSetGenericErrorFunc(this, &TErrorCapture::OnGeneric);
    }
    ~TErrorCapture() {
        xmlSetStructuredErrorFunc(FPrevStructuredContext, FPrevStructured);
        xmlSetGenericErrorFunc(FPrevGenericContext, FPrevGeneric);
    }
    // libxml2 holds this object's address as the handler's context, so a copy would not receive
    // errors and its destructor would put the old handlers back too early.
    TErrorCapture(const TErrorCapture&) = delete;
    TErrorCapture& operator=(const TErrorCapture&) = delete;

    // Only the first error is kept, as later ones are often mere consequences of it. This also
    // lets callers record a general fallback afterwards: it takes effect only when nothing more
    // precise came before. libxml2 ends its messages with a line break, hence the trim.
    void Record(int32_t ALine, int32_t AColumn, const std::string& AReason) {
        if (FHas)
            return;
        FHas = true;
        FLine = ALine;
        FColumn = AColumn;
        FReason = TrimRight(AReason);
    }
    bool Has() const { return FHas; }
    int32_t Line() const { return FLine; }
    int32_t Column() const { return FColumn; }
    const std::string& Reason() const { return FReason; }

private:
    // Warnings are below XML_ERR_ERROR and do not make a document fail. For parser errors libxml2
    // passes the column in int2.
    static void OnError(void* AContext, xmlErrorPtr AError) {
        if (AError == nullptr || AError->level < XML_ERR_ERROR)
            return;
        static_cast<TErrorCapture*>(AContext)->Record(AError->line, AError->int2,
                                                      AError->message ? AError->message : "Unknown error");
    }
    static void OnGeneric(void*, const char*, ...) {}

    xmlStructuredErrorFunc FPrevStructured;
    void* FPrevStructuredContext;
    xmlGenericErrorFunc FPrevGeneric;
    void* FPrevGenericContext;
    bool FHas = false;
    int32_t FLine = 0;
    int32_t FColumn = 0;
    std::string FReason;
};

// A document type declaration could declare entities that expand without bound; no document of ours
// has one, so the parse stops there.
void RefuseDoctype(void* ACtxt, const xmlChar*, const xmlChar*, const xmlChar*) {
    // Called by the parser when it meets a document type declaration. The context's _private
    // pointer must hold the capture, which ParseBytes sets before it starts to parse.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ACtxt);
    auto* capture = static_cast<TErrorCapture*>(ctxt->_private);
    const int32_t line = ctxt->input ? ctxt->input->line : 0;
    const int32_t column = ctxt->input ? ctxt->input->col : 0;
    // Recorded before the parser is stopped, so this reason is the one kept, and ParseBytes
    // refuses the document because the capture holds an error.
    capture->Record(line, column, "Document type declarations are not accepted");
    xmlStopParser(ctxt);
}

struct TDocDeleter {
    void operator()(xmlDoc* ADoc) const { xmlFreeDoc(ADoc); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TDocDeleter>;

// The name to force on the parser for a detected mark; libxml2 knows UTF-32 as UCS-4. Null means
// nothing is forced, both for Unknown and for marks with no name here, such as UTF7.
const char* ParserEncodingName(TXMLDocumentEncoding AEncoding) {
    switch (AEncoding) {
    case TXMLDocumentEncoding::UTF8:
        return "UTF-8";
    case TXMLDocumentEncoding::UTF16BE:
        return "UTF-16BE";
    case TXMLDocumentEncoding::UTF16LE:
        return "UTF-16LE";
    case TXMLDocumentEncoding::UTF32BE:
        return "UCS-4BE";
    case TXMLDocumentEncoding::UTF32LE:
        return "UCS-4LE";
    default:
        return nullptr;
    }
}

// Parses the bytes; null with the capture holding the first error when they are not a document.
TDocPtr ParseBytes(std::string_view ABytes, const char* AEncoding, TErrorCapture& ACapture) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        ACapture.Record(0, 0, "Out of memory");
        return nullptr;
    }
    // Both must be set before the read below: RefuseDoctype looks for the capture in _private. The
    // handler table belongs to this context, so the changed callback affects this parse alone.
    ctxt->_private = &ACapture;
    ctxt->sax->internalSubset = RefuseDoctype;
    int options = XML_PARSE_NONET;
    // The mark outranks the declaration. Without this flag, a text marked UTF-16 whose declaration
    // says UTF-8 could make the parser change its decoding halfway.
    if (AEncoding != nullptr)
        options |= XML_PARSE_IGNORE_ENC;
    TDocPtr doc(
        xmlCtxtReadMemory(ctxt, ABytes.data(), static_cast<int>(ABytes.size()), nullptr, AEncoding, options));
    // Read before the context is freed on the next line; the document itself does not depend on
    // the context.
    const bool wellFormed = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    // An error in the capture is enough to refuse, even when a tree was built: an undeclared
    // namespace prefix, for instance, is reported as an error though the text counts as well
    // formed. The tree is then freed by its owner, and the fallback reason fills in only when none
    // was recorded.
    if (ACapture.Has() || !wellFormed || doc == nullptr) {
        ACapture.Record(0, 0, "Document is not well formed");
        return nullptr;
    }
    return doc;
}

// The value of "name" in a declaration: the text between the first quote after the name and the next.
std::string DeclarationValue(std::string_view ADeclaration, std::string_view AName) {
    // With the name encoding and a declaration holding version="1.0" encoding="UTF-8", the search
    // finds encoding, then the quote after it, and returns UTF-8. A missing name or quote gives an
    // empty string.
    const size_t at = ADeclaration.find(AName);
    if (at == std::string_view::npos)
        return {};
    const size_t open = ADeclaration.find_first_of("\"'", at + AName.size());
    if (open == std::string_view::npos)
        return {};
    const size_t close = ADeclaration.find_first_of("\"'", open + 1);
    if (close == std::string_view::npos)
        return {};
    return std::string(ADeclaration.substr(open + 1, close - open - 1));
}

// ntALL accepts without looking at the node, a null one included, so loops must test for null
// before they call this.
bool TypeMatches(TXMLNode ANode, TXMLNodeType AType) {
    return AType == ntALL || NodeType(ANode) == AType;
}

bool TextEquals(const std::string& A, const std::string& B, bool ACaseSensitive) {
    return ACaseSensitive ? A == B : SameText(A, B);
}

// An xmlAttr begins with the same fields as an xmlNode: type, name, children, parent and siblings.
// Only those may be read through the cast pointer; content and properties lie beyond them, so an
// attribute's value is fetched with xmlNodeGetContent.
xmlNodePtr AsNode(xmlAttrPtr AAttr) {
    return reinterpret_cast<xmlNodePtr>(AAttr);
}
xmlAttrPtr AsAttr(xmlNodePtr ANode) {
    return reinterpret_cast<xmlAttrPtr>(ANode);
}

// Owns both XPath structures, so they are freed on every way out of a query, also when an error is
// thrown between making the context and reading the result.
struct TXPathResult {
    xmlXPathContextPtr Context = nullptr;
    xmlXPathObjectPtr Object = nullptr;
    ~TXPathResult() {
        if (Object)
            xmlXPathFreeObject(Object);
        if (Context)
            xmlXPathFreeContext(Context);
    }
};

} // namespace

// Answers the encoding a leading mark stands for and sets AMarkLength to the bytes to skip.
// Without a known mark it gives Unknown and length 0, so callers can cut off AMarkLength bytes
// without a test.
TXMLDocumentEncoding DetectByteOrderMark(std::string_view ABytes, size_t& AMarkLength) {
    auto starts = [&](std::initializer_list<unsigned char> AMark) {
        if (ABytes.size() < AMark.size())
            return false;
        size_t i = 0;
        for (const unsigned char c : AMark)
            if (static_cast<unsigned char>(ABytes[i++]) != c)
                return false;
        return true;
    };
    // Past the end this gives 0x100, a value no byte can have, so comparisons on short input fail
    // without a separate length check.
    auto byteAt = [&](size_t AIndex) {
        return AIndex < ABytes.size() ? static_cast<unsigned char>(ABytes[AIndex]) : 0x100;
    };
    using enum TXMLDocumentEncoding;
    AMarkLength = 0;
    if (ABytes.size() < 2)
        return Unknown;
    if (starts({0xEF, 0xBB, 0xBF}))
        return AMarkLength = 3, UTF8;
    // Must be tested before the two-byte UTF-16LE mark, since FF FE 00 00 also begins with FF FE
    // and would be taken for that.
    if (starts({0xFF, 0xFE, 0x00, 0x00}))
        return AMarkLength = 4, UTF32LE;
    if (starts({0xFE, 0xFF}))
        return AMarkLength = 2, UTF16BE;
    if (starts({0xFF, 0xFE}))
        return AMarkLength = 2, UTF16LE;
    if (starts({0x00, 0x00, 0xFE, 0xFF}))
        return AMarkLength = 4, UTF32BE;
    if (starts({0x2B, 0x2F, 0x76})) {
        // The fourth character of a UTF-7 mark also carries bits of the character that follows, so
        // it has four possible values. When it is 38 and a 2D follows, that hyphen closes the
        // encoded run and belongs to the mark, giving length 5 rather than 4.
        const unsigned fourth = byteAt(3);
        if (fourth == 0x2B || fourth == 0x2F || fourth == 0x38 || fourth == 0x39) {
            AMarkLength = (fourth == 0x38 && byteAt(4) == 0x2D) ? 5 : 4;
            return UTF7;
        }
    }
    if (starts({0xF7, 0x64, 0x4C}))
        return AMarkLength = 3, UTF1;
    if (starts({0xDD, 0x73, 0x66, 0x73}))
        return AMarkLength = 4, UTFEBCDIC;
    if (starts({0x0E, 0xFE, 0xFF}))
        return AMarkLength = 3, SCSU;
    if (starts({0xFB, 0xEE, 0x28}))
        return AMarkLength = byteAt(3) == 0xFF ? 4 : 3, BOCU1;
    return Unknown;
}

TXMLNodeType NodeType(TXMLNode ANode) {
    if (ANode == nullptr)
        return ntINVALID;
    const int type = ANode->type;
    // libxml2 numbers these types from 1 to 12 as the DOM does, so the value is cast as it is. The
    // parser's own DTD type lies outside that range and is mapped below; the remaining types, such
    // as namespace declarations, become ntINVALID.
    if (type >= XML_ELEMENT_NODE && type <= XML_NOTATION_NODE)
        return static_cast<TXMLNodeType>(type);
    if (type == XML_DTD_NODE)
        return ntDOCUMENT_TYPE;
    return ntINVALID;
}

// Compares exactly, with case, and allocates nothing. The searches by DoTraverseTree can ignore
// case instead, so the two may disagree on a name such as Item and item.
bool IsElementNamed(TXMLNode ANode, const char* AName) {
    return ANode != nullptr && ANode->type == XML_ELEMENT_NODE &&
           xmlStrEqual(ANode->name, reinterpret_cast<const xmlChar*>(AName));
}

// A missing attribute never matches, not even an empty AValue, whereas an attribute that is
// present but empty matches only an empty AValue. Values are compared without regard to case.
bool AttributeIs(TXMLNode ANode, const char* AName, std::string_view AValue) {
    if (ANode == nullptr || ANode->type != XML_ELEMENT_NODE)
        return false;
    const xmlAttr* attribute = xmlHasProp(ANode, reinterpret_cast<const xmlChar*>(AName));
    if (attribute == nullptr)
        return false;
    const xmlNode* text = attribute->children;
    if (text == nullptr)
        return AValue.empty();
    // The usual attribute: one text node, compared where it lies.
    if (text->next == nullptr && text->type == XML_TEXT_NODE)
        return SameText(text->content ? reinterpret_cast<const char*>(text->content) : "", AValue);
    // The value is spread over several nodes or holds an entity reference, so libxml2 joins it
    // into a copy that has to be freed here.
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
    const bool same = SameText(value ? reinterpret_cast<const char*>(value) : "", AValue);
    xmlFree(value);
    return same;
}

// Tells a missing attribute (nullopt) from an empty one (an empty view). The usual value is viewed
// in the tree without copying; otherwise AStorage receives it and the view points there. The
// result thus lasts only until the attribute changes or AStorage is altered or destroyed.
std::optional<std::string_view> AttributeText(TXMLNode ANode, const char* AName, std::string& AStorage) {
    if (ANode == nullptr || ANode->type != XML_ELEMENT_NODE)
        return std::nullopt;
    const xmlAttr* attribute = xmlHasProp(ANode, X(AName));
    if (attribute == nullptr)
        return std::nullopt;
    const xmlNode* text = attribute->children;
    if (text == nullptr)
        return std::string_view();
    if (text->next == nullptr && text->type == XML_TEXT_NODE)
        return text->content ? std::string_view(reinterpret_cast<const char*>(text->content))
                             : std::string_view();
    AStorage = TakeXmlString(xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute)));
    return std::string_view(AStorage);
}

TXMLNode FirstElementNamed(TXMLNode AParent, const char* AName) {
    if (AParent == nullptr)
        return nullptr;
    TXMLNode child = AParent->children;
    while (child != nullptr && !IsElementNamed(child, AName))
        child = child->next;
    return child;
}

TXMLNode NextElementNamed(TXMLNode ANode, const char* AName) {
    TXMLNode next = ANode ? ANode->next : nullptr;
    while (next != nullptr && !IsElementNamed(next, AName))
        next = next->next;
    return next;
}

// Gives the DOM's fixed names for nodes without a name of their own. A null node has type
// ntINVALID and returns early, so ANode is not dereferenced in the default case.
std::string NodeName(TXMLNode ANode) {
    switch (NodeType(ANode)) {
    case ntTEXT:
        return "#text";
    case ntCDATA_SECTION:
        return "#cdata-section";
    case ntCOMMENT:
        return "#comment";
    case ntDOCUMENT:
        return "#document";
    case ntDOCUMENT_FRAGMENT:
        return "#document-fragment";
    case ntINVALID:
        return {};
    default:
        return S(ANode->name);
    }
}

// Elements have no value and give an empty string; their text is in child nodes and is read with
// GetText.
std::string NodeValue(TXMLNode ANode) {
    switch (NodeType(ANode)) {
    case ntTEXT:
    case ntCDATA_SECTION:
    case ntCOMMENT:
    case ntPROCESSING_INSTRUCTION:
        return S(ANode->content);
    case ntATTRIBUTE:
        return TakeXmlString(xmlNodeGetContent(ANode));
    default:
        return {};
    }
}

TXMLNode ParentNode(TXMLNode ANode) {
    return ANode ? ANode->parent : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomXMLDOMDocument

TCustomXMLDOMDocument::TCustomXMLDOMDocument() : FFormatSettings(EnglishUSFormatSettings()) {
    // The library has to be set up before Clear makes the first tree. Clear also gives the new
    // object its default declaration.
    InitLibXml();
    FError.SetExceptionClass(ExceptionClassOf<EXMLDocError>());
    Clear();
}

TCustomXMLDOMDocument::~TCustomXMLDOMDocument() {
    if (FDoc)
        xmlFreeDoc(FDoc);
}

// Takes ownership of ADoc and frees the former tree, so every node pointer obtained from that tree
// is dangling afterwards. NodesFreed marks what was remembered about those nodes as out of date.
void TCustomXMLDOMDocument::ReplaceDocument(_xmlDoc* ADoc) {
    if (FDoc)
        xmlFreeDoc(FDoc);
    FDoc = ADoc;
    NodesFreed();
}

void TCustomXMLDOMDocument::Clear() {
    DoClear();
}

// A new document with a dictionary of its names, as a parsed one has: the names of elements and attributes
// are then held once, not copied into every node.
xmlDoc* NewDocument() {
    // The dictionary is attached while the tree is still empty, before any name is stored, and is
    // released with the document. If it can't be made, names are simply copied into each node.
    xmlDoc* doc = xmlNewDoc(X("1.0"));
    if (doc != nullptr && doc->dict == nullptr)
        doc->dict = xmlDictCreate();
    return doc;
}

void TCustomXMLDOMDocument::DoClear() {
    ReplaceDocument(NewDocument());
    SetDeclaration("1.0", "UTF-8", "");
}

// The version is stored in the tree, the encoding and standalone values in members. The old
// version is freed before the new one is copied, so AVersion must not point into the tree; the
// setters below pass Version(), which is a copy of its own.
void TCustomXMLDOMDocument::SetDeclaration(const std::string& AVersion, const std::string& AEncoding,
                                           const std::string& AStandAlone) {
    FHasDeclaration = true;
    if (FDoc->version)
        xmlFree(const_cast<xmlChar*>(FDoc->version));
    FDoc->version = AVersion.empty() ? nullptr : xmlStrdup(X(AVersion));
    FDeclEncoding = AEncoding;
    FDeclStandAlone = AStandAlone;
}

// libxml2 gives a tree a version even when its text had no declaration, so FHasDeclaration decides
// whether there is one to report.
std::string TCustomXMLDOMDocument::Version() const {
    return FHasDeclaration ? S(FDoc->version) : std::string();
}
std::string TCustomXMLDOMDocument::Encoding() const {
    return FHasDeclaration ? FDeclEncoding : std::string();
}
std::string TCustomXMLDOMDocument::StandAlone() const {
    return FHasDeclaration ? FDeclStandAlone : std::string();
}

void TCustomXMLDOMDocument::SetVersion(const std::string& AValue) {
    // Starts a fresh declaration first, so encoding and standalone values left from an earlier
    // document do not come back: a failed parse clears the flag but not those two members.
    if (!FHasDeclaration)
        SetDeclaration("1.0", "", "");
    SetDeclaration(AValue, FDeclEncoding, FDeclStandAlone);
}

void TCustomXMLDOMDocument::SetEncoding(const std::string& AValue) {
    // Without a declaration, Version() is empty; starting one first makes it 1.0, so that setting
    // only the encoding still yields a declaration with a version. SetStandAlone relies on the
    // same step.
    if (!FHasDeclaration)
        SetDeclaration("1.0", "", "");
    SetDeclaration(Version(), AValue, FDeclStandAlone);
}

void TCustomXMLDOMDocument::SetStandAlone(const std::string& AValue) {
    if (!FHasDeclaration)
        SetDeclaration("1.0", "", "");
    SetDeclaration(Version(), FDeclEncoding, AValue);
}

std::string TCustomXMLDOMDocument::Serialise(bool AInDeclaredEncoding) const {
    const std::string declared = Trim(FDeclEncoding);
    // In the UTF-8 case the declaration is written here and libxml2 adds only the nodes. In the
    // other case libxml2 writes both, as the declaration must be in the target encoding too.
    const bool utf8 =
        !AInDeclaredEncoding || declared.empty() || SameText(declared, "UTF-8") || !FHasDeclaration;
    std::string result;
    if (FHasDeclaration && utf8) {
        // Rebuilt from the three values, as they were read or set.
        std::string decl = "<?xml";
        const std::pair<const char*, std::string> parts[] = {
            {"version", Version()}, {"encoding", FDeclEncoding}, {"standalone", FDeclStandAlone}};
        // Empty values are left out. With version 1.0, encoding UTF-8 and no standalone value, the
        // line holds just version="1.0" encoding="UTF-8".
        for (const auto& [name, value] : parts)
            if (!value.empty())
                decl += Format(" %s=\"%s\"", {name, value});
        result = decl + "?>\n";
    }
    xmlBufferPtr buffer = xmlBufferCreate();
    int options = XML_SAVE_AS_XML;
    // The declaration is already in the result, or the document has none; either way libxml2 must
    // not add its own.
    if (utf8)
        options |= XML_SAVE_NO_DECL;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, utf8 ? "UTF-8" : declared.c_str(), options);
    // libxml2 gives no save context for an encoding it does not know. The buffer is freed before
    // throwing, as nothing owns it.
    if (save == nullptr) {
        xmlBufferFree(buffer);
        throw EXMLDocError(Format("Unsupported encoding \"%s\"", {declared}));
    }
    if (!utf8) {
        // libxml2 takes the declaration's values from the tree, so they are lent to it for this
        // save. Standalone is 1 for yes, 0 for no and -1 for none.
        FDoc->encoding = xmlStrdup(X(declared));
        FDoc->standalone = SameText(FDeclStandAlone, "yes") ? 1 : SameText(FDeclStandAlone, "no") ? 0 : -1;
    }
    xmlSaveDoc(save, FDoc);
    // Closing flushes what is still pending, so the buffer may only be read after this.
    xmlSaveClose(save);
    if (!utf8) {
        xmlFree(const_cast<xmlChar*>(FDoc->encoding));
        FDoc->encoding = nullptr;
    }
    result.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return result;
}

std::string TCustomXMLDOMDocument::GetAsString() {
    return Serialise(false);
}

// A text that doesn't parse is no exception here: FError gets the reason with its line and
// position, and the method returns. Callers therefore have to look at FError. An Exception thrown
// on the way is noted in FError and passed on as EXMLDocError.
void TCustomXMLDOMDocument::DoSetAsString(const std::string& AValue) {
    FError.Clear();
    try {
        size_t markLength = 0;
        const TXMLDocumentEncoding mark = DetectByteOrderMark(AValue, markLength);
        if (mark != TXMLDocumentEncoding::Unknown)
            FBOMEncoding = mark;
        const std::string_view text = std::string_view(AValue).substr(markLength);

        // A mark decides the decoding; without one the declaration does (UTF-8 when it names none), so a
        // document saved in its declared encoding reads back.
        TErrorCapture capture;
        TDocPtr doc = ParseBytes(text, ParserEncodingName(mark), capture);
        if (!doc) {
            // The former document is not kept after a failed parse: an empty one without
            // declaration takes its place, so FDoc still points to a tree.
            ReplaceDocument(NewDocument());
            FHasDeclaration = false;
            FError.AddFmt("Parse Error Line %d Position %d, \"%s\"",
                          {capture.Line(), capture.Column(), capture.Reason()});
            return;
        }
        xmlDoc* parsed = doc.release();
        ReplaceDocument(parsed);
        // In these encodings the declaration can be read straight from the bytes, which keeps its
        // values just as they were written. In UTF-16 or UTF-32 the searches below would not find
        // them.
        const bool asciiText = mark == TXMLDocumentEncoding::UTF8 || ParserEncodingName(mark) == nullptr;
        if (asciiText) {
            // A space, tab or line break must follow the first five characters; otherwise a
            // leading xml-stylesheet instruction would be taken for the declaration.
            FHasDeclaration = text.starts_with("<?xml") && text.size() > 5 &&
                              (text[5] == ' ' || text[5] == '\t' || text[5] == '\r' || text[5] == '\n');
            const std::string_view decl =
                FHasDeclaration ? text.substr(0, text.find("?>")) : std::string_view();
            FDeclEncoding = DeclarationValue(decl, "encoding");
            FDeclStandAlone = DeclarationValue(decl, "standalone");
        } else {
            // Wide texts: libxml2 has read the declaration for us.
            FHasDeclaration = true;
            FDeclEncoding = S(FDoc->encoding);
            FDeclStandAlone = FDoc->standalone == 1 ? "yes" : FDoc->standalone == 0 ? "no" : "";
        }
    } catch (const Exception& e) {
        FError.Add(e.Message());
        throw EXMLDocError(e.Message());
    }
}

bool TCustomXMLDOMDocument::LoadFromFile(const std::string& AFileName) {
    FError.Clear();
    return DoLoadFromFile(AFileName) && !FError.Signaled();
}

bool TCustomXMLDOMDocument::DoLoadFromFile(const std::string& AFileName) {
    if (!FileExists(AFileName)) {
        FError.Add("File not found");
        return false;
    }
    try {
        TFileStream stream(AFileName, TFileOpenMode::fmOpenRead);
        return DoLoadFromStream(stream);
    } catch (const Exception& e) {
        FError.Add(e.Message());
        return false;
    }
}

bool TCustomXMLDOMDocument::LoadFromStream(TStream& AStream) {
    FError.Clear();
    return DoLoadFromStream(AStream) && !FError.Signaled();
}

bool TCustomXMLDOMDocument::DoLoadFromStream(TStream& AStream) {
    try {
        // Loads from the stream's current position to its end. The size is checked before the
        // buffer is allocated, so an oversized stream costs no memory.
        const int64_t size = AStream.Size() - AStream.Position();
        if (size > FMaxLoadSize) {
            FError.AddFmt("Document too large (%d bytes, at most %d)", {size, FMaxLoadSize});
            return false;
        }
        std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
        // Cut to what was really read; otherwise a short read would leave zero bytes after the
        // text and the parse would fail on them. An empty stream gives an empty text, which is a
        // parse error.
        bytes.resize(AStream.Read(bytes.data(), bytes.size()));
        DoSetAsString(bytes);
        return !FError.Signaled();
    } catch (const Exception& e) {
        // DoSetAsString has already noted its message before it throws, so it is added only when
        // nothing is there yet, to avoid reporting it twice.
        if (!FError.Signaled())
            FError.Add(e.Message());
        return false;
    }
}

bool TCustomXMLDOMDocument::SaveToFile(const std::string& AFileName) {
    FError.Clear();
    return DoSaveToFile(AFileName);
}

bool TCustomXMLDOMDocument::DoSaveToFile(const std::string& AFileName) {
    try {
        // Through a temporary file: a failed save never leaves a truncated document behind.
        WriteFileText(AFileName, Serialise(true));
        return true;
    } catch (const Exception& e) {
        FError.Add(e.Message());
        return false;
    }
}

bool TCustomXMLDOMDocument::SaveToStream(TStream& AStream) {
    FError.Clear();
    return DoSaveToStream(AStream);
}

bool TCustomXMLDOMDocument::DoSaveToStream(TStream& AStream) {
    try {
        const std::string text = Serialise(true);
        // Unlike a save to a file, this writes directly, so after a short write the part already
        // written stays in the stream.
        if (AStream.Write(text.data(), text.size()) != text.size()) {
            FError.Add("Stream write error");
            return false;
        }
        return true;
    } catch (const Exception& e) {
        FError.Add(e.Message());
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// TXMLDOMDocument

TXMLNode TXMLDOMDocument::OrDocument(TXMLNode ANode) const {
    // Null stands for the document itself, so AddNode on null makes the root element and a search
    // on null covers the whole document. The cast works because an xmlDoc begins with the same
    // fields as a node.
    return ANode ? ANode : reinterpret_cast<xmlNodePtr>(DOMDocument());
}

void TXMLDOMDocument::InvalidNodeType() {
    Error().Exception("Invalid Node Type");
}

TXMLNode TXMLDOMDocument::AddNode(TXMLNode ANode, const std::string& ANameOrData, TXMLNodeType ANodeType,
                                  const std::string& AData) {
    return DoAddNode(ANode, ANameOrData, ANodeType, AData);
}

TXMLNode TXMLDOMDocument::AddNode(TXMLNode ANode, const std::string& AName, const std::string& AData) {
    return DoAddNode(ANode, AName, ntELEMENT, AData);
}

TXMLNode TXMLDOMDocument::AddNode(TXMLNode ANode, const std::string& AName, const std::string& AData,
                                  const std::string& AttributeNameValuePairs) {
    TXMLNode node = DoAddNode(ANode, AName, ntELEMENT, AData);
    AddAttribute(node, AttributeNameValuePairs);
    return node;
}

// The meaning of ANameOrData depends on the type: a name for elements, attributes, references and
// processing instructions, the content itself for text, CDATA and comments, where AData is
// ignored. Checks on name and parent come before a node is created, so a refusal leaves nothing to
// free.
TXMLNode TXMLDOMDocument::DoAddNode(TXMLNode ANode, const std::string& ANameOrData, TXMLNodeType ANodeType,
                                    const std::string& AData) {
    xmlDoc* doc = DOMDocument();
    TXMLNode parent = OrDocument(ANode);
    auto checkName = [&] {
        // libxml2 would store any name and write a document nobody can read back.
        if (xmlValidateName(X(ANameOrData), 0) != 0)
            Error().Exception(Format("Invalid name \"%s\"", {ANameOrData}));
    };
    xmlNodePtr node = nullptr;
    switch (ANodeType) {
    case ntELEMENT:
        checkName();
        if (parent->type == XML_DOCUMENT_NODE && xmlDocGetRootElement(doc) != nullptr)
            Error().Exception("Only one top level element is allowed in an XML document.");
        // The text is added as a node of its own rather than passed as content here, because
        // libxml2 reads that argument as markup with entity references: a plain ampersand, as in
        // R&D, would not survive.
        node = xmlNewDocNode(doc, nullptr, X(ANameOrData), nullptr);
        if (!AData.empty())
            xmlAddChild(node, xmlNewDocText(doc, X(AData)));
        break;
    case ntATTRIBUTE:
        checkName();
        if (parent->type != XML_ELEMENT_NODE)
            InvalidNodeType();
        // A value set anew frees the old one's text, which an index of children may view.
        if (IndexesAttribute(ANameOrData) && xmlHasProp(parent, X(ANameOrData)) != nullptr)
            NodesFreed();
        // xmlSetProp has already linked the attribute to its element, or replaced the value of an
        // existing one, so this case returns without the xmlAddChild below.
        return AsNode(xmlSetProp(parent, X(ANameOrData), X(AData)));
    case ntTEXT:
        node = xmlNewDocText(doc, X(ANameOrData));
        break;
    case ntCDATA_SECTION:
        node = xmlNewCDataBlock(doc, X(ANameOrData), static_cast<int>(ANameOrData.size()));
        break;
    case ntENTITY_REFERENCE:
        checkName();
        node = xmlNewReference(doc, X(ANameOrData));
        break;
    case ntPROCESSING_INSTRUCTION:
        checkName();
        node = xmlNewDocPI(doc, X(ANameOrData), AData.empty() ? nullptr : X(AData));
        break;
    case ntCOMMENT:
        node = xmlNewDocComment(doc, X(ANameOrData));
        break;
    case ntDOCUMENT_FRAGMENT:
        node = xmlNewDocFragment(doc);
        break;
    default:
        InvalidNodeType();
    }
    if (node == nullptr)
        Error().Exception("Unable to create node");
    // xmlAddChild merges adjacent text and frees the argument then; the node it returns is the one kept.
    return xmlAddChild(parent, node);
}

TXMLNode TXMLDOMDocument::AddNodes(TXMLNode ANode, const std::string& APath, bool AUseExisting) {
    return DoAddNodes(ANode, APath, AUseExisting);
}

// Walks the path piece by piece and answers the last node. With AUseExisting, path a/b/c under a
// document that has a/b creates only c; without it all three are made anew. Empty pieces are
// skipped, so /a//b/ equals a/b, and an empty path gives ANode back.
TXMLNode TXMLDOMDocument::DoAddNodes(TXMLNode ANode, const std::string& APath, bool AUseExisting) {
    TXMLNode current = ANode;
    size_t from = 0;
    while (from <= APath.size()) {
        size_t to = APath.find('/', from);
        if (to == std::string::npos)
            to = APath.size();
        const std::string piece = Trim(std::string_view(APath).substr(from, to - from));
        from = to + 1;
        if (piece.empty())
            continue;
        TXMLNode next = nullptr;
        if (AUseExisting) {
            // The node reached so far is tested before its children, so a path may begin with the
            // name of the start node itself. Names are compared without regard to case, and the
            // first matching child wins.
            TXMLNode self = OrDocument(current);
            if (NodeType(self) == ntELEMENT && SameText(NodeName(self), piece))
                next = self;
            for (TXMLNode child = self ? self->children : nullptr; next == nullptr && child;
                 child = child->next)
                if (NodeType(child) == ntELEMENT && SameText(NodeName(child), piece))
                    next = child;
        }
        current = next ? next : DoAddNode(current, piece, ntELEMENT, std::string());
    }
    return current;
}

TXMLNode TXMLDOMDocument::AddAttribute(TXMLNode ANode, const std::string& AName, const std::string& AValue) {
    return DoAddNode(ANode, AName, ntATTRIBUTE, AValue);
}

// Reads one pair per line and returns the first attribute made, or null for no lines. Only the
// first equals sign separates, so a line id="x=1" gives the name id and the value x=1; a line
// without one gives an empty value. One pair of surrounding quotes is removed from either side.
TXMLNode TXMLDOMDocument::AddAttribute(TXMLNode ANode, const std::string& ANameValuePairs) {
    auto unquote = [](std::string AText) {
        if (AText.size() >= 2 && AText.front() == '"' && AText.back() == '"')
            AText = AText.substr(1, AText.size() - 2);
        return AText;
    };
    TXMLNode first = nullptr;
    for (const std::string& line : SplitLines(ANameValuePairs)) {
        const size_t eq = line.find('=');
        const std::string name = unquote(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : unquote(line.substr(eq + 1));
        TXMLNode attribute = AddAttribute(ANode, name, value);
        if (first == nullptr)
            first = attribute;
    }
    return first;
}

TXMLNode TXMLDOMDocument::GetAttributeNode(TXMLNode ANode, const std::string& AAttributeName) {
    return DoGetAttributeNode(ANode, AAttributeName);
}

TXMLNode TXMLDOMDocument::DoGetAttributeNode(TXMLNode ANode, const std::string& AAttributeName) {
    if (NodeType(ANode) != ntELEMENT)
        return nullptr;
    return AsNode(xmlHasProp(ANode, X(AAttributeName)));
}

std::string TXMLDOMDocument::GetAttributeValue(TXMLNode ANode, const std::string& AAttributeName,
                                               const std::string& ADefault) {
    return DoGetAttributeValue(ANode, AAttributeName, ADefault);
}

std::string TXMLDOMDocument::DoGetAttributeValue(TXMLNode ANode, const std::string& AAttributeName,
                                                 const std::string& ADefault) {
    auto& log = ApplicationLog();
    // Asked once up front, because the path and attribute list for the log are costly to build and
    // this method is called for each value read.
    const bool tracing = log.LogLevelEnabled(kLogLevelXML);
    if (tracing)
        log.DebugMessage("Getting attribute node", kLogLevelXML);
    TXMLNode attribute = DoGetAttributeNode(ANode, AAttributeName);
    if (tracing) {
        if (attribute == nullptr)
            log.DebugMessage("Node = nil", kLogLevelXML);
        else
            log.DebugMessageFmt("Node = \"%s\" \"%s\" \"%s\"",
                                {GetXPath(attribute), DoGetAttributes(ANode), NodeValue(attribute)},
                                kLogLevelXML);
    }
    const std::string value = attribute ? NodeValue(attribute) : std::string();
    // An attribute that is present but empty also yields the default; use GetAttributeNode to tell
    // the two apart.
    return value.empty() ? ADefault : value;
}

std::string TXMLDOMDocument::GetAttributes(TXMLNode ANode) {
    return DoGetAttributes(ANode);
}

std::string TXMLDOMDocument::DoGetAttributes(TXMLNode ANode) {
    std::string result;
    if (NodeType(ANode) != ntELEMENT)
        return result;
    // Pairs are joined by a carriage return with none at the end: attributes a and b with values 1
    // and 2 give a=1, the return, then b=2.
    for (xmlAttrPtr a = ANode->properties; a; a = a->next) {
        if (!result.empty())
            result += '\r';
        result += S(a->name) + "=" + NodeValue(AsNode(a));
    }
    return result;
}

TXMLNode TXMLDOMDocument::FirstChild(TXMLNode ANode, TXMLNodeType ANodeType) {
    return DoGetFirstChild(ANode, ANodeType);
}

TXMLNode TXMLDOMDocument::DoGetFirstChild(TXMLNode ANode, TXMLNodeType ANodeType) {
    // For a null node this begins at the top level, where comments may come before the root
    // element; pass ntELEMENT to skip them.
    TXMLNode node = OrDocument(ANode)->children;
    while (node && !TypeMatches(node, ANodeType))
        node = node->next;
    auto& log = ApplicationLog();
    if (log.LogLevelEnabled(kLogLevelXML)) {
        if (node == nullptr)
            log.DebugMessage("Node = nil", kLogLevelXML);
        else
            log.DebugMessageFmt("Node = \"%s\" \"%s\" \"%s\"",
                                {GetXPath(node), DoGetAttributes(node), NodeValue(node)}, kLogLevelXML);
    }
    return node;
}

TXMLNode TXMLDOMDocument::LastChild(TXMLNode ANode, TXMLNodeType ANodeType) {
    return DoGetLastChild(ANode, ANodeType);
}

TXMLNode TXMLDOMDocument::DoGetLastChild(TXMLNode ANode, TXMLNodeType ANodeType) {
    TXMLNode node = OrDocument(ANode)->last;
    while (node && !TypeMatches(node, ANodeType))
        node = node->prev;
    return node;
}

TXMLNode TXMLDOMDocument::NextSibling(TXMLNode ANode, TXMLNodeType ANodeType) {
    return DoGetNextSibling(ANode, ANodeType);
}

TXMLNode TXMLDOMDocument::DoGetNextSibling(TXMLNode ANode, TXMLNodeType ANodeType) {
    // Null gives null here and does not mean the document, so a loop that steps from sibling to
    // sibling ends by itself.
    TXMLNode node = ANode ? ANode->next : nullptr;
    while (node && !TypeMatches(node, ANodeType))
        node = node->next;
    return node;
}

TXMLNode TXMLDOMDocument::PrevSibling(TXMLNode ANode, TXMLNodeType ANodeType) {
    return DoGetPrevSibling(ANode, ANodeType);
}

TXMLNode TXMLDOMDocument::DoGetPrevSibling(TXMLNode ANode, TXMLNodeType ANodeType) {
    TXMLNode node = ANode ? ANode->prev : nullptr;
    while (node && !TypeMatches(node, ANodeType))
        node = node->prev;
    return node;
}

bool TXMLDOMDocument::HasChildNodes(TXMLNode ANode, TXMLNodeType ANodeType) {
    return DoGetFirstChild(ANode, ANodeType) != nullptr;
}

TXMLNode TXMLDOMDocument::GetNodeByName(TXMLNode ANode, const std::string& ANodeName, TXMLNodeType ANodeType,
                                        bool SearchChildNodes, bool CaseSensitive) {
    return DoGetNodeByName(ANode, ANodeName, ANodeType, SearchChildNodes, CaseSensitive);
}

TXMLNode TXMLDOMDocument::DoGetNodeByName(TXMLNode ANode, const std::string& ANodeName,
                                          TXMLNodeType ANodeType, bool SearchChildNodes, bool CaseSensitive) {
    return DoTraverseTree(ANode, ANodeName, ANodeType, SearchChildNodes, CaseSensitive, true);
}

TXMLNode TXMLDOMDocument::GetNodeByText(TXMLNode ANode, const std::string& AText, TXMLNodeType ANodeType,
                                        bool SearchChildNodes, bool CaseSensitive) {
    return DoGetNodeByText(ANode, AText, ANodeType, SearchChildNodes, CaseSensitive);
}

TXMLNode TXMLDOMDocument::DoGetNodeByText(TXMLNode ANode, const std::string& AText, TXMLNodeType ANodeType,
                                          bool SearchChildNodes, bool CaseSensitive) {
    return DoTraverseTree(ANode, AText, ANodeType, SearchChildNodes, CaseSensitive, false);
}

// Tests the start node itself first, then either its direct children or, with SearchChildNodes,
// its whole subtree in document order, and returns the first match. AByName chooses whether the
// name or the value is compared. The walk never visits attributes, hence the assertion.
TXMLNode TXMLDOMDocument::DoTraverseTree(TXMLNode ANode, const std::string& AValue, TXMLNodeType ANodeType,
                                         bool SearchChildNodes, bool CaseSensitive, bool AByName) {
    if (SearchChildNodes && ANodeType == ntATTRIBUTE)
        HP_ASSERT_FAIL("DoTraverseTree does not support searching for attributes");
    auto matches = [&](TXMLNode ANodeToTest) {
        return TypeMatches(ANodeToTest, ANodeType) &&
               TextEquals(AByName ? NodeName(ANodeToTest) : NodeValue(ANodeToTest), AValue, CaseSensitive);
    };
    TXMLNode start = OrDocument(ANode);
    if (matches(start))
        return start;
    if (!SearchChildNodes) {
        for (TXMLNode child = start->children; child; child = child->next)
            if (matches(child))
                return child;
        return nullptr;
    }
    // Without this bound, the walk would climb out of the start's subtree and go on through the
    // rest of the document.
    const TXMLNode searchEnd = DoGetSearchEnd(start);
    for (TXMLNode node = DoGetNextNode(start, searchEnd); node; node = DoGetNextNode(node, searchEnd))
        if (matches(node))
            return node;
    return nullptr;
}

TXMLNode TXMLDOMDocument::DoGetSearchEnd(TXMLNode AStart) {
    // The first node after the subtree: the next sibling of the start or of its nearest ancestor with one.
    for (TXMLNode node = AStart; node; node = node->parent)
        if (node->next)
            return node->next;
    return nullptr;
}

// Gives the next node in document order: the first child, else the next sibling of the node or of
// its nearest ancestor that has one. In a tree where a holds b and d, and b holds c, a search
// below b has d as its end: it visits c, then reaches d and stops with null.
TXMLNode TXMLDOMDocument::DoGetNextNode(TXMLNode ANode, TXMLNode ASearchEnd) {
    TXMLNode next = nullptr;
    if (ANode->type != XML_ATTRIBUTE_NODE && ANode->children) {
        next = ANode->children;
    } else {
        for (TXMLNode node = ANode; node && next == nullptr; node = node->parent) {
            if (node->type == XML_DOCUMENT_NODE)
                break;
            next = node->next;
        }
    }
    return next == ASearchEnd ? nullptr : next;
}

TXMLNode TXMLDOMDocument::GetNode(const std::string& AXPath, TXMLNode ANode) {
    return DoGetNode(AXPath, ANode);
}

TXMLNode TXMLDOMDocument::DoGetNode(const std::string& AXPath, TXMLNode ANode) {
    const TXMLNodeList nodes = DoGetNodes(AXPath, ANode);
    return nodes.empty() ? nullptr : nodes.front();
}

TXMLNodeList TXMLDOMDocument::GetNodes(const std::string& AXPath, TXMLNode ANode) {
    return DoGetNodes(AXPath, ANode);
}

TXMLNodeList TXMLDOMDocument::DoGetNodes(const std::string& AXPath, TXMLNode ANode) {
    // Declared before the XPath structures so that it outlives them; while it lives, libxml2's
    // complaint about a bad expression is kept for the message below.
    TErrorCapture capture;
    TXPathResult xpath;
    xpath.Context = xmlXPathNewContext(DOMDocument());
    if (xpath.Context == nullptr)
        Error().Exception("Out of memory");
    // A relative expression starts at this node, while one beginning with a slash still starts at
    // the document.
    xpath.Context->node = OrDocument(ANode);
    xpath.Object = xmlXPathEvalExpression(X(AXPath), xpath.Context);
    if (xpath.Object == nullptr)
        Error().Exception(Format("Invalid XPath \"%s\": %s", {AXPath, capture.Reason()}));
    TXMLNodeList result;
    // An expression that yields a number, string or boolean, such as count(//a), gives an empty
    // list. The nodes returned belong to the document and outlive the XPath result, which is freed
    // on return.
    if (xpath.Object->type == XPATH_NODESET && xpath.Object->nodesetval) {
        const xmlNodeSetPtr set = xpath.Object->nodesetval;
        result.reserve(static_cast<size_t>(set->nodeNr));
        // Namespace entries in a node set are another structure under a cast pointer and are freed
        // with the set, so they must not be handed out as nodes.
        for (int i = 0; i < set->nodeNr; ++i)
            if (set->nodeTab[i]->type != XML_NAMESPACE_DECL)
                result.push_back(set->nodeTab[i]);
    }
    return result;
}

std::string TXMLDOMDocument::GetText(TXMLNode ANode, const std::string& ADefault) {
    if (ANode == nullptr)
        return ADefault;
    // Only the first direct text node counts: text in nested elements, in CDATA or after a child
    // element is not included. An element without text gives the default, just as a null node
    // does.
    for (TXMLNode child = ANode->children; child; child = child->next)
        if (child->type == XML_TEXT_NODE)
            return S(child->content);
    return ADefault;
}

std::string TXMLDOMDocument::GetText(const std::string& NodeName, const std::string& ADefault) {
    // Searches the whole document without regard to case. A name that isn't found arrives as null
    // and yields the default.
    return GetText(DoTraverseTree(nullptr, NodeName, ntELEMENT, true, false, true), ADefault);
}

void TXMLDOMDocument::SetText(TXMLNode ANode, const std::string& AValue) {
    HP_ASSERT(ANode != nullptr, kAssertObjectNotAssigned);
    // An attribute's text may be what an index of children views.
    if (ANode->type == XML_ATTRIBUTE_NODE)
        NodesFreed();
    // Replaces only the first text node, so child elements and further texts stay as they are.
    // Without a text node, a new one is added after the existing children.
    for (TXMLNode child = ANode->children; child; child = child->next)
        if (child->type == XML_TEXT_NODE) {
            // Emptied first and then filled, because xmlNodeAddContent takes raw text while
            // xmlNodeSetContent expects special characters to be escaped already.
            xmlNodeSetContent(child, nullptr);
            xmlNodeAddContent(child, X(AValue));
            return;
        }
    xmlAddChild(ANode, xmlNewDocText(DOMDocument(), X(AValue)));
}

// Built from the node up to the root, each step put in front, for example /root/item/@id. It holds
// no positions, so siblings of the same name share a path and it can't serve to find a node again.
// Types without a case here, such as comments, are reported as invalid.
std::string TXMLDOMDocument::GetXPath(TXMLNode ANode) {
    std::string path;
    for (TXMLNode node = ANode; node; node = node->parent) {
        switch (NodeType(node)) {
        case ntELEMENT:
            path = "/" + NodeName(node) + path;
            break;
        case ntATTRIBUTE:
            path = "/@" + NodeName(node) + path;
            break;
        case ntTEXT:
            path = "/[" + NodeValue(node) + "]" + path;
            break;
        case ntPROCESSING_INSTRUCTION:
        case ntDOCUMENT:
            break;
        default:
            InvalidNodeType();
        }
    }
    return path;
}

void TXMLDOMDocument::DeleteNode(TXMLNode ANode) {
    if (ANode == nullptr || ANode->type == XML_DOCUMENT_NODE)
        return;
    // Announced for attributes too, as the index may view their text. Pointers to the node or to
    // anything below it must not be used after this method.
    NodesFreed();
    if (ANode->type == XML_ATTRIBUTE_NODE) {
        xmlRemoveProp(AsAttr(ANode));
        return;
    }
    // xmlFreeNode does not take the node out of its parent's list, so it has to be unlinked first
    // or the tree would keep a pointer to freed memory.
    xmlUnlinkNode(ANode);
    xmlFreeNode(ANode);
}

void TXMLDOMDocument::DeleteNode(TXMLNode AParentNode, const std::string& ANodeName, bool SearchChildNodes,
                                 bool CaseSensitive) {
    // When no element has the name, the search gives null and nothing is deleted.
    DeleteNode(DoGetNodeByName(AParentNode, ANodeName, ntELEMENT, SearchChildNodes, CaseSensitive));
}

void TXMLDOMDocument::DeleteChildNodes(TXMLNode AParentNode, TXMLNodeType ANodeType) {
    TXMLNode node = OrDocument(AParentNode)->children;
    while (node) {
        // Fetched before the deletion, since the node's own link can't be read once it is freed.
        TXMLNode next = node->next;
        if (TypeMatches(node, ANodeType))
            DeleteNode(node);
        node = next;
    }
}

// The children of a parent by one attribute's value, folded to lower case as SameText compares.
struct TXMLDOMDocument::TChildIndexes {
    // An FNV-1a hash over the lower-case bytes. Values that TFoldedEqual calls equal must hash
    // alike, so both have to fold case in the same way; a hash of the raw bytes would miss ID7
    // when asked for id7.
    struct TFoldedHash {
        using is_transparent = void;
        size_t operator()(std::string_view AText) const {
            size_t hash = 14695981039346656037ull;
            for (const char c : AText)
                hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
            return hash;
        }
    };
    struct TFoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view A, std::string_view B) const { return SameText(A, B); }
    };
    // One parent has one such index, for a single pair of element and attribute names. Children
    // without the attribute are passed over, but LastSeen still moves beyond them.
    struct TIndex {
        std::string Element, Attribute;
        TXMLNode LastSeen = nullptr; // the last child indexed; the ones after it are new
        // The values where the attributes hold them (the usual one text), else in Copies.
        std::unordered_map<std::string_view, TXMLNode, TFoldedHash, TFoldedEqual> ByValue;
        // A deque, because appending to it does not move the strings already there. In a vector,
        // growth could move a short string's characters and leave a key in ByValue pointing to
        // freed memory.
        std::deque<std::string> Copies;

        void Add(TXMLNode AChild) {
            std::string storage;
            const std::optional<std::string_view> value = AttributeText(AChild, Attribute.c_str(), storage);
            if (!value)
                return;
            std::string_view key = value->empty() ? std::string_view() : *value;
            // The view points into the local storage only when the value had to be copied. That
            // string is moved into Copies and the key taken anew from there, as the local one ends
            // with this call.
            if (!key.empty() && key.data() == storage.data())
                key = Copies.emplace_back(std::move(storage));
            // The first of equal values is the one a scan finds.
            ByValue.try_emplace(key, AChild);
        }
    };
    // The document's Generation() for which the entries were made. If it has moved on, parents,
    // children and keys may all point to freed memory, and a new node may even have an old one's
    // address, so everything is dropped at once.
    uint64_t Generation = 0;
    std::unordered_map<TXMLNode, TIndex> ByParent;
    // The attributes indexed: setting one anew frees the text a key may view.
    std::vector<std::string> Attributes;

    void Drop(uint64_t AGeneration) {
        ByParent.clear();
        Attributes.clear();
        Generation = AGeneration;
    }
};

TXMLDOMDocument::TXMLDOMDocument() : FChildIndexes(std::make_unique<TChildIndexes>()) {}

// Lets DoAddNode keep the indexes when it resets an attribute none of them uses. Indexes of an
// older generation don't count, since they are dropped before their next use.
bool TXMLDOMDocument::IndexesAttribute(const std::string& AName) const {
    const TChildIndexes& indexes = *FChildIndexes;
    return indexes.Generation == Generation() &&
           std::find(indexes.Attributes.begin(), indexes.Attributes.end(), AName) != indexes.Attributes.end();
}

// Defined here, where TChildIndexes is a complete type, as the unique_ptr needs that to delete it.
TXMLDOMDocument::~TXMLDOMDocument() = default;

// Finds the first child whose attribute has the value, without regard to case, while both names
// must match exactly. The first call for a parent reads all its children; later ones read only
// those added since and then look up the hash, so filling and searching a long list does not cost
// a full scan each time.
TXMLNode TXMLDOMDocument::FindChildByAttribute(TXMLNode AParent, const char* AElement, const char* AAttribute,
                                               std::string_view AValue) {
    if (AParent == nullptr)
        return nullptr;
    TChildIndexes& indexes = *FChildIndexes;
    if (indexes.Generation != Generation())
        indexes.Drop(Generation());
    TChildIndexes::TIndex& index = indexes.ByParent[AParent];
    // Another pair of names on the same parent replaces its index, and all children are read
    // again. Asking for two pairs in turn on one parent therefore gains nothing from the index.
    if (index.Element != AElement || index.Attribute != AAttribute) {
        index = TChildIndexes::TIndex{AElement, AAttribute, nullptr, {}, {}};
        if (std::find(indexes.Attributes.begin(), indexes.Attributes.end(), AAttribute) ==
            indexes.Attributes.end())
            indexes.Attributes.emplace_back(AAttribute);
    }
    // With three children indexed and two appended since, the loop starts at the fourth and reads
    // just two. This relies on new children being appended at the end, as the add methods here do,
    // and on deletions changing the generation.
    if (AParent->last != index.LastSeen) {
        for (TXMLNode child = index.LastSeen ? index.LastSeen->next : AParent->children; child;
             child = child->next) {
            if (IsElementNamed(child, AElement))
                index.Add(child);
            index.LastSeen = child;
        }
    }
    const auto found = index.ByValue.find(AValue);
    return found == index.ByValue.end() ? nullptr : found->second;
}

TXMLNode TXMLDOMDocument::AddChildWithAttribute(TXMLNode AParent, const char* AElement,
                                                const char* AAttribute, const std::string& AValue) {
    // Has to be read before the child is added: IndexNewChild compares it with the index's
    // LastSeen to learn whether the index was complete up to then.
    const TXMLNode last = AParent ? AParent->last : nullptr;
    TXMLNode child = AddNode(AParent, std::string(AElement), std::string());
    AddAttribute(child, AAttribute, AValue);
    IndexNewChild(AParent, last, child, AElement, AAttribute);
    return child;
}

// The quicker way to add an element with known attributes. Names are not validated as in
// DoAddNode, and no attribute may be given twice, since xmlNewProp does not look for an existing
// one. The first attribute is the one offered to the index, so put the key there.
TXMLNode TXMLDOMDocument::AddChildWithAttributes(TXMLNode AParent, const char* AElement,
                                                 std::initializer_list<TAttributeText> AAttributes) {
    HP_ASSERT(AParent != nullptr && AParent->type == XML_ELEMENT_NODE && AAttributes.size() > 0,
              kAssertObjectNotAssigned);
    const TXMLNode last = AParent->last;
    xmlNodePtr child = xmlNewDocNode(DOMDocument(), nullptr, X(AElement), nullptr);
    if (child == nullptr)
        Error().Exception(Format("The element \"%s\" could not be made", {std::string(AElement)}));
    xmlAddChild(AParent, child);
    // New attributes: nothing to replace, so no search of the element's attributes.
    for (const TAttributeText& attribute : AAttributes)
        if (xmlNewProp(child, X(attribute.Name), X(attribute.Value)) == nullptr)
            Error().Exception(
                Format("The attribute \"%s\" could not be made", {std::string(attribute.Name)}));
    IndexNewChild(AParent, last, child, AElement, AAttributes.begin()->Name);
    return child;
}

void TXMLDOMDocument::IndexNewChild(TXMLNode AParent, TXMLNode APreviousLast, TXMLNode AChild,
                                    const char* AElement, const char* AAttribute) {
    // An index that had seen every child before takes the new one without reading it back.
    TChildIndexes& indexes = *FChildIndexes;
    if (indexes.Generation != Generation())
        return;
    const auto found = indexes.ByParent.find(AParent);
    // If the index had not seen the previous last child, it is left alone and the next
    // FindChildByAttribute catches up. Moving LastSeen forward in that case would hide the
    // children in between for good.
    if (found != indexes.ByParent.end() && found->second.LastSeen == APreviousLast &&
        found->second.Element == AElement && found->second.Attribute == AAttribute) {
        found->second.Add(AChild);
        found->second.LastSeen = AChild;
    }
}

// ---------------------------------------------------------------------------------------------------------
// TCustomXMLDoc

std::string TCustomXMLDoc::FloatToText(long double AValue) const {
    // Up to 18 significant digits in the document's own format settings, which GetFloat uses as
    // well, so a number reads back whatever the user's regional settings are.
    return FloatToStrF(AValue, TFloatFormat::ffGeneral, 18, 0, FormatSettings());
}

TXMLNode TCustomXMLDoc::AddNode(TXMLNode ANode, const std::string& ANodeName, bool AValue) {
    // The explicit std::string matters: a plain character pointer converts to bool more readily
    // than to a string, so the call would choose this same overload again and never end.
    return AddNode(ANode, ANodeName, std::string(AValue ? "1" : "0"));
}

TXMLNode TCustomXMLDoc::AddNode(TXMLNode ANode, const std::string& ANodeName, int64_t AValue) {
    return AddNode(ANode, ANodeName, IntToStr(AValue));
}

TXMLNode TCustomXMLDoc::AddNode(TXMLNode ANode, const std::string& ANodeName, long double AValue) {
    return AddNode(ANode, ANodeName, FloatToText(AValue));
}

TXMLNode TCustomXMLDoc::AddNode(TXMLNode ANode, const std::string& ANodeName,
                                const std::vector<std::string>& AValue, const std::string& InternalNodeName) {
    TXMLNode node = AddNode(ANode, ANodeName, std::string());
    for (const std::string& item : AValue)
        AddNode(node, InternalNodeName, item);
    return node;
}

// Writes the parts as seven child elements. GetDateTime needs all seven and uses the same names,
// so a change to one has to be made in both.
TXMLNode TCustomXMLDoc::AddNodeDateTime(TXMLNode ANode, const std::string& ANodeName, TDateTime AValue) {
    TXMLNode node = AddNode(ANode, ANodeName, std::string());
    const TDateTimeParts parts = DecodeDateTime(AValue);
    const std::pair<const char*, int64_t> fields[] = {
        {"Year", parts.Year},  {"Month", parts.Month}, {"Day", parts.Day},         {"Hour", parts.Hour},
        {"Min", parts.Minute}, {"Sec", parts.Second},  {"MSec", parts.MilliSecond}};
    for (const auto& [name, value] : fields)
        AddNode(node, name, value);
    return node;
}

bool TCustomXMLDoc::GetBoolean(TXMLNode ANode, bool ADefault) {
    const std::string text = Trim(GetText(ANode));
    // Numbers are tried first, so 1, 2 or 0.5 is true and 0 or 0.0 is false; then the words True
    // and False in either case. Anything else, also an empty or missing node, gives the default.
    long double number = 0;
    if (TryStrToFloat(text, number, FormatSettings()))
        return number != 0;
    if (SameText(text, "True"))
        return true;
    if (SameText(text, "False"))
        return false;
    return ADefault;
}

int64_t TCustomXMLDoc::GetInteger(TXMLNode ANode, int64_t ADefault) {
    int64_t value = 0;
    // A null node or one without text arrives as an empty string, which is no number, so the
    // default covers missing and unreadable values alike.
    return TryStrToInt64(GetText(ANode), value) ? value : ADefault;
}

long double TCustomXMLDoc::GetFloat(TXMLNode ANode, long double ADefault) {
    long double value = 0;
    return TryStrToFloat(GetText(ANode), value, FormatSettings()) ? value : ADefault;
}

std::string TCustomXMLDoc::ChildText(TXMLNode ANode, const char* AName) {
    return GetText(DoTraverseTree(ANode, AName, ntELEMENT, false, false, true), std::string());
}

TDateTime TCustomXMLDoc::GetDateTime(TXMLNode ANode, TDateTime ADefault) {
    // Needed because the search in ChildText takes null for the document and would look for Year
    // and the others at its top level.
    if (ANode == nullptr)
        return ADefault;
    int32_t values[7];
    const char* names[7] = {"Year", "Month", "Day", "Hour", "Min", "Sec", "MSec"};
    for (int i = 0; i < 7; ++i)
        if (!TryStrToInt(ChildText(ANode, names[i]), values[i]))
            return ADefault;
    TDateTime date = 0, time = 0;
    // Parts that are numbers but no real date or time, such as 30 February or hour 25, give the
    // default as well.
    if (!TryEncodeDate(values[0], values[1], values[2], date) ||
        !TryEncodeTime(values[3], values[4], values[5], values[6], time))
        return ADefault;
    return ComposeDateTime(date, time);
}

void TCustomXMLDoc::GetStringList(TXMLNode ANode, std::vector<std::string>& AValue,
                                  const std::string& InternalNodeName) {
    AValue.clear();
    if (ANode == nullptr)
        return;
    // Direct children only, and the name must match with case. An empty item is kept as an empty
    // string, so the count and order of the written list are preserved.
    for (TXMLNode child = ANode->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && NodeName(child) == InternalNodeName)
            AValue.push_back(GetText(child));
}

void TCustomXMLDoc::GetStringList(const std::string& AXPath, std::vector<std::string>& AValue) {
    AValue.clear();
    // The expression may select elements or, say, attributes. Elements have no node value, so
    // their text is taken instead.
    for (TXMLNode node : GetNodes(AXPath))
        AValue.push_back(node->type == XML_ELEMENT_NODE ? GetText(node) : NodeValue(node));
}

TXMLNode TCustomXMLDoc::RootElementNode() const {
    // Null for a document that has no root element yet, as after Clear or a failed load.
    return xmlDocGetRootElement(DOMDocument());
}

// ---------------------------------------------------------------------------------------------------------

bool ValidateXMLAgainstXSD(const std::string& AXML, const std::string& AXSD, std::string& AReason) {
    AReason.clear();
    try {
        // One capture spans the schema, the document and the validation, so AReason gets the first
        // error of whichever step failed, and the fallback text only when libxml2 gave none.
        TErrorCapture capture;
        auto fail = [&](const std::string& AFallback) {
            AReason = capture.Has() ? capture.Reason() : AFallback;
            return false;
        };
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(AXSD.data(), static_cast<int>(AXSD.size()));
        if (parser == nullptr)
            return fail("Unable to read the schema");
        // The schema has to be complete in itself: whatever it imports or includes would come
        // through the entity loader, which refuses to load anything.
        xmlSchemaPtr schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
        if (schema == nullptr)
            return fail("Invalid schema");
        // Owns the schema from here on, so each later return frees it. The document declared after
        // it is destroyed first.
        std::unique_ptr<xmlSchema, void (*)(xmlSchemaPtr)> schemaOwner(schema, xmlSchemaFree);

        size_t markLength = 0;
        const TXMLDocumentEncoding mark = DetectByteOrderMark(AXML, markLength);
        TDocPtr doc =
            ParseBytes(std::string_view(AXML).substr(markLength), ParserEncodingName(mark), capture);
        if (!doc)
            return fail("Document is not well formed");
        xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
        if (valid == nullptr)
            return fail("Out of memory");
        // Zero means valid, a positive number is an error code of the document and -1 an internal
        // failure; both of the latter count as not valid.
        const int result = xmlSchemaValidateDoc(valid, doc.get());
        xmlSchemaFreeValidCtxt(valid);
        if (result != 0)
            return fail("Document does not match the schema");
        return true;
    } catch (const std::exception& e) {
        AReason = e.what();
        return false;
    }
}

} // namespace hypnova
