// A rectangle of whole pixels (left, top, right, bottom), as pictures and windows place things.
#pragma once

#include <cstdint>

namespace hypnova {

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

} // namespace hypnova
