#pragma once
// A ChatGPT login as `codex login` leaves it in auth.json, for the tests that run the real CLI.

#include <string>

#include "platform/clock.h"
#include "util/json.h"

namespace hl::test {

// Tokens valid until 2100: Codex reads their claims, never their signature.
inline constexpr char kChatgptIdToken[] =
    "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJlbWFpbCI6InVzZXJAZXhhbXBsZS50ZXN0IiwiZXhwIjo0MTAyNDQ0ODAwLCJodHRwczovL2FwaS5v"
    "cGVuYWkuY29tL2F1dGgiOnsiY2hhdGdwdF9wbGFuX3R5cGUiOiJwbHVzIiwiY2hhdGdwdF9hY2NvdW50X2lkIjoiYWNjdC0xIn19.sig";
inline constexpr char kChatgptAccessToken[] =
    "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJleHAiOjQxMDI0NDQ4MDAsImh0dHBzOi8vYXBpLm9wZW5haS5jb20vYXV0aCI6eyJjaGF0Z3B0X2Fj"
    "Y291bnRfaWQiOiJhY2N0LTEifX0.sig";

inline const std::string kLoginAuthorization = std::string("Bearer ") + kChatgptAccessToken;

// What `codex login` writes, refreshed just now so that Codex doesn't try to refresh it, with `extra`'s
// members over it.
inline Json chatgpt_login(const Json& extra = Json()) {
    Json login = {{"OPENAI_API_KEY", nullptr},
                  {"tokens",
                   {{"id_token", kChatgptIdToken}, {"access_token", kChatgptAccessToken}, {"refresh_token", "rt-test"},
                    {"account_id", "acct-1"}}},
                  {"last_refresh", now_rfc3339()}};
    if (extra.is_object()) login.update(extra);
    return login;
}

}  // namespace hl::test
