// Whole files as text: read at once, and replaced at once. A replaced file is never seen half written, not
// even by a program writing the same file at the same moment: each writer fills a temporary file of its
// own beside the target and renames it over the target, so the last rename wins with a whole file.
#pragma once

#include <string>
#include <string_view>

namespace hypnova {

// Reads a whole file into a string; raises EFOpenError when it cannot be opened or read.
std::string ReadFileText(const std::string& AFileName);
// Replaces a file's content through a temporary file unique to this call, in the target's folder; an
// existing file's permissions are kept. Raises EFCreateError on failure, leaving no temporary file behind.
void WriteFileText(const std::string& AFileName, std::string_view AText);

} // namespace hypnova
