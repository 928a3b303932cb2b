// TErrorMessage: collects the problems an object finds so that it can report several at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "common/Format.h"

namespace hypnova {

class TErrorMessage {
public:
    struct TItem {
        std::string Message;
        int32_t Id = 0;
    };

    void Add(const std::string& AMessage, int32_t AId = 0);
    void Add(const std::string& AMessage, bool& AResult);
    void AddFmt(std::string_view AFormat, TVarRecs AArgs, int32_t AId = 0);
    void AddFmt(std::string_view AFormat, const TFormatSettings& ASettings, TVarRecs AArgs, int32_t AId = 0);

    // Adds the message only when the condition does not hold.
    void IfThen(bool AShouldBeTrueCondition, const std::string& AErrorMessage, int32_t AId = 0);
    // As above, and clears AResult then.
    void IfThen(bool AShouldBeTrueCondition, bool& AResult, const std::string& AErrorMessage,
                int32_t AId = 0);

    // Adds the message, then raises it as AExceptionClass, else ExceptionClass(), else Exception.
    [[noreturn]] void Exception(const std::string& AMessage, int32_t AId = 0);
    [[noreturn]] void Exception(TExceptionClass AExceptionClass, const std::string& AMessage,
                                int32_t AId = 0);

    // Every message followed by a line break.
    std::string Message() const;
    // The ids greater than 0, in order.
    std::vector<int32_t> Ids() const;
    bool ContainsId(int32_t AId) const;
    bool ContainsId(int32_t AIdRangeMin, int32_t AIdRangeMax) const;

    void Clear();
    void Assign(const TErrorMessage& ASource);

    bool Signaled() const { return FSignaled; }
    size_t Count() const { return FItems.size(); }
    const std::vector<TItem>& Items() const { return FItems; }
    TExceptionClass ExceptionClass() const { return FExceptionClass; }
    void SetExceptionClass(TExceptionClass AExceptionClass) { FExceptionClass = AExceptionClass; }

private:
    std::vector<TItem> FItems;
    bool FSignaled = false;
    TExceptionClass FExceptionClass = nullptr;
};

} // namespace hypnova
