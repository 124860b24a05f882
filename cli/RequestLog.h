#pragma once

namespace kivo {

// --debug: from now on every request and every answer of this process is one line on standard error: method,
// URL, status or failure, time. Header values that carry credentials are shown as "<redacted>".
void enableRequestLog();

} // namespace kivo
