// What an action raises, for tests that check the class and the message of a failure.
#pragma once

#include <string>

#include "common/Exceptions.h"

namespace hypnova::test {

// The message of the E the action raises; "<nothing raised>" when it raises nothing.
template <class E, class F> std::string RaisedMessage(F&& AAction) {
    try {
        AAction();
    } catch (const E& e) {
        return e.Message();
    }
    return "<nothing raised>";
}

// The fixed text of the assertion failure the action raises.
template <class F> std::string AssertionText(F&& AAction) {
    try {
        AAction();
    } catch (const EAssertionFailed& e) {
        return e.FixedText();
    }
    return "<nothing raised>";
}

} // namespace hypnova::test
