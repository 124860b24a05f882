#pragma once

#include <functional>
#include <string>

class QWidget;

namespace Commands {

// Runs `work` (a command's network calls) on a worker and returns when it is done, so that command code reads
// top to bottom while the window keeps painting. Meanwhile input to the window is held, so the command's
// dialogs keep their order; after about 300 ms a busy line names what is waited for ("Waiting for
// repo.example.com … 4 s", or bytes and percent of an upload) with a Cancel button. Cancel, or closing the
// window, aborts the transfer at once; `work` then returns with its failure. The window's CommandUI::wait.
// GUI thread only.
void runWaiting(QWidget& window, const std::function<void()>& work);

// The busy line's text for `seconds` of waiting on `host`, or, until all is sent, for an upload of `total` bytes
// with `sent` gone.
std::string busyText(const std::string& host, int seconds, long long sent, long long total);

} // namespace Commands
