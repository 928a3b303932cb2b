// The two file classes every caller uses: plain EDF and EDF+.
#pragma once

#include "edf/EDFFile.h"

namespace hypnova {

class TEDFFile : public TCustomEDFFile {
public:
    TEDFFile() = default;
    ~TEDFFile() override;
};

class TEDFplusFile : public TCustomEDFPlusFile {
public:
    TEDFplusFile() = default;
    ~TEDFplusFile() override = default;
    using TCustomEDFPlusFile::WriteDataBlock;
};

}  // namespace hypnova
