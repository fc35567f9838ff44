#pragma once

// Checks that an action raises an exception of a given type and answers its
// message, for the test to compare.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace test_support {

// The type's name as written in the source, for failure messages.
inline std::string TypeName(const std::type_info& Type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(Type.name());
}

// Where a check was called from. The compilers' builtins rather than
// std::source_location, which clang 14 (the sanitizer and fuzz build) lacks
// over libstdc++.
struct CallSite {
    const char* File = __builtin_FILE();
    int Line = __builtin_LINE();
};

// Runs Action and answers the what() of the E it raised. When it raises
// nothing, or an exception of another type, the test fails at the caller's
// line and the answer is "", which no expected message matches.
template <class E, class F>
std::string ErrorOf(F&& Action, const CallSite Where = {}) {
    const auto fail = [&Where](const std::string& Outcome) {
        ADD_FAILURE_AT(Where.File, Where.Line) << "expected " << TypeName(typeid(E)) << ", " << Outcome;
    };
    try {
        std::forward<F>(Action)();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        fail("got " + TypeName(typeid(e)) + ": " + e.what());
        return {};
    } catch (...) {
        fail("got an exception that is not a std::exception");
        return {};
    }
    fail("got no exception");
    return {};
}

}  // namespace test_support
