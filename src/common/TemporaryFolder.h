// A folder of our own under $TMPDIR (else /tmp) for files a step needs for a moment; made on the first
// file asked for, and gone with the object, with the files handed out.
#pragma once

#include <string>
#include <vector>

namespace hypnova {

class TTemporaryFolder {
public:
    TTemporaryFolder() = default;
    ~TTemporaryFolder();
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

    // The path of a file named AName in the folder; raises EFCreateError when the folder cannot be made.
    std::string File(const std::string& AName);

private:
    std::string FPath;
    std::vector<std::string> FFiles;
};

} // namespace hypnova
