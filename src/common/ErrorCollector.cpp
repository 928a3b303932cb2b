/*
 * Gathers messages with optional ids in one ordered list and can also throw the message it has
 * just added. The other adding methods end in Add with a message and an id, the one place that
 * appends an item and sets FSignaled, so the flag and the list stay in step until Clear resets
 * both.
 */
#include "common/ErrorCollector.h"

#include <algorithm>

namespace hypnova {

void TErrorMessage::Add(const std::string& AMessage, int32_t AId) {
    FItems.push_back({AMessage, AId});
    FSignaled = true;
}

// AResult is cleared but never set, so a run of checks can share one flag that the caller starts
// as true.
void TErrorMessage::Add(const std::string& AMessage, bool& AResult) {
    Add(AMessage, 0);
    AResult = false;
}

void TErrorMessage::AddFmt(std::string_view AFormat, TVarRecs AArgs, int32_t AId) {
    Add(hypnova::Format(AFormat, AArgs), AId);
}

void TErrorMessage::AddFmt(std::string_view AFormat, const TFormatSettings& ASettings, TVarRecs AArgs,
                           int32_t AId) {
    Add(hypnova::Format(AFormat, ASettings, AArgs), AId);
}

void TErrorMessage::IfThen(bool AShouldBeTrueCondition, const std::string& AErrorMessage, int32_t AId) {
    if (!AShouldBeTrueCondition)
        Add(AErrorMessage, AId);
}

void TErrorMessage::IfThen(bool AShouldBeTrueCondition, bool& AResult, const std::string& AErrorMessage,
                           int32_t AId) {
    if (!AShouldBeTrueCondition) {
        Add(AErrorMessage, AId);
        AResult = false;
    }
}

void TErrorMessage::Exception(const std::string& AMessage, int32_t AId) {
    Exception(nullptr, AMessage, AId);
}

void TErrorMessage::Exception(TExceptionClass AExceptionClass, const std::string& AMessage, int32_t AId) {
    Add(AMessage, AId);
    // The class given in the call wins over the stored one. A class from ExceptionClassOf throws
    // inside the call, so the last throw serves when both are null.
    const TExceptionClass raise = AExceptionClass ? AExceptionClass : FExceptionClass;
    if (raise)
        raise(AMessage);
    throw hypnova::Exception(AMessage);
}

std::string TErrorMessage::Message() const {
    std::string text;
    for (const TItem& item : FItems)
        text += item.Message + "\n";
    return text;
}

std::vector<int32_t> TErrorMessage::Ids() const {
    std::vector<int32_t> ids;
    for (const TItem& item : FItems)
        if (item.Id > 0)
            ids.push_back(item.Id);
    return ids;
}

bool TErrorMessage::ContainsId(int32_t AId) const {
    // An AId of 0 matches messages added without an id, which Ids leaves out.
    return std::any_of(FItems.begin(), FItems.end(), [AId](const TItem& item) { return item.Id == AId; });
}

bool TErrorMessage::ContainsId(int32_t AIdRangeMin, int32_t AIdRangeMax) const {
    return std::any_of(FItems.begin(), FItems.end(),
                       [=](const TItem& item) { return item.Id >= AIdRangeMin && item.Id <= AIdRangeMax; });
}

// FExceptionClass survives, so a cleared collector still raises the same class.
void TErrorMessage::Clear() {
    FItems.clear();
    FSignaled = false;
}

void TErrorMessage::Assign(const TErrorMessage& ASource) {
    FItems = ASource.FItems;
    FSignaled = ASource.FSignaled;
    FExceptionClass = ASource.FExceptionClass;
}

} // namespace hypnova
