// The XML document helper over libxml2: byte-order marks, the XML declaration, nodes by type and by
// path, attribute lines, searches, typed values in one fixed number format, XPath and XSD validation.
// Every parse runs with external entities, DTD loading and network access off.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "common/ErrorCollector.h"
#include "common/Exceptions.h"
#include "common/Locale.h"

struct _xmlNode;
struct _xmlDoc;

namespace hypnova {

class TStream;

HYPNOVA_EXCEPTION_CLASS(EXMLDocError, Exception);

// A node of the document; attributes are nodes too (libxml2 lays them out alike).
using TXMLNode = _xmlNode*;
using TXMLNodeList = std::vector<TXMLNode>;

// The ordinal equals the DOM node-type number.
enum class TXMLNodeType {
    ntINVALID,
    ntELEMENT,
    ntATTRIBUTE,
    ntTEXT,
    ntCDATA_SECTION,
    ntENTITY_REFERENCE,
    ntENTITY,
    ntPROCESSING_INSTRUCTION,
    ntCOMMENT,
    ntDOCUMENT,
    ntDOCUMENT_TYPE,
    ntDOCUMENT_FRAGMENT,
    ntNOTATION,
    ntALL
};
using enum TXMLNodeType;

enum class TXMLDocumentEncoding {
    Unknown,
    UTF8,
    UTF16BE,
    UTF16LE,
    UTF32BE,
    UTF32LE,
    UTF7,
    UTF1,
    UTFEBCDIC,
    SCSU,
    BOCU1
};

// The mark at the start of ABytes and how many bytes it takes; Unknown and 0 without one.
TXMLDocumentEncoding DetectByteOrderMark(std::string_view ABytes, size_t& AMarkLength);

// The type of a node as the DOM numbers it; ntINVALID for none.
TXMLNodeType NodeType(TXMLNode ANode);
std::string NodeName(TXMLNode ANode);
// Whether ANode is an element named AName; whether its attribute AName holds AValue (ASCII letter case
// ignored). Neither copies a name or a value: a lookup by id compares it with every sibling.
bool IsElementNamed(TXMLNode ANode, const char* AName);
bool AttributeIs(TXMLNode ANode, const char* AName, std::string_view AValue);
// The value of ANode's attribute AName (the name exact): where it lies when it is one text, as it usually
// is, else copied into AStorage; nullopt without the attribute.
std::optional<std::string_view> AttributeText(TXMLNode ANode, const char* AName, std::string& AStorage);
// The element children of AParent named AName (exact), as the path step "AName" finds them.
TXMLNode FirstElementNamed(TXMLNode AParent, const char* AName);
TXMLNode NextElementNamed(TXMLNode ANode, const char* AName);
// The node's own value: the text of text, CDATA, comment and processing-instruction nodes, the value of an
// attribute; empty for elements.
std::string NodeValue(TXMLNode ANode);
TXMLNode ParentNode(TXMLNode ANode);

class TCustomXMLDOMDocument {
public:
    TCustomXMLDOMDocument();
    virtual ~TCustomXMLDOMDocument();
    TCustomXMLDOMDocument(const TCustomXMLDOMDocument&) = delete;
    TCustomXMLDOMDocument& operator=(const TCustomXMLDOMDocument&) = delete;

    // Empties the document and writes the declaration version "1.0", encoding "UTF-8".
    void Clear();
    bool LoadFromFile(const std::string& AFileName);
    bool LoadFromStream(TStream& AStream);
    bool SaveToFile(const std::string& AFileName);
    bool SaveToStream(TStream& AStream);

    std::string AsString() { return GetAsString(); }
    void SetAsString(const std::string& AValue) { DoSetAsString(AValue); }

