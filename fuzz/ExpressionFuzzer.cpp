// Arbitrary text as a memo of a template: splitting it into expressions, parsing and evaluating them never
// crashes, hangs or exhausts the stack; failures are expression errors only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reportengine/Expression.h"

namespace {

class TFuzzContext : public hypnova::IfrxExpressionContext {
public:
    bool GetVariable(const std::string& AName, hypnova::TfrxValue& AValue) override {
        if (AName.size() != 1)
            return false;
        AValue = AName[0] < 'n' ? hypnova::TfrxValue::Float(AName[0] * 1.5) : hypnova::TfrxValue::Text(AName);
        return true;
    }
    bool GetField(const std::string&, const std::string&, hypnova::TfrxValue&) override { return false; }
    bool CallFunction(const std::string&, const std::vector<hypnova::TfrxValue>&,
                      hypnova::TfrxValue&) override {
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const hypnova::TfrxMemoText memo(std::string(reinterpret_cast<const char*>(AData), ASize));
    TFuzzContext context;
    for (const auto& part : memo.Parts()) {
        if (!part.Expression)
            continue;
        try {
            part.Expression->Evaluate(context).AsText();
        } catch (const hypnova::EfrxExpressionError&) {
        }
    }
    return 0;
}
