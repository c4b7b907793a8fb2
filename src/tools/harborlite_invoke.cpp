// Development tool: runs one operation through the same engine and command as the window.
//   harborlite-invoke COMMAND [ARGUMENTS_JSON]
#include <cstdio>
#include <future>
#include <iostream>
#include <string>

#include "engine/engine.h"
#include "lib/invoke.h"
#include "lib/startup.h"
#include "util/app_error.h"
#include "util/json_text.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: harborlite-invoke COMMAND [ARGUMENTS_JSON]\n");
        return 2;
    }
    hl::Json arguments;
    if (argc == 3) {
        try {
            arguments = hl::parse_json_text(argv[2]);
        } catch (const hl::AppError& error) {
            // Arguments that don't parse are the caller's error like any other the operation refuses.
            std::fprintf(stderr, "invalid ARGUMENTS_JSON: %s\n", error.text().c_str());
            return 1;
        }
    }
    auto engine = hl::create_engine_or_exit();

    std::promise<hl::InvokeOutcome> finished;
    std::promise<int> exit_status;
    auto exit_requested = exit_status.get_future();
    hl::invoke_harborlite(
        engine, argv[1], std::move(arguments), [&](hl::InvokeOutcome outcome) { finished.set_value(std::move(outcome)); },
        [&](int status) { exit_status.set_value(status); });
    hl::InvokeOutcome outcome = finished.get_future().get();
    engine.reset();

    if (!outcome.ok()) {
        std::cerr << outcome.error << '\n';
        return 1;
    }
    // The text goes out in pieces: a listing of thousands of providers is never held a second time.
    try {
        hl::write_json_pretty(*outcome.value,
                              [](std::string_view piece) { std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
    } catch (const hl::AppError& error) {
        // A result the JSON writer refuses (text from the database that is not UTF-8) is the call's
        // failure, as the window reports it, not a crash of the tool; it is found before anything is written.
        std::cerr << error.text() << '\n';
        return 1;
    }
    std::cout << '\n';
    std::cout.flush();
    // An applied update ends the program the way the window would: 750 ms later, status 0.
    if (hl::update_requests_exit(argv[1], *outcome.value)) return exit_requested.get();
    return 0;
}
