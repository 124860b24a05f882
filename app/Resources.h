#pragma once

// Registers the compiled-in style sheet, fonts and images (":Ubuntu.qss", ...). They sit in a static library,
// so every program that uses them calls this once at start.
void initFrameworkResources();
