#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lib/invoke.h"
#include "support/patience.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "util/app_error.h"
#include "util/base64.h"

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

// A real engine on a temporary home under the test double, as the window has one.
class Invoke : public ::testing::Test {
protected:
    InvokeOutcome call(const std::string& command, Json arguments, Call& slot) {
        invoke_harborlite_with(
            fake_dispatch, engine, command, std::move(arguments),
            [&](InvokeOutcome outcome) { slot.outcome.set_value(std::move(outcome)); },
            [&](int status) { slot.exit_status.set_value(status); });
        return slot.outcome.get_future().get();
    }

    test::TempHome home;
    std::shared_ptr<Engine> engine = test::open_test_engine(home);
};

TEST_F(Invoke, NullArgumentsBecomeEmptyObjectOthersPassUnchanged) {
    Call a, b;
    EXPECT_EQ(*call("echo", nullptr, a).value, Json::object());
    EXPECT_EQ(*call("echo", Json::array(), b).value, Json::array());
}

TEST_F(Invoke, ErrorTextsReachTheCallerUnchanged) {
    Call a, b;
    EXPECT_EQ(call("error", {}, a).error, "backup not found");
    const auto fault = call("fault", {}, b);
    EXPECT_FALSE(fault.ok());
    EXPECT_EQ(fault.error.rfind("background operation failed: ", 0), 0u) << fault.error;
    EXPECT_NE(fault.error.find("broken invariant"), std::string::npos);
}

TEST_F(Invoke, AppliedUpdateEndsTheApplicationWithStatusZero) {
    Call slot;
    auto outcome = call("download_and_apply_update", Json{{"exitRequested", true}, {"started", true}}, slot);
    ASSERT_TRUE(outcome.ok());  // the answer comes before the exit
    auto exit_future = slot.exit_status.get_future();
    ASSERT_TRUE(test::within("the exit status", 10s,
                             [&](auto bound) { return exit_future.wait_for(bound) == std::future_status::ready; }));
    EXPECT_EQ(exit_future.get(), 0);
}

TEST_F(Invoke, OnlyATrueExitRequestFromTheUpdateEndsTheApplication) {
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
    // A true request made after them ends the application after the same delay: by then none of them
    // asked for it.
    Call last;
    ASSERT_TRUE(call("download_and_apply_update", Json{{"exitRequested", true}}, last).ok());
    auto last_exit = last.exit_status.get_future();
    ASSERT_TRUE(test::within("the last call's exit status", 10s,
                             [&](auto bound) { return last_exit.wait_for(bound) == std::future_status::ready; }));
    for (auto& c : calls) {
        EXPECT_EQ(c->exit_status.get_future().wait_for(0s), std::future_status::timeout);
    }
}

// The page's request text: what is not {"command": <string>, ...} is refused before any operation or
// lock; a request without arguments reaches the dispatcher with {}.
TEST(InvokeFromRequestText, MalformedRequestsRunNothing) {
    test::TempHome home;
    const auto engine = test::open_test_engine(home);
    const std::pair<std::string, std::string> cases[] = {
        {"not json", "invalid request: expected ident at line 1 column 2"},
        {"[]", "invalid request: missing string field `command`"},
        {"{}", "invalid request: missing string field `command`"},
        {R"({"command": 5, "arguments": {}})", "invalid request: missing string field `command`"},
        {R"({"command": "no_such_op"})", "unsupported command: no_such_op"},
        {R"({"command": "no_such_op", "arguments": null})", "unsupported command: no_such_op"},
    };
    for (const auto& [request, error] : cases) {
        std::promise<InvokeOutcome> answer;
        invoke_from_request_text(
            engine, request, [&](InvokeOutcome outcome) { answer.set_value(std::move(outcome)); }, nullptr);
        const InvokeOutcome outcome = answer.get_future().get();
        EXPECT_FALSE(outcome.ok()) << request;
        EXPECT_EQ(outcome.error, error) << request;
    }
}

// An oversize import is refused at the door, before its text is parsed (the refusal is not a parse
// error, though the text is no JSON); the largest upload as base64 still reaches the operation's bound.
TEST(InvokeFromRequestText, AnOversizeRequestIsRefusedBeforeItIsParsed) {
    test::TempHome home;
    const auto engine = test::open_test_engine(home);
    const auto answer_to = [&](const std::string& request) {
        std::promise<InvokeOutcome> answer;
        invoke_from_request_text(
            engine, request, [&](InvokeOutcome outcome) { answer.set_value(std::move(outcome)); }, nullptr);
        return answer.get_future().get();
    };
    const std::string oversize =
        R"({"command": "import_providers", "arguments": {"content": ")" + std::string(kRequestTextLimit, '[');
    EXPECT_EQ(answer_to(oversize).error, "invalid request: it exceeds the upload limit");
    const std::string largest = R"({"command": "import_providers", "arguments": {"bytes": ")" +
                                base64_encode(std::string(kUploadLimit + 1, ' ')) + "\"}}";
    ASSERT_LE(largest.size(), kRequestTextLimit);
    EXPECT_EQ(answer_to(largest).error, "provider import exceeds upload limit");
}

// With no address space left for a thread's stack, the call can't get its thread; it must still be
// answered rather than lost (or the process ended). Runs in a child so the limit touches nothing else.
int invoke_without_room_for_a_thread(const std::shared_ptr<Engine>& engine) {
    unsigned long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t in_use = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const struct rlimit limit {in_use + (1 << 20), in_use + (1 << 20)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    std::promise<InvokeOutcome> answer;
    invoke_harborlite_with(
        fake_dispatch, engine, "echo", Json::object(),
        [&](InvokeOutcome outcome) { answer.set_value(std::move(outcome)); }, nullptr);
    const InvokeOutcome outcome = answer.get_future().get();
    return !outcome.ok() && outcome.error.starts_with("background operation failed: ") ? 0 : 1;
}

TEST(InvokeDeathTest, ACallWithoutAThreadIsStillAnswered) {
    test::TempHome home;
    const auto engine = test::open_test_engine(home);
    EXPECT_EXIT(std::_Exit(invoke_without_room_for_a_thread(engine)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hl
