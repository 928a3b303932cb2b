// A report: a template with what the host hands it (variables in categories, functions, datasets, tables,
// pictures) and the pages it prepares from them.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ErrorCollector.h"
#include "reportengine/Expression.h"
#include "reportengine/PreparedPages.h"
#include "reportengine/Template.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EfrxFontError, Exception);
// A report that would grow past the engine's limits of pages or bands (a runaway template).
HYPNOVA_EXCEPTION_CLASS(EfrxLimitError, Exception);

// Rows the report walks through; the host answers the values.
class TfrxDataSet {
public:
    virtual ~TfrxDataSet() = default;
    const std::string& Name() const { return FName; }
    virtual std::vector<std::string> FieldNames() const = 0;
    virtual int32_t RecordCount() const = 0;
    // The field of a record; false when the dataset has no such field.
    virtual bool Value(const std::string& AField, int32_t ARecord, TfrxValue& AValue) const = 0;

protected:
    explicit TfrxDataSet(std::string AName) : FName(std::move(AName)) {}

private:
    std::string FName;
};

// A dataset whose values a callback gives.
class TfrxUserDataSet : public TfrxDataSet {
public:
    using TGetValue = std::function<TfrxValue(const std::string& AField, int32_t ARecord)>;
    explicit TfrxUserDataSet(std::string AName) : TfrxDataSet(std::move(AName)) {}

    std::vector<std::string> FieldNames() const override { return Fields; }
    int32_t RecordCount() const override { return Count; }
    bool Value(const std::string& AField, int32_t ARecord, TfrxValue& AValue) const override;

    std::vector<std::string> Fields;
    int32_t Count = 0;
    TGetValue OnGetValue;
};

// An in-memory table with typed columns.
class TfrxTable : public TfrxDataSet {
public:
    enum class TColumnType { ctText, ctInteger, ctFloat, ctDateTime };
    struct TColumn {
        std::string Name;
        TColumnType Type;
    };
    explicit TfrxTable(std::string AName) : TfrxDataSet(std::move(AName)) {}

    void Clear();
    void AddColumn(const std::string& AName, TColumnType AType);
    const std::vector<TColumn>& Columns() const { return FColumns; }
    // Appends an empty row (every cell null) and answers its index.
    int32_t AppendRow();
    // Checks the value against the column type; a null cell stays empty.
    void SetCell(int32_t ARow, const std::string& AColumn, const TfrxValue& AValue);
    TfrxValue Cell(int32_t ARow, const std::string& AColumn) const;

    std::vector<std::string> FieldNames() const override;
    int32_t RecordCount() const override { return static_cast<int32_t>(FRows.size()); }
    bool Value(const std::string& AField, int32_t ARecord, TfrxValue& AValue) const override;

private:
    int32_t ColumnIndex(const std::string& AName) const;

    std::vector<TColumn> FColumns;
    std::vector<std::vector<TfrxValue>> FRows;
};

// A template colour ("clRed", "#RRGGBB", "$BBGGRR", a number); invalid for "clNone", ADefault when empty
// or unreadable.
QColor ParseColor(const std::string& AText, const QColor& ADefault);
// The font of a memo from its Font.* attributes.
TfrxFontStyle FontOf(const TfrxComponent& AObject);

class TfrxReport {
public:
    // Called for every object before it prints; a picture object may be given its picture, a bitmap or one
    // drawn when an output paints it.
    using TBeforePrint = std::function<void(TfrxComponent& AObject, TfrxPicture& APicture)>;
    using TFunctionDispatcher =
        std::function<TfrxValue(const std::string& AName, const std::vector<TfrxValue>& AArguments)>;
    using TPictureResource = std::function<QImage(const std::string& AName)>;

    TfrxReport();
    ~TfrxReport();

    TfrxTemplate& Template() { return FTemplate; }
    const TfrxTemplate& Template() const { return FTemplate; }

    // Variables: a name beginning with a blank is a category; the others belong to the last category.
    void ClearVariables();
    void AddVariable(const std::string& ACategory, const std::string& AName, const TfrxValue& AValue);
    bool VariableValue(const std::string& AName, TfrxValue& AValue) const;
    std::vector<std::string> Categories() const;
    std::vector<std::string> VariablesOf(const std::string& ACategory) const;
    // Off: null variables stay null (the only behaviour here; kept so hosts can say so).
    void SetConvertNulls(bool AValue) { FConvertNulls = AValue; }

    // A host function by its declaration; one dispatcher serves them all.
    void AddFunction(const std::string& ADeclaration, const std::string& ACategory,
                     const std::string& ADescription);
    void SetFunctionDispatcher(TFunctionDispatcher ADispatcher) { FDispatcher = std::move(ADispatcher); }
    struct TFunction {
        std::string Declaration, Category, Description, Name;
        int32_t Arity = 0;
    };
    const std::vector<TFunction>& Functions() const { return FFunctions; }

    // Datasets by name (letter case ignored); the report does not own them.
    void AddDataSet(TfrxDataSet* ADataSet);
    void RemoveDataSet(const std::string& AName);
    TfrxDataSet* FindDataSet(const std::string& AName) const;

    void SetOnBeforePrint(TBeforePrint AEvent) { FOnBeforePrint = std::move(AEvent); }
    void SetOnPictureResource(TPictureResource AEvent) { FOnPictureResource = std::move(AEvent); }

    // Builds the pages. Expression errors do not stop it: the memo shows the expression as written and the
    // error is listed in Errors(). What stops it is raised (EfrxLimitError for a runaway template,
    // EfrxFontError, ...); the pages are empty then, and Errors() holds the expression errors met before.
    void Prepare();
    const TfrxPreparedPages& PreparedPages() const { return FPages; }
    TErrorMessage& Errors() { return FErrors; }

    // Registers the fonts built into the program; EfrxFontError when one cannot be loaded.
    static void RegisterFonts();
    // The built-in face a family (as FontFamily answers it) draws with in that weight and style: the
    // resource of the font file, and whether the face is italic itself (DejaVu's italic is slanted by the
    // painter from the upright face).
    struct TEmbeddedFace {
        const char* Family;
        bool Bold;
        bool Italic;
        const char* Resource;
    };
    static const TEmbeddedFace& EmbeddedFace(const QString& AFamily, bool ABold, bool AItalic);
    // The family a template font name is drawn with: "Arial" as Liberation Sans, everything else DejaVu Sans.
    static QString FontFamily(const QString& ATemplateFamily);
    // The font a text is measured and drawn with (AScale multiplies its size), and its metrics at the
    // measuring resolution: prepare, the exports and the program footer all use these, so a text wraps
    // and draws with the same advances everywhere.
    static QFont TextFont(const TfrxFontStyle& AFont, double AScale = 1);
    static QFontMetricsF TextMetrics(const TfrxFontStyle& AFont);

private:
    friend class TfrxPrepareContext;
    class TEngine;

    TfrxTemplate FTemplate;
    struct TVariable {
        std::string Category, Name;
        TfrxValue Value;
    };
    std::vector<TVariable> FVariables;
    std::vector<TFunction> FFunctions;
    TFunctionDispatcher FDispatcher;
    std::map<std::string, TfrxDataSet*> FDataSets; // by upper-cased name
    TBeforePrint FOnBeforePrint;
    TPictureResource FOnPictureResource;
    bool FConvertNulls = false;
    TfrxPreparedPages FPages;
    TErrorMessage FErrors;
};

} // namespace hypnova