    bool AddBOM() const { return FAddBOM; }
    void SetAddBOM(bool AValue) { FAddBOM = AValue; }
    TXMLDocumentEncoding BOMEncoding() const { return FBOMEncoding; }
    TErrorMessage& Error() { return FError; }
    const TErrorMessage& Error() const { return FError; }
    const TFormatSettings& FormatSettings() const { return FFormatSettings; }
    void SetFormatSettings(const TFormatSettings& AValue) { FFormatSettings = AValue; }
    // Files and streams longer than this are refused; results and import files are small.
    int64_t MaxLoadSize() const { return FMaxLoadSize; }
    void SetMaxLoadSize(int64_t AValue) { FMaxLoadSize = AValue; }

    // The declaration's values; empty without a declaration.
    std::string Version() const;
    void SetVersion(const std::string& AValue);
    std::string Encoding() const;
    void SetEncoding(const std::string& AValue);
    std::string StandAlone() const;
    void SetStandAlone(const std::string& AValue);

    _xmlDoc* DOMDocument() const { return FDoc; }
    // Changes whenever nodes of the document may have been freed: what keeps nodes checks it first.
    uint64_t Generation() const { return FGeneration; }

protected:
    void NodesFreed() { ++FGeneration; }
    virtual void DoClear();
    virtual bool DoLoadFromFile(const std::string& AFileName);
    virtual bool DoLoadFromStream(TStream& AStream);
    virtual bool DoSaveToFile(const std::string& AFileName);
    virtual bool DoSaveToStream(TStream& AStream);
    virtual std::string GetAsString();
    virtual void DoSetAsString(const std::string& AValue);

    // The document serialised with the declaration's encoding (UTF-8 when it names none).
    std::string Serialise(bool AInDeclaredEncoding) const;

private:
    void SetDeclaration(const std::string& AVersion, const std::string& AEncoding,
                        const std::string& AStandAlone);
    void ReplaceDocument(_xmlDoc* ADoc);

    bool FAddBOM = false;
    TXMLDocumentEncoding FBOMEncoding = TXMLDocumentEncoding::UTF8;
    TErrorMessage FError;
    TFormatSettings FFormatSettings;
    int64_t FMaxLoadSize = 64 * 1024 * 1024;
    _xmlDoc* FDoc = nullptr;
    uint64_t FGeneration = 0;
    // libxml2 keeps the declaration in fields of the document, not as a node; these say what it holds.
    bool FHasDeclaration = true;
    std::string FDeclEncoding;
    std::string FDeclStandAlone;
};

class TXMLDOMDocument : public TCustomXMLDOMDocument {
public:
    TXMLDOMDocument();
    ~TXMLDOMDocument() override;

    // A node type of nt* and, for elements and attributes, an optional text; a null ANode means the document.
    TXMLNode AddNode(TXMLNode ANode, const std::string& ANameOrData, TXMLNodeType ANodeType,
                     const std::string& AData = std::string());
    TXMLNode AddNode(TXMLNode ANode, const std::string& AName, const std::string& AData = std::string());
    TXMLNode AddNode(TXMLNode ANode, const std::string& AName, const std::string& AData,
                     const std::string& AttributeNameValuePairs);
    TXMLNode AddNodes(TXMLNode ANode, const std::string& APath, bool AUseExisting);
    TXMLNode AddAttribute(TXMLNode ANode, const std::string& AName, const std::string& AValue);
    // One attribute per line "name=value"; quotes around the name or the value are dropped.
    TXMLNode AddAttribute(TXMLNode ANode, const std::string& ANameValuePairs);
    TXMLNode GetAttributeNode(TXMLNode ANode, const std::string& AAttributeName);
    std::string GetAttributeValue(TXMLNode ANode, const std::string& AAttributeName,
                                  const std::string& ADefault = std::string());
    std::string GetAttributes(TXMLNode ANode);

