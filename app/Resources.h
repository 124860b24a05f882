#pragma once

#include <QImage>
#include <QString>

// Registers the compiled-in style sheet, fonts and images (":Ubuntu.qss", ...). They sit in a static library,
// so every program that uses them calls this once at start.
void initFrameworkResources();

// A compiled-in PNG, decoded by Qt's own reader; a null image when it is missing or broken.
QImage bundledPng(const QString& path);

// The family of a compiled-in font, registered on the first call; empty when it cannot be registered.
QString bundledFontFamily(const QString& path);
