/*
 * Makes the folder on the first call of File, records each path it hands out, and in the
 * destructor removes those files before the folder, since rmdir takes only an empty one.
 */
#include "common/TemporaryFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/Exceptions.h"
#include "common/Paths.h"

namespace hypnova {

TTemporaryFolder::~TTemporaryFolder() {
    for (const std::string& file : FFiles)
        std::remove(file.c_str());
    if (!FPath.empty())
        ::rmdir(FPath.c_str());
}

std::string TTemporaryFolder::File(const std::string& AName) {
    if (FPath.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = JoinPath(base != nullptr && *base != '\0' ? base : "/tmp", "hypnova-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            throw EFCreateError("Cannot create a temporary folder");
        // Set only after mkdtemp succeeded, so a failed call leaves nothing to remove and the next
        // call tries again.
        FPath = pattern;
    }
    FFiles.push_back(JoinPath(FPath, AName));
    return FFiles.back();
}

} // namespace hypnova