    TXMLNode FirstChild(TXMLNode ANode, TXMLNodeType ANodeType = ntALL);
    TXMLNode LastChild(TXMLNode ANode, TXMLNodeType ANodeType = ntALL);
    TXMLNode NextSibling(TXMLNode ANode, TXMLNodeType ANodeType = ntALL);
    TXMLNode PrevSibling(TXMLNode ANode, TXMLNodeType ANodeType = ntALL);
    bool HasChildNodes(TXMLNode ANode, TXMLNodeType ANodeType = ntALL);

    TXMLNode GetNodeByName(TXMLNode ANode, const std::string& ANodeName, TXMLNodeType ANodeType = ntELEMENT,
                           bool SearchChildNodes = true, bool CaseSensitive = false);
    TXMLNode GetNodeByText(TXMLNode ANode, const std::string& AText, TXMLNodeType ANodeType = ntTEXT,
                           bool SearchChildNodes = true, bool CaseSensitive = false);
    TXMLNode GetNode(const std::string& AXPath, TXMLNode ANode = nullptr);
    TXMLNodeList GetNodes(const std::string& AXPath, TXMLNode ANode = nullptr);

    std::string GetText(TXMLNode ANode, const std::string& ADefault = std::string());
    std::string GetText(const std::string& NodeName, const std::string& ADefault = std::string());
    void SetText(TXMLNode ANode, const std::string& AValue);
    std::string GetXPath(TXMLNode ANode);

    void DeleteNode(TXMLNode ANode);
    void DeleteNode(TXMLNode AParentNode, const std::string& ANodeName, bool SearchChildNodes = true,
                    bool CaseSensitive = false);
    void DeleteChildNodes(TXMLNode AParentNode, TXMLNodeType ANodeType = ntALL);

    // The first child element of AParent named AElement whose attribute AAttribute holds AValue (ASCII letter
    // case ignored), as a scan of the children finds it, through an index of AParent's children built on the
    // first lookup and extended by the children added since. An indexed child keeps the value it had when it
    // was indexed (the answers' ids are set once, with the answer); freeing any node drops the index.
    TXMLNode FindChildByAttribute(TXMLNode AParent, const char* AElement, const char* AAttribute,
                                  std::string_view AValue);
    // Appends such a child with that one attribute, and indexes it at once.
    TXMLNode AddChildWithAttribute(TXMLNode AParent, const char* AElement, const char* AAttribute,
                                   const std::string& AValue);
    // Appends a child element of AParent with these attributes in this order, the first the one its
    // parent's index keys on, and indexes it at once; in one step, as the results write every new answer.
    // The names are the caller's own constants and valid XML names (they are not checked).
    struct TAttributeText {
        const char* Name;
        const std::string& Value;
    };
    TXMLNode AddChildWithAttributes(TXMLNode AParent, const char* AElement,
                                    std::initializer_list<TAttributeText> AAttributes);

protected:
    virtual TXMLNode DoAddNode(TXMLNode ANode, const std::string& ANameOrData, TXMLNodeType ANodeType,
                               const std::string& AData);
    virtual TXMLNode DoAddNodes(TXMLNode ANode, const std::string& APath, bool AUseExisting);
    virtual TXMLNode DoGetAttributeNode(TXMLNode ANode, const std::string& AAttributeName);
    virtual std::string DoGetAttributes(TXMLNode ANode);
    virtual std::string DoGetAttributeValue(TXMLNode ANode, const std::string& AAttributeName,
                                            const std::string& ADefault);
    virtual TXMLNode DoGetFirstChild(TXMLNode ANode, TXMLNodeType ANodeType);
    virtual TXMLNode DoGetLastChild(TXMLNode ANode, TXMLNodeType ANodeType);
    virtual TXMLNode DoTraverseTree(TXMLNode ANode, const std::string& AValue, TXMLNodeType ANodeType,
                                    bool SearchChildNodes, bool CaseSensitive, bool AByName);
    virtual TXMLNode DoGetNextSibling(TXMLNode ANode, TXMLNodeType ANodeType);
    virtual TXMLNode DoGetNode(const std::string& AXPath, TXMLNode ANode);
    virtual TXMLNode DoGetNodeByName(TXMLNode ANode, const std::string& ANodeName, TXMLNodeType ANodeType,
                                     bool SearchChildNodes, bool CaseSensitive);
    virtual TXMLNode DoGetNodeByText(TXMLNode ANode, const std::string& AText, TXMLNodeType ANodeType,
                                     bool SearchChildNodes, bool CaseSensitive);
    virtual TXMLNodeList DoGetNodes(const std::string& AXPath, TXMLNode ANode);
    virtual TXMLNode DoGetPrevSibling(TXMLNode ANode, TXMLNodeType ANodeType);
    // The node after which a deep search from AStart has left its subtree.
    virtual TXMLNode DoGetSearchEnd(TXMLNode AStart);
    virtual TXMLNode DoGetNextNode(TXMLNode ANode, TXMLNode ASearchEnd);

