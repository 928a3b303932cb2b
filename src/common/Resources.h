// Texts compiled into the program from the resources/ folder.
#pragma once

#include <string_view>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EResNotFound, Exception);

// The resource of that name; EResNotFound "Resource %s not found" when there is none.
std::string_view ResourceText(std::string_view AName);

} // namespace hypnova
