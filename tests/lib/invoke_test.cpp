#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lib/invoke.h"
#include "support/temp_home.h"
#include "util/app_error.h"

namespace hl {
namespace {

using namespace std::chrono_literals;

// The operation is a test double: it answers with what the test prepared for the name.
Json fake_dispatch(Engine&, const std::string& name, const Json& arguments) {
    if (name == "echo") return arguments;
    if (name == "error") throw AppError::message("backup not found");
    if (name == "fault") throw std::logic_error("broken invariant");
    if (name == "download_and_apply_update" || name == "Download_and_apply_update") return arguments;
    return nullptr;
}

struct Call {
    std::promise<InvokeOutcome> outcome;
    std::promise<int> exit_status;
};

InvokeOutcome call(const std::string& command, Json arguments, Call& slot) {
    invoke_harborlite_with(
        fake_dispatch, nullptr, command, std::move(arguments),
        [&](InvokeOutcome outcome) { slot.outcome.set_value(std::move(outcome)); },
        [&](int status) { slot.exit_status.set_value(status); });
    return slot.outcome.get_future().get();
}

TEST(Invoke, NullArgumentsBecomeEmptyObjectOthersPassUnchanged) {
    Call a, b;
    EXPECT_EQ(*call("echo", nullptr, a).value, Json::object());
    EXPECT_EQ(*call("echo", Json::array(), b).value, Json::array());
}

TEST(Invoke, ErrorTextsReachTheCallerUnchanged) {
    Call a, b;
    EXPECT_EQ(call("error", {}, a).error, "backup not found");
    const auto fault = call("fault", {}, b);
    EXPECT_FALSE(fault.ok());
    EXPECT_EQ(fault.error.rfind("background operation failed: ", 0), 0u) << fault.error;
    EXPECT_NE(fault.error.find("broken invariant"), std::string::npos);
}

TEST(Invoke, AppliedUpdateEndsTheApplicationWithStatusZero) {
    Call slot;
    auto outcome = call("download_and_apply_update", Json{{"exitRequested", true}, {"started", true}}, slot);
    ASSERT_TRUE(outcome.ok());  // the answer comes before the exit
    auto exit_future = slot.exit_status.get_future();
    ASSERT_EQ(exit_future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(exit_future.get(), 0);
}

TEST(Invoke, OnlyATrueExitRequestFromTheUpdateEndsTheApplication) {
    const std::pair<std::string, Json> cases[] = {
        {"download_and_apply_update", Json{{"exitRequested", false}}},
        {"download_and_apply_update", Json{{"exitRequested", "true"}}},
        {"download_and_apply_update", Json::object()},
        {"Download_and_apply_update", Json{{"exitRequested", true}}},
        {"echo", Json{{"exitRequested", true}}},
    };
    std::vector<std::unique_ptr<Call>> calls;
    for (const auto& [name, value] : cases) {
        calls.push_back(std::make_unique<Call>());
        ASSERT_TRUE(call(name, value, *calls.back()).ok());
    }
    // Past the exit delay, none of them asked to end the application.
    std::this_thread::sleep_for(1200ms);
    for (auto& c : calls) {
        EXPECT_EQ(c->exit_status.get_future().wait_for(0s), std::future_status::timeout);
    }
}

}  // namespace
}  // namespace hl
