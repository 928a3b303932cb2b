// What the annotation list's units share: the assertion messages and the guards that restore the list's
// update count, bookmark and busy flag however a block is left.
#pragma once

#include "edf/TAL.h"

namespace hypnova::tal {

inline constexpr const char* kInvalidFileStart = "Invalid filestart date/time";
inline constexpr const char* kInvalidSignalNr = "AnnotationSignalNr should be >= 0";
inline constexpr const char* kInvalidBlockIndex = "Invalid Block Index";

// Re-raises nothing: restores the list's update count however the block is left.
struct TUpdateGuard {
    TCustomEDFplusAnnotationList& List;
    explicit TUpdateGuard(TCustomEDFplusAnnotationList& AList) : List(AList) { List.BeginUpdate(); }
    ~TUpdateGuard() { List.EndUpdate(); }
    TUpdateGuard(const TUpdateGuard&) = delete;
    TUpdateGuard& operator=(const TUpdateGuard&) = delete;
};

struct TBookMarkGuard {
    TCustomEDFplusAnnotationList& List;
    explicit TBookMarkGuard(TCustomEDFplusAnnotationList& AList) : List(AList) { List.AddBookMark(); }
    ~TBookMarkGuard() { List.ReleaseBookMark(); }
    TBookMarkGuard(const TBookMarkGuard&) = delete;
    TBookMarkGuard& operator=(const TBookMarkGuard&) = delete;
};

struct TBusyGuard {
    bool& Flag;
    explicit TBusyGuard(bool& AFlag) : Flag(AFlag) { Flag = true; }
    ~TBusyGuard() { Flag = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
};

} // namespace hypnova::tal
