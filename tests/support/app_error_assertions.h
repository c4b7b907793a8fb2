#pragma once
// EXPECT_APP_ERROR(statement, text): `statement` throws an AppError whose text is `text`.
// EXPECT_APP_ERROR_KIND(statement, kind, text): the same, and the error is of that kind.
// EXPECT_THROW_TEXT(statement, Exception, text): any exception type, its what() is `text`.
//
// `text` is a string (compared whole, so "" expects an empty text) or a gmock matcher of the text,
// such as HasSubstr(...). The three ways to fail are reported apart: an error with another text (or
// kind), an exception of another type, and no exception at all. Like any EXPECT_*, more context can be
// streamed into the failure message:
//
//   EXPECT_APP_ERROR(parse(c.input), c.error) << c.input;
//
// The statement runs inside a lambda: clang 14 can't capture a structured binding there, so loop
// over a table with a named element (c.first), not `auto& [a, b]`.

#include <cxxabi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "util/app_error.h"

namespace hl::test {

// What running a statement threw.
struct Thrown {
    enum class Outcome { Expected, OtherException, Nothing };
    Outcome outcome = Outcome::Nothing;
    std::string text;                 // what() of the exception, when one was thrown
    std::string type;                 // its type, for an exception of another type
    std::optional<ErrorKind> kind;    // for an AppError
};

inline std::string demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

inline const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Message: return "Message";
        case ErrorKind::Io: return "Io";
        case ErrorKind::Json: return "Json";
        case ErrorKind::Sqlite: return "Sqlite";
        case ErrorKind::Http: return "Http";
        case ErrorKind::Zip: return "Zip";
    }
    return "unknown";
}

template <class Exception, class Body>
Thrown run_catching(Body&& body) {
    Thrown thrown;
    try {
        body();
    } catch (const Exception& error) {
        thrown.outcome = Thrown::Outcome::Expected;
        thrown.text = error.what();
        if constexpr (std::is_base_of_v<AppError, Exception>) thrown.kind = error.kind();
    } catch (const std::exception& error) {
        thrown = {Thrown::Outcome::OtherException, error.what(), demangled(typeid(error)), std::nullopt};
    } catch (...) {
        thrown = {Thrown::Outcome::OtherException, "", "an exception not derived from std::exception", std::nullopt};
    }
    return thrown;
}

// A text is compared whole; anything else is taken as a matcher of the text.
template <class Text>
::testing::Matcher<const std::string&> text_matcher(const Text& text) {
    if constexpr (std::is_convertible_v<const Text&, std::string_view>)
        return ::testing::Eq(std::string(std::string_view(text)));
    else
        return ::testing::Matcher<const std::string&>(text);
}

inline ::testing::AssertionResult check_thrown(const char* statement, const char* exception, const Thrown& thrown,
                                               const ::testing::Matcher<const std::string&>& text,
                                               std::optional<ErrorKind> kind = std::nullopt) {
    std::ostringstream expected;
    expected << "Expected: " << statement << " throws " << exception;
    if (kind) expected << " of kind " << kind_name(*kind);
    expected << " whose text ";
    text.DescribeTo(&expected);
    expected << "\n  Actual: ";
    switch (thrown.outcome) {
        case Thrown::Outcome::Nothing:
            return ::testing::AssertionFailure() << expected.str() << "it throws nothing";
        case Thrown::Outcome::OtherException:
            return ::testing::AssertionFailure() << expected.str() << "it throws " << thrown.type << " with the text "
                                                 << ::testing::PrintToString(thrown.text);
        case Thrown::Outcome::Expected: break;
    }
    const bool text_matches = text.Matches(thrown.text);
    const bool kind_matches = !kind || thrown.kind == kind;
    if (text_matches && kind_matches) return ::testing::AssertionSuccess();
    expected << "it throws " << exception;
    if (thrown.kind) expected << " of kind " << kind_name(*thrown.kind);
    return ::testing::AssertionFailure() << expected.str() << " with the text " << ::testing::PrintToString(thrown.text);
}

}  // namespace hl::test

// The statement's value is cast to void, so a [[nodiscard]] call can be the statement.
#define HL_EXPECT_THROWN_(statement, Exception, exception_text, kind, text)                                      \
    switch (0)                                                                                                   \
    case 0:                                                                                                      \
    default:                                                                                                     \
        if (const ::testing::AssertionResult hl_thrown_result = ::hl::test::check_thrown(                        \
                #statement, exception_text,                                                                      \
                ::hl::test::run_catching<Exception>([&] { static_cast<void>(statement); }),                      \
                ::hl::test::text_matcher(text), kind))                                                           \
            ;                                                                                                    \
        else                                                                                                     \
            GTEST_NONFATAL_FAILURE_(hl_thrown_result.message())

#define EXPECT_APP_ERROR(statement, text) \
    HL_EXPECT_THROWN_(statement, ::hl::AppError, "an AppError", std::nullopt, text)
#define EXPECT_APP_ERROR_KIND(statement, kind, text) \
    HL_EXPECT_THROWN_(statement, ::hl::AppError, "an AppError", kind, text)
#define EXPECT_THROW_TEXT(statement, Exception, text) \
    HL_EXPECT_THROWN_(statement, Exception, #Exception, std::nullopt, text)