    // The node itself, or the document node for null.
    TXMLNode OrDocument(TXMLNode ANode) const;
    [[noreturn]] void InvalidNodeType();

    struct TChildIndexes;
    // Whether a current index of children keys on attributes of that name.
    bool IndexesAttribute(const std::string& AName) const;
    // Takes AChild, just appended after APreviousLast, into AParent's index when the index had seen every
    // child before it.
    void IndexNewChild(TXMLNode AParent, TXMLNode APreviousLast, TXMLNode AChild, const char* AElement,
                       const char* AAttribute);
    std::unique_ptr<TChildIndexes> FChildIndexes;
};

class TCustomXMLDoc : public TXMLDOMDocument {
public:
    using TXMLDOMDocument::AddNode;
    // Without these a literal text would pick the Boolean form and a double would be ambiguous.
    TXMLNode AddNode(TXMLNode ANode, const std::string& ANodeName, const char* AValue) {
        return AddNode(ANode, ANodeName, std::string(AValue));
    }
    TXMLNode AddNode(TXMLNode ANode, const std::string& ANodeName, double AValue) {
        return AddNode(ANode, ANodeName, static_cast<long double>(AValue));
    }
    TXMLNode AddNode(TXMLNode ANode, const std::string& ANodeName, bool AValue);
    TXMLNode AddNode(TXMLNode ANode, const std::string& ANodeName, int64_t AValue);
    TXMLNode AddNode(TXMLNode ANode, const std::string& ANodeName, int32_t AValue) {
        return AddNode(ANode, ANodeName, static_cast<int64_t>(AValue));
    }
    TXMLNode AddNode(TXMLNode ANode, const std::string& ANodeName, long double AValue);
    TXMLNode AddNode(TXMLNode ANode, const std::string& ANodeName, const std::vector<std::string>& AValue,
                     const std::string& InternalNodeName);
    TXMLNode AddNodeDateTime(TXMLNode ANode, const std::string& ANodeName, TDateTime AValue);

    bool GetBoolean(TXMLNode ANode, bool ADefault);
    int64_t GetInteger(TXMLNode ANode, int64_t ADefault);
    long double GetFloat(TXMLNode ANode, long double ADefault);
    TDateTime GetDateTime(TXMLNode ANode, TDateTime ADefault);
    void GetStringList(TXMLNode ANode, std::vector<std::string>& AValue, const std::string& InternalNodeName);
    void GetStringList(const std::string& AXPath, std::vector<std::string>& AValue);

    // The float text of the document's number format: general, up to 18 significant digits.
    std::string FloatToText(long double AValue) const;

    TXMLNode RootElementNode() const;
    // The text of ANode's child element AName (letter case ignored); "" without one.
    std::string ChildText(TXMLNode ANode, const char* AName);
};

class TXMLDoc : public TCustomXMLDoc {};

// Validates the XML text against the XSD text (empty namespace); AReason is the first problem found.
bool ValidateXMLAgainstXSD(const std::string& AXML, const std::string& AXSD, std::string& AReason);

} // namespace hypnova
