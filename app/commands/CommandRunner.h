#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

class HomeWindow;

namespace Commands {

// Runs `work` (a command's network calls) on a worker and returns when it is done, so that command code reads
// top to bottom while the window keeps painting. Meanwhile input to the window is held, so the command's
// dialogs keep their order; after about 300 ms a busy line names what is waited for ("Waiting for
// repo.example.com … 4 s", or bytes and percent of an upload) with a Cancel button. Cancel, or closing the
// window, aborts the transfer at once; `work` then returns with its failure. GUI thread only.
void runWaiting(HomeWindow& window, const std::function<void()>& work);

// The same, handing back what `call` returns.
template <typename Call>
auto waitFor(HomeWindow& window, Call&& call) -> decltype(call())
{
    using Result = decltype(call());
    std::optional<Result> result;
    runWaiting(window, [&] { result.emplace(call()); });
    return std::move(*result);
}

// The busy line's text for `seconds` of waiting on `host`, or, until all is sent, for an upload of `total` bytes
// with `sent` gone.
std::string busyText(const std::string& host, int seconds, long long sent, long long total);

} // namespace Commands
